// The bytes of JSON text that decide its structure, 64 at a time, as bit masks: bit i stands for
// byte i of the block. Lets a walker pass over a block in a few dozen instructions instead of
// 64 steps. SSE2 where the target has it (every x86-64 does), a plain loop elsewhere.
#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

constexpr int json_block_size = 64;

struct json_block {
    std::uint64_t quote;    // "
    std::uint64_t special;  // a backslash or a NUL: bytes the masks alone cannot account for
    std::uint64_t opener;   // { or [
    std::uint64_t closer;   // } or ]
};

// The masks byte by byte: what json_classify_block does without SSE2, and its yardstick in tests.
json_block json_classify_block_portable(const char* bytes);
// The bytes equal to a or b, byte by byte: what json_block_either does without SSE2.
std::uint64_t json_block_either_portable(const char* bytes, char a, char b);

// The number of bits set. std::popcount becomes a library call on x86-64 targets without the
// POPCNT instruction, which the baseline lacks; this stays a few inline instructions.
constexpr int json_bit_count(std::uint64_t bits)
{
    bits -= (bits >> 1) & 0x5555555555555555u;
    bits = (bits & 0x3333333333333333u) + ((bits >> 2) & 0x3333333333333333u);
    bits = (bits + (bits >> 4)) & 0x0f0f0f0f0f0f0f0fu;
    return static_cast<int>((bits * 0x0101010101010101u) >> 56);
}

// Bit i set when an odd number of the bits 0 to i are set in quotes: with the quotes of a
// stretch without escapes, the bytes inside its strings (opening quote included).
constexpr std::uint64_t json_prefix_xor(std::uint64_t quotes)
{
    for (int shift = 1; shift < json_block_size; shift *= 2)
        quotes ^= quotes << shift;
    return quotes;
}

#if defined(__SSE2__)

namespace json_blocks_sse2 {

constexpr int lane_size = 16;
constexpr int lanes = json_block_size / lane_size;

inline __m128i lane_at(const char* bytes, int lane)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + lane * lane_size));
}

inline std::uint64_t lane_mask(__m128i equal, int lane)
{
    return std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(equal))}
           << (lane * lane_size);
}

}  // namespace json_blocks_sse2

// The masks of the json_block_size bytes at bytes (all readable; no terminator needed).
inline json_block json_classify_block(const char* bytes)
{
    using namespace json_blocks_sse2;
    const __m128i quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\');
    const __m128i zero = _mm_setzero_si128(), case_bit = _mm_set1_epi8(0x20);
    // "[" and "]" differ from "{" and "}" only in the 0x20 bit, so one compare takes both kinds.
    const __m128i open = _mm_set1_epi8('{'), close = _mm_set1_epi8('}');
    __m128i special[lanes];
    __m128i any_special = zero;
    json_block masks{0, 0, 0, 0};
    for (int lane = 0; lane < lanes; ++lane) {
        __m128i v = lane_at(bytes, lane);
        __m128i folded = _mm_or_si128(v, case_bit);
        masks.quote |= lane_mask(_mm_cmpeq_epi8(v, quote), lane);
        masks.opener |= lane_mask(_mm_cmpeq_epi8(folded, open), lane);
        masks.closer |= lane_mask(_mm_cmpeq_epi8(folded, close), lane);
        special[lane] = _mm_or_si128(_mm_cmpeq_epi8(v, backslash), _mm_cmpeq_epi8(v, zero));
        any_special = _mm_or_si128(any_special, special[lane]);
    }
    // Backslashes and NULs are rare: their mask is taken only when one is there.
    if (_mm_movemask_epi8(any_special) != 0)
        for (int lane = 0; lane < lanes; ++lane)
            masks.special |= lane_mask(special[lane], lane);
    return masks;
}

// Whether none of the json_block_size bytes is a quote, a backslash or a NUL: inside a string,
// nothing there needs a look.
inline bool json_block_is_plain(const char* bytes)
{
    using namespace json_blocks_sse2;
    const __m128i quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\');
    const __m128i zero = _mm_setzero_si128();
    __m128i any = zero;
    for (int lane = 0; lane < lanes; ++lane) {
        __m128i v = lane_at(bytes, lane);
        any = _mm_or_si128(
            any, _mm_or_si128(_mm_cmpeq_epi8(v, quote),
                              _mm_or_si128(_mm_cmpeq_epi8(v, backslash), _mm_cmpeq_epi8(v, zero))));
    }
    return _mm_movemask_epi8(any) == 0;
}

// The bytes equal to a or b.
inline std::uint64_t json_block_either(const char* bytes, char a, char b)
{
    using namespace json_blocks_sse2;
    const __m128i first = _mm_set1_epi8(a), second = _mm_set1_epi8(b);
    std::uint64_t mask = 0;
    for (int lane = 0; lane < lanes; ++lane) {
        __m128i v = lane_at(bytes, lane);
        mask |= lane_mask(_mm_or_si128(_mm_cmpeq_epi8(v, first), _mm_cmpeq_epi8(v, second)), lane);
    }
    return mask;
}

#else

inline std::uint64_t json_block_either(const char* bytes, char a, char b)
{
    return json_block_either_portable(bytes, a, b);
}

inline json_block json_classify_block(const char* bytes)
{
    return json_classify_block_portable(bytes);
}

inline bool json_block_is_plain(const char* bytes)
{
    json_block masks = json_classify_block_portable(bytes);
    return (masks.quote | masks.special) == 0;
}

#endif
