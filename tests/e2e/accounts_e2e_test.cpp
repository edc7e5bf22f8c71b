// The status and switch actions as a client sees them, byte for byte.
#include <cerrno>
#include <filesystem>
#include <string>

#include "base/buf.h"
#include "platform/platform.h"
#include "quota/quota_tool.h"
#include "tests/support/plugin_run.h"

namespace {

// Builds the expected status body from document_head. The paths are escaped with
// json_escaped_path, so they match what the plug-in writes into JSON.
std::string status_body(const std::string& selected, const std::string& accounts_path,
                        const std::string& selected_path, bool cli, const std::string& entries,
                        int count)
{
    return document_head + "\"" + selected + "\",\"accounts_path\":\"" +
           json_escaped_path(accounts_path) + "\",\"selected_path\":\"" +
           json_escaped_path(selected_path) + "\",\"cli_present\":" + (cli ? "true" : "false") +
           ",\"count\":" + std::to_string(count) + ",\"accounts\":[" + entries + "]}\n";
}

// Three entries, of which only the first has a refresh token. The third email holds a space, and
// the status rows below list only a@x and b@x with a count of 2.
const char* two_accounts =
    R"([{"email":"a@x","refresh_token":"t"},{"email":"b@x"},{"email":"bad address"}])";

}  // namespace

TEST_F(PluginRun, StatusWithoutFiles)
{
    // With no files and no tool, the status has an empty selection, cli_present false and count 0,
    // and exits with 0.
    run_output result = request("action=status");
    EXPECT_EQ(result.out,
              json_document(status_body("", accounts_file, selected_file, false, "", 0)));
    EXPECT_EQ(result.exit_code, 0);
}

TEST_F(PluginRun, StatusListsAccountsAndSelection)
{
    write_text(accounts_file, two_accounts);
    write_text(selected_file, "b@x\r\n");
    platform_setenv("BRELVANE_BIN", STANDIN_EXE);
    run_output result = request("action=status");
    EXPECT_EQ(result.out, json_document(status_body(
                              "b@x", accounts_file, selected_file, true,
                              "{\"email\":\"a@x\",\"has_refresh\":true,\"selected\":false},"
                              "{\"email\":\"b@x\",\"has_refresh\":false,\"selected\":true}",
                              2)));
}

TEST_F(PluginRun, StatusReportsSelectionOutsideTheTable)
{
    write_text(accounts_file, two_accounts);
    write_text(selected_file, "gone@x\n");
    // format=html is not format=json, so this request still gets the status document.
    run_output result = request("format=html");
    EXPECT_NE(result.out.find("\"selected\":\"gone@x\""), std::string::npos);
    // An email that is selected but not in the table is still reported as the selection, but no
    // entry is marked selected.
    EXPECT_EQ(result.out.find("\"selected\":true"), std::string::npos);
}

TEST_F(PluginRun, StatusToolPresence)
{
    scoped_temp_dir bin;
    struct row {
        const char* name;
        std::string tool;
        bool present;
    } rows[] = {
        {"stand-in by path", STANDIN_EXE, true},
        {"missing path", bin.file("nothing-here"), false},
        {"directory", bin.path.string(), false},
        {"default name not on PATH", "", false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // PATH holds only the empty temporary folder, so no copy of the tool elsewhere on the
        // system can be found.
        env_scope env{{"BRELVANE_BIN", r.tool.c_str()}, {"PATH", bin.path.string().c_str()}};
        run_output result = request("action=status");
        EXPECT_NE(result.out.find(r.present ? "\"cli_present\":true" : "\"cli_present\":false"),
                  std::string::npos);
    }
}

TEST_F(PluginRun, StatusFindsABareToolNameOnPath)
{
    scoped_temp_dir bin;
    // With the executable suffix of the platform (".exe" on Windows), as a search would find it.
    std::string suffix = std::filesystem::path(STANDIN_EXE).extension().string();
    // BRELVANE_BIN was cleared by SetUp, so the tool can only be found under its default name on
    // PATH.
    std::filesystem::copy_file(STANDIN_EXE, bin.file("norvanta-brelvane" + suffix));
    std::string path = bin.path.string();
    env_scope env{{"PATH", path.c_str()}};
    EXPECT_NE(request("action=status").out.find("\"cli_present\":true"), std::string::npos);
}

TEST_F(PluginRun, SwitchFromQueryRewritesTheSelection)
{
    write_text(accounts_file, two_accounts);
    write_text(selected_file, "a@x\n");
    // %40 decodes to '@'. The selection file is rewritten as the email plus LF, and a later status
    // marks that entry.
    run_output result = request("action=switch&account=b%40x");
    EXPECT_EQ(result.out, json_document("{\"ok\":true,\"selected\":\"b@x\"}\n"));
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(read_text(selected_file), "b@x\n");
    EXPECT_NE(request("action=status")
                  .out.find("{\"email\":\"b@x\",\"has_refresh\":false,\"selected\":true}"),
              std::string::npos);
}

TEST_F(PluginRun, SwitchRefusals)
{
    write_text(accounts_file, R"([{"email":"a+b@x"},{"email":"c@x"}])");
    write_text(selected_file, "c@x\n");
    struct row {
        const char* name;
        const char* query;
        std::string out;
    } rows[] = {
        {"no account", "action=switch",
         envelope("400 Bad Request", "{\"ok\":false,\"error\":\"missing_account\",\"detail\":"
                                     "\"pass ?account=<email>\"}\n")},
        {"empty account hides email", "action=switch&account=&email=c%40x",
         envelope("400 Bad Request", "{\"ok\":false,\"error\":\"missing_account\",\"detail\":"
                                     "\"pass ?account=<email>\"}\n")},
        {"plus decodes to space", "action=switch&account=a+b@x",
         envelope("400 Bad Request",
                  "{\"ok\":false,\"error\":\"invalid_account\",\"detail\":\"a b@x\"}\n")},
        {"not listed", "action=switch&email=z@x",
         envelope("404 Not Found",
                  "{\"ok\":false,\"error\":\"unknown_account\",\"detail\":\"z@x\"}\n")},
        {"shell characters", "action=switch&account=%24(touch%20x)%40x",
         envelope("400 Bad Request",
                  "{\"ok\":false,\"error\":\"invalid_account\",\"detail\":\"$(touch x)@x\"}\n")},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        run_output result = request(r.query);
        EXPECT_EQ(result.out, r.out);
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_EQ(read_text(selected_file), "c@x\n");
    }
    // %2B decodes to a literal '+', so a+b@x is valid and listed.
    EXPECT_EQ(request("action=switch&account=a%2Bb@x").out,
              json_document("{\"ok\":true,\"selected\":\"a+b@x\"}\n"));
}

TEST_F(PluginRun, SwitchFromPostedBody)
{
    write_text(accounts_file, two_accounts);
    struct row {
        const char* name;
        const char* content_length;
        std::string body;
        const char* body_file_content;
        const char* selected;  // null: refused as missing
    } rows[] = {
        {"body", "23", "{\"account\":\"b@x\"}     ", nullptr, "b@x"},
        {"email after null account", "34", "{\"account\":null,\"email\":\"a@x\"}  ", nullptr,
         "a@x"},
        {"empty account string", "30", "{\"account\":\"\",\"email\":\"a@x\"}", nullptr, nullptr},
        {"stated length longer than body", "4000", "{\"account\":\"b@x\"}", nullptr, "b@x"},
        {"length too large, body file used", "5000", "", "{\"email\":\"a@x\"}", "a@x"},
        {"length too large, no file", "5000", "{\"account\":\"b@x\"}", nullptr, nullptr},
        {"form body", "13", "account=b%40x", nullptr, nullptr},
        // The length counts the bytes as sent; CR LF between members is whitespace.
        {"CR LF line ends", "24", "{\r\n  \"account\": \"b@x\"\r\n}", nullptr, "b@x"},
        {"a 0x1A byte is only a byte", "28", "{\"note\":\"\x1a\",\"account\":\"b@x\"}", nullptr,
         "b@x"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // The same path serves every row, but it is written and passed only when the row supplies
        // file content.
        std::string body_file = node.file("body.json");
        if (r.body_file_content)
            write_text(body_file, r.body_file_content);
        env_scope env{{"CONTENT_LENGTH", r.content_length},
                      {"POST_BODY_FILE", r.body_file_content ? body_file.c_str() : nullptr}};
        run_output result = request("action=switch", r.body);
        if (r.selected) {
            EXPECT_EQ(result.out, json_document(std::string("{\"ok\":true,\"selected\":\"") +
                                                r.selected + "\"}\n"));
            EXPECT_EQ(read_text(selected_file), std::string(r.selected) + "\n");
        } else {
            EXPECT_NE(result.out.find("\"missing_account\""), std::string::npos) << result.out;
        }
    }
}

TEST_F(PluginRun, SwitchIgnoresBodyFieldsBeyondTheFirst4095Bytes)
{
    write_text(accounts_file, two_accounts);
    std::string body_file = node.file("body.json");
    // The 9980 spaces push the account member past the first 4095 bytes of the body file, so it is
    // refused as missing.
    write_text(body_file, "{\"pad\":\"" + std::string(9980, ' ') + "\",\"account\":\"a@x\"}");
    env_scope env{{"POST_BODY_FILE", body_file.c_str()}};
    EXPECT_NE(request("action=switch").out.find("\"missing_account\""), std::string::npos);
}

TEST_F(PluginRun, SwitchIntoMissingDirectoryFailsCleanly)
{
    write_text(accounts_file, two_accounts);
    std::string missing = node.file("no-such-dir/selected_account.txt");
    // The selection path lies in a folder that does not exist. The write fails with ENOENT, and
    // its platform text becomes the detail of the 500 response.
    env_scope env{{"GOOGLE_SELECTED_FILE", missing.c_str()}};
    run_output result = request("action=switch&account=a@x");
    EXPECT_EQ(result.out, envelope("500 Internal Server Error",
                                   "{\"ok\":false,\"error\":\"write_failed\",\"detail\":\"" +
                                       std::string(platform_error_text(ENOENT)) + "\"}\n"));
    EXPECT_EQ(result.exit_code, 1);
}

TEST_F(PluginRun, FailedSwitchLeavesTheOldSelectionAndNoTemporaryFile)
{
    write_text(accounts_file, two_accounts);
    write_text(selected_file, "a@x\n");
    // The target is a non-empty directory: the new content cannot take its place.
    std::string blocked = node.file("blocked");
    std::filesystem::create_directories(blocked + "/inside");
    env_scope env{{"GOOGLE_SELECTED_FILE", blocked.c_str()}};
    run_output result = request("action=switch&account=b@x");
    EXPECT_NE(result.out.find("\"write_failed\""), std::string::npos) << result.out;
    int entries = 0;
    // Counts every name in the node folder that contains ".tmp", so any temporary file left by the
    // failed write would fail the test.
    for (const auto& entry : std::filesystem::directory_iterator(node.path))
        entries += entry.path().filename().string().find(".tmp") != std::string::npos;
    EXPECT_EQ(entries, 0);
    EXPECT_EQ(read_text(selected_file), "a@x\n");
}

TEST_F(PluginRun, SwitchReadsABodyThatArrivesInTwoPieces)
{
    // platform_shell_must_escape('$') serves as the test for a POSIX shell, which printf, sleep
    // and the pipe need.
    if (!platform_shell_must_escape('$'))
        GTEST_SKIP() << "needs a POSIX shell to deliver the body in pieces";
    write_text(accounts_file, two_accounts);
    platform_setenv("QUERY_STRING", "action=switch");
    // '{"account"' is 10 bytes and ':"b@x"}' is 7, so 17 covers both pieces. The plug-in has to
    // keep reading after the first 10 bytes arrive.
    platform_setenv("CONTENT_LENGTH", "17");
    // The group takes the runner's standard input; the plug-in reads the pipe.
    std::string command = "{ (printf '{\"account\"'; sleep 0.3; printf ':\"b@x\"}') | " +
                          shell_command({PLUGIN_EXE}, true) + "; }";
    run_output run = run_shell(command);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, json_document("{\"ok\":true,\"selected\":\"b@x\"}\n"));
    EXPECT_EQ(read_text(selected_file), "b@x\n");
}

// The operator hears why a file that is there was not read, one line each on standard error;
// a missing file is normal and says nothing. The document is the same as for missing files.
TEST_F(PluginRun, FilesThatCannotBeReadAreNamedInTheErrorLog)
{
    const std::string no_files =
        json_document(status_body("", accounts_file, selected_file, false, "", 0));
    run_output missing = request("action=status");
    EXPECT_EQ(missing.out, no_files);
    EXPECT_EQ(missing.err, "");

    struct row {
        const char* name;
        void (*make)(const std::string& path);
        const char* says;
    } rows[] = {
        {"too large",
         [](const std::string& path) { write_text(path, std::string(4 * 1024 * 1024 + 1, ' ')); },
         " is larger than 4194304 bytes and is not read\n"},
        {"a folder", [](const std::string& path) { std::filesystem::create_directory(path); },
         " is not a regular file and is not read\n"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        r.make(accounts_file);
        r.make(selected_file);
        run_output status = request("action=status");
        EXPECT_EQ(status.out, no_files);
        EXPECT_EQ(status.exit_code, 0);
        // Standard error is in text mode on Windows, where each line ends in CR LF.
        std::erase(status.err, '\r');
        // The selected-account line comes before the accounts line. Each file gets its own line,
        // and the document stays the same as for missing files.
        EXPECT_EQ(status.err, "plugin_brelvane: selected-account file " + selected_file + r.says +
                                  "plugin_brelvane: accounts file " + accounts_file + r.says);
        // remove_all is needed because the folder row leaves directories in place of the files.
        std::filesystem::remove_all(accounts_file);
        std::filesystem::remove_all(selected_file);
    }
}
