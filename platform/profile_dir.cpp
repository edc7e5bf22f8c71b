// The user's profile folder, the same rule on every OS: the operating system's own reading of
// USERPROFILE first, then the runtime's environment.
#include <cstring>

#include "platform/platform.h"

namespace {

// The operating system's reading counts only when it fits this area with its terminator.
constexpr std::size_t os_profile_capacity = 512;

void copy_cut(std::span<char> out, const char* text, std::size_t length)
{
    std::size_t n = length < out.size() ? length : out.size() - 1;
    std::memcpy(out.data(), text, n);
    out[n] = '\0';
}

}  // namespace

bool platform_profile_dir(std::span<char> out)
{
    char from_os[os_profile_capacity];
    std::size_t length = platform_read_os_env("USERPROFILE", from_os);
    if (length >= 1 && length < sizeof from_os) {
        copy_cut(out, from_os, length);
        return true;
    }
    for (const char* name : {"USERPROFILE", "HOME"}) {
        const char* value = platform_getenv(name);
        if (value != nullptr && value[0] != '\0') {
            copy_cut(out, value, std::strlen(value));
            return true;
        }
    }
    return false;
}
