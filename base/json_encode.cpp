// The JSON encoder: string literals with their escapes, and numbers in the document formats.
#include "base/json_encode.h"

#include <charconv>

#include "base/utf8.h"

int buf_add_fixed2(buf& b, double value)
{
    char area[400];  // the longest double in fixed notation with two decimals fits
    auto [end, err] = std::to_chars(area, area + sizeof area, value, std::chars_format::fixed, 2);
    return err == std::errc() ? buf_add(b, area, static_cast<std::size_t>(end - area)) : 0;
}

int buf_add_int(buf& b, long long value)
{
    char area[24];
    auto [end, err] = std::to_chars(area, area + sizeof area, value);
    return err == std::errc() ? buf_add(b, area, static_cast<std::size_t>(end - area)) : 0;
}

namespace {

// The short escape of a byte, or null for a control byte that is written as \u00XX.
constexpr const char* short_escape(unsigned char c)
{
    switch (c) {
    case '"': return "\\\"";
    case '\\': return "\\\\";
    case '\n': return "\\n";
    case '\r': return "\\r";
    case '\t': return "\\t";
    default: return nullptr;
    }
}

// Printable ASCII other than the quote and the backslash goes out as it is.
constexpr bool is_plain_ascii(unsigned char c)
{
    return c >= 0x20 && c < 0x80 && c != '"' && c != '\\';
}

// Written for each byte of a sequence that is not well-formed UTF-8: the replacement character.
constexpr const char* replacement_escape = "\\ufffd";

}  // namespace

int buf_json(buf& b, const char* text)
{
    if (!buf_add(b, "\"", 1))
        return 0;
    const char* run = text ? text : "";
    for (const char* p = run;; ++p) {
        auto c = static_cast<unsigned char>(*p);
        if (is_plain_ascii(c))
            continue;
        if (c >= 0x80) {
            std::size_t length = utf8_sequence_length(reinterpret_cast<const unsigned char*>(p));
            if (length > 0) {
                p += length - 1;  // well-formed UTF-8 goes out as it is, in the same run
                continue;
            }
        }
        // Plain bytes go out in runs; only the bytes that need an escape are handled alone.
        if (!buf_add(b, run, static_cast<std::size_t>(p - run)))
            return 0;
        if (c == 0)
            break;
        const char* escape = c >= 0x80 ? replacement_escape : short_escape(c);
        if (!(escape ? buf_adds(b, escape) : buf_addf(b, "\\u%04x", c)))
            return 0;
        run = p + 1;
    }
    return buf_add(b, "\"", 1);
}
