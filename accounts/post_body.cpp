// Reads the switch action's posted body from standard input or from the file the server names.
#include "accounts/post_body.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "accounts/file_locations.h"
#include "base/json_scan.h"
#include "base/text_copy.h"
#include "platform/platform.h"

void account_from_body(const char* body, std::size_t length, std::span<char> account)
{
    if (length == 0)
        return;
    if (!json_str_field(body, body + length, "account", account))
        json_str_field(body, body + length, "email", account);
}

void read_post_account(const char* content_length, const char* body_file, std::span<char> account)
{
    char body[post_body_max + 1];
    std::size_t n = 0;
    long length =
        content_length != nullptr && content_length[0] != '\0' ? std::atol(content_length) : 0;
    if (length >= 1 && length <= static_cast<long>(post_body_max)) {
        // A pipe may deliver the body in several pieces: read until the stated length.
        n = platform_read_stdin({body, static_cast<std::size_t>(length)});
    } else {
        if (body_file == nullptr || body_file[0] == '\0')
            return;
        file_text content = read_file(body_file);
        if (!content)
            return;
        n = copy_text(body, std::string_view(content.get(), strnlen(content.get(), post_body_max)));
    }
    body[n] = '\0';
    account_from_body(body, n, account);
}
