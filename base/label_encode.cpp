// Label values of the metrics text format, escaped as the format requires.
#include "base/label_encode.h"

#include "base/utf8.h"

namespace {

// The escape of a byte that needs one in a label value, or null.
constexpr const char* label_escape(unsigned char c)
{
    switch (c) {
    case '"': return "\\\"";
    case '\\': return "\\\\";
    case '\n': return "\\n";
    default: return nullptr;
    }
}

// U+FFFD in UTF-8, written for each byte of a sequence that is not well-formed.
constexpr const char* replacement_character = "\xEF\xBF\xBD";

}  // namespace

int buf_label_value(buf& b, const char* text)
{
    if (!buf_add(b, "\"", 1))
        return 0;
    const char* run = text ? text : "";
    for (const char* p = run;; ++p) {
        auto c = static_cast<unsigned char>(*p);
        if (c >= 0x80) {
            std::size_t length = utf8_sequence_length(reinterpret_cast<const unsigned char*>(p));
            if (length > 0) {
                p += length - 1;  // well-formed UTF-8 goes out as it is, in the same run
                continue;
            }
        } else if (c != 0 && label_escape(c) == nullptr) {
            continue;
        }
        // Plain bytes go out in runs; only the bytes that need an escape are handled alone.
        if (!buf_add(b, run, static_cast<std::size_t>(p - run)))
            return 0;
        if (c == 0)
            break;
        if (!buf_adds(b, c >= 0x80 ? replacement_character : label_escape(c)))
            return 0;
        run = p + 1;
    }
    return buf_add(b, "\"", 1);
}
