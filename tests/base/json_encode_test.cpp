// The JSON encoder: string escapes byte by byte, and numbers exactly as printf writes them.
#include "base/json_encode.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

TEST(BufJson, EscapesExactlyTheReservedAndControlBytes)
{
    struct row {
        const char* name;
        std::string input;
        std::string expected;
    } rows[] = {
        {"plain", "abc", "\"abc\""},
        {"quote backslash slash", "a\"b\\c/d", "\"a\\\"b\\\\c/d\""},
        {"short escapes", "\n\r\t", "\"\\n\\r\\t\""},
        {"control bytes", "\x01\x08\x0b\x0c\x1b\x1f",
         "\"\\u0001\\u0008\\u000b\\u000c\\u001b\\u001f\""},
        {"del and utf-8 pass", "\x7f\xc3\xa9", "\"\x7f\xc3\xa9\""},
        {"empty", "", "\"\""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        buf b;
        ASSERT_EQ(buf_json(b, r.input.c_str()), 1);
        EXPECT_EQ(b.view(), r.expected);
    }
    buf absent;
    ASSERT_EQ(buf_json(absent, nullptr), 1);
    EXPECT_EQ(absent.view(), "\"\"");
}

// Each byte that cannot start or continue a well-formed sequence becomes one escape and decoding
// resumes at the next byte: a three-byte sequence cut after two bytes gives two escapes, and a
// lead byte before "(" gives one escape then "(". Overlong forms, surrogates and values past
// U+10FFFF are refused too, one escape per byte.
TEST(BufJson, WellFormedUtf8PassesAndEveryOtherByteIsReplaced)
{
    // The replacement appears as the six-character escape, not as its UTF-8 bytes.
    const std::string r = "\\ufffd";  // as the literal holds it
    struct row {
        const char* name;
        std::string input;
        std::string expected;  // between the quotes
    } rows[] = {
        {"two bytes", "caf\xc3\xa9", "caf\xc3\xa9"},
        {"three bytes", "\xe2\x82\xac 5", "\xe2\x82\xac 5"},
        {"four bytes", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
        {"lowest and highest of each length",
         "\xc2\x80\xdf\xbf\xe0\xa0\x80\xef\xbf\xbf\xf0\x90\x80\x80\xf4\x8f\xbf\xbf",
         "\xc2\x80\xdf\xbf\xe0\xa0\x80\xef\xbf\xbf\xf0\x90\x80\x80\xf4\x8f\xbf\xbf"},
        {"last before and first after the surrogates", "\xed\x9f\xbf\xee\x80\x80",
         "\xed\x9f\xbf\xee\x80\x80"},
        {"a stray continuation byte",
         "a\x80"
         "b",
         "a" + r + "b"},
        {"a lone lead byte", "\xc3", r},
        {"a lead byte before ASCII", "\xc3(", r + "("},
        {"a three-byte sequence cut short", "\xe2\x82", r + r},
        {"a four-byte sequence cut short", "\xf0\x9f\x98x", r + r + r + "x"},
        {"overlong slash", "\xc0\xaf", r + r},
        {"overlong three bytes", "\xe0\x80\xaf", r + r + r},
        {"overlong four bytes", "\xf0\x80\x80\xaf", r + r + r + r},
        {"a surrogate", "\xed\xa0\x80", r + r + r},
        {"past U+10FFFF", "\xf4\x90\x80\x80", r + r + r + r},
        {"bytes that never begin a sequence", "\xf5\xfe\xff", r + r + r},
        {"latin-1 text", "caf\xe9!", "caf" + r + "!"},
        {"replacement after an escape", "\"\xff\n", "\\\"" + r + "\\n"},
    };
    for (const row& row : rows) {
        SCOPED_TRACE(row.name);
        buf b;
        ASSERT_EQ(buf_json(b, row.input.c_str()), 1);
        EXPECT_EQ(b.view(), "\"" + row.expected + "\"");
    }
}

// The writer must match "%.2f" byte for byte, including halfway values held exactly in binary
// (0.125, 12.125), values with no exact binary form (2.675, 1.005), negative zero, which prints
// "-0.00", and 1e300, whose fixed form runs past 300 digits and fits the 400-byte buffer.
TEST(BufAddNumbers, MatchThePrintfFormats)
{
    const double values[] = {0.0,      -0.0,   12.125, 0.375,  0.005,     0.015,   1.005,
                             62.5,     100.0,  -1.0,   99.995, 1e300,     -1e-300, 2.675,
                             1234.565, 5e-324, 1e22,   0.125,  33.333333, -0.005};
    for (double v : values) {
        SCOPED_TRACE(v);
        char expected[400];
        std::snprintf(expected, sizeof expected, "%.2f", v);
        buf b;
        ASSERT_EQ(buf_add_fixed2(b, v), 1);
        EXPECT_EQ(b.view(), expected);
    }
    // Both ends of long long are covered; the lowest has no positive counterpart, so it is spelled
    // as -9223372036854775807 - 1.
    for (long long v : {0LL, -1LL, 42LL, 9223372036854775807LL, -9223372036854775807LL - 1}) {
        char expected[32];
        std::snprintf(expected, sizeof expected, "%lld", v);
        buf b;
        ASSERT_EQ(buf_add_int(b, v), 1);
        EXPECT_EQ(b.view(), expected);
    }
}
