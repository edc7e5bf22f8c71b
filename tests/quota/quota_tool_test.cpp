// Running the quota tool: selection, availability, quoting, environment, output cap, exit codes
// and the time limit, with the stand-in tool as the child.
#include "quota/quota_tool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>

#include "base/buf.h"
#include "platform/platform.h"
#include "quota/tool_environment.h"
#include "quota/tool_output.h"
#include "tests/support/test_support.h"

namespace {

// Checks the quota tool runner from the outside: parsing of the tool name, timeout, job count and
// deadline settings, the binary lookup, and real runs of STANDIN_EXE as the child process.
// standin_case points the child at a temporary answer directory and a call log through
// BRELVANE_STANDIN_DIR and BRELVANE_STANDIN_LOG, and answer writes the JSON the child prints for
// an email plus an optional behaviour script. run_one builds the environment with
// tool_environment, wraps a single quota_call in a tool_setup, calls run_quota_tools and copies
// the call's output out. The last two tests hand run_quota_tools arrays of calls to check the
// shared request deadline and concurrent runs.
struct standin_case {
    scoped_temp_dir answers;
    std::string log = answers.file("calls.log");
    // Declared after answers and log because members are built in declaration order, and the c_str
    // pointers passed here must come from members that already exist.
    env_scope env{{"BRELVANE_STANDIN_DIR", answers.path.string().c_str()},
                  {"BRELVANE_STANDIN_LOG", log.c_str()}};

    // An empty behave writes no .behave file, so a script written earlier for the same email stays
    // in place.
    void answer(const std::string& email, const std::string& json, const std::string& behave = "")
    {
        write_text(answers.file(email + ".json"), json);
        if (!behave.empty())
            write_text(answers.file(email + ".behave"), behave);
    }
};

// One run with the tool's environment built from the test's own, as the quota action builds it.
quota_run run_one(const char* tool, int timeout_seconds, const char* email, buf& output,
                  const char* accounts_file = "/srv/accounts.json")
{
    buf environment;
    EXPECT_TRUE(tool_environment(platform_environment(), accounts_file, environment));
    quota_call call;
    call.email = email;
    // One job, then the default deadline in seconds and an absolute deadline that many seconds
    // past the current monotonic millisecond clock; for a 120-second value that is now + 120000
    // ms.
    tool_setup setup{tool,
                     timeout_seconds,
                     environment.view(),
                     1,
                     quota_deadline_default_seconds,
                     platform_monotonic_ms() + quota_deadline_default_seconds * 1000};
    // Zero is expected from the whole batch here; the outcome of the single run is read from
    // call.run.
    EXPECT_EQ(run_quota_tools(setup, {&call, 1}), 0);
    (void)buf_add(output, call.output.data, call.output.length);
    return call.run;
}

}  // namespace

// A generous per-run limit, so runs are only cut short where a test passes its own smaller value.
constexpr int limit = quota_timeout_default_seconds;

TEST(QuotaToolName, ConfiguredOrDefault)
{
    // A null setting and an empty one both fall back to the built-in tool name.
    EXPECT_STREQ(quota_tool_name(nullptr), "norvanta-brelvane");
    EXPECT_STREQ(quota_tool_name(""), "norvanta-brelvane");
    EXPECT_STREQ(quota_tool_name("/opt/tool"), "/opt/tool");
}

TEST(QuotaTimeoutSeconds, WholeSecondsUpToAnHourElseTheDefault)
{
    struct row {
        const char* text;
        int seconds;
    } rows[] = {
        {nullptr, 60}, {"", 60},   {"5", 5},   {"3600", 3600}, {"3601", 60},
        {"0", 60},     {"-4", 60}, {"2s", 60}, {" 5", 60},     {"99999999999999999999", 60}};
    // Only plain decimal digits from 1 to 3600 are taken; zero, a sign, a unit suffix, leading
    // white space and a value too big for an int all give 60.
    for (const row& r : rows) {
        SCOPED_TRACE(r.text ? r.text : "absent");
        EXPECT_EQ(quota_timeout_seconds(r.text), r.seconds);
    }
}

TEST(QuotaJobsAndDeadline, InRangeElseTheDefault)
{
    struct row {
        const char* text;
        int jobs;
        int deadline;
    } rows[] = {
        {nullptr, 4, 120}, {"", 4, 120},
        {"1", 1, 1},       {"16", 16, 16},
        {"17", 4, 17},     {"0", 4, 120},
        {"-3", 4, 120},    {"3600", 4, 3600},
        {"3601", 4, 120},  {"8 ", 4, 120},
        {"+8", 4, 120},    {"4x", 4, 120},
        {"007", 7, 7},     {"99999999999999999999", 4, 120},
    };
    // The same text feeds both parsers with different ranges: jobs 1 to 16 else 4, deadline 1 to
    // 3600 else 120, so "17" is a bad job count but a good deadline, and "007" reads as 7 for
    // both.
    for (const row& r : rows) {
        SCOPED_TRACE(r.text ? r.text : "absent");
        EXPECT_EQ(quota_jobs(r.text), r.jobs);
        EXPECT_EQ(quota_deadline_seconds(r.text), r.deadline);
    }
}

TEST(BinAvailable, PathsAreTestedAndBareNamesSearched)
{
    scoped_temp_dir dir;
    std::string plain = dir.file("plain");
    write_text(plain, "data");
    // PATH now holds only the temporary directory, so the bare name below can be found nowhere,
    // while STANDIN_EXE, being a path, is tested directly without a search.
    env_scope env{{"PATH", dir.path.string().c_str()}};
    EXPECT_EQ(bin_available(STANDIN_EXE), 1);
    EXPECT_EQ(bin_available(dir.path.string().c_str()), 0) << "a directory";
    EXPECT_EQ(bin_available(dir.file("missing").c_str()), 0);
    EXPECT_EQ(bin_available("no-such-tool-anywhere"), 0);
    EXPECT_EQ(bin_available(""), 0);
    EXPECT_EQ(bin_available(nullptr), 0);
}

TEST(RunQuotaOne, PassesTheAccountAndPreparedEnvironment)
{
    standin_case c;
    c.answer("a.b+c@x", "{\"ok\":true,\"buckets\":[]}\n");
    env_scope env{{"GOOGLE_ACCESS_TOKEN", "secret"},
                  {"ACTIVE_PROFILE", "p"},
                  {"GOOGLE_TOKEN_SOURCE", "remote"}};
    buf out;
    quota_run run = run_one(STANDIN_EXE, limit, "a.b+c@x", out);
    EXPECT_EQ(run.result, 1);
    EXPECT_EQ(out.view(), "{\"ok\":true,\"buckets\":[]}\n");
    // The dotted, plus-signed email reaches the child as one unchanged argument; the variables set
    // in the test arrive as null, the token source is forced to local whatever the parent had, and
    // the accounts file is run_one's default.
    EXPECT_EQ(read_text(c.log),
              "{\"argv\":[\"--account\",\"a.b+c@x\",\"--json\"],\"env\":{\"ACTIVE_PROFILE\":null,"
              "\"GOOGLE_ACCESS_TOKEN\":null,\"GOOGLE_REMOTE_URL\":null,\"GOOGLE_PROJECT_ID\":null,"
              "\"GOOGLE_ACCOUNT\":null,\"GOOGLE_TOKEN_SOURCE\":\"local\","
              "\"GOOGLE_ACCOUNTS_FILE\":\"/srv/accounts.json\"}}\n");
}

TEST(RunQuotaOne, MapsExitStatuses)
{
    standin_case c;
    struct row {
        const char* email;
        const char* behave;
        int result;
    } rows[] = {
        {"zero@x", "", 1},
        {"three@x", "exit 3\n", 0},
        {"missing@x", "exit 127\n", -1},
    };
    // Exit 0 maps to 1, another nonzero exit to 0, and 127 to -1, the same value a missing tool
    // path gives below.
    for (const row& r : rows) {
        SCOPED_TRACE(r.email);
        c.answer(r.email, "{\"ok\":true}", r.behave);
        buf out;
        EXPECT_EQ(run_one(STANDIN_EXE, limit, r.email, out).result, r.result);
        EXPECT_EQ(out.view(), "{\"ok\":true}") << "output is kept whatever the status";
    }
}

TEST(RunQuotaOne, RefusesUnsafeInputWithoutRunningAnything)
{
    standin_case c;
    buf out;
    // An email carrying quotes and a semicolon, an empty tool and a null tool are each turned down
    // with 0 before any child starts.
    EXPECT_EQ(run_one(STANDIN_EXE, limit, "a@x\"; touch pwned; \"", out).result, 0);
    EXPECT_EQ(run_one("", limit, "a@x", out).result, 0);
    EXPECT_EQ(run_one(nullptr, limit, "a@x", out).result, 0);
    // Because none of the three runs reached the child, it never created its call log.
    EXPECT_EQ(read_text(c.log), "<missing>");
    scoped_temp_dir empty;
    // A tool path that does not exist gives -1, and across all four runs nothing was appended to
    // out.
    EXPECT_EQ(run_one(empty.file("absent-tool").c_str(), limit, "a@x", out).result, -1);
    EXPECT_EQ(out.length, 0u);
}

TEST(RunQuotaOne, KeepsWholePiecesUpToTheOutputLimit)
{
    standin_case c;
    // "{}\n" then spaces: pieces of 3 bytes, then 2,047 each, then the remainder.
    c.answer("exact@x", "{}\n", "size 524288\n");
    c.answer("over@x", "{}\n", "size 524289\n");
    buf exact;
    EXPECT_EQ(run_one(STANDIN_EXE, limit, "exact@x", exact).result, 1);
    // A stream of exactly the limit is kept whole and still counts as success.
    EXPECT_EQ(exact.length, quota_output_max);
    buf over;
    run_one(STANDIN_EXE, limit, "over@x", over);
    // 524289 - 3 = 524286, and 524286 % 2047 = 254, so the expected length is 524035: the 3-byte
    // piece plus 256 whole pieces of 2047, with the 254-byte remainder that crosses the limit
    // dropped.
    std::size_t last_piece = (524289 - 3) % 2047;
    EXPECT_EQ(over.length, 524289 - last_piece);
}

TEST(RunQuotaOne, EndsAToolThatHangs)
{
    standin_case c;
    for (const char* behaviour : {"hang\n", "orphan\n", "close_early\n"}) {
        SCOPED_TRACE(behaviour);
        c.answer("slow@x", "{\"ok\":true}\n", behaviour);
        buf out;
        auto start = std::chrono::steady_clock::now();
        // Each behaviour gets a 1-second limit and must be ended with result 0 and timed_out set
        // well within 5 seconds.
        quota_run run = run_one(STANDIN_EXE, 1, "slow@x", out);
        auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start);
        EXPECT_TRUE(run.timed_out);
        EXPECT_EQ(run.result, 0);
        EXPECT_EQ(run.timeout_seconds, 1);
        EXPECT_LT(seconds.count(), 5.0);
    }
}

TEST(RunQuotaOne, ReportsItsTimeLimit)
{
    standin_case c;
    c.answer("a@x", "{}");
    // The limit is reported back unchanged, including the 1 and 3600 ends of the accepted range.
    for (int seconds : {1, 60, 3600}) {
        buf out;
        EXPECT_EQ(run_one(STANDIN_EXE, seconds, "a@x", out).timeout_seconds, seconds);
    }
}

TEST(RunQuotaTools, TheRequestDeadlineEndsRunsAndStartsNoMore)
{
    standin_case c;
    c.answer("slow@x", "{\"ok\":true}\n", "hang\n");
    c.answer("next@x", "{\"ok\":true}\n");
    buf environment;
    ASSERT_TRUE(tool_environment(platform_environment(), "/srv/accounts.json", environment));
    quota_call calls[2];
    calls[0].email = "slow@x";
    calls[1].email = "next@x";
    // One job, a reported deadline of 9 seconds, but an absolute deadline only 500 ms ahead: the
    // slow call holds the only slot until that deadline ends it, and the second call never starts.
    tool_setup setup{STANDIN_EXE, limit, environment.view(), 1, 9, platform_monotonic_ms() + 500};
    EXPECT_EQ(run_quota_tools(setup, calls), 0);
    for (const quota_call& call : calls) {
        SCOPED_TRACE(call.email);
        EXPECT_EQ(call.run.result, 0);
        EXPECT_TRUE(call.run.timed_out);
        EXPECT_TRUE(call.run.past_deadline);
        // The reported deadline is the 9 given in the setup, not the 500 ms actually applied; the
        // two values are independent.
        EXPECT_EQ(call.run.deadline_seconds, 9);
        EXPECT_EQ(call.run.timeout_seconds, limit);
    }
    EXPECT_GE(calls[0].run.run_ms, 0);
    // A call that never ran keeps run_ms at -1 and empty output, yet is still flagged timed out
    // and past the deadline with result 0.
    EXPECT_EQ(calls[1].run.run_ms, -1) << "not started";
    EXPECT_EQ(calls[1].output.length, 0u);
}

TEST(RunQuotaTools, EveryCallGetsItsOwnOutputWhateverTheOrderTheyEnd)
{
    standin_case c;
    constexpr int count = 6;
    quota_call calls[count];
    std::string emails[count];
    for (int i = 0; i < count; ++i) {
        emails[i] = "acct" + std::to_string(i) + "@x";
        // The strings live in emails so the c_str pointers stay valid for as long as calls uses
        // them.
        calls[i].email = emails[i].c_str();
        // Account i sleeps 50 * (6 - i) ms, so acct0 waits 300 ms and acct5 only 50 ms: with three
        // jobs, later calls finish before earlier ones, and each must still land in its own slot.
        c.answer(emails[i], "{\"n\":" + std::to_string(i) + "}",
                 "sleep_ms " + std::to_string(50 * (count - i)) + "\nexit " + std::to_string(i) +
                     "\n");
    }
    buf environment;
    ASSERT_TRUE(tool_environment(platform_environment(), "/srv/accounts.json", environment));
    tool_setup setup{STANDIN_EXE, limit, environment.view(),
                     3,           120,   platform_monotonic_ms() + 60000};
    EXPECT_EQ(run_quota_tools(setup, calls), 0);
    for (int i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(calls[i].output.view(), "{\"n\":" + std::to_string(i) + "}");
        EXPECT_EQ(calls[i].run.result, i == 0 ? 1 : 0);
        // The status is the raw wait status with the exit code in the high byte, so exit 3 gives
        // 768, while result is 1 only for exit 0.
        EXPECT_EQ(calls[i].run.status, i << 8);
        EXPECT_FALSE(calls[i].run.past_deadline);
    }
}
