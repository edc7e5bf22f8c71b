// The dashboard page route.
#pragma once

// Writes the page header block and the page, with the theme blocks in place of their markers.
void emit_page();
