// What the quota tool inherits: everything but secrets and the request, plus where to look.
#include "quota/tool_environment.h"

#include <cstring>

#include "base/buf.h"

namespace {

constexpr std::string_view withheld_names[] = {
    // The node password, under its current and its older name.
    "BOT_PASSWORD",
    "NODE_PASSWORD",
    // The request as CGI/1.1 describes it.
    "AUTH_TYPE",
    "CONTENT_LENGTH",
    "CONTENT_TYPE",
    "GATEWAY_INTERFACE",
    "PATH_INFO",
    "PATH_TRANSLATED",
    "QUERY_STRING",
    "REQUEST_METHOD",
    "SCRIPT_NAME",
    "SERVER_NAME",
    "SERVER_PORT",
    "SERVER_PROTOCOL",
    "SERVER_SOFTWARE",
    // What the common servers add to it.
    "CONTEXT_DOCUMENT_ROOT",
    "CONTEXT_PREFIX",
    "DOCUMENT_ROOT",
    "DOCUMENT_URI",
    "HTTPS",
    "ORIG_PATH_INFO",
    "ORIG_SCRIPT_FILENAME",
    "ORIG_SCRIPT_NAME",
    "POST_BODY_FILE",
    "REQUEST_SCHEME",
    "REQUEST_URI",
    "SCRIPT_FILENAME",
    "SCRIPT_URI",
    "SCRIPT_URL",
    "SERVER_ADDR",
    "SERVER_ADMIN",
    "SERVER_SIGNATURE",
    "UNIQUE_ID",
    // The profile the tool must not use; it reads the accounts file instead.
    "ACTIVE_PROFILE",
    "GOOGLE_ACCESS_TOKEN",
    "GOOGLE_REMOTE_URL",
    "GOOGLE_PROJECT_ID",
    "GOOGLE_ACCOUNT",
    // Set anew below.
    "GOOGLE_TOKEN_SOURCE",
    "GOOGLE_ACCOUNTS_FILE",
};

// Families of request variables: the request's headers, the client, an earlier request of a
// redirect, and the client's TLS certificate.
constexpr std::string_view withheld_prefixes[] = {"HTTP_", "REMOTE_", "REDIRECT_", "SSL_"};

// The name of a "NAME=value" entry. A name may begin with "=" (Windows keeps a folder per drive
// under names like "=C:"), so the search for the separator starts after the first byte.
std::string_view name_of(std::string_view entry)
{
    std::size_t equals = entry.find('=', 1);
    return equals == std::string_view::npos ? std::string_view{} : entry.substr(0, equals);
}

bool add_entry(buf& out, std::string_view name, std::string_view value)
{
    return buf_add(out, name.data(), name.size()) && buf_add(out, "=", 1) &&
           buf_add(out, value.data(), value.size()) && buf_add(out, "", 1);
}

}  // namespace

bool is_withheld_variable(std::string_view name)
{
    for (std::string_view withheld : withheld_names)
        if (name == withheld)
            return true;
    for (std::string_view prefix : withheld_prefixes)
        if (name.starts_with(prefix))
            return true;
    return false;
}

bool tool_environment(std::span<const char* const> parent, const char* accounts_file, buf& out)
{
    for (const char* entry : parent) {
        std::string_view text = entry;
        std::string_view name = name_of(text);
        // An entry without a value separator is no variable and is not handed on.
        if (name.empty() || is_withheld_variable(name))
            continue;
        if (!buf_add(out, entry, text.size() + 1))
            return false;
    }
    return add_entry(out, "GOOGLE_TOKEN_SOURCE", "local") &&
           add_entry(out, "GOOGLE_ACCOUNTS_FILE", accounts_file) && !out.failed;
}
