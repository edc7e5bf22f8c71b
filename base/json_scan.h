// A JSON scanner that reads values in place and never rejects a document: malformed text
// yields no value. Positions point into a NUL-terminated text; null is "no position".
// Range operations look at [start, end) but never read past the text's terminating NUL.
#pragma once

#include <cstddef>
#include <span>

// JSON whitespace: TAB, LF, CR and space; every other byte is significant.
constexpr bool json_is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
// The byte a backslash and c stand for in a string: LF, CR and TAB for n, r and t; c itself
// otherwise (quote, backslash, slash and any other byte; no Unicode escape is decoded).
constexpr char json_unescape(char c)
{
    switch (c) {
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    default: return c;
    }
}

// Where the value at p (after whitespace) ends: end is just after it, null for null or only
// whitespace. A string or container that the text ends inside runs to the terminating NUL and
// is not closed; scalars are always closed.
struct value_end {
    const char* end;
    bool closed;
};
value_end json_value_end(const char* p);
// Position just after the value at p (after whitespace); null for null or only whitespace. An
// unclosed string or container ends at the terminating NUL, as if it had closed there.
const char* json_skip_value(const char* p);
// Reads the string at *cursor into out (unescaped, cut to out.size() - 1 bytes) and moves the
// cursor past it. Returns 0, touching nothing, when the cursor is not at a quote.
int json_read_string_at(const char** cursor, std::span<char> out);
// Position of the first byte of the value of key among the top-level members at start.
const char* json_find_key(const char* start, const char* end, const char* key);
// 1 when a usable value was stored in out; 0 leaves out untouched for null or a missing key.
int json_str_field(const char* start, const char* end, const char* key, std::span<char> out);
// 1 when a number was stored in out; out is written only on success.
int json_double_field(const char* start, const char* end, const char* key, double* out);
// Removes trailing TAB, LF, CR and space in place.
void trim_tail(char* text);

// A stretch of a scanned text: begin is an opener, end is just past its value.
struct text_range {
    const char* begin;
    const char* end;
};

// The container that starts at value, when it is of the opener's kind and closes after its
// start and no later than limit. A container that the text ends inside is refused.
bool container_at(const char* value, char opener, const char* limit, text_range& out);
// The container of the opener's kind that is the value of key among within's top-level members.
bool find_container(text_range within, const char* key, char opener, text_range& out);
// Moves to the next well-formed object of a list; false when the list has no more of them.
bool next_object(const char*& position, const char* list_end, text_range& object);
