// The metrics text's label values: the one escaper for that output context.
#pragma once

#include "base/buf.h"

// Appends the text (null reads as empty) as one quoted label value of the metrics text format:
// a backslash, a double quote and a line feed get a backslash before them ("\\", "\"", "\n").
// Well-formed UTF-8 passes unchanged; each byte of a sequence that is not well-formed becomes
// U+FFFD, so the value is always valid UTF-8.
int buf_label_value(buf& b, const char* text);
