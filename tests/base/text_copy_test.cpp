// The bounded copy: cut to the capacity, always terminated, never a byte past the end.
#include "base/text_copy.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

TEST(CopyText, CutsAndTerminates)
{
    // copy_text writes at most capacity - 1 bytes and then a terminator, and returns the number of
    // bytes copied. For example, "abcdefgh" in 8 gives 7, and any text in capacity 1 gives 0.
    struct row {
        std::string text;
        std::size_t capacity;
        std::string expected;
    } rows[] = {
        {"abc", 8, "abc"},
        {"abcdefgh", 8, "abcdefg"},
        {"abcdefg", 8, "abcdefg"},
        {"", 8, ""},
        {"abc", 1, ""},
        {"ab", 2, "a"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.text + " in " + std::to_string(r.capacity));
        char out[16];
        // The 'Z' fill lets out[capacity] show whether any byte was written past the capacity.
        std::memset(out, 'Z', sizeof out);
        EXPECT_EQ(copy_text({out, r.capacity}, r.text), r.expected.size());
        EXPECT_EQ(std::string(out), r.expected);
        EXPECT_EQ(out[r.capacity], 'Z') << "wrote past the capacity";
    }
}

TEST(CopyText, StopsAtTheViewNotAtTheTerminator)
{
    char out[8];
    // The view's length decides the copy, not its embedded NUL. All 3 bytes are copied, and the
    // memcmp of 4 bytes also checks the terminator after them.
    EXPECT_EQ(copy_text(out, std::string_view("a\0b", 3)), 3u);
    EXPECT_EQ(std::memcmp(out, "a\0b", 4), 0);
}
