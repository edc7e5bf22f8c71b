// The quota action's answers that are settled before any tool runs, from a request built in
// place.
#include "actions/action_quota.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"
#include "tests/actions/action_fixtures.h"
#include "tests/support/test_support.h"

namespace {

constexpr const char* missing_tool_envelope =
    "Status: 200 OK\r\n"
    "Content-Type: application/json; charset=utf-8\r\n"
    "Cache-Control: no-store\r\n"
    "X-Content-Type-Options: nosniff\r\n\r\n"
    "{\"ok\":false,\"error\":\"cli_unavailable\",\"detail\":\"norvanta-brelvane was not found on "
    "PATH; install NORVANTA CODE or set BRELVANE_BIN\"}\n";

// The tool's environment is built apart from the plug-in's own, which stays as it was.
struct own_environment_scope {
    env_scope env{{"ACTIVE_PROFILE", "work"},
                  {"GOOGLE_TOKEN_SOURCE", nullptr},
                  {"GOOGLE_ACCOUNTS_FILE", nullptr}};
};

action_result quota(const node_request& node, const char* account_text)
{
    return run_action([&] { return action_quota(node.req, account_text); });
}

}  // namespace

TEST(ActionQuota, NoAccountsAnswersWithoutTheTool)
{
    own_environment_scope scope;
    node_request node;
    write_text(node.selected, "a@x.io\n");
    action_result result = quota(node, "");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, json_head + document_head +
                              "\"a@x.io\",\"best_gemini\":\"\",\"best_argon\":\"\","
                              "\"best_claude\":\"\",\"count\":0,\"accounts\":[]}\n");
}

TEST(ActionQuota, UnknownAccount)
{
    struct row {
        const char* name;
        const char* accounts_file;
        const char* account_text;
        const char* detail;
    };
    const row rows[] = {
        {"empty table", "[]", "a@x.io", "\"a@x.io\""},
        {"not in the table", "[{\"email\":\"a@x.io\"}]", "A@x.io", "\"A@x.io\""},
        {"not even an address", "[{\"email\":\"a@x.io\"}]", "<a \"x\">", "\"<a \\\"x\\\">\""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        own_environment_scope scope;
        node_request node;
        write_text(node.accounts, r.accounts_file);
        action_result result = quota(node, r.account_text);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out,
                  "Status: 404 Not Found\r\n" + json_head +
                      "{\"ok\":false,\"error\":\"unknown_account\",\"detail\":" + r.detail + "}\n");
        EXPECT_EQ(platform_getenv("GOOGLE_TOKEN_SOURCE"), nullptr);
        EXPECT_EQ(platform_getenv("GOOGLE_ACCOUNTS_FILE"), nullptr);
        EXPECT_STREQ(platform_getenv("ACTIVE_PROFILE"), "work");
    }
}

TEST(ActionQuota, MissingToolAnswersWithTheEnvelope)
{
    const char* account_texts[] = {"b@x.io", ""};
    for (const char* account_text : account_texts) {
        SCOPED_TRACE(account_text);
        own_environment_scope scope;
        node_request node;
        write_text(node.accounts, "[{\"email\":\"a@x.io\"},{\"email\":\"b@x.io\"}]");
        action_result result = quota(node, account_text);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, missing_tool_envelope);
    }
}
