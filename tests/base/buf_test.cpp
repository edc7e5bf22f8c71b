// The response buffer: growth and ceiling, and formatted appends.
#include "base/buf.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

// A zero-length append, and a null source even with a length, report success without allocating,
// so an unused buf keeps a null block, capacity 0 and an empty view.
TEST(BufAdd, EmptyAppendCreatesNoBlock)
{
    buf b;
    EXPECT_EQ(buf_add(b, "x", 0), 1);
    EXPECT_EQ(buf_add(b, nullptr, 5), 1);
    EXPECT_EQ(b.data, nullptr);
    EXPECT_EQ(b.capacity, 0u);
    EXPECT_EQ(b.view(), "");
    EXPECT_FALSE(b.failed);
}

// The need counts the terminating NUL: 1 + 1022 bytes plus one is exactly 1024 and fits; one byte
// more needs 1025 and the block doubles to 2048.
TEST(BufAdd, GrowsByDoublingFromOneKibibyte)
{
    buf b;
    ASSERT_EQ(buf_add(b, "a", 1), 1);
    EXPECT_EQ(b.capacity, 1024u);
    std::string filler(1022, 'b');
    ASSERT_EQ(buf_add(b, filler.data(), filler.size()), 1);  // need = 1,024
    EXPECT_EQ(b.capacity, 1024u);
    ASSERT_EQ(buf_add(b, "c", 1), 1);  // need = 1,025
    EXPECT_EQ(b.capacity, 2048u);
    EXPECT_EQ(b.length, 1024u);
    EXPECT_EQ(b.data[b.length], '\0');
}

// 40 MiB plus the NUL doubles from 1 KiB up to 64 MiB, the ceiling; 30 MiB more would need over 70
// MiB and is refused whole, leaving block, length and terminator as they were and setting failed.
// Filling to 64 MiB minus one still succeeds, after which one byte is refused.
TEST(BufAdd, RefusesBeyondSixtyFourMebibytesAndKeepsItsText)
{
    buf b;
    std::vector<char> big(40u << 20, 'x');
    ASSERT_EQ(buf_add(b, big.data(), big.size()), 1);
    EXPECT_EQ(b.capacity, 64u << 20);
    char* block = b.data;
    std::vector<char> more(30u << 20, 'y');
    EXPECT_EQ(buf_add(b, more.data(), more.size()), 0);
    EXPECT_EQ(b.data, block);
    EXPECT_EQ(b.length, big.size());
    EXPECT_EQ(b.capacity, 64u << 20);
    EXPECT_EQ(b.data[b.length], '\0');
    EXPECT_TRUE(b.failed) << "a refused append marks the text as incomplete";
    std::size_t room = (64u << 20) - 1 - big.size();
    EXPECT_EQ(buf_add(b, more.data(), room), 1);
    EXPECT_EQ(buf_add(b, "z", 1), 0);
}

// Results of every length, up to 10000 bytes here, are appended whole; the last case keeps printf
// rounding (12.125 to 12.12) and zero padding.
TEST(BufAddf, LongResultsAreAppendedWhole)
{
    for (std::size_t n :
         {std::size_t{0}, std::size_t{2047}, std::size_t{2048}, std::size_t{10000}}) {
        SCOPED_TRACE(n);
        std::string text(n, 'q');
        buf b;
        ASSERT_EQ(buf_addf(b, "<%s>", text.c_str()), 1);
        EXPECT_EQ(b.view(), "<" + text + ">");
    }
    buf b;
    ASSERT_EQ(buf_addf(b, "%.2f|%.2f|%lld|%02lld", 12.125, 0.375, -5LL, 7LL), 1);
    EXPECT_EQ(b.view(), "12.12|0.38|-5|07");
}
