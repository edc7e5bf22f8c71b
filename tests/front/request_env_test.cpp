// The one reading of the request from the environment: every field, absent values, and the
// settings worked out from it.
#include "front/request_env.h"

#include <gtest/gtest.h>

#include <string>

#include "actions/request.h"
#include "platform/platform.h"
#include "tests/support/test_support.h"

namespace {

// Reads a fresh request from whatever the environment holds at the moment of the call.
request read()
{
    request req;
    read_request(req);
    return req;
}

}  // namespace

// GOOGLE_ACCOUNTS_FILE and ANTIGRAVITY_CREDS_PATH are both set here, and accounts_path comes from
// GOOGLE_ACCOUNTS_FILE, so that variable wins. The three numeric settings are parsed from their
// text.
TEST(ReadRequest, TakesEveryFieldFromItsVariable)
{
    env_scope env{{"QUERY_STRING", "action=status"},
                  {"BOT_PASSWORD", "secret"},
                  {"HTTP_X_BOT_PASSWORD", "header"},
                  {"HTTP_AUTHORIZATION", "Bearer token"},
                  {"CONTENT_LENGTH", "17"},
                  {"POST_BODY_FILE", "/tmp/body"},
                  {"GOOGLE_ACCOUNTS_FILE", "/srv/node/accounts.json"},
                  {"ANTIGRAVITY_CREDS_PATH", "/srv/other.json"},
                  {"GOOGLE_SELECTED_FILE", "/srv/selected"},
                  {"BRELVANE_BIN", "/opt/tool"},
                  {"BRELVANE_TIMEOUT", "5"},
                  {"BRELVANE_JOBS", "16"},
                  {"BRELVANE_DEADLINE", "3600"}};
    request req = read();
    // The text fields hold the variables' values unchanged, including the Bearer prefix of the
    // authorization.
    EXPECT_STREQ(req.query, "action=status");
    EXPECT_STREQ(req.password, "secret");
    EXPECT_STREQ(req.header_password, "header");
    EXPECT_STREQ(req.authorization, "Bearer token");
    EXPECT_STREQ(req.content_length, "17");
    EXPECT_STREQ(req.body_file, "/tmp/body");
    EXPECT_STREQ(req.accounts_path, "/srv/node/accounts.json");
    EXPECT_STREQ(req.selected_path, "/srv/selected");
    EXPECT_STREQ(req.tool, "/opt/tool");
    EXPECT_EQ(req.tool_timeout_seconds, 5);
    EXPECT_EQ(req.tool_jobs, 16);
    EXPECT_EQ(req.deadline_seconds, 3600);
}

// All variables are unset, including HOME and USERPROFILE. Text fields are then null rather than
// empty, and both files become bare names with no folder.
TEST(ReadRequest, AbsentVariablesGiveNullsAndDefaults)
{
    env_scope env{{"QUERY_STRING", nullptr},
                  {"BOT_PASSWORD", nullptr},
                  {"HTTP_X_BOT_PASSWORD", nullptr},
                  {"HTTP_AUTHORIZATION", nullptr},
                  {"CONTENT_LENGTH", nullptr},
                  {"POST_BODY_FILE", nullptr},
                  {"GOOGLE_ACCOUNTS_FILE", nullptr},
                  {"ANTIGRAVITY_CREDS_PATH", nullptr},
                  {"GOOGLE_SELECTED_FILE", nullptr},
                  {"USERPROFILE", nullptr},
                  {"HOME", nullptr},
                  {"BRELVANE_BIN", nullptr},
                  {"BRELVANE_TIMEOUT", nullptr},
                  {"BRELVANE_JOBS", nullptr},
                  {"BRELVANE_DEADLINE", nullptr}};
    request req = read();
    EXPECT_EQ(req.query, nullptr);
    EXPECT_EQ(req.password, nullptr);
    EXPECT_EQ(req.header_password, nullptr);
    EXPECT_EQ(req.authorization, nullptr);
    EXPECT_EQ(req.content_length, nullptr);
    EXPECT_EQ(req.body_file, nullptr);
    EXPECT_STREQ(req.accounts_path, "antigravity_accounts.json");
    EXPECT_STREQ(req.selected_path, "selected_account.txt");
    EXPECT_STREQ(req.tool, "norvanta-brelvane");
    // Without their variables, the timeout is 60 seconds, jobs is 4 and the deadline is 120
    // seconds.
    EXPECT_EQ(req.tool_timeout_seconds, 60);
    EXPECT_EQ(req.tool_jobs, 4);
    EXPECT_EQ(req.deadline_seconds, 120);
}

TEST(ReadRequest, FilesUnderTheProfileFolderWhenNoVariableNamesThem)
{
    // s is the platform's path separator, used to build the expected folder under HOME.
    std::string s(1, platform_path_separator());
    // An empty GOOGLE_ACCOUNTS_FILE counts as unset, so both files fall back to
    // .config/google-accounts under HOME.
    env_scope env{{"GOOGLE_ACCOUNTS_FILE", ""},
                  {"ANTIGRAVITY_CREDS_PATH", nullptr},
                  {"GOOGLE_SELECTED_FILE", nullptr},
                  {"USERPROFILE", nullptr},
                  {"HOME", "/home/op"}};
    request req = read();
    std::string folder = "/home/op" + s + ".config" + s + "google-accounts" + s;
    EXPECT_EQ(std::string(req.accounts_path), folder + "antigravity_accounts.json");
    EXPECT_EQ(std::string(req.selected_path), folder + "selected_account.txt");

    // A variable that names the file leaves the profile folder out.
    env_scope creds{{"ANTIGRAVITY_CREDS_PATH", "/srv/creds.json"}};
    req = read();
    EXPECT_STREQ(req.accounts_path, "/srv/creds.json");
    EXPECT_STREQ(req.selected_path, "/srv/selected_account.txt");
}
