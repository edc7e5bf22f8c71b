// Lines for the operator: standard error, which the web server writes to its error log.
#pragma once

#include <cstddef>

// Longer lines are cut; the line feed is always written.
constexpr std::size_t diag_line_capacity = 1024;

// Writes "plugin_brelvane: " and the formatted text as one line to standard error. Line breaks
// and other control bytes in the text become spaces, so one call is always one log line. Use
// it where an answer hides the cause; never pass it a secret.
void diag_line(const char* format, ...) __attribute__((format(printf, 1, 2)));
