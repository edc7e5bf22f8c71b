// The platform layer against real files and real child processes, the same cases on every OS.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/test_support.h"
#include "tests/support/tool_runs.h"

namespace fs = std::filesystem;

namespace {

// What the layer reads of a file opened through it, at most 63 bytes; "<not opened>" otherwise.
std::string read_through_layer(const std::string& path, platform_file& file)
{
    // Any status other than opened yields the marker text, so a comparison with the expected
    // content fails and shows why.
    if (platform_open_regular(path.c_str(), file).status != file_open_status::opened)
        return "<not opened>";
    char back[64];
    // The count platform_read_some returns becomes the string's length, so the result needs no
    // terminating NUL and keeps every byte read.
    return std::string(back, platform_read_some(file, back));
}

std::vector<std::string> names_in(const fs::path& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.push_back(utf8_path(entry.path().filename()));
    // Directory iteration order is unspecified, so the names are sorted before they are compared
    // with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

double seconds_since(std::chrono::steady_clock::time_point start)
{
    // A duration<double> counts in seconds by default, so 300 ms comes back as 0.3.
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The probe in the OS's own path form.
std::string probe_path() { return fs::absolute(PROBE_EXE).make_preferred().string(); }

// An environment block: each entry ended by a NUL.
std::string block_of(std::initializer_list<std::string> entries)
{
    std::string block;
    for (const std::string& entry : entries) {
        block += entry;
        // Appending the char keeps the NUL as a byte inside the std::string; each entry, the last
        // included, ends with one.
        block += '\0';
    }
    return block;
}

collected run_probe(const std::vector<std::string>& arguments, int timeout_seconds = 30)
{
    // The probe gets 30 seconds unless a test asks for less, as DeadlineEndsTheProgram does with
    // 1.
    return run_program(probe_path(), arguments, timeout_seconds);
}

}  // namespace

TEST(PlatformEnvironment, SetGetAndRemove)
{
    env_scope scope{{"BRELVANE_PLATFORM_PROBE", "value"}};
    ASSERT_NE(platform_getenv("BRELVANE_PLATFORM_PROBE"), nullptr);
    EXPECT_STREQ(platform_getenv("BRELVANE_PLATFORM_PROBE"), "value");
    // Setting an empty value removes the variable: the lookup then returns null, not an empty
    // string.
    platform_setenv("BRELVANE_PLATFORM_PROBE", "");
    EXPECT_EQ(platform_getenv("BRELVANE_PLATFORM_PROBE"), nullptr) << "an empty value removes";
}

TEST(PlatformEnvironment, ListsEveryVariable)
{
    env_scope scope{{"BRELVANE_PLATFORM_PROBE", "a=b"}};
    int found = 0;
    // The value holds an '=' of its own, so the whole entry is compared, and it must appear
    // exactly once.
    for (const char* entry : platform_environment())
        found += std::string(entry) == "BRELVANE_PLATFORM_PROBE=a=b";
    EXPECT_EQ(found, 1);
    platform_setenv("BRELVANE_PLATFORM_PROBE", "");
    for (const char* entry : platform_environment())
        EXPECT_NE(std::string(entry).rfind("BRELVANE_PLATFORM_PROBE=", 0), 0u);
}

TEST(PlatformEnvironment, OperatingSystemReadReportsWhatDoesNotFit)
{
    std::string fits(511, 'p');
    std::string too_long(512, 'q');
    char out[512];
    {
        env_scope scope{{"BRELVANE_PLATFORM_PROBE", fits.c_str()}};
        // 511 bytes plus the terminating NUL fill the 512-byte area exactly, and the return value
        // is the value's length.
        ASSERT_EQ(platform_read_os_env("BRELVANE_PLATFORM_PROBE", out), 511u);
        EXPECT_EQ(std::string(out), fits);
    }
    {
        env_scope scope{{"BRELVANE_PLATFORM_PROBE", too_long.c_str()}};
        // At 512 bytes the value no longer fits beside its NUL, and the result is at least the
        // area's size, which is how a caller tells it was not read whole.
        EXPECT_GE(platform_read_os_env("BRELVANE_PLATFORM_PROBE", out), sizeof out);
    }
    env_scope scope{{"BRELVANE_PLATFORM_PROBE", nullptr}};
    // An unset variable reads as length 0.
    EXPECT_EQ(platform_read_os_env("BRELVANE_PLATFORM_PROBE", out), 0u);
}

TEST(PlatformEnvironment, ValuesOutsideAsciiKeepTheirBytes)
{
    std::string value = "C:\\" + utf8_path(foreign_folder_name) + "\\x";
    env_scope scope{{"BRELVANE_PLATFORM_PROBE", value.c_str()}};
    ASSERT_NE(platform_getenv("BRELVANE_PLATFORM_PROBE"), nullptr);
    EXPECT_EQ(std::string(platform_getenv("BRELVANE_PLATFORM_PROBE")), value);
    char out[64];
    // The length counts bytes of the UTF-8 value, not characters, so a name outside ASCII makes it
    // longer than its character count.
    ASSERT_EQ(platform_read_os_env("BRELVANE_PLATFORM_PROBE", out), value.size())
        << "the length counts bytes";
    EXPECT_EQ(std::string(out), value);
}

TEST(PlatformProfileDir, UserProfileThenHomeFirstNotEmpty)
{
    struct row {
        const char* name;
        const char* user_profile;
        const char* home;
        const char* expected;  // null: no profile folder
    } rows[] = {
        {"profile first", "/profiles/op", "/home/op", "/profiles/op"},
        {"empty profile", "", "/home/op", "/home/op"},
        {"home only", nullptr, "/home/op", "/home/op"},
        {"neither", nullptr, nullptr, nullptr},
        {"both empty", "", "", nullptr},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        env_scope env{{"USERPROFILE", r.user_profile}, {"HOME", r.home}};
        // The area starts as "untouched" so the rows without a profile folder can show that
        // nothing was written into it.
        char out[64] = "untouched";
        bool found = platform_profile_dir(out);
        // USERPROFILE is taken first; an empty value counts as unset and falls through to HOME;
        // with both unset or empty the call returns false.
        EXPECT_EQ(found, r.expected != nullptr);
        EXPECT_STREQ(out, r.expected ? r.expected : "untouched");
    }
}

TEST(PlatformProfileDir, LongValuesAreCutToTheArea)
{
    // Past the operating system's 511 bytes the environment's value is still used, cut.
    std::string long_profile(600, 'p');
    env_scope env{{"USERPROFILE", long_profile.c_str()}, {"HOME", "/home/op"}};
    char out[64];
    ASSERT_TRUE(platform_profile_dir(out));
    // The 64-byte area holds 63 bytes of the value and the terminating NUL.
    EXPECT_EQ(std::string(out), long_profile.substr(0, 63));
}

TEST(PlatformReplaceFile, WritesTheWholeContentAndLeavesNothingElse)
{
    scoped_temp_dir dir;
    std::string target = dir.file("selected_account.txt");
    // The length is given because the literal holds a NUL that the C-string constructor would stop
    // at; the content is 11 bytes with CR LF, a NUL and a tail.
    std::string content("b@x\r\n\0tail\n", 11);
    struct row {
        const char* name;
        const char* before;  // null: no file yet
        // The kind reports what stood at the target before the write: missing for a new file,
        // regular for one replaced.
        file_kind kind;
    } rows[] = {{"new file", nullptr, file_kind::missing},
                {"longer file replaced", "a-much-longer-address@x\n", file_kind::regular}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        fs::remove(target);
        if (r.before)
            write_text(target, r.before);
        replace_result written = platform_replace_file(target.c_str(), content);
        EXPECT_TRUE(written.ok);
        EXPECT_EQ(written.err, 0);
        EXPECT_EQ(written.kind, r.kind);
        // The longer old file must not leave bytes past the new content.
        EXPECT_EQ(read_text(target), content);
        // Only the target is left, so no temporary file outlives a successful write.
        EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"selected_account.txt"});
    }
}

TEST(PlatformReplaceFile, FailureKeepsTheOldStateAndNoTemporaryFile)
{
    scoped_temp_dir dir;
    std::string missing = (dir.path / "no-such-dir" / "selected_account.txt").string();
    replace_result written = platform_replace_file(missing.c_str(), "a@x\n");
    EXPECT_FALSE(written.ok);
    // A missing parent folder reports ENOENT, and the error text matches the one for that code.
    EXPECT_EQ(written.err, ENOENT);
    EXPECT_STREQ(platform_error_text(written.err), platform_error_text(ENOENT));

    // A folder is refused before anything is written, empty or not.
    for (const char* name : {"empty", "full"}) {
        SCOPED_TRACE(name);
        fs::path folder = dir.path / name;
        // For "empty", appending an empty name creates just the folder; for "full", it also
        // creates a subfolder inside it.
        fs::create_directories(folder / (std::string(name) == "full" ? "inside" : ""));
        written = platform_replace_file(folder.string().c_str(), "a@x\n");
        EXPECT_FALSE(written.ok);
        // err stays 0 while kind is directory: the refusal comes from the kind found, not from an
        // operating system error.
        EXPECT_EQ(written.err, 0);
        EXPECT_EQ(written.kind, file_kind::directory);
        EXPECT_TRUE(fs::is_directory(folder));
    }
    EXPECT_TRUE(fs::is_directory(dir.path / "full" / "inside"));
    // Neither a stray temporary file nor a change to either folder is left behind.
    EXPECT_EQ(names_in(dir.path), (std::vector<std::string>{"empty", "full"}));
}

TEST(PlatformReplaceFile, NamesOutsideAsciiAreFoundAndWritten)
{
    scoped_temp_dir dir;
    fs::path folder = dir.path / foreign_folder_name;
    fs::create_directories(folder);
    std::string target = utf8_path(folder / "selected_account.txt");
    // Two writes: the first creates the file, the second replaces it under the same name outside
    // ASCII.
    for (const char* content : {"a@x\n", "b@x\n"}) {
        SCOPED_TRACE(content);
        replace_result written = platform_replace_file(target.c_str(), content);
        ASSERT_TRUE(written.ok) << platform_error_text(written.err);
        // Looked at through the file system's own names, not through the layer under test.
        EXPECT_EQ(names_in(folder), std::vector<std::string>{"selected_account.txt"});
        platform_file file;
        EXPECT_EQ(read_through_layer(target, file), content);
    }
    // The only entry in the test folder carries the foreign name byte for byte, as it was given.
    EXPECT_EQ(utf8_path(fs::directory_iterator(dir.path)->path().filename()),
              utf8_path(foreign_folder_name));
    platform_file folder_file;
    // A folder opened as a file is reported as not_regular rather than opened.
    EXPECT_EQ(platform_open_regular(utf8_path(folder).c_str(), folder_file).status,
              file_open_status::not_regular);
}

TEST(PlatformOpenRegular, OpenFileMayBeRenamedAndRemovedMeanwhile)
{
    scoped_temp_dir dir;
    std::string path = dir.file("selected_account.txt");
    write_text(path, "a@x\n");
    platform_file absent;
    // A file that is not there is reported as missing.
    EXPECT_EQ(platform_open_regular(dir.file("absent.txt").c_str(), absent).status,
              file_open_status::missing);
    std::error_code renamed, removed;
    {
        platform_file file;
        ASSERT_EQ(platform_open_regular(path.c_str(), file).status, file_open_status::opened);
        // Rename and remove run while the file is open; their errors are kept and checked after
        // the file is closed at the block's end.
        fs::rename(path, dir.file("moved.txt"), renamed);
        fs::remove(dir.file("moved.txt"), removed);
        char back[8];
        EXPECT_EQ(std::string(back, platform_read_some(file, back)), "a@x\n")
            << "the reader keeps its content";
    }
    EXPECT_FALSE(renamed) << renamed.message();
    EXPECT_FALSE(removed) << removed.message();
    // With the file closed and removed, the folder is empty.
    EXPECT_TRUE(names_in(dir.path).empty());
}

TEST(PlatformReplaceFile, RemovesOnlyStaleTemporariesOfItsOwnTarget)
{
    scoped_temp_dir dir;
    std::string target = dir.file("selected_account.txt");
    write_text(target, "a@x\n");
    // Stale files are set back an hour, while the recent one keeps its fresh write time.
    auto an_hour_ago = fs::file_time_type::clock::now() - std::chrono::hours(1);
    struct row {
        const char* name;
        bool old;
        // Only names of the form target, a number, a second number and ".tmp" that are old go; a
        // fresh one, a name with a non-number, an extra suffix, another target or one number
        // missing stay.
        bool stays;
    } rows[] = {
        {"selected_account.txt.4242.0.tmp", true, false},
        {"selected_account.txt.1.17.tmp", true, false},
        {"selected_account.txt.4243.0.tmp", false, true},  // a switch may still be writing it
        {"selected_account.txt.x.0.tmp", true, true},
        {"selected_account.txt.4242.0.tmp.bak", true, true},
        {"other.txt.4242.0.tmp", true, true},
        {"selected_account.txt.4242.tmp", true, true},
    };
    for (const row& r : rows) {
        write_text(dir.file(r.name), "left\n");
        if (r.old)
            fs::last_write_time(dir.file(r.name), an_hour_ago);
    }
    // The cleanup of stale temporaries is checked as a side effect of this one write.
    ASSERT_TRUE(platform_replace_file(target.c_str(), "b@x\n").ok);
    EXPECT_EQ(read_text(target), "b@x\n");
    for (const row& r : rows)
        EXPECT_EQ(fs::exists(dir.file(r.name)), r.stays) << r.name;
}

TEST(PlatformSameFile, OneFileUnderTwoNames)
{
    scoped_temp_dir dir;
    std::string a = dir.file("a.json"), b = dir.file("b.json");
    write_text(a, "[]");
    write_text(b, "[]");
    EXPECT_TRUE(platform_same_file(a.c_str(), a.c_str()));
    // A "." step in the path still names the same file.
    EXPECT_TRUE(platform_same_file(a.c_str(), (dir.path / "." / "a.json").string().c_str()));
    EXPECT_FALSE(platform_same_file(a.c_str(), b.c_str()));
    EXPECT_FALSE(platform_same_file(a.c_str(), dir.file("missing").c_str()));
    // A name that does not exist is never the same file, not even as itself.
    EXPECT_FALSE(platform_same_file(dir.file("missing").c_str(), dir.file("missing").c_str()));
}

TEST(PlatformLockFile, ASecondHolderWaitsUntilTheFirstLetsGo)
{
    scoped_temp_dir dir;
    std::string path = dir.file("selected.txt.lock");
    // The first lock lives in a unique_ptr so the other thread can end it with reset, which lets
    // go of the lock.
    auto first = std::make_unique<platform_lock>();
    // A deadline of now asks for the lock without waiting.
    lock_result taken = platform_lock_file(path.c_str(), platform_monotonic_ms(), *first);
    ASSERT_EQ(taken.status, lock_status::held);
    // The lock file is created empty when it did not exist.
    EXPECT_EQ(read_text(path), "") << "created empty";

    // Another holder of the same file, even in this process, is kept out until its deadline.
    platform_lock second;
    auto start = std::chrono::steady_clock::now();
    // A deadline 200 ms ahead: the second holder keeps trying until then, hence the check of at
    // least 0.15 s.
    lock_result busy = platform_lock_file(path.c_str(), platform_monotonic_ms() + 200, second);
    EXPECT_EQ(busy.status, lock_status::busy);
    EXPECT_GE(seconds_since(start), 0.15);
    // A handle of -1 shows nothing is kept open after a wait that failed.
    EXPECT_EQ(second.handle, -1) << "nothing is kept open after a wait in vain";

    std::thread release([&first] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        first.reset();
    });
    start = std::chrono::steady_clock::now();
    // The first holder lets go after about 300 ms, so the second gets the lock after at least 0.2
    // s and well before its 20-second deadline.
    taken = platform_lock_file(path.c_str(), platform_monotonic_ms() + 20000, second);
    double waited = seconds_since(start);
    release.join();
    EXPECT_EQ(taken.status, lock_status::held);
    EXPECT_GE(waited, 0.2);
    EXPECT_LT(waited, 10.0) << "taken soon after the first let go";
}

TEST(PlatformLockFile, TheFileStaysWithItsContentAndAnyName)
{
    scoped_temp_dir dir;
    fs::create_directory(dir.path / foreign_folder_name);
    std::string path = utf8_path(dir.path / foreign_folder_name / "selected.txt.lock");
    // The lock file exists with content before it is locked, under a name outside ASCII.
    ASSERT_TRUE(platform_replace_file(path.c_str(), "left by someone").ok);
    {
        platform_lock lock;
        ASSERT_EQ(platform_lock_file(path.c_str(), platform_monotonic_ms(), lock).status,
                  lock_status::held);
    }
    EXPECT_EQ(names_in(dir.path / foreign_folder_name),
              std::vector<std::string>{"selected.txt.lock"});
    platform_file file;
    EXPECT_EQ(read_through_layer(path, file), "left by someone");
    platform_lock again;
    // The first lock ended with its block, so a new holder gets the file at once.
    EXPECT_EQ(platform_lock_file(path.c_str(), platform_monotonic_ms(), again).status,
              lock_status::held)
        << "let go when released";
}

TEST(PlatformLockFile, AFileThatCannotBeOpenedGivesTheReason)
{
    scoped_temp_dir dir;
    platform_lock lock;
    lock_result missing =
        platform_lock_file(dir.file("missing/x.lock").c_str(), platform_monotonic_ms(), lock);
    EXPECT_EQ(missing.status, lock_status::failed);
    EXPECT_EQ(missing.err, ENOENT);
    // A failed open leaves the lock's handle at -1.
    EXPECT_EQ(lock.handle, -1);
    fs::create_directory(dir.path / "folder.lock");
    lock_result folder =
        platform_lock_file(dir.file("folder.lock").c_str(), platform_monotonic_ms(), lock);
    EXPECT_EQ(folder.status, lock_status::failed);
    EXPECT_NE(folder.err, 0);
    // A folder under the lock's name fails with an operating system error and stays a folder.
    EXPECT_TRUE(fs::is_directory(dir.path / "folder.lock"));
}

TEST(PlatformQuoteArgument, QuotesAndCutsWithinTheCapacity)
{
    struct row {
        const char* source;
        std::size_t capacity;
        // The capacity includes the terminating NUL, and every result is wrapped in double quotes.
        const char* expected;
    } rows[] = {
        {"a@x", 272, "\"a@x\""},
        {nullptr, 272, "\"\""},
        {"say \"hi\"", 272, "\"say \\\"hi\\\"\""},
        {"abcdef", 5, "\"ab\""},
        // The quote needs two places; copying stops for good.
        {"ab\"cd", 6, "\"ab\""},
        {"", 3, "\"\""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.expected);
        char out[300];
        // The area is filled with 'Z' so the check of out[capacity] shows nothing was written past
        // the given capacity.
        std::memset(out, 'Z', sizeof out);
        platform_quote_argument(r.source, {out, r.capacity});
        EXPECT_STREQ(out, r.expected);
        EXPECT_EQ(out[r.capacity], 'Z');
    }
    // A capacity of 512 leaves 509 name bytes between the two quotes, plus the NUL: 509 + 2 + 1 =
    // 512.
    char out[600];
    std::string long_name(600, 'n');
    platform_quote_argument(long_name.c_str(), {out, 512});
    EXPECT_EQ(std::string(out), std::string("\"").append(509, 'n').append("\""));
}

TEST(PlatformRunTool, ExitCodesSitInBitsEightToFifteen)
{
    scoped_temp_dir dir;
    struct row {
        const char* name;
        std::string program;
        std::vector<std::string> arguments;
        // The status is in wait-status form, with the exit code shifted left by 8, so exit 3 reads
        // as 768.
        int status;
    } rows[] = {
        {"success", probe_path(), {"exit", "0"}, 0},
        {"failure code", probe_path(), {"exit", "3"}, 3 << 8},
        {"child's own code", probe_path(), {"bad-arguments"}, 2 << 8},
        {"name not on PATH", "brelvane-no-such-command", {"--json"}, 127 << 8},
        {"path that does not exist", dir.file("no-such-tool"), {}, 127 << 8},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        collected result = run_program(r.program, r.arguments, 30);
        EXPECT_TRUE(result.outcome.started);
        EXPECT_FALSE(result.outcome.timed_out);
        EXPECT_EQ(result.outcome.abandon_status, 0);
        // A program that cannot be found, by name on PATH or by a path that does not exist, still
        // counts as started and ends with 127 << 8.
        EXPECT_EQ(result.outcome.status, r.status);
    }
}

TEST(PlatformRunTool, ArgumentsArriveAsTheyAre)
{
    // The interpreter Windows still runs the tool through expands %NAME% even in quotes.
    collected result = run_probe({"print", "2", "0", "a \"b\" $HOME `c` 'd' & e"});
    EXPECT_EQ(result.outcome.status, 0);
    // Printed twice with no pause, the text arrives twice, with quotes, $, backquotes and &
    // untouched.
    EXPECT_EQ(result.joined(), "a \"b\" $HOME `c` 'd' & ea \"b\" $HOME `c` 'd' & e");
}

TEST(PlatformRunTool, OutputArrivesInPiecesAndInOrder)
{
    collected result = run_probe({"print", "3", "300", "piece-"});
    EXPECT_EQ(result.outcome.status, 0);
    EXPECT_EQ(result.joined(), "piece-piece-piece-");
    // Three prints 300 ms apart must reach the consumer as at least two pieces.
    EXPECT_GE(result.pieces.size(), 2u) << "writes apart in time are handed over apart";

    collected big = run_probe({"fill", "1000000"});
    EXPECT_EQ(big.outcome.status, 0);
    // The probe writes in 65536-byte blocks, so 1,000,000 bytes arrive as 15 full blocks and one
    // of 16,960 bytes, joined in order.
    EXPECT_EQ(big.joined(), std::string(1000000, 'x'));
}

TEST(PlatformRunTool, TheEnvironmentIsExactlyTheOneGiven)
{
    // The block is built before env_scope sets BRELVANE_PROBE_OWN, so that variable is in this
    // process but not in the block given to the child.
    std::string environment = environment_block() + block_of({"BRELVANE_PROBE_GIVEN=given value"});
    env_scope own{{"BRELVANE_PROBE_OWN", "only the test's"}};
    collected result = run_program(
        probe_path(), {"env", "BRELVANE_PROBE_GIVEN", "BRELVANE_PROBE_OWN"}, 30, environment);
    EXPECT_EQ(result.outcome.status, 0);
    // The child sees the given variable and not the process's own, so nothing outside the block is
    // inherited.
    EXPECT_EQ(result.joined(), "BRELVANE_PROBE_GIVEN=given value;BRELVANE_PROBE_OWN unset;");
}

TEST(PlatformRunTool, StandardInputIsTheNullDevice)
{
    collected result = run_probe({"stdin"});
    EXPECT_EQ(result.outcome.status, 0);
    // The probe counts 0 bytes on standard input.
    EXPECT_EQ(result.joined(), "0");
}

TEST(PlatformRunTool, ConsumerThatStopsEndsTheRunEarly)
{
    auto start = std::chrono::steady_clock::now();
    int calls = 0;
    // Two billion bytes would take far longer than the test allows; the run may end only because
    // the consumer stops it.
    const char* arguments[] = {"fill", "2000000000"};
    std::string environment = environment_block();
    std::string program = probe_path();
    tool_outcome outcome = platform_run_tool({program.c_str(), arguments, environment},
                                             platform_monotonic_ms() + 60000,
                                             {[&](std::string_view) {
                                                  ++calls;
                                                  // Returning false on the first piece asks the run to
                                                  // stop.
                                                  return false;
                                              },
                                              {}});
    EXPECT_TRUE(outcome.started);
    EXPECT_FALSE(outcome.timed_out) << "the writer fails once the output is closed";
    EXPECT_NE(outcome.status, 0);
    // The consumer is called once, and the run ends before its 60-second deadline with a non-zero
    // status.
    EXPECT_EQ(calls, 1);
    EXPECT_LT(seconds_since(start), 30.0);
}

TEST(PlatformRunTool, DeadlineEndsTheProgram)
{
    scoped_temp_dir dir;
    std::string file = dir.file("done");
    collected finished = run_probe({"after", "300", file});
    EXPECT_EQ(finished.outcome.status, 0);
    EXPECT_TRUE(fs::exists(file)) << "given the time, the probe does its work";
    fs::remove(file);

    auto start = std::chrono::steady_clock::now();
    // A 1-second limit on a probe that waits 2000 ms.
    collected ended = run_probe({"after", "2000", file}, 1);
    EXPECT_TRUE(ended.outcome.started);
    EXPECT_TRUE(ended.outcome.timed_out);
    // A run ended by its deadline reports status -1 and timed_out.
    EXPECT_EQ(ended.outcome.status, -1);
    EXPECT_LT(seconds_since(start), 1.9);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    // Waiting 1.5 s more carries past the probe's 2000 ms, so a missing file shows the process was
    // ended, not left running.
    EXPECT_FALSE(fs::exists(file)) << "the program outlived its deadline";
}

TEST(PlatformRunTools, NeverMoreAtOnceThanAllowed)
{
    scoped_temp_dir marks;
    for (int parallel : {1, 3}) {
        SCOPED_TRACE(parallel);
        std::vector<job_spec> specs;
        for (int i = 0; i < 6; ++i)
            specs.push_back({probe_path(),
                             {"peers", marks.path.string(), "run" + std::to_string(i), "400"},
                             30000});
        jobs_run run = run_jobs(specs, parallel, 60000);
        EXPECT_EQ(run.abandon_status, 0);
        int most = 0;
        for (const job_result& job : run.jobs) {
            EXPECT_TRUE(job.outcome.started);
            EXPECT_EQ(job.outcome.status, 0);
            EXPECT_FALSE(job.request_deadline);
            EXPECT_GE(job.run_ms, 0);
            ASSERT_FALSE(job.output.empty());
            int seen = std::stoi(job.output);
            // With a limit of 1 each run sees only its own mark; with 3, no run sees more than 3.
            EXPECT_LE(seen, parallel) << "a run starts only once an earlier one has ended";
            most = std::max(most, seen);
        }
        // Six runs of 400 ms each overlap enough that at least one sees exactly the limit.
        EXPECT_EQ(most, parallel) << "runs that wait 400 ms each overlap when they may";
    }
}

TEST(PlatformRunTools, EachRunKeepsItsOwnOutputAndStatus)
{
    std::vector<job_spec> specs;
    for (int i = 0; i < 5; ++i)
        specs.push_back({probe_path(),
                         {"print", "3", std::to_string(40 * (5 - i)), "job" + std::to_string(i)},
                         30000});
    specs.push_back({probe_path(), {"exit", "3"}, 30000});
    specs.push_back({"brelvane-no-such-command", {}, 30000});
    jobs_run run = run_jobs(specs, 4, 60000);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        std::string text = "job" + std::to_string(i);
        EXPECT_EQ(run.jobs[i].output, text + text + text);
        EXPECT_EQ(run.jobs[i].outcome.status, 0);
    }
    EXPECT_EQ(run.jobs[5].outcome.status, 3 << 8);
    EXPECT_TRUE(run.jobs[6].outcome.started);
    // The missing command counts as started and ends with 127 << 8, like a single run.
    EXPECT_EQ(run.jobs[6].outcome.status, 127 << 8);
}

TEST(PlatformRunTools, FastRunsEndWhileSlowOnesRun)
{
    // Slow and fast runs start side by side. A slow program that held a pipe end of a fast run
    // started beside it would keep that run's output open until the slow one ended.
    constexpr int slow_pause_ms = 2000;
    std::vector<job_spec> specs;
    for (int i = 0; i < 9; ++i) {
        std::string text = "job" + std::to_string(i);
        if (i % 3 == 0)
            specs.push_back(
                {probe_path(), {"print", "2", std::to_string(slow_pause_ms), text}, 30000});
        else
            specs.push_back({probe_path(), {"print", "1", "0", text}, 30000});
    }
    // Three at once: each slow run, waiting 2000 ms between its prints, runs beside fast ones.
    jobs_run run = run_jobs(specs, 3, 60000);
    EXPECT_EQ(run.abandon_status, 0);
    for (int i = 0; i < 9; ++i) {
        SCOPED_TRACE(i);
        std::string text = "job" + std::to_string(i);
        const job_result& job = run.jobs[i];
        EXPECT_EQ(job.outcome.status, 0);
        if (i % 3 == 0) {
            EXPECT_EQ(job.output, text + text);
            continue;
        }
        EXPECT_EQ(job.output, text);
        // A fast run must end well before a slow run's pause: 2000 * 3 / 4 = 1500 ms.
        EXPECT_LT(job.run_ms, slow_pause_ms * 3 / 4) << "held open by a run beside it";
    }
}

TEST(PlatformRunTools, TheRequestDeadlineEndsRunsAndStartsNoMore)
{
    scoped_temp_dir dir;
    std::string late = dir.file("late");
    jobs_run run = run_jobs(
        {{probe_path(), {"after", "1500", late}, 60000}, {probe_path(), {"exit", "0"}, 60000}}, 1,
        500);
    const job_result& cut = run.jobs[0];
    EXPECT_TRUE(cut.outcome.started);
    EXPECT_TRUE(cut.outcome.timed_out);
    EXPECT_TRUE(cut.request_deadline);
    // The request deadline ends the running job with status -1, marked as the request's deadline.
    EXPECT_EQ(cut.outcome.status, -1);
    EXPECT_GE(cut.run_ms, 0);
    const job_result& unstarted = run.jobs[1];
    EXPECT_FALSE(unstarted.outcome.started);
    EXPECT_TRUE(unstarted.outcome.timed_out);
    EXPECT_TRUE(unstarted.request_deadline);
    // The job never started, so it has no run time and reports -1.
    EXPECT_EQ(unstarted.run_ms, -1);
    EXPECT_LT(run.seconds, 1.4);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    // 1.5 s more carries past the 1500 ms wait, so a missing file shows the first probe was ended.
    EXPECT_FALSE(fs::exists(late)) << "the program outlived the request's deadline";
}

TEST(PlatformRunTools, ARunsOwnLimitStillHolds)
{
    scoped_temp_dir dir;
    jobs_run run = run_jobs({{probe_path(), {"after", "3000", dir.file("late")}, 300},
                             {probe_path(), {"exit", "3"}, 300}},
                            2, 60000);
    EXPECT_TRUE(run.jobs[0].outcome.timed_out);
    // The first run is ended by its own limit, not by the request deadline.
    EXPECT_FALSE(run.jobs[0].request_deadline) << "its own limit came first";
    EXPECT_EQ(run.jobs[1].outcome.status, 3 << 8);
    // The second run is unaffected and keeps its exit code 3 << 8.
    EXPECT_FALSE(run.jobs[1].request_deadline);
}
