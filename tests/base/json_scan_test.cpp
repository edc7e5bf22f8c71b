// The in-place JSON scanner: value skipping, top-level key lookup and the field readers.
#include "base/json_scan.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// What json_skip_value leaves after the value, or "<none>".
std::string rest_after(const char* text)
{
    const char* end = json_skip_value(text);
    return end ? std::string(end) : "<none>";
}

// Runs json_str_field over the whole string, so the end pointer is the string's terminator.
std::string str_field(const std::string& text, const char* key, std::size_t capacity = 64,
                      int* result = nullptr)
{
    // Pre-filled with "untouched" so that a row can tell a reader that left the output alone from
    // one that wrote an empty string. The 300 bytes exceed every capacity the rows pass, so the
    // capacity is the only limit the reader meets.
    char out[300] = "untouched";
    int r = json_str_field(text.c_str(), text.c_str() + text.size(), key, {out, capacity});
    if (result)
        *result = r;
    // Converting to std::string stops at the first NUL, which gives the text the reader wrote.
    return out;
}

}  // namespace

TEST(JsonSkipValue, EndsEachKindOfValue)
{
    // Closers are counted and not matched by kind, so "[}x" ends after the brace. A value that
    // starts at a comma or a closer is empty and ends where it starts. An unterminated string or
    // container runs to the terminator, so the rest is "", while empty or all-whitespace text has
    // no value at all.
    struct row {
        const char* name;
        const char* text;
        const char* rest;
    } rows[] = {
        {"string after space", "  \"ab\" ,x", " ,x"},
        {"escaped quote", "\"a\\\"b\"x", "x"},
        {"array holding bracket in string", "[{\"a\":\"]\"}],1", ",1"},
        {"mixed kinds pair", "[}x", "x"},
        {"nested", "{\"a\":[1,{\"b\":2}]} tail", " tail"},
        {"number before comma", "123,4", ",4"},
        {"comma itself", ",4", ",4"},
        {"closer itself", "]", "]"},
        {"scalar ends at space", "true false", " false"},
        {"colon does not end scalar", "ab:cd,", ","},
        {"only whitespace", " \t\r\n", "<none>"},
        {"empty", "", "<none>"},
        {"unterminated string", "\"abc", ""},
        {"unterminated array", "[1,[2", ""},
        {"backslash before end", "\"ab\\", ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(rest_after(r.text), r.rest);
    }
    // A null input gives null, the same as text with no value in it.
    EXPECT_EQ(json_skip_value(nullptr), nullptr);
}

TEST(JsonValueEnd, TellsAValueThatNeverClosesFromOneThatDoes)
{
    struct row {
        const char* name;
        const char* text;
        const char* rest;
        // closed is false when the terminator was reached before the string or container ended. In
        // "\"ab\\\"" the last quote is escaped, so it does not close the string. Scalars count as
        // closed even when the text ends.
        bool closed;
    } rows[] = {
        {"string", "\"ab\"x", "x", true},
        {"string closing at the end", "\"ab\"", "", true},
        {"escaped quote at the end", "\"ab\\\"", "", false},
        {"string without its quote", "\"ab", "", false},
        {"backslash at the end", "\"ab\\", "", false},
        {"empty string", "\"\"", "", true},
        {"lone quote", "\"", "", false},
        {"object", "{\"a\":[1]} x", " x", true},
        {"object closing at the end", "{\"a\":[1]}", "", true},
        {"object without its brace", "{\"a\":[1]", "", false},
        {"array inside a string that never closes", "[\"]", "", false},
        {"closer of the other kind", "[}x", "x", true},
        {"scalar at the end", "123", "", true},
        {"scalar before a comma", "true,", ",", true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        value_end end = json_value_end(r.text);
        // Even a value that never closes has a non-null end, at the terminator, so every row can
        // compare what is left.
        ASSERT_NE(end.end, nullptr);
        EXPECT_STREQ(end.end, r.rest);
        EXPECT_EQ(end.closed, r.closed);
        EXPECT_EQ(json_skip_value(r.text), end.end) << "the same end, closed or not";
    }
    // Only a null input or text with nothing but whitespace gives a null end.
    EXPECT_EQ(json_value_end(nullptr).end, nullptr);
    EXPECT_EQ(json_value_end("  ").end, nullptr);
}

TEST(ContainerAt, RefusesAContainerThatNeverCloses)
{
    struct row {
        const char* name;
        const char* text;
        char opener;
        // found holds only when the text starts with the given opener and that container closes
        // before the limit; "[1]" asked for '{' is refused.
        bool found;
    } rows[] = {
        {"closed array", "[1,2] tail", '[', true},
        {"closed object", "{\"a\":1}", '{', true},
        {"unclosed array", "[1,{\"a\":2}", '[', false},
        {"unclosed object", "{\"a\":[1]", '{', false},
        {"string that never closes inside", "{\"a\":\"}", '{', false},
        {"other kind", "[1]", '{', false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // Starting from null lets the check below show that, after a refusal, begin is null, and
        // that on success it is the start of the text.
        text_range out{nullptr, nullptr};
        const char* limit = r.text + std::strlen(r.text);
        EXPECT_EQ(container_at(r.text, r.opener, limit, out), r.found);
        EXPECT_EQ(out.begin, r.found ? r.text : nullptr);
    }
    // A list whose last object never closes yields the closed ones only.
    const char* list = "[{\"a\":1},{\"b\":2";
    // The cursor starts past the list's '[', at the first element.
    const char* position = list + 1;
    text_range object;
    // The first call yields {"a":1} and moves position past it. The second call meets {"b":2,
    // which never closes, so it returns false.
    EXPECT_TRUE(next_object(position, list + std::strlen(list), object));
    EXPECT_FALSE(next_object(position, list + std::strlen(list), object));
}

TEST(JsonReadStringAt, UnescapesOnlyTheSimpleEscapes)
{
    struct row {
        const char* text;
        std::size_t capacity;
        const char* value;
        const char* rest;
    } rows[] = {
        {"\"a\\nb\\rc\\td\"x", 64, "a\nb\rc\td", "x"},
        {"\"\\\"\\\\\\/\"", 64, "\"\\/", ""},
        {"\"\\b\\f\\u00e9\"", 64, "bfu00e9", ""},
        {"\"abcdefghijkl\"!", 8, "abcdefg", "!"},
        {"\"unterminated", 64, "unterminated", ""},
        {"\"ends in backslash\\", 64, "ends in backslash\\", ""},
        {"\"\"", 64, "", ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.text);
        const char* cursor = r.text;
        char out[64];
        // Every row's capacity is at most 64, the size of out.
        ASSERT_EQ(json_read_string_at(&cursor, {out, r.capacity}), 1);
        EXPECT_STREQ(out, r.value);
        EXPECT_STREQ(cursor, r.rest);
    }
    // Text that does not start with a quote gives 0, and the output keeps its old contents.
    const char* cursor = "abc";
    char out[4] = "xyz";
    EXPECT_EQ(json_read_string_at(&cursor, out), 0);
    EXPECT_STREQ(out, "xyz");
}

TEST(JsonFindKey, MatchesOnlyTopLevelKeys)
{
    // The match is against the raw key bytes, so an escaped letter in a key does not match.
    // Brackets inside strings do not change the depth, and text that starts straight at a key
    // still counts as top level. The result is the value's position after the colon and any
    // whitespace, or null when only whitespace follows the colon.
    struct row {
        const char* name;
        const char* text;
        const char* value;  // what the found position starts with, or null for none
    } rows[] = {
        {"nested first, top-level second", "{\"a\":{\"email\":\"in\"},\"email\":\"top\"}",
         "\"top\"}"},
        {"value spelling the key", "{\"k\":\"email\"}", nullptr},
        {"inside array element", "[{\"email\":\"x\"}]", nullptr},
        {"no brace at start", "\"email\": 5}", "5}"},
        {"colon then only whitespace", "{\"email\":   ", nullptr},
        {"escaped letter in key", "{\"em\\u0061il\":1}", nullptr},
        {"bracket inside string", "{\"a\":\"[{\",\"email\":2}", "2}"},
        {"spaces around colon", "{ \"email\" \t: \"x\"}", "\"x\"}"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const char* found = json_find_key(r.text, r.text + std::strlen(r.text), "email");
        if (r.value == nullptr)
            EXPECT_EQ(found, nullptr);
        else
            EXPECT_STREQ(found, r.value);
    }
}

TEST(JsonFindKey, StopsAtTheGivenEnd)
{
    const char* text = "{\"a\":1}{\"email\":2}";
    // The first 7 bytes are exactly "{\"a\":1}", so the range ends at the first object's closing
    // brace and the later key lies outside it. An empty range finds nothing.
    EXPECT_EQ(json_find_key(text, text + 7, "email"), nullptr);
    EXPECT_EQ(json_find_key(text, text, "email"), nullptr);
    // Beyond the first object's end a later object's members match again.
    EXPECT_STREQ(json_find_key(text, text + std::strlen(text), "email"), "2}");
}

TEST(JsonStrField, ReadsStringsAndBareValues)
{
    // A string is unescaped and copied, giving 1. null, a bare word starting with n, and a missing
    // key give 0 and leave the output alone. Any other bare value is copied raw up to the first
    // comma or closer, and its spaces are trimmed, so {"a":1,"b":2} gives "{\"a\":1". When the
    // value is only whitespace the result is 0, but the output is emptied.
    struct row {
        const char* name;
        std::string text;
        std::size_t capacity;
        int result;
        const char* value;
    } rows[] = {
        {"string", "{\"k\":\"v\"}", 64, 1, "v"},
        {"null leaves output", "{\"k\":null}", 64, 0, "untouched"},
        {"bare n-word leaves output", "{\"k\":nope}", 64, 0, "untouched"},
        {"missing leaves output", "{\"j\":1}", 64, 0, "untouched"},
        {"empty string", "{\"k\":\"\"}", 64, 1, ""},
        {"only whitespace", "{\"k\":   ,\"j\":1}", 64, 0, ""},
        {"true", "{\"k\":true}", 64, 1, "true"},
        {"number with spaces", "{\"k\": 42 ,\"j\":1}", 64, 1, "42"},
        {"nested object", "{\"k\":{\"a\":1,\"b\":2}}", 64, 1, "{\"a\":1"},
        {"array", "{\"k\":[1,2]}", 64, 1, "[1"},
        {"cut string", "{\"k\":\"abcdefghijkl\"}", 8, 1, "abcdefg"},
        {"cut bare value", "{\"k\":123456789}", 4, 1, "123"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // Starting at -1 shows that the reader always set the result.
        int result = -1;
        EXPECT_EQ(str_field(r.text, "k", r.capacity, &result), r.value);
        EXPECT_EQ(result, r.result);
    }
}

TEST(JsonDoubleField, ConvertsOnlyNumbers)
{
    // Only a bare number that starts with '-', a digit or '.' converts, and then the result is 1.
    // A quoted number, a leading '+', null, true, a lone '-' and a missing key give 0 and leave
    // out alone.
    struct row {
        const char* text;
        int result;
        double value;
    } rows[] = {
        {"{\"f\":-0.5}", 1, -0.5}, {"{\"f\":.25}", 1, 0.25}, {"{\"f\":1e-3}", 1, 0.001},
        {"{\"f\":\"0.5\"}", 0, 9}, {"{\"f\":+1}", 0, 9},     {"{\"f\":null}", 0, 9},
        {"{\"f\":true}", 0, 9},    {"{\"f\":-}", 0, 9},      {"{}", 0, 9},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.text);
        // 9 is no row's parsed value, so an untouched out is visible.
        double out = 9;
        EXPECT_EQ(json_double_field(r.text, r.text + std::strlen(r.text), "f", &out), r.result);
        EXPECT_EQ(out, r.value);
    }
}

// Only space, tab, CR and LF are trimmed. Vertical tab and form feed stay, even though C's isspace
// counts them. Text made only of whitespace becomes empty.
TEST(TrimTail, RemovesOnlyJsonWhitespace)
{
    char text[] = "ab \r\n\t";
    trim_tail(text);
    EXPECT_STREQ(text, "ab");
    char kept[] = "ab\v\f";
    trim_tail(kept);
    EXPECT_STREQ(kept, "ab\v\f");
    char all[] = " \t";
    trim_tail(all);
    EXPECT_STREQ(all, "");
    // A null pointer is accepted and does nothing.
    trim_tail(nullptr);
}
