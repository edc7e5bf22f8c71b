// The accounts file walked once, in pieces as they are read: each object's end, "email" and
// "refresh_token" come out of the same walk. The rules are the scanner's (base/json_scan.h) as the
// table reads them: an object starts at the next "{" byte, ends where its brackets balance or the
// text ends (a NUL byte or the last piece), and only its own top-level members count, the first
// member of a name followed by a colon deciding.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

#include "base/email_address.h"

// What the account table takes from one object.
struct account_fields {
    char email[email_capacity];  // the value as read (unescaped, cut), "" without one; untested
    bool has_refresh;            // a "refresh_token" that is a non-empty string or a bare value
};

// Gets each object in file order; returning false ends the walk.
using account_sink = std::function<bool(const account_fields&)>;

// Readers of the bytes after a position, which may run past the piece they start in. Each is
// idle, or waiting for the next piece.
struct member_name_reader {
    enum class phase : unsigned char { idle, name, colon, value } at = phase::idle;
    unsigned char matched = 0;     // bytes of the name read so far (unescaped)
    unsigned char candidates = 0;  // names it can still be, one bit each
    unsigned char found = 0;       // the name it is, from the closing quote on
    bool escaped = false;
};

struct email_reader {
    enum class phase : unsigned char { idle, string, raw } at = phase::idle;
    bool escaped = false;
    std::size_t stored = 0;
};

struct account_scan {
    account_sink sink;
    bool ended = false;  // the sink stopped the walk, or the text ended
    // Where the walk is: between objects, or inside one at a bracket depth (1 = its own members).
    bool in_object = false;
    bool in_string = false;
    bool escaped = false;
    int depth = 0;
    // The object being walked.
    account_fields fields{};
    unsigned char decided = 0;  // names whose first member has been met, one bit each
    member_name_reader name;
    email_reader email;
    bool refresh_waiting = false;  // for the first byte of a string value
};

// Walks the next piece. False once the walk has ended: no more text is wanted.
[[nodiscard]] bool account_scan_feed(account_scan& scan, std::string_view piece);
// The text ends here: an object still open ends with it.
void account_scan_finish(account_scan& scan);
