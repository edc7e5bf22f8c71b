// One argument in double quotes for this platform's command interpreter; which bytes need a
// backslash is the platform's own rule.
#include "platform/platform.h"

void platform_quote_argument(const char* source, std::span<char> dest)
{
    std::size_t p = 0;
    dest[p++] = '"';
    for (const char* s = source ? source : ""; *s; ++s) {
        if (platform_shell_must_escape(*s)) {
            if (p + 3 >= dest.size())
                break;
            dest[p++] = '\\';
        } else if (p + 2 >= dest.size()) {
            break;
        }
        dest[p++] = *s;
    }
    dest[p++] = '"';
    dest[p] = '\0';
}
