// One walk over the accounts file: each object's brackets, strings and own members at once.
//
// The walk follows the objects' structure 64 bytes at a time where it can (base/json_blocks.h):
// the quotes of a block without escapes give the inside of its strings at once, and a block
// that cannot reach the object's own level or end is passed with a count of its brackets. Only
// strings at the object's own level are read byte by byte, and only as far as they can still be
// a wanted name; the values of the wanted members are read by the small readers below, which
// may run ahead of the walk and across pieces. Blocks with a backslash or a NUL, and the tail of
// a piece, go byte by byte.
#include "accounts/account_scan.h"

#include <bit>
#include <cstdint>

#include "base/json_blocks.h"
#include "base/json_scan.h"

namespace {

constexpr std::string_view member_names[] = {"email", "refresh_token"};
constexpr unsigned char email_bit = 1, refresh_bit = 2, every_name = email_bit | refresh_bit;

bool ends_raw_value(char c) { return c == ',' || c == '}' || c == ']'; }

// The email value --------------------------------------------------------------------------------

void email_close(account_scan& s)
{
    if (s.email.at == email_reader::phase::idle)
        return;
    s.fields.email[s.email.stored] = '\0';
    if (s.email.at == email_reader::phase::raw)
        trim_tail(s.fields.email);
    s.email.at = email_reader::phase::idle;
}

void email_store(account_scan& s, char c)
{
    s.fields.email[s.email.stored++] = c;
    if (s.email.stored + 1 >= email_capacity)
        email_close(s);  // the rest of the value is not read
}

// The text ended inside the value: a backslash just before the end stands for itself.
void email_text_ends(account_scan& s)
{
    if (s.email.at == email_reader::phase::string && s.email.escaped)
        email_store(s, '\\');
    email_close(s);
}

void email_run(account_scan& s, const char* p, const char* end)
{
    for (; p < end && s.email.at != email_reader::phase::idle; ++p) {
        char c = *p;
        if (c == '\0') {
            email_text_ends(s);
            return;
        }
        if (s.email.at == email_reader::phase::raw) {
            if (ends_raw_value(c))
                email_close(s);
            else
                email_store(s, c);
        } else if (s.email.escaped) {
            s.email.escaped = false;
            email_store(s, json_unescape(c));
        } else if (c == '\\') {
            s.email.escaped = true;
        } else if (c == '"') {
            email_close(s);
        } else {
            email_store(s, c);
        }
    }
}

// A string value has a token when its first byte is not its closing quote.
void refresh_run(account_scan& s, const char* p, const char* end)
{
    if (!s.refresh_waiting || p >= end)
        return;
    s.refresh_waiting = false;
    s.fields.has_refresh = *p != '"' && *p != '\0';
}

// p is the value's first byte: neither whitespace nor the end of the text.
void value_starts(account_scan& s, unsigned char name, const char* p, const char* end)
{
    char c = *p;
    if (c == 'n')  // null, or any bare word from n on, reads as absent
        return;
    if (name == email_bit) {
        s.email = {c == '"' ? email_reader::phase::string : email_reader::phase::raw, false, 0};
        email_run(s, c == '"' ? p + 1 : p, end);
    } else if (c == '"') {
        s.refresh_waiting = true;
        refresh_run(s, p + 1, end);
    } else {
        s.fields.has_refresh = !ends_raw_value(c);
    }
}

// Member names -----------------------------------------------------------------------------------

void name_takes(member_name_reader& r, char c)
{
    for (unsigned char i = 0; i < std::size(member_names); ++i) {
        unsigned char bit = static_cast<unsigned char>(1u << i);
        std::string_view name = member_names[i];
        if ((r.candidates & bit) && (r.matched >= name.size() || name[r.matched] != c))
            r.candidates &= static_cast<unsigned char>(~bit);
    }
    ++r.matched;
    if (r.candidates == 0)
        r.at = member_name_reader::phase::idle;
}

void name_closes(member_name_reader& r)
{
    r.found = 0;
    for (unsigned char i = 0; i < std::size(member_names); ++i) {
        unsigned char bit = static_cast<unsigned char>(1u << i);
        if ((r.candidates & bit) && r.matched == member_names[i].size())
            r.found = bit;
    }
    r.at = r.found ? member_name_reader::phase::colon : member_name_reader::phase::idle;
}

void name_run(account_scan& s, const char* p, const char* end)
{
    member_name_reader& r = s.name;
    for (; p < end && r.at != member_name_reader::phase::idle; ++p) {
        char c = *p;
        if (c == '\0') {  // the text ends before a value: the member is not there
            r.at = member_name_reader::phase::idle;
            return;
        }
        switch (r.at) {
        case member_name_reader::phase::name:
            if (r.escaped) {
                r.escaped = false;
                name_takes(r, json_unescape(c));
            } else if (c == '\\') {
                r.escaped = true;
            } else if (c == '"') {
                name_closes(r);
            } else {
                name_takes(r, c);
            }
            break;
        case member_name_reader::phase::colon:
            if (json_is_space(c))
                break;
            // A string that spells the name but has no colon after it is a value, not a name.
            r.at = c == ':' ? member_name_reader::phase::value : member_name_reader::phase::idle;
            if (c == ':')
                s.decided |= r.found;  // the first member of a name decides, whatever its value
            break;
        case member_name_reader::phase::value:
            if (json_is_space(c))
                break;
            r.at = member_name_reader::phase::idle;
            value_starts(s, r.found, p, end);
            return;
        case member_name_reader::phase::idle: return;
        }
    }
}

// The first bytes of the wanted names.
constexpr char email_first = member_names[0][0], refresh_first = member_names[1][0];

// Whether a name that starts with c can be a wanted one: its first byte, or an escape.
bool can_start_name(char c) { return c == email_first || c == refresh_first || c == '\\'; }

// p is just after the opening quote of a string at the object's own level.
void name_starts(account_scan& s, const char* p, const char* end)
{
    unsigned char open = every_name & static_cast<unsigned char>(~s.decided);
    if (open == 0 || (p < end && !can_start_name(*p)))
        return;
    s.name = {member_name_reader::phase::name, 0, open, 0, false};
    name_run(s, p, end);
}

// The walk ---------------------------------------------------------------------------------------

void object_starts(account_scan& s)
{
    s.in_object = true;
    s.in_string = false;
    s.escaped = false;
    s.depth = 1;
    s.fields.email[0] = '\0';
    s.fields.has_refresh = false;
    s.decided = 0;
    s.name = {};
    s.email = {};
    s.refresh_waiting = false;
}

void object_ends(account_scan& s)
{
    // Readers still running here met the end of the text inside the object.
    s.name.at = member_name_reader::phase::idle;
    email_text_ends(s);
    s.refresh_waiting = false;
    s.in_object = false;
    if (!s.sink(s.fields))
        s.ended = true;
}

void text_ends(account_scan& s)
{
    if (s.in_object)
        object_ends(s);
    s.ended = true;
}

// Byte by byte from p to stop; readers it starts may read on to end.
void walk_bytes(account_scan& s, const char* p, const char* stop, const char* end)
{
    for (; p < stop && !s.ended; ++p) {
        char c = *p;
        if (c == '\0') {
            text_ends(s);
            return;
        }
        if (!s.in_object) {
            if (c == '{')
                object_starts(s);
            continue;
        }
        if (s.in_string) {
            if (s.escaped)
                s.escaped = false;
            else if (c == '\\')
                s.escaped = true;
            else if (c == '"')
                s.in_string = false;
            continue;
        }
        switch (c) {
        case '"':
            s.in_string = true;
            if (s.depth == 1)
                name_starts(s, p + 1, end);
            break;
        case '{':
        case '[': ++s.depth; break;
        case '}':
        case ']':
            if (--s.depth <= 0)
                object_ends(s);
            break;
        default: break;
        }
    }
}

// The opening quotes among quotes (bits of the block at p) whose strings can be a wanted name:
// most strings are let go here, a block at a time. The block holds no backslash; the byte after
// its last one lies in the next block.
std::uint64_t name_candidates(const char* p, std::uint64_t quotes)
{
    constexpr std::uint64_t last = std::uint64_t{1} << (json_block_size - 1);
    return quotes == 0 ? 0
                       : quotes & ((json_block_either(p, email_first, refresh_first) >> 1) | last);
}

// Starts a name reader for each opening quote in starts (bits of the block at p).
void names_start(account_scan& s, const char* p, std::uint64_t starts, const char* end)
{
    for (; starts != 0 && s.decided != every_name; starts &= starts - 1)
        name_starts(s, p + std::countr_zero(starts) + 1, end);
}

// The first "{" among the openers (bits of the block at p), or json_block_size.
int first_brace(const char* p, std::uint64_t openers)
{
    for (; openers != 0; openers &= openers - 1) {
        int at = std::countr_zero(openers);
        if (p[at] == '{')
            return at;
    }
    return json_block_size;
}

// Passes the blocks from p on that lie deep inside an object, with the walk's state kept in
// registers: blocks that cannot come down to the object's own members, or end it, whatever their
// closers. In a large file nearly every block is one. Stops at the first block that needs more
// (its masks in m), or where fewer than json_block_size bytes are left. The walk is inside an
// object, with no escape pending.
const char* walk_deep(account_scan& s, const char* p, const char* end, json_block& m)
{
    int depth = s.depth;
    std::uint64_t in_string = 0 - std::uint64_t{s.in_string};
    // Inside a long string most blocks hold nothing to look at. The quick test for that is
    // tried only after two such blocks in a row: on shorter strings it would be wasted, and
    // the branch would be hard to predict.
    int plain_run = 0;
    for (; end - p >= json_block_size; p += json_block_size) {
        if (plain_run >= 2 && json_block_is_plain(p))
            continue;
        m = json_classify_block(p);
        // A block wholly inside a string changes nothing, at any level.
        bool plain = (in_string != 0) & ((m.quote | m.special) == 0);
        plain_run = plain ? plain_run + 1 : 0;
        // Inside a string at the block's start, the first quote closes it: every bit flips.
        std::uint64_t inside = json_prefix_xor(m.quote) ^ in_string;
        std::uint64_t closes = m.closer & ~inside;
        int closers = json_bit_count(closes);
        if (m.special != 0 || (depth - closers < 2 && !plain))
            break;
        depth += json_bit_count(m.opener & ~inside) - closers;
        in_string = 0 - (inside >> (json_block_size - 1));
    }
    s.depth = depth;
    s.in_string = in_string != 0;
    return p;
}

// The json_block_size bytes at p, whose masks are m, with no escape pending at their start.
void walk_block(account_scan& s, const char* p, const char* end, const json_block& m)
{
    if (m.special != 0) {
        walk_bytes(s, p, p + json_block_size, end);
        return;
    }
    int from = 0;
    while (from < json_block_size && !s.ended) {
        std::uint64_t live = ~std::uint64_t{0} << from;
        if (!s.in_object) {
            from = first_brace(p, m.opener & live);
            if (from < json_block_size) {
                object_starts(s);
                ++from;
            }
            continue;
        }
        std::uint64_t quotes = m.quote & live;
        std::uint64_t inside = (json_prefix_xor(quotes) ^ (0 - std::uint64_t{s.in_string})) & live;
        std::uint64_t opens = m.opener & live & ~inside, closes = m.closer & live & ~inside;
        std::uint64_t starts = name_candidates(p, quotes & inside);
        bool ends_in_string = (inside >> (json_block_size - 1)) != 0;
        // Bracket by bracket: the stretches at the object's own level have its members.
        bool object_ended = false;
        for (std::uint64_t brackets = opens | closes; brackets != 0; brackets &= brackets - 1) {
            int at = std::countr_zero(brackets);
            std::uint64_t before = (std::uint64_t{1} << at) - 1;
            if (s.depth == 1 && (starts & before) != 0)
                names_start(s, p, starts & before, end);
            starts &= ~before;
            s.depth += static_cast<int>((opens >> at) & 1) * 2 - 1;
            if (s.depth <= 0) {
                object_ends(s);
                from = at + 1;
                object_ended = true;
                break;
            }
        }
        if (object_ended)
            continue;
        if (s.depth == 1)
            names_start(s, p, starts, end);
        s.in_string = ends_in_string;
        return;
    }
}

}  // namespace

bool account_scan_feed(account_scan& s, std::string_view piece)
{
    if (s.ended)
        return false;
    const char* p = piece.data();
    const char* end = p + piece.size();
    // Readers left waiting by the last piece go on first; a reader one of them starts here has
    // read this piece already.
    bool email_waiting = s.email.at != email_reader::phase::idle;
    bool refresh_waiting = s.refresh_waiting;
    name_run(s, p, end);
    if (email_waiting)
        email_run(s, p, end);
    if (refresh_waiting)
        refresh_run(s, p, end);
    for (; end - p >= json_block_size && !s.ended; p += json_block_size) {
        if (s.escaped) {
            walk_bytes(s, p, p + json_block_size, end);
            continue;
        }
        json_block m;
        if (s.in_object) {
            p = walk_deep(s, p, end, m);
            if (end - p < json_block_size)
                break;
        } else {
            m = json_classify_block(p);
        }
        walk_block(s, p, end, m);
    }
    walk_bytes(s, p, end, end);
    return !s.ended;
}

void account_scan_finish(account_scan& s)
{
    if (!s.ended)
        text_ends(s);
}
