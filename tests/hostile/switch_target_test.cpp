// What the switch finds at the selected-account file's path, end to end: a link it follows, a
// FIFO, a socket or a folder it refuses, the accounts file itself it refuses, and the file's
// permissions and the temporary files of earlier switches.
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/platform.h"
#include "tests/hostile/hostile.h"
#include "tests/support/posix_support.h"

namespace fs = std::filesystem;

namespace {

const std::string accounts_json =
    R"([{"email":"a@x.org","refresh_token":"t"},{"email":"b@x.org"}])";

// Counts only the folder's direct entries whose names end in ".tmp"; each bool match adds 1.
int temporaries_in(const fs::path& folder)
{
    int found = 0;
    for (const auto& entry : fs::directory_iterator(folder))
        found += entry.path().filename().string().ends_with(".tmp");
    return found;
}

class SwitchTarget : public PluginRun {
protected:
    void SetUp() override
    {
        PluginRun::SetUp();
        write_text(accounts_file, accounts_json);
    }
    run_output switch_to_a() { return request("action=switch&account=a%40x.org"); }
    // The complete output expected from a refused write: a 500 envelope with the write_failed
    // error and the given detail.
    std::string refusal(const char* detail)
    {
        return envelope_text("500 Internal Server Error", "write_failed", detail);
    }
};

}  // namespace

TEST_F(SwitchTarget, ALinkIsFollowedAndStays)
{
    fs::create_directory(node.path / "elsewhere");
    std::string target = node.file("elsewhere/selection");
    // The same target is reached by absolute text, by relative text resolved from the link's own
    // folder, and by a link whose target does not exist yet and must be created through it.
    struct row {
        const char* name;
        std::string link_to;
        bool target_exists;
    } rows[] = {
        {"absolute link", target, true},
        {"relative link", "elsewhere/selection", true},
        {"link to a file not yet there", "elsewhere/selection", false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // Both the link and its target are removed so that no row sees what an earlier row left
        // behind.
        fs::remove(selected_file);
        fs::remove(target);
        if (r.target_exists)
            write_text(target, "b@x.org\n");
        fs::create_symlink(r.link_to, selected_file);
        run_output end = switch_to_a();
        EXPECT_EQ(end.out, json_document("{\"ok\":true,\"selected\":\"a@x.org\"}\n"));
        EXPECT_EQ(end.exit_code, 0);
        // The link itself must survive as a link with unchanged text; only the file it points to
        // gets the new address.
        EXPECT_TRUE(fs::is_symlink(selected_file));
        EXPECT_EQ(fs::read_symlink(selected_file), r.link_to);
        EXPECT_EQ(read_text(target), "a@x.org\n");
        EXPECT_EQ(temporaries_in(node.path) + temporaries_in(node.path / "elsewhere"), 0);
        // A status request after the switch must report the same selection.
        EXPECT_NE(request("action=status").out.find("\"selected\":\"a@x.org\""), std::string::npos);
    }
}

TEST_F(SwitchTarget, WhatIsNotARegularFileIsRefused)
{
    // Removed in every row so that the last row's mkfifo cannot fail on a FIFO left from an
    // earlier run.
    std::string fifo_elsewhere = node.file("fifo-elsewhere");
    struct row {
        const char* name;
        std::function<void(const std::string&)> make;
        const char* detail;
        // Checks that the refused node is still in place; for the link row, both the link and the
        // FIFO behind it.
        std::function<bool(const std::string&)> still_there;
    } rows[] = {
        {"a FIFO", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); },
         "the selected-account file is a FIFO, not a regular file",
         [](const std::string& p) { return fs::is_fifo(p); }},
        {"a socket", [](const std::string& p) { make_unix_socket(p); },
         "the selected-account file is a socket, not a regular file",
         [](const std::string& p) { return fs::is_socket(p); }},
        {"a folder", [](const std::string& p) { fs::create_directory(p); },
         "the selected-account file is a directory, not a regular file",
         [](const std::string& p) { return fs::is_directory(p); }},
        {"a link to a FIFO",
         [&](const std::string& p) {
             // An ASSERT inside a lambda returns only from the lambda, so a failure here is
             // reported, but the row still runs.
             ASSERT_EQ(mkfifo(fifo_elsewhere.c_str(), 0600), 0);
             fs::create_symlink(fifo_elsewhere, p);
         },
         "the selected-account file is a FIFO, not a regular file",
         [&](const std::string& p) { return fs::is_symlink(p) && fs::is_fifo(fifo_elsewhere); }},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        fs::remove(selected_file);
        fs::remove(fifo_elsewhere);
        r.make(selected_file);
        run_output end = switch_to_a();
        EXPECT_EQ(end.out, refusal(r.detail));
        EXPECT_EQ(end.exit_code, 1);
        EXPECT_TRUE(r.still_there(selected_file));
        EXPECT_EQ(temporaries_in(node.path), 0);
        // The error log must name the address, the path and the same detail as the document.
        EXPECT_NE(end.err.find("plugin_brelvane: switch to a@x.org: " + selected_file +
                               " not replaced: " + r.detail + "\n"),
                  std::string::npos)
            << end.err;
    }
}

// A rotation that must switch writes through the same replace, and refuses the same targets.
TEST_F(SwitchTarget, ARotationRefusesWhatTheSwitchRefuses)
{
    scoped_temp_dir answers;
    write_text(answers.file("a@x.org.json"),
               R"({"ok":true,"buckets":[{"modelId":"gemini-2.5-pro","remainingFraction":0.5}]})");
    write_text(answers.file("b@x.org.json"), R"({"ok":true,"buckets":[]})");
    platform_setenv("BRELVANE_BIN", STANDIN_EXE);
    platform_setenv("BRELVANE_STANDIN_DIR", answers.path.string().c_str());
    struct row {
        const char* name;
        std::function<void(const std::string&)> make;
        const char* detail;
        fs::file_type stays;
    } rows[] = {
        {"a FIFO", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); },
         "the selected-account file is a FIFO, not a regular file", fs::file_type::fifo},
        {"a socket", [](const std::string& p) { make_unix_socket(p); },
         "the selected-account file is a socket, not a regular file", fs::file_type::socket},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        fs::remove(selected_file);
        r.make(selected_file);
        run_output end = request("action=rotate&pool=gemini");
        EXPECT_EQ(end.out, refusal(r.detail));
        EXPECT_EQ(end.exit_code, 1);
        // fs::status follows links and reports the node's type, which must be unchanged after the
        // refusal.
        EXPECT_EQ(fs::status(selected_file).type(), r.stays);
        EXPECT_EQ(temporaries_in(node.path), 0);
        EXPECT_NE(end.err.find("plugin_brelvane: switch to a@x.org: " + selected_file +
                               " not replaced: " + r.detail + "\n"),
                  std::string::npos)
            << end.err;
    }
}

TEST_F(SwitchTarget, TheAccountsFileIsNeverTheSelection)
{
    struct row {
        const char* name;
        std::function<void()> arrange;
    } rows[] = {
        {"named as the selection",
         [&] { platform_setenv("GOOGLE_SELECTED_FILE", accounts_file.c_str()); }},
        {"accounts file called selected_account.txt",
         [&] {
             std::string named = node.file("selected_account.txt");
             fs::remove(named);
             fs::rename(accounts_file, named);
             platform_setenv("GOOGLE_ACCOUNTS_FILE", named.c_str());
             platform_setenv("GOOGLE_SELECTED_FILE", "");
         }},
        {"a hard link to it", [&] { fs::create_hard_link(accounts_file, selected_file); }},
        {"a symbolic link to it", [&] { fs::create_symlink(accounts_file, selected_file); }},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // Both variables and both files are reset before each arrange, because earlier rows rename
        // the accounts file or change the variables.
        platform_setenv("GOOGLE_ACCOUNTS_FILE", accounts_file.c_str());
        platform_setenv("GOOGLE_SELECTED_FILE", selected_file.c_str());
        fs::remove(selected_file);
        write_text(accounts_file, accounts_json);
        r.arrange();
        // Read back after arrange, since the second row moves the accounts file to another path.
        const char* accounts = platform_getenv("GOOGLE_ACCOUNTS_FILE");
        std::string accounts_path = accounts ? accounts : "";
        run_output end = switch_to_a();
        EXPECT_EQ(end.out, refusal("the selected-account file is the accounts file"));
        EXPECT_EQ(end.exit_code, 1);
        EXPECT_EQ(read_text(accounts_path), accounts_json) << "the refresh tokens are kept";
        EXPECT_NE(end.err.find("not replaced: the selected-account file is the accounts file"),
                  std::string::npos);
        // Moves the renamed accounts file back so the next row starts from the usual path.
        if (accounts_path != accounts_file)
            fs::rename(accounts_path, accounts_file);
        fs::remove(selected_file);
    }
}

TEST_F(SwitchTarget, TheNewFileKeepsThePermissions)
{
    for (mode_t mode : {0600, 0640, 0644, 0660}) {
        SCOPED_TRACE(mode);
        write_text(selected_file, "b@x.org\n");
        ASSERT_EQ(chmod(selected_file.c_str(), mode), 0);
        run_output end = switch_to_a();
        ASSERT_EQ(end.exit_code, 0) << end.out;
        struct stat st;
        ASSERT_EQ(stat(selected_file.c_str(), &st), 0);
        // 07777 keeps the permission and special bits and drops the file-type bits, so the
        // replacement must keep exactly the mode it replaced.
        EXPECT_EQ(st.st_mode & 07777, mode);
        EXPECT_EQ(read_text(selected_file), "a@x.org\n");
    }
    // A file that is not there yet is created.
    fs::remove(selected_file);
    EXPECT_EQ(switch_to_a().exit_code, 0);
    EXPECT_EQ(read_text(selected_file), "a@x.org\n");
}

TEST_F(SwitchTarget, TemporariesOfCutOffSwitchesGoOnceAMinuteOld)
{
    write_text(selected_file, "b@x.org\n");
    // Both names have the form of the selection's own temporaries, the path plus two number fields
    // and ".tmp"; foreign has the same form under another base name.
    std::string stale = selected_file + ".31337.0.tmp";
    std::string fresh = selected_file + ".31338.0.tmp";
    std::string foreign = node.file("notes.31337.0.tmp");
    for (const std::string& path : {stale, fresh, foreign})
        write_text(path, "b@x.org\n");
    // Two minutes puts stale and foreign past the one-minute age; fresh keeps its just-written
    // time and must survive.
    auto two_minutes_ago = fs::file_time_type::clock::now() - std::chrono::minutes(2);
    fs::last_write_time(stale, two_minutes_ago);
    fs::last_write_time(foreign, two_minutes_ago);
    EXPECT_EQ(switch_to_a().exit_code, 0);
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(fresh)) << "a switch in flight is never disturbed";
    EXPECT_TRUE(fs::exists(foreign)) << "only the program's own temporary names";
    EXPECT_EQ(read_text(selected_file), "a@x.org\n");
}
