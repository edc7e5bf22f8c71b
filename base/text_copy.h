// The one bounded copy into a caller's fixed-capacity text.
#pragma once

#include <algorithm>
#include <cstddef>
#include <span>
#include <string_view>

// Copies text into out, cut to out.size() - 1 bytes, and terminates it; returns the bytes
// stored. out holds at least one byte; a text that may be absent is checked by the caller.
inline std::size_t copy_text(std::span<char> out, std::string_view text)
{
    std::size_t n = std::min(text.size(), out.size() - 1);
    std::copy_n(text.data(), n, out.data());
    out[n] = '\0';
    return n;
}
