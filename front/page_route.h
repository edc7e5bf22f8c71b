// The dashboard page route.
#pragma once

// Writes the page header block, then the page.
void emit_page();
