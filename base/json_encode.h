// The one JSON encoder: strings, the two number formats and booleans, appended to a buf.
#pragma once

#include <cstddef>

#include "base/buf.h"

// Append numbers exactly as "%.2f" and "%lld" would write them, without parsing a format:
// documents with thousands of rows spend most of their time in formatting otherwise.
int buf_add_fixed2(buf& b, double value);
int buf_add_int(buf& b, long long value);
// Appends the text (null reads as empty) as one JSON string literal, quotes included. Well-formed
// UTF-8 passes unchanged; each byte of a sequence that is not well-formed becomes \ufffd, so the
// literal is always valid UTF-8.
int buf_json(buf& b, const char* text);

inline const char* json_bool(int flag) { return flag ? "true" : "false"; }
