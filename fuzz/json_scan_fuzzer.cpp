// Fuzzes every JSON scanner operation on random text with random start and end positions.
#include <fuzzer/FuzzedDataProvider.h>

#include <string>

#include "base/json_scan.h"
#include "fuzz/fuzz_support.h"

namespace {

// The four whitespace bytes JSON allows, used by the checks to judge what the scanner may skip or
// trim.
bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The program's own keys plus an empty and a one-letter key. The picker below can also pick one
// past the end to draw a random key instead.
const char* const known_keys[] = {
    "email",   "account",   "refresh_token",     "ok",      "error",  "project", "buckets",
    "modelId", "resetTime", "remainingFraction", "summary", "groups", "",        "a"};

// json_skip_value must return null exactly when the text from start holds only whitespace, the
// empty case included. Otherwise it must return an end within the text.
void check_skip_value(const char* text, std::size_t length, std::size_t start)
{
    const char* p = text + start;
    const char* after = json_skip_value(p);
    bool only_space = true;
    for (const char* q = p; *q; ++q)
        only_space = only_space && is_json_space(*q);
    FUZZ_CHECK((after == nullptr) == only_space);
    FUZZ_CHECK(after == nullptr || (after >= p && after <= text + length));
    FUZZ_CHECK(json_skip_value(nullptr) == nullptr);

    // The same end, and a value the text ends inside is never called closed.
    value_end end = json_value_end(p);
    FUZZ_CHECK(end.end == after);
    if (after != nullptr && !end.closed)
        FUZZ_CHECK(*after == '\0');
    if (after != nullptr && end.closed && after > p &&
        (after[-1] == '"' || after[-1] == '}' || after[-1] == ']')) {
        // A closed string or container ends on its quote or closer; a scalar never takes one.
        const char* first = p;
        while (is_json_space(*first))
            ++first;
        FUZZ_CHECK(*first == '"' || *first == '{' || *first == '[' || after == first + 1 ||
                   after[-1] == '"');
    }
    // When container_at sees a container opened by the byte at p, its range must match the
    // skipper's end, and the value must be closed.
    text_range range;
    if (container_at(p, *p, text + length, range))
        FUZZ_CHECK(end.closed && range.begin == p && range.end == after);
}

// A read succeeds exactly when the start byte is a quote. On success the output is terminated
// within capacity and the cursor moved forward. On failure the cursor stays put and the marker
// bytes at both ends of the output remain.
void check_read_string(const char* text, std::size_t length, std::size_t start,
                       std::size_t capacity)
{
    const char* cursor = text + start;
    text_block out = marked_area(capacity);
    int read = json_read_string_at(&cursor, {out.get(), capacity});
    FUZZ_CHECK(read == (text[start] == '"' ? 1 : 0));
    if (read) {
        FUZZ_CHECK(is_terminated(out.get(), capacity));
        FUZZ_CHECK(cursor > text + start && cursor <= text + length);
    } else {
        FUZZ_CHECK(cursor == text + start);
        FUZZ_CHECK(out[0] == '\x5a' && out[capacity - 1] == '\x5a');
    }
}

// The found value must lie inside [start, end), and an empty or reversed range finds nothing.
void check_fields(const char* text, std::size_t start, std::size_t end, const char* key,
                  std::size_t capacity)
{
    const char* s = text + start;
    const char* e = text + end;
    const char* value = json_find_key(s, e, key);
    FUZZ_CHECK(value == nullptr || (value >= s && value < e));
    FUZZ_CHECK(start < end || value == nullptr);

    text_block out = marked_area(capacity);
    int stored = json_str_field(s, e, key, {out.get(), capacity});
    if (stored) {
        FUZZ_CHECK(is_terminated(out.get(), capacity));
        FUZZ_CHECK(value != nullptr);
    } else {
        // Untouched for a missing or null value; emptied when a bare value trims to nothing.
        FUZZ_CHECK(out[0] == '\0' || (out[0] == '\x5a' && out[capacity - 1] == '\x5a'));
    }

    // The sentinel shows that a field reported as not converted leaves the number as it was.
    double number = 12345.5;
    int converted = json_double_field(s, e, key, &number);
    FUZZ_CHECK(converted || number == 12345.5);
    FUZZ_CHECK(!converted || value != nullptr);
}

// trim_tail may drop only trailing whitespace. What it keeps is a prefix ending on a non-space
// byte, and every dropped byte is space. A null text is accepted.
void check_trim(const char* text, std::size_t start)
{
    std::string copy(text + start);
    text_block trimmed = exact_text(copy);
    trim_tail(trimmed.get());
    std::size_t kept = std::strlen(trimmed.get());
    FUZZ_CHECK(kept <= copy.size() && copy.compare(0, kept, trimmed.get()) == 0);
    FUZZ_CHECK(kept == 0 || !is_json_space(trimmed[kept - 1]));
    for (std::size_t i = kept; i < copy.size(); ++i)
        FUZZ_CHECK(is_json_space(copy[i]));
    trim_tail(nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    unsigned start_pick = in.ConsumeIntegral<std::uint16_t>();
    unsigned end_pick = in.ConsumeIntegral<std::uint16_t>();
    std::size_t capacity = in.ConsumeIntegralInRange<std::size_t>(1, 300);
    // The range includes the table's size, and that extra pick draws a random key of up to 16
    // bytes, cut at any NUL.
    std::size_t key_pick = in.ConsumeIntegralInRange<std::size_t>(0, std::size(known_keys));
    std::string key =
        key_pick < std::size(known_keys) ? known_keys[key_pick] : in.ConsumeRandomLengthString(16);
    key = key.substr(0, key.find('\0'));
    std::string bytes = in.ConsumeRemainingBytesAsString();
    // The scanner reads a terminated text: its length runs to the first NUL.
    bytes = bytes.substr(0, bytes.find('\0'));
    text_block text = exact_text(bytes);
    std::size_t length = bytes.size();
    // Modulo length+1 lets a position fall anywhere from the first byte to the terminator. For
    // example, length 10 and pick 25 give 3.
    std::size_t start = start_pick % (length + 1);
    std::size_t end = end_pick % (length + 1);

    check_skip_value(text.get(), length, start);
    check_read_string(text.get(), length, start, capacity);
    check_fields(text.get(), start, end, key.c_str(), capacity);
    // The way every caller uses it: an object found by a byte search, bounded by its own end.
    if (const char* brace = std::strchr(text.get() + start, '{')) {
        const char* object_end = json_skip_value(brace);
        // A brace is not whitespace, so the skipper must return an end past it even when the
        // object is left open.
        FUZZ_CHECK(object_end != nullptr && object_end > brace);
        check_fields(text.get(), static_cast<std::size_t>(brace - text.get()),
                     static_cast<std::size_t>(object_end - text.get()), key.c_str(), capacity);
    }
    check_trim(text.get(), start);
    return 0;
}
