// The quota tool's environment: what it keeps of the plug-in's, and the two variables it sets.
#include "quota/tool_environment.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/buf.h"

namespace {

// Tests the tool's environment builder and its name filter: tool_environment copies the parent's
// NAME=value entries in order, drops withheld names, and appends GOOGLE_TOKEN_SOURCE=local and
// GOOGLE_ACCOUNTS_FILE set to the given path. entries_of splits the built block back into strings
// at each NUL, so the test can compare whole entries.
std::vector<std::string> entries_of(const buf& block)
{
    std::vector<std::string> entries;
    std::string_view rest = block.view();
    while (!rest.empty()) {
        std::size_t end = rest.find('\0');
        EXPECT_NE(end, std::string_view::npos) << "every entry ends with a NUL";
        entries.emplace_back(rest.substr(0, end));
        // When the final NUL is missing the whole remainder is consumed, so the loop ends after
        // reporting the failure instead of repeating.
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    }
    return entries;
}

}  // namespace

TEST(ToolEnvironment, WithholdsTheRequestAndTheSecrets)
{
    struct row {
        const char* name;
        bool withheld;
    } rows[] = {
        {"BOT_PASSWORD", true},
        {"NODE_PASSWORD", true},
        {"HTTP_AUTHORIZATION", true},
        {"HTTP_X_BOT_PASSWORD", true},
        {"HTTP_COOKIE", true},
        {"QUERY_STRING", true},
        {"CONTENT_LENGTH", true},
        {"CONTENT_TYPE", true},
        {"POST_BODY_FILE", true},
        {"REQUEST_METHOD", true},
        {"REMOTE_ADDR", true},
        {"REMOTE_USER", true},
        {"REDIRECT_QUERY_STRING", true},
        {"SSL_CLIENT_CERT", true},
        {"GATEWAY_INTERFACE", true},
        {"SCRIPT_FILENAME", true},
        {"SERVER_SOFTWARE", true},
        {"DOCUMENT_ROOT", true},
        {"REQUEST_URI", true},
        {"HTTPS", true},
        {"PATH_INFO", true},
        {"ACTIVE_PROFILE", true},
        {"GOOGLE_ACCESS_TOKEN", true},
        {"GOOGLE_ACCOUNT", true},
        {"PATH", false},
        {"HOME", false},
        {"LANG", false},
        {"TMPDIR", false},
        {"BRELVANE_BIN", false},
        {"GOOGLE_SELECTED_FILE", false},
        {"HTTP", false},
        {"XHTTP_HOST", false},
        {"bot_password", false},
        {"QUERY_STRINGS", false},
    };
    // Matching is case sensitive and on the whole name: "bot_password", "QUERY_STRINGS", "HTTP"
    // and "XHTTP_HOST" pass through, and GOOGLE_SELECTED_FILE is kept although GOOGLE_ACCOUNT is
    // withheld.
    for (const row& r : rows)
        EXPECT_EQ(is_withheld_variable(r.name), r.withheld) << r.name;
}

TEST(ToolEnvironment, KeepsTheRestInOrderAndSetsTheTwo)
{
    const char* parent[] = {
        "PATH=/usr/bin:/bin",
        "BOT_PASSWORD=secret",
        "QUERY_STRING=action=quota&pwd=secret",
        "HTTP_AUTHORIZATION=Bearer secret",
        "GOOGLE_TOKEN_SOURCE=remote",
        "GOOGLE_ACCOUNTS_FILE=/elsewhere.json",
        "EMPTY=",
        "NOVALUE",
        "=C:=C:\\node",
        "LANG=C.UTF-8",
    };
    buf out;
    ASSERT_TRUE(tool_environment(parent, "/srv/node/accounts.json", out));
    // The parent's own token source and accounts file are removed and the forced values go last;
    // "NOVALUE", lacking an "=", is dropped, while "EMPTY=" and a name starting with "=" are kept
    // in their original order.
    EXPECT_EQ(entries_of(out),
              (std::vector<std::string>{"PATH=/usr/bin:/bin", "EMPTY=", "=C:=C:\\node",
                                        "LANG=C.UTF-8", "GOOGLE_TOKEN_SOURCE=local",
                                        "GOOGLE_ACCOUNTS_FILE=/srv/node/accounts.json"}));

    buf alone;
    // An empty parent still yields the two set variables.
    ASSERT_TRUE(tool_environment({}, "a.json", alone));
    EXPECT_EQ(entries_of(alone), (std::vector<std::string>{"GOOGLE_TOKEN_SOURCE=local",
                                                           "GOOGLE_ACCOUNTS_FILE=a.json"}));
}
