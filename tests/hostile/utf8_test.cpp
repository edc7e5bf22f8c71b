// Bytes that are not UTF-8, from every source that reaches a document: the tool's texts, query
// values echoed in an envelope, and file paths. Every document stays valid UTF-8; well-formed
// UTF-8 passes byte for byte.
#include <filesystem>
#include <string>

#include "fuzz/json_check.h"
#include "platform/platform.h"
#include "tests/hostile/hostile.h"

namespace fs = std::filesystem;

namespace {

// The body of a response, after its header lines.
std::string body_of(const run_output& end)
{
    // The header ends at the first blank line, CR LF twice. When none is found the body is empty,
    // which is_strict_json rejects, so a response without headers fails the checks instead of
    // being read whole.
    std::size_t blank = end.out.find("\r\n\r\n");
    return blank == std::string::npos ? "" : end.out.substr(blank + 4);
}

// The JSON escape for U+FFFD as it appears in the output. The expected texts add one per replaced
// byte: the surrogate's three bytes give three, and the cut sequence's two bytes give two.
const std::string r = "\\ufffd";

class Utf8Everywhere : public HostileRun {
protected:
    void SetUp() override
    {
        HostileRun::SetUp();
        // The one account gives the queries that name a%40x.org an account to find.
        write_text(accounts_file, R"([{"email":"a@x.org"}])");
    }
};

}  // namespace

TEST_F(Utf8Everywhere, TheToolsTexts)
{
    // Each expected piece is looked for anywhere in the output, under the key the document uses,
    // so modelId shows as "id" and resetTime as "reset_time".
    struct row {
        const char* name;
        std::string answer;
        std::string expected;  // a piece of the account object
    } rows[] = {
        {"an error in Latin-1", "{\"ok\":false,\"error\":\"jeton p\xe9rim\xe9\"}",
         "\"error\":\"jeton p" + r + "rim" + r + "\""},
        {"a project with a surrogate and a cut sequence",
         "{\"ok\":true,\"project\":\"p\xed\xa0\x80-\xe2\x82\",\"buckets\":[]}",
         "\"project\":\"p" + r + r + r + "-" + r + r + "\""},
        {"a model id with an overlong slash and valid UTF-8",
         "{\"ok\":true,\"buckets\":[{\"modelId\":\"gemini-\xc0\xaf-\xc3\xa9t\xc3\xa9\","
         "\"remainingFraction\":0.5}]}",
         "\"id\":\"gemini-" + r + r + "-\xc3\xa9t\xc3\xa9\""},
        {"a reset time past U+10FFFF",
         "{\"ok\":true,\"buckets\":[{\"modelId\":\"claude-x\",\"remainingFraction\":0.5,"
         "\"resetTime\":\"\xf4\x90\x80\x80\"}]}",
         "\"reset_time\":\"" + r + r + r + r + "\""},
        {"an emoji stays", "{\"ok\":false,\"error\":\"quota \xf0\x9f\x94\xa5\"}",
         "\"error\":\"quota \xf0\x9f\x94\xa5\""},
    };
    for (const row& row : rows) {
        SCOPED_TRACE(row.name);
        tool_answers("a@x.org", row.answer);
        // Each answer is checked with the account named and without it, and both must show the
        // same repaired text.
        for (const char* query : {"action=quota&account=a%40x.org", "action=quota"}) {
            run_output end = request(query);
            EXPECT_EQ(end.exit_code, 0);
            // Only the body is JSON; the header lines before it are not.
            EXPECT_TRUE(is_strict_json(body_of(end))) << end.out;
            EXPECT_NE(end.out.find(row.expected), std::string::npos) << end.out;
        }
    }
}

TEST_F(Utf8Everywhere, QueryValuesEchoedInAnEnvelope)
{
    struct row {
        const char* query;
        // The whole body, trailing line feed included, compared exactly.
        std::string envelope_body;
    } rows[] = {
        {"action=st%FFtus",
         "{\"ok\":false,\"error\":\"unknown_action\",\"detail\":\"st" + r + "tus\"}\n"},
        {"action=%C0%AF%E2%82%AC",
         "{\"ok\":false,\"error\":\"unknown_action\",\"detail\":\"" + r + r + "\xe2\x82\xac\"}\n"},
        {"action=switch&account=a%ED%A0%80@x.org",
         "{\"ok\":false,\"error\":\"invalid_account\",\"detail\":\"a" + r + r + r + "@x.org\"}\n"},
        {"action=quota&account=%E9t%E9@x.org",
         "{\"ok\":false,\"error\":\"unknown_account\",\"detail\":\"" + r + "t" + r + "@x.org\"}\n"},
    };
    for (const row& row : rows) {
        SCOPED_TRACE(row.query);
        run_output end = request(row.query);
        // Every query here is refused with exit code 1. The detail echoes the percent-decoded
        // value with bad bytes replaced, while the valid three-byte sequence passes unchanged.
        EXPECT_EQ(end.exit_code, 1);
        EXPECT_EQ(body_of(end), row.envelope_body);
        EXPECT_TRUE(is_strict_json(body_of(end))) << end.out;
    }
}

TEST_F(Utf8Everywhere, FilePaths)
{
    // The literal is split in two because a hex escape takes every hex digit after it, and the
    // "de" that follows would otherwise join the escape.
    std::string folder = node.file("n\xf6"
                                   "de-\xc3\xa9");
    fs::create_directory(folder);
    std::string accounts = folder + "/accounts.json";
    write_text(accounts, R"([{"email":"a@x.org"}])");
    platform_setenv("GOOGLE_ACCOUNTS_FILE", accounts.c_str());
    // An empty value removes the variable, so the selected path shown is the one next to the
    // accounts file.
    platform_setenv("GOOGLE_SELECTED_FILE", "");
    run_output end = request("action=status");
    EXPECT_EQ(end.exit_code, 0);
    EXPECT_TRUE(is_strict_json(body_of(end))) << end.out;
    // The folder name as the document shows it: the lone non-UTF-8 byte becomes one replacement,
    // and the valid two-byte sequence stays as it is.
    std::string shown = node.file("n") + r + "de-\xc3\xa9";
    EXPECT_NE(end.out.find("\"accounts_path\":\"" + shown +
                           "/accounts.json\",\"selected_path\":\"" + shown +
                           "/selected_account.txt\""),
              std::string::npos)
        << end.out;
    // A count of 1 shows that the accounts file under that name was read, not only named.
    EXPECT_NE(end.out.find("\"count\":1"), std::string::npos);
}
