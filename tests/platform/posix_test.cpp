// Where POSIX has more to say: tools run without a shell, what they leave behind, signals and a
// closed standard output during a run, and the files a replacement refuses or follows.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/platform.h"
#include "tests/support/posix_support.h"
#include "tests/support/test_support.h"
#include "tests/support/tool_runs.h"

namespace fs = std::filesystem;

namespace {

// Hands the whole script to /bin/sh -c as one argument, so the shell parses it, not the runner;
// run_program turns the timeout in seconds into a millisecond deadline.
collected run_script(const std::string& script, int timeout_seconds = 30)
{
    return run_program("/bin/sh", {"-c", script}, timeout_seconds);
}

}  // namespace

TEST(PosixRunTool, AScriptWithoutInterpreterLineRunsAsTheShellWould)
{
    scoped_temp_dir dir;
    std::string script = dir.file("tool without hashbang");
    // The script has no #! line, so the kernel alone would refuse to execute it; the expected
    // output shows the runner falls back to the shell and that "a b@x" still arrives as a single
    // $2.
    write_text(script, "printf '%s|%s' \"$1\" \"$2\"\n");
    // owner_all gives the owner read, write and execute, so the file counts as runnable.
    fs::permissions(script, fs::perms::owner_all);
    collected result = run_program(script, {"--account", "a b@x"}, 30);
    EXPECT_EQ(result.outcome.status, 0);
    EXPECT_EQ(result.joined(), "--account|a b@x");
}

TEST(PosixRunTool, WhatCannotRunReadsAsNotFound)
{
    scoped_temp_dir dir;
    std::string plain = dir.file("plain");
    write_text(plain, "#!/bin/sh\necho hi\n");
    // Readable but not executable, so starting it fails even though the file exists.
    fs::permissions(plain, fs::perms::owner_read | fs::perms::owner_write);
    std::string broken = dir.file("broken");
    write_text(broken, "#!/no/such/interpreter\n");
    fs::permissions(broken, fs::perms::owner_all);
    // The three cases are: no execute bit, an interpreter line naming nothing, and a directory.
    // Each reports started, yet none prints anything.
    for (const std::string& program : {plain, broken, dir.path.string()}) {
        SCOPED_TRACE(program);
        collected result = run_program(program, {}, 30);
        EXPECT_TRUE(result.outcome.started);
        // The status is a wait status with the exit code in the second byte: 127 << 8 is 32512,
        // 127 being the shell's code for a command it cannot find.
        EXPECT_EQ(result.outcome.status, 127 << 8);
        EXPECT_EQ(result.joined(), "");
    }
}

TEST(PosixRunTool, StandardErrorGoesToItsOwnSink)
{
    collected result = run_script("echo out; echo err >&2; printf 'more\\n' >&2; exit 4");
    // Exit 4 shows up as 4 << 8, which is 1024; output and error stay apart even when they
    // interleave.
    EXPECT_EQ(result.outcome.status, 4 << 8);
    EXPECT_EQ(result.joined(), "out\n");
    EXPECT_EQ(result.errors, "err\nmore\n");
    collected killed = run_script("kill -9 $$");
    // The low seven bits of a wait status hold the signal that ended the process; the shell kills
    // itself here, so no exit code is left.
    EXPECT_EQ(killed.outcome.status & 0x7f, SIGKILL);
}

TEST(PosixRunTool, NothingItStartedOutlivesTheRun)
{
    marked_sleep sleeper;
    // The sleeper's path is quoted so a path with spaces survives the shell.
    std::string m = "\"" + sleeper.path + "\"";
    struct row {
        const char* name;
        std::string script;
        int timeout_seconds;
        bool timed_out;
    } rows[] = {
        // A child that keeps the output open keeps the run going until its deadline.
        {"a background child at a normal end", m + " 30 >/dev/null 2>&1 & echo started", 30, false},
        {"a background child at the deadline", m + " 30 & " + m + " 30", 1, true},
        {"its own session at a normal end", "setsid " + m + " 30 >/dev/null 2>&1 & echo started",
         30, false},
        {"its own session at the deadline", "setsid " + m + " 30 & " + m + " 30", 1, true},
        {"a session whose parent left, at the deadline",
         "setsid sh -c '" + m + " 30 & " + m + " 30' & " + m + " 30", 1, true},
        {"a daemon that let go of every stream",
         "(exec </dev/null >/dev/null 2>&1; setsid " + m + " 30 &) ; echo started", 30, false},
    };
    // The rows cover a child in its own session, a session whose starter already ended, and a
    // daemon that dropped every stream; none of them may keep running after its run.
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        collected result = run_script(r.script, r.timeout_seconds);
        EXPECT_EQ(result.outcome.timed_out, r.timed_out);
        // The limit plus three seconds bounds each run: the one-second rows must end within 4 s,
        // the others within 33 s, though every sleeper asks for 30.
        EXPECT_LT(result.seconds, r.timeout_seconds + 3.0);
        EXPECT_EQ(survivors(sleeper.marker), 0);
    }
}

TEST(PosixRunTool, EndingSignalsAbandonTheRun)
{
    marked_sleep sleeper;
    struct row {
        const char* name;
        int status;
    } rows[] = {{"TERM", 128 + SIGTERM}, {"INT", 128 + SIGINT}, {"HUP", 128 + SIGHUP}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // The tool's parent is this process: it sends the signal here, then lingers.
        collected result = run_script(std::string("kill -") + r.name + " $PPID; \"" + sleeper.path +
                                      "\" 30 & \"" + sleeper.path + "\" 30");
        EXPECT_EQ(result.outcome.abandon_status, r.status);
        EXPECT_FALSE(result.outcome.timed_out);
        // The sleepers ask for 30 seconds, so finishing within 10 means the signal ended the run
        // and its children instead of waiting for them.
        EXPECT_LT(result.seconds, 10.0);
        EXPECT_EQ(survivors(sleeper.marker), 0);
    }
    // Outside a run the signals are handled as before: here, still caught by nobody.
    struct sigaction now {};
    // Reading the disposition with a null new action changes nothing; SIG_DFL here shows no
    // handler the run used is left installed.
    sigaction(SIGTERM, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
}

TEST(PosixRunTool, AClosedStandardOutputAbandonsTheRun)
{
    marked_sleep sleeper;
    // Anything still buffered must go out now, or it would later be written into the pipe and
    // lost.
    std::fflush(stdout);
    // This duplicate is the only way back to the real standard output once it is replaced.
    int saved = dup(STDOUT_FILENO);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // Standard output becomes a pipe nobody reads; nothing may be printed until it is back.
    dup2(fds[1], STDOUT_FILENO);
    close(fds[1]);
    // With both ends of the pipe closed except standard output, any write to it fails with a
    // broken pipe; the run must then stop with 128 + SIGPIPE.
    close(fds[0]);
    collected result = run_script("\"" + sleeper.path + "\" 30");
    // Standard output is restored before any EXPECT can print a failure, since a message written
    // into the dead pipe would be lost or would raise SIGPIPE itself.
    dup2(saved, STDOUT_FILENO);
    close(saved);
    EXPECT_EQ(result.outcome.abandon_status, 128 + SIGPIPE);
    EXPECT_LT(result.seconds, 10.0);
    EXPECT_EQ(survivors(sleeper.marker), 0);
}

TEST(PosixQuoteArgument, RoundTripsThroughTheShell)
{
    const char* values[] = {
        "plain",       "two words",        "$HOME",    "${PATH}",    "`id`",      "$(id)",
        "back\\slash", "\"quoted\"",       "'single'", "new\nline",  "tab\there", "*.txt",
        "a;b|c&d",     "!event",           "\\\"$`",   "trailing\\", "",          "~user",
        "#comment",    "\x01\x7f\xc3\xa9",
    };
    for (const char* value : values) {
        SCOPED_TRACE(value);
        char quoted[256];
        platform_quote_argument(value, quoted);
        // printf '%s' prints its one argument unchanged and adds no newline, so the output equals
        // the value only if no $, backquote, glob, quote or newline was acted on.
        collected result = run_script(std::string("printf '%s' ") + quoted);
        EXPECT_EQ(result.outcome.status, 0);
        EXPECT_EQ(result.joined(), value);
    }
}

TEST(PosixReplaceFile, FollowsALinkAndKeepsIt)
{
    scoped_temp_dir dir;
    fs::create_directory(dir.path / "real");
    std::string target = dir.file("real/selected_account.txt");
    write_text(target, "a@x\n");
    struct row {
        const char* name;
        std::string link_to;
    } rows[] = {{"absolute", target}, {"relative", "real/selected_account.txt"}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        std::string link = dir.file(std::string("link-") + r.name);
        fs::create_symlink(r.link_to, link);
        replace_result written = platform_replace_file(link.c_str(), std::string(r.name) + "@x\n");
        EXPECT_TRUE(written.ok);
        EXPECT_TRUE(fs::is_symlink(link));
        // The link text must be unchanged, so a relative link does not become absolute and the
        // link is not replaced by a plain file.
        EXPECT_EQ(fs::read_symlink(link), r.link_to);
        EXPECT_EQ(read_text(target), std::string(r.name) + "@x\n");
        // The temporary file lived beside the target, and is gone.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path / "real"), {}), 1);
    }
    // A link to a file that does not exist yet creates it; a link to another link is followed.
    std::string dangling = dir.file("dangling");
    // The link dangles: real/new.txt does not exist yet.
    fs::create_symlink("real/new.txt", dangling);
    std::string chained = dir.file("chained");
    fs::create_symlink("dangling", chained);
    ASSERT_TRUE(platform_replace_file(chained.c_str(), "c@x\n").ok);
    EXPECT_EQ(read_text(dir.file("real/new.txt")), "c@x\n");
    EXPECT_TRUE(fs::is_symlink(chained) && fs::is_symlink(dangling));

    std::string loop = dir.file("loop");
    // A link to itself never resolves; the replace must report ELOOP instead of writing anything.
    fs::create_symlink("loop", loop);
    replace_result looped = platform_replace_file(loop.c_str(), "d@x\n");
    EXPECT_FALSE(looped.ok);
    EXPECT_EQ(looped.err, ELOOP);
}

TEST(PosixReplaceFile, RefusesWhatIsNotARegularFile)
{
    scoped_temp_dir dir;
    std::string fifo = dir.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string sock = dir.file("sock");
    make_unix_socket(sock);
    std::string link_to_fifo = dir.file("link");
    fs::create_symlink(fifo, link_to_fifo);
    struct row {
        std::string path;
        file_kind kind;
    } rows[] = {
        {fifo, file_kind::fifo}, {sock, file_kind::socket}, {link_to_fifo, file_kind::fifo}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.path);
        replace_result written = platform_replace_file(r.path.c_str(), "a@x\n");
        EXPECT_FALSE(written.ok);
        // An err of 0 with a kind set marks a refusal, not a failed system call.
        EXPECT_EQ(written.err, 0);
        EXPECT_EQ(written.kind, r.kind);
    }
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_TRUE(fs::is_socket(sock));
    EXPECT_TRUE(fs::is_symlink(link_to_fifo));
    // Exactly the three entries made above remain: no temporary file, and no regular file put in
    // place of any of them.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), {}), 3);
}

TEST(PosixReplaceFile, KeepsThePermissions)
{
    scoped_temp_dir dir;
    std::string target = dir.file("selected_account.txt");
    // Modes with group write or odd other-only bits would show if the new file got any mode other
    // than the old one's.
    for (mode_t mode : {0600, 0640, 0664, 0604}) {
        SCOPED_TRACE(mode);
        write_text(target, "a@x\n");
        ASSERT_EQ(chmod(target.c_str(), mode), 0);
        ASSERT_TRUE(platform_replace_file(target.c_str(), "b@x\n").ok);
        struct stat st;
        ASSERT_EQ(stat(target.c_str(), &st), 0);
        // The 07777 mask keeps the permission and set-id bits and drops the file-type bits from
        // st_mode.
        EXPECT_EQ(st.st_mode & 07777, mode);
        EXPECT_EQ(st.st_uid, geteuid());
    }
}

TEST(PosixLockFile, MadeForEveryoneTheUmaskAllowsAndNeverWaitsOnAFifo)
{
    scoped_temp_dir dir;
    std::string path = dir.file("selected.txt.lock");
    // flock(1) takes the same kind of lock, from a process of its own.
    std::string try_lock = "exec flock -n \"$0\" true";
    mode_t old_mask = umask(022);
    {
        platform_lock lock;
        // The deadline is an absolute monotonic time in milliseconds; "now" means no waiting.
        EXPECT_EQ(platform_lock_file(path.c_str(), platform_monotonic_ms(), lock).status,
                  lock_status::held);
        EXPECT_NE(run_program("/bin/sh", {"-c", try_lock, path}, 10).outcome.status, 0)
            << "another process is kept out";
    }
    // The lock has ended with the block above; the file was created while 022 was in force.
    umask(old_mask);
    EXPECT_EQ(run_program("/bin/sh", {"-c", try_lock, path}, 10).outcome.status, 0)
        << "free once let go";
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // 0644 is 0666 with 022 removed, so the lock file was requested readable and writable for
    // everyone.
    EXPECT_EQ(st.st_mode & 0777, 0644u);

    std::string fifo = dir.file("fifo.lock");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    auto start = std::chrono::steady_clock::now();
    platform_lock lock;
    // A blocking open of a FIFO waits for the other end, so the 200 ms deadline and the 5 s bound
    // catch an open that hangs.
    lock_result taken = platform_lock_file(fifo.c_str(), platform_monotonic_ms() + 200, lock);
    EXPECT_NE(taken.status, lock_status::busy);
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 5.0);
}

TEST(PosixSameFile, LinksAndHardLinks)
{
    scoped_temp_dir dir;
    std::string a = dir.file("accounts.json");
    write_text(a, "[]");
    std::string soft = dir.file("soft"), hard = dir.file("hard");
    fs::create_symlink(a, soft);
    fs::create_hard_link(a, hard);
    // The symbolic link must be resolved, and the hard link must match as the same file.
    EXPECT_TRUE(platform_same_file(soft.c_str(), a.c_str()));
    EXPECT_TRUE(platform_same_file(hard.c_str(), a.c_str()));
}

TEST(PosixRunTools, WhatOneRunLeavesBehindNeverEndsAnother)
{
    marked_sleep sleeper;
    std::string m = "\"" + sleeper.path + "\"";
    jobs_run run = run_jobs(
        {// Ends at once, leaving a process of its own session behind.
         {"/bin/sh", {"-c", "setsid " + m + " 30 >/dev/null 2>&1 & echo left"}, 30000},
         // Still running when the next one is cut off and the leftovers are ended.
         {"/bin/sh", {"-c", "sleep 1.5; echo survived"}, 30000},
         {"/bin/sh", {"-c", m + " 30"}, 500}},
        3, 60000);
    // Job 0 ends at once but leaves a session of its own behind.
    EXPECT_EQ(run.jobs[0].outcome.status, 0);
    EXPECT_EQ(run.jobs[0].output, "left\n");
    // Job 1 is still in its 1.5 s sleep when job 2 is cut off at 500 and the leftovers are ended;
    // it must still finish normally.
    EXPECT_EQ(run.jobs[1].outcome.status, 0) << "a tracked run is never ended as a leftover";
    EXPECT_EQ(run.jobs[1].output, "survived\n");
    EXPECT_TRUE(run.jobs[2].outcome.timed_out);
    EXPECT_EQ(survivors(sleeper.marker), 0);
}

TEST(PosixRunTools, AnEndingSignalAbandonsEveryRun)
{
    marked_sleep sleeper;
    std::string m = "\"" + sleeper.path + "\"";
    jobs_run run =
        run_jobs({{"/bin/sh", {"-c", "sleep 0.3; kill -TERM $PPID; " + m + " 30"}, 30000},
                  {"/bin/sh", {"-c", m + " 30"}, 30000},
                  {"/bin/sh", {"-c", "echo never"}, 30000}},
                 2, 60000);
    EXPECT_EQ(run.abandon_status, 128 + SIGTERM);
    EXPECT_EQ(run.jobs[0].outcome.abandon_status, 128 + SIGTERM);
    EXPECT_EQ(run.jobs[1].outcome.abandon_status, 128 + SIGTERM);
    // The third job never started, so nothing it would print appears.
    EXPECT_FALSE(run.jobs[2].outcome.started);
    EXPECT_EQ(run.jobs[2].output, "");
    EXPECT_LT(run.seconds, 10.0);
    EXPECT_EQ(survivors(sleeper.marker), 0);
}
