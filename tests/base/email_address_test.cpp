// The e-mail rule: exactly the plain address alphabet, with an "@", up to 255 bytes.
#include "base/email_address.h"

#include <gtest/gtest.h>

#include <string>

// Only bytes and length are checked, not the address shape: a lone "@" and "a@@b" pass. 255 bytes
// including the "@" is the limit; spaces, quotes, percent signs, non-ASCII bytes, shell
// characters, a newline, no "@", an empty string and null are refused.
TEST(IsSafeEmail, AcceptsOnlyThePlainAddressAlphabet)
{
    std::string max_length = std::string(254, 'a') + "@";
    std::string too_long = std::string(255, 'a') + "@";
    struct row {
        std::string text;
        int expected;
    } rows[] = {
        {"first.last+tag@example-mail.co_uk", 1},
        {max_length, 1},
        {"@", 1},
        {"a@@b", 1},
        {"a b@x", 0},
        {"a\"b@x", 0},
        {"a%b@x", 0},
        {"caf\xc3\xa9@x", 0},
        {"no-at-sign", 0},
        {too_long, 0},
        {"", 0},
        {"a@b;rm", 0},
        {"a@b$(x)", 0},
        {"a@b\n", 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(is_safe_email(r.text.c_str()), r.expected);
    }
    EXPECT_EQ(is_safe_email(nullptr), 0);
}
