// The e-mail address test: a plain ASCII alphabet, so an address is safe on a command line.
#include "base/email_address.h"

namespace {

bool is_email_byte(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '-' || c == '.' || c == '_' || c == '@';
}

}  // namespace

int is_safe_email(const char* text)
{
    if (text == nullptr || text[0] == '\0')
        return 0;
    bool has_at = false;
    std::size_t n = 0;
    for (; text[n] != '\0'; ++n) {
        if (n >= email_capacity - 1 || !is_email_byte(text[n]))
            return 0;
        has_at = has_at || text[n] == '@';
    }
    return has_at;
}
