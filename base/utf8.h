// Well-formed UTF-8: the one test every text encoder of the plug-in uses.
#pragma once

#include <cstddef>

// The length of the well-formed UTF-8 sequence that starts with the byte at p (0x80 or above),
// or 0 when it is not one: a stray continuation byte, an overlong form, a surrogate, a code
// point past U+10FFFF or a sequence cut short. Reads no byte past the first that does not fit,
// so the terminator stops it.
inline std::size_t utf8_sequence_length(const unsigned char* p)
{
    unsigned char lead = p[0];
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    std::size_t length = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;   // below: an overlong form
        high = lead == 0xED ? 0x9F : 0xBF;  // above: a surrogate
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;   // below: an overlong form
        high = lead == 0xF4 ? 0x8F : 0xBF;  // above: past U+10FFFF
    } else {
        return 0;
    }
    if (p[1] < low || p[1] > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i)
        if ((p[i] & 0xC0) != 0x80)
            return 0;
    return length;
}
