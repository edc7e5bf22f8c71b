// The switch action from a request built in place: each refusal, and the file it rewrites.
#include "actions/action_switch.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "tests/actions/action_fixtures.h"
#include "tests/support/test_support.h"

namespace {

action_result switch_to(const node_request& node, const char* account)
{
    return run_action([&] { return action_switch(node.req, account); });
}

std::string envelope(const char* status_line, const std::string& body)
{
    return std::string("Status: ") + status_line + "\r\n" + json_head + body;
}

}  // namespace

TEST(ActionSwitch, RefusesWhatIsNotAListedAddress)
{
    struct row {
        const char* name;
        const char* account;
        std::string expected;
    } rows[] = {
        {"missing", "",
         envelope("400 Bad Request", "{\"ok\":false,\"error\":\"missing_account\",\"detail\":"
                                     "\"pass ?account=<email>\"}\n")},
        {"invalid", "a b@x.io",
         envelope("400 Bad Request",
                  "{\"ok\":false,\"error\":\"invalid_account\",\"detail\":\"a b@x.io\"}\n")},
        {"unknown", "c@x.io",
         envelope("404 Not Found",
                  "{\"ok\":false,\"error\":\"unknown_account\",\"detail\":\"c@x.io\"}\n")},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        node_request node;
        write_text(node.accounts, R"([{"email":"a@x.io"},{"email":"b@x.io"}])");
        write_text(node.selected, "a@x.io\n");
        action_result result = switch_to(node, r.account);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, r.expected);
        EXPECT_EQ(read_text(node.selected), "a@x.io\n") << "the selection is untouched";
    }
}

TEST(ActionSwitch, RewritesTheSelectedFile)
{
    node_request node;
    write_text(node.accounts, R"([{"email":"a@x.io"},{"email":"b+c@x.io"}])");
    write_text(node.selected, "a@x.io\n");
    action_result result = switch_to(node, "b+c@x.io");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, json_head + "{\"ok\":true,\"selected\":\"b+c@x.io\"}\n");
    EXPECT_EQ(read_text(node.selected), "b+c@x.io\n");
}

TEST(ActionSwitch, UnwritableSelectionGivesTheSystemsReason)
{
    node_request node;
    write_text(node.accounts, R"([{"email":"a@x.io"}])");
    copy_text(node.req.selected_path, node.dir.file("missing/selected.txt"));
    action_result result = switch_to(node, "a@x.io");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, envelope("500 Internal Server Error",
                                   std::string("{\"ok\":false,\"error\":\"write_failed\","
                                               "\"detail\":\"") +
                                       std::strerror(ENOENT) + "\"}\n"));
}
