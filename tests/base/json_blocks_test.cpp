// Block masks: the fast form against the byte loop, and the bit helpers on known values.
#include "base/json_blocks.h"

#include <gtest/gtest.h>

#include <bit>
#include <random>
#include <string>

// The portable byte loop is the reference: 20000 blocks from a fixed seed, so a failing round
// number can be replayed, each compared mask by mask with the fast form.
TEST(JsonBlocks, FastMasksMatchTheByteLoop)
{
    std::string alphabet = "\"\\{}[]ax :,\xfb\xdb\x80\xff"
                           "er";
    // Added separately because a NUL inside the literal would end the text handed to std::string.
    alphabet += '\0';
    std::mt19937 random(7);
    for (int round = 0; round < 20000; ++round) {
        char block[json_block_size];
        for (char& c : block)
            c = alphabet[std::uniform_int_distribution<std::size_t>(0,
                                                                    alphabet.size() - 1)(random)];
        // Every third round is mostly 't', with few marked bytes, so the fast form is also checked
        // on sparse blocks.
        if (round % 3 == 0)  // mostly plain text, as inside a long string
            for (char& c : block)
                if (std::uniform_int_distribution<int>(0, 9)(random) != 0)
                    c = 't';
        json_block fast = json_classify_block(block);
        json_block slow = json_classify_block_portable(block);
        ASSERT_EQ(fast.quote, slow.quote) << round;
        ASSERT_EQ(fast.special, slow.special) << round;
        ASSERT_EQ(fast.opener, slow.opener) << round;
        ASSERT_EQ(fast.closer, slow.closer) << round;
        // A block counts as plain exactly when it has neither quote nor special bits; brackets do
        // not matter.
        ASSERT_EQ(json_block_is_plain(block), (slow.quote | slow.special) == 0) << round;
        ASSERT_EQ(json_block_either(block, 'e', 'r'), json_block_either_portable(block, 'e', 'r'))
            << round;
    }
}

// special marks backslash and NUL, while quotes have their own mask; bit i stands for byte i, so
// byte 63 is the top bit.
TEST(JsonBlocks, ByteLoopMarksEachKind)
{
    std::string text(json_block_size, 'x');
    text[0] = '"';
    text[5] = '{';
    text[6] = '[';
    text[10] = '}';
    text[11] = ']';
    text[20] = '\\';
    text[63] = '\0';
    json_block m = json_classify_block_portable(text.data());
    EXPECT_EQ(m.quote, 1u);
    EXPECT_EQ(m.opener, (1u << 5) | (1u << 6));
    EXPECT_EQ(m.closer, (1u << 10) | (1u << 11));
    EXPECT_EQ(m.special, (std::uint64_t{1} << 20) | (std::uint64_t{1} << 63));
}

TEST(JsonBlocks, PrefixXorMarksTheInsideOfStrings)
{
    // "ab" at bytes 1 to 4, then "c" at bytes 10 to 12.
    std::uint64_t quotes = (1u << 1) | (1u << 4) | (1u << 10) | (1u << 12);
    // Each result bit is the XOR of all quote bits up to it: bits 1 to 3 and 10 to 11 are set, and
    // 4 and 12 are clear.
    EXPECT_EQ(json_prefix_xor(quotes), 0b110000001110u);  // opening quotes in, closing ones out
    EXPECT_EQ(json_prefix_xor(0), 0u);
    // A single quote at byte 0 sets every bit, as if the string runs past the block.
    EXPECT_EQ(json_prefix_xor(1), ~std::uint64_t{0}) << "a string still open at the end";
    EXPECT_EQ(json_prefix_xor(std::uint64_t{1} << 63), std::uint64_t{1} << 63);
}

TEST(JsonBlocks, BitCountCountsEveryBit)
{
    std::mt19937_64 random(11);
    for (std::uint64_t bits : {std::uint64_t{0}, ~std::uint64_t{0}, std::uint64_t{1} << 63,
                               std::uint64_t{0x8000000000000001u}})
        EXPECT_EQ(json_bit_count(bits), std::popcount(bits));
    for (int i = 0; i < 1000; ++i) {
        // ANDing two draws leaves about a quarter of the bits set, unlike the fixed cases above.
        std::uint64_t bits = random() & random();
        EXPECT_EQ(json_bit_count(bits), std::popcount(bits));
    }
}
