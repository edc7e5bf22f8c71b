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
        {"del and utf-8 pass", "\x7f\xc3\xa9\xff", "\"\x7f\xc3\xa9\xff\""},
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
    for (long long v : {0LL, -1LL, 42LL, 9223372036854775807LL, -9223372036854775807LL - 1}) {
        char expected[32];
        std::snprintf(expected, sizeof expected, "%lld", v);
        buf b;
        ASSERT_EQ(buf_add_int(b, v), 1);
        EXPECT_EQ(b.view(), expected);
    }
}
