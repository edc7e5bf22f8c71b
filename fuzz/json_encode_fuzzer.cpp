// Fuzzes the text encoders: the one JSON string encoder, whose every text becomes a valid
// literal (UTF-8 included) that reads back as the same bytes, each byte of an ill-formed UTF-8
// sequence as U+FFFD, and the buffer keeps its terminator and capacity rules; and the metrics
// text's label-value escaper, held to the same reading back.
#include <string>

#include "base/json_encode.h"
#include "base/label_encode.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/json_check.h"

namespace {

int hex(char c) { return c <= '9' ? c - '0' : c - 'a' + 10; }

constexpr std::string_view replacement = "\xef\xbf\xbd";  // U+FFFD in UTF-8

// Reads back a literal the encoder wrote (it only uses these escapes).
std::string decode_literal(std::string_view literal)
{
    std::string out;
    for (std::size_t i = 1; i + 1 < literal.size(); ++i) {
        char c = literal[i];
        if (c != '\\') {
            out += c;
            continue;
        }
        char e = literal[++i];
        if (literal.substr(i, 5) == "ufffd") {
            out += replacement;
            i += 4;
        } else if (e == 'u') {
            out += static_cast<char>(hex(literal[i + 3]) * 16 + hex(literal[i + 4]));
            i += 4;
        } else {
            out += e == 'n' ? '\n' : e == 'r' ? '\r' : e == 't' ? '\t' : e;
        }
    }
    return out;
}

// The text as a strict reader must see it: well-formed UTF-8 as it is, every byte of anything
// else as U+FFFD. Decided by the JSON checker's own UTF-8 rule, not the encoder's.
std::string as_utf8(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        auto lead = static_cast<unsigned char>(text[i]);
        json_check::cursor c{text, i + 1};
        if (lead < 0x80) {
            out += text[i++];
        } else if (json_check::utf8_rest(c, lead)) {
            out.append(text, i, c.at - i);
            i = c.at;
        } else {
            out += replacement;
            ++i;
        }
    }
    return out;
}

// Reads back a label value the escaper wrote: only backslash, quote and line feed are escaped,
// and nothing else may hold a quote or a line feed.
bool decode_label(std::string_view value, std::string& out)
{
    if (value.size() < 2 || value.front() != '"' || value.back() != '"')
        return false;
    for (std::size_t i = 1; i + 1 < value.size(); ++i) {
        char c = value[i];
        if (c == '"' || c == '\n')
            return false;
        if (c != '\\') {
            out += c;
            continue;
        }
        char e = value[++i];
        if (i + 1 >= value.size() || (e != '\\' && e != '"' && e != 'n'))
            return false;
        out += e == 'n' ? '\n' : e;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size)
{
    std::string bytes(reinterpret_cast<const char*>(data), size);
    std::string text = bytes.substr(0, bytes.find('\0'));
    text_block exact = exact_text(text);

    buf b;
    FUZZ_CHECK(buf_add(b, "[", 1) == 1);
    FUZZ_CHECK(buf_json(b, exact.get()) == 1);
    FUZZ_CHECK(buf_adds(b, ",") == 1);
    FUZZ_CHECK(buf_json(b, nullptr) == 1);
    FUZZ_CHECK(buf_addf(b, ",%zu]", text.size()) == 1);
    FUZZ_CHECK(b.length + 1 <= b.capacity && b.data[b.length] == '\0');
    FUZZ_CHECK(is_strict_json(b.view()));

    buf literal;
    FUZZ_CHECK(buf_json(literal, exact.get()) == 1);
    FUZZ_CHECK(decode_literal(literal.view()) == as_utf8(text));
    // Text that is UTF-8 already passes byte for byte: nothing is replaced.
    if (as_utf8(text) == text)
        FUZZ_CHECK(literal.view().find("\\ufffd") == std::string_view::npos ||
                   text.find("\\ufffd") != std::string::npos);
    buf label;
    FUZZ_CHECK(buf_label_value(label, exact.get()) == 1);
    std::string label_text;
    FUZZ_CHECK(decode_label(label.view(), label_text));
    FUZZ_CHECK(label_text == as_utf8(text));
    // Raw bytes (NUL included) go in as they are.
    buf raw;
    FUZZ_CHECK(buf_add(raw, bytes.data(), bytes.size()) == 1);
    FUZZ_CHECK(raw.view() == bytes);
    return 0;
}
