// A strict JSON checker for the documents the plug-in writes, shared by fuzz targets and tests.
#pragma once

#include <cstddef>
#include <string_view>

// Structure, numbers, literals and string escapes follow the JSON grammar exactly: no raw
// control byte inside a string, only the nine escapes, four hexadecimal digits after "\u", and
// every byte from 0x80 up part of a well-formed UTF-8 sequence.
namespace json_check {

// Holds the position and nesting depth that every reader below shares. Each reader advances at
// past what it accepts, and at never passes the text's size because each step checks done() or
// matches first. A single false result ends the whole check, so no reader rewinds on failure.
struct cursor {
    std::string_view text;
    std::size_t at = 0;
    int depth = 0;

    bool done() const { return at >= text.size(); }
    // Returns NUL past the end, so callers can test the next byte without their own bounds check.
    char peek() const { return done() ? '\0' : text[at]; }
    bool eat(char c)
    {
        if (done() || text[at] != c)
            return false;
        ++at;
        return true;
    }
    void skip_space()
    {
        while (!done() &&
               (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r'))
            ++at;
    }
};

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }
inline bool is_hex(char c)
{
    return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

inline bool digits(cursor& c)
{
    if (!is_digit(c.peek()))
        return false;
    while (is_digit(c.peek()))
        ++c.at;
    return true;
}

// Takes an optional minus, then either a lone 0 or a run of digits. So "01" stops after the 0 and
// leaves the 1 for the caller, which then fails. "-1.5e+3" passes, while "1." and "-" fail because
// digits are required there.
inline bool number(cursor& c)
{
    c.eat('-');
    if (!c.eat('0') && !digits(c))
        return false;
    if (c.eat('.') && !digits(c))
        return false;
    if (c.peek() == 'e' || c.peek() == 'E') {
        ++c.at;
        // Allows at most one sign after the exponent letter.
        if (!c.eat('+'))
            c.eat('-');
        if (!digits(c))
            return false;
    }
    return true;
}

// Steps over the well-formed UTF-8 sequence whose lead byte (0x80 or above) was just read.
inline bool utf8_rest(cursor& c, unsigned char lead)
{
    // Only the first continuation byte gets narrowed bounds: A0–BF after E0, 80–9F after ED, 90–BF
    // after F0 and 80–8F after F4. Later bytes take 80–BF. So E0 A0 80 passes and E0 9F 80 fails.
    // Leads C0, C1, F5 and up, and stray continuation bytes, fail.
    unsigned char low = 0x80, high = 0xBF;
    int more = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        more = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        more = 2;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        more = 3;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return false;
    }
    for (int i = 0; i < more; ++i) {
        if (c.done())
            return false;
        unsigned char b = static_cast<unsigned char>(c.text[c.at++]);
        if (b < (i == 0 ? low : 0x80) || b > (i == 0 ? high : 0xBF))
            return false;
    }
    return true;
}

inline bool string(cursor& c)
{
    if (!c.eat('"'))
        return false;
    while (!c.done()) {
        unsigned char b = static_cast<unsigned char>(c.text[c.at++]);
        if (b == '"')
            return true;
        // Rejects raw bytes below 0x20, while 0x7F is let through.
        if (b < 0x20)
            return false;
        if (b >= 0x80) {
            if (!utf8_rest(c, b))
                return false;
            continue;
        }
        if (b != '\\')
            continue;
        // A backslash as the last byte fails instead of reading past the end.
        if (c.done())
            return false;
        char e = c.text[c.at++];
        if (e == 'u') {
            for (int i = 0; i < 4; ++i)
                if (c.done() || !is_hex(c.text[c.at++]))
                    return false;
        } else if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) {
            return false;
        }
    }
    // The text ended before the closing quote.
    return false;
}

inline bool literal(cursor& c, std::string_view word)
{
    // substr clamps at the end, so a cut-off word such as "tru" compares unequal rather than
    // reading past the text.
    if (c.text.substr(c.at, word.size()) != word)
        return false;
    c.at += word.size();
    return true;
}

// Declared ahead because members and value call each other.
bool value(cursor& c);

// Serves both objects (keyed) and arrays. Closing at once allows an empty container. After a comma
// a value is required, so "[1,]" fails when value finds ']' and number rejects it.
inline bool members(cursor& c, char close, bool keyed)
{
    c.skip_space();
    if (c.eat(close))
        return true;
    for (;;) {
        c.skip_space();
        if (keyed) {
            if (!string(c))
                return false;
            c.skip_space();
            if (!c.eat(':'))
                return false;
        }
        if (!value(c))
            return false;
        c.skip_space();
        if (c.eat(close))
            return true;
        if (!c.eat(','))
            return false;
    }
}

inline bool value(cursor& c)
{
    c.skip_space();
    // Every value counts toward the 256 limit, scalars included. The single exit below always
    // undoes the increment.
    if (++c.depth > 256)
        return false;
    bool ok = false;
    switch (c.peek()) {
    case '{':
        ++c.at;
        ok = members(c, '}', true);
        break;
    case '[':
        ++c.at;
        ok = members(c, ']', false);
        break;
    case '"': ok = string(c); break;
    case 't': ok = literal(c, "true"); break;
    case 'f': ok = literal(c, "false"); break;
    case 'n': ok = literal(c, "null"); break;
    // Any byte not handled above lands here, and number rejects whatever is not a minus or a
    // digit.
    default: ok = number(c); break;
    }
    --c.depth;
    return ok;
}

}  // namespace json_check

// True when the text is exactly one JSON value, with optional surrounding whitespace.
inline bool is_strict_json(std::string_view text)
{
    json_check::cursor c{text};
    if (!json_check::value(c))
        return false;
    // Whitespace may follow the value, but anything else makes the text fail.
    c.skip_space();
    return c.done();
}
