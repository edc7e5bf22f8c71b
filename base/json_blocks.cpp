// Structural masks of 64-byte blocks, byte by byte (the fast forms are inline in the header).
#include "base/json_blocks.h"

json_block json_classify_block_portable(const char* bytes)
{
    json_block masks{0, 0, 0, 0};
    for (int i = 0; i < json_block_size; ++i) {
        std::uint64_t bit = std::uint64_t{1} << i;
        switch (bytes[i]) {
        case '"': masks.quote |= bit; break;
        case '\\':
        case '\0': masks.special |= bit; break;
        case '{':
        case '[': masks.opener |= bit; break;
        case '}':
        case ']': masks.closer |= bit; break;
        default: break;
        }
    }
    return masks;
}

std::uint64_t json_block_either_portable(const char* bytes, char a, char b)
{
    std::uint64_t mask = 0;
    for (int i = 0; i < json_block_size; ++i)
        if (bytes[i] == a || bytes[i] == b)
            mask |= std::uint64_t{1} << i;
    return mask;
}
