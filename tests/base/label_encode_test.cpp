// The label-value escaper of the metrics text: the three escapes, and valid UTF-8 always.
#include "base/label_encode.h"

#include <gtest/gtest.h>

#include <string>

TEST(BufLabelValue, EscapesBackslashQuoteAndLineFeedOnly)
{
    // r holds the three-byte UTF-8 encoding of the replacement character.
    const std::string r = "\xEF\xBF\xBD";  // U+FFFD
    struct row {
        const char* name;
        std::string input;
        // Each byte of a sequence that is rejected becomes one replacement character. A cut 3-byte
        // sequence therefore gives two, the overlong C0 AF gives two, and the surrogate ED A0 80
        // gives three.
        std::string expected;
    } rows[] = {
        {"plain", "gemini-2.5-pro", "\"gemini-2.5-pro\""},
        {"the three escapes", "a\\b\"c\nd", "\"a\\\\b\\\"c\\nd\""},
        {"other controls pass", "\t\r\x01", "\"\t\r\x01\""},
        {"utf-8 passes", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80",
         "\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\""},
        {"stray continuation", "a\x80z", "\"a" + r + "z\""},
        {"cut sequence at the end", "a\xe2\x82", "\"a" + r + r + "\""},
        {"overlong form", "\xc0\xaf", "\"" + r + r + "\""},
        {"surrogate", "\xed\xa0\x80", "\"" + r + r + r + "\""},
        {"empty", "", "\"\""},
    };
    for (const row& x : rows) {
        SCOPED_TRACE(x.name);
        // A fresh buf for each row, so one row's output cannot carry into the next.
        buf b;
        ASSERT_EQ(buf_label_value(b, x.input.c_str()), 1);
        EXPECT_EQ(b.view(), x.expected);
    }
    buf absent;
    // A null value is written as an empty quoted string.
    ASSERT_EQ(buf_label_value(absent, nullptr), 1);
    EXPECT_EQ(absent.view(), "\"\"");
}
