// The status action from a request built in place: the selection, both paths, the tool's
// presence and the table.
#include "actions/action_status.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/actions/action_fixtures.h"
#include "tests/support/test_support.h"

namespace {

std::string path_literal(const std::string& path)
{
    std::string literal = "\"";
    literal += json_escaped_path(path);
    literal += '"';
    return literal;
}

}  // namespace

TEST(ActionStatus, DescribesTheTableWithoutRunningTheTool)
{
    node_request node;
    write_text(node.accounts, R"([{"email":"a@x.io","refresh_token":"t"},{"email":"b@x.io"}])");
    write_text(node.selected, "b@x.io\r\n");
    action_result result = run_action([&] { return action_status(node.req); });
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, json_head + document_head +
                              "\"b@x.io\",\"accounts_path\":" + path_literal(node.accounts) +
                              ",\"selected_path\":" + path_literal(node.selected) +
                              ",\"cli_present\":false,\"count\":2,\"accounts\":["
                              "{\"email\":\"a@x.io\",\"has_refresh\":true,\"selected\":false},"
                              "{\"email\":\"b@x.io\",\"has_refresh\":false,\"selected\":true}]}\n");
}

TEST(ActionStatus, ToolPresenceAndMissingFiles)
{
    node_request node;
    copy_text(node.req.tool, STANDIN_EXE);
    action_result result = run_action([&] { return action_status(node.req); });
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, json_head + document_head +
                              "\"\",\"accounts_path\":" + path_literal(node.accounts) +
                              ",\"selected_path\":" + path_literal(node.selected) +
                              ",\"cli_present\":true,\"count\":0,\"accounts\":[]}\n");
}
