// The rotate action as a client sees it: every reason, the threshold, dry runs, refusals, a
// failed write, rotations side by side and a switch made while the tools run.
#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "tests/e2e/standin_run.h"
#include "tests/support/plugin_run.h"
#include "tests/support/tool_runs.h"

namespace fs = std::filesystem;

namespace {

// A tool answer with a gemini model at the given fraction left and a claude model at 0.5.
std::string gemini_left(double fraction)
{
    // %g writes the fraction in its shortest form, so 0 comes out as 0 and 0.01 as 0.01. Only the
    // gemini bucket varies. The claude bucket sits at 0.5 in every answer, so that pool is usable
    // for every account.
    char text[256];
    std::snprintf(text, sizeof text,
                  "{\"ok\":true,\"project\":\"p\",\"buckets\":["
                  "{\"modelId\":\"gemini-2.5-pro\",\"remainingFraction\":%g},"
                  "{\"modelId\":\"claude-opus\",\"remainingFraction\":0.5}]}\n",
                  fraction);
    return text;
}

// The gemini fraction left for a@x, b@x, c@x and d@x.
using fractions = std::array<double, 4>;

// These are the fields of one rotate answer, in the order answer_body writes them. from is the
// selection read before the choice. to is the chosen account, or empty when nothing is chosen.
// selected is the selection the answer reports afterwards, which stays the old one on a dry run.
// dry_run defaults to false so that table rows may leave it out.
struct rotation {
    const char* pool;
    bool switched;
    const char* reason;
    const char* from;
    const char* to;
    const char* selected;
    bool dry_run = false;
};

// Builds the exact body text the plug-in is expected to print, key by key, so that tests compare
// whole outputs rather than single fields. BRELVANE_VERSION is a string literal joined to its
// neighbours at compile time.
std::string answer_body(const rotation& r)
{
    return std::string("{\"ok\":true,\"plugin\":\"plugin_brelvane\",\"version\":\"" BRELVANE_VERSION
                       "\",\"pool\":\"") +
           r.pool + "\",\"switched\":" + (r.switched ? "true" : "false") + ",\"reason\":\"" +
           r.reason + "\",\"from\":\"" + r.from + "\",\"to\":\"" + r.to + "\",\"selected\":\"" +
           r.selected + "\",\"dry_run\":" + (r.dry_run ? "true" : "false") + "}\n";
}

// The complete expected output of a successful rotate request: the body wrapped by json_document.
std::string answer_of(const rotation& r) { return json_document(answer_body(r)); }

// The expected answer when the new selection cannot be written: a 500 envelope with the error text
// as detail. The tests pair it with exit code 1.
std::string write_failed(const std::string& detail)
{
    return envelope("500 Internal Server Error",
                    "{\"ok\":false,\"error\":\"write_failed\",\"detail\":\"" + detail + "\"}\n");
}

class RotateRun : public QuotaRun {
protected:
    // The lock that guards writes to the selected-account file. The tests check that it appears
    // only when a write is attempted and that it is left in place afterwards. selected_file
    // belongs to the base class, so it is already set when this initializer runs.
    std::string lock_file = selected_file + ".lock";

    // a@x, b@x and c@x with refresh tokens, d@x without; a@x selected.
    void four_accounts()
    {
        // d@x has no refresh token. The tables give it the highest fraction, 0.9, yet it is never
        // chosen. That is why c@x, at 0.4, is the usual winner.
        write_text(accounts_file, R"([{"email":"a@x","refresh_token":"t"},)"
                                  R"({"email":"b@x","refresh_token":"t"},)"
                                  R"({"email":"c@x","refresh_token":"t"},{"email":"d@x"}])");
        write_text(selected_file, "a@x\n");
    }
    void answers(const fractions& left)
    {
        // Index i of the fractions belongs to emails[i], so {0, 0.2, 0.4, 0.9} leaves a@x
        // exhausted and d@x fullest. Each call rewrites all four answer files, which also undoes
        // an a@x override left by an earlier row.
        const char* emails[] = {"a@x", "b@x", "c@x", "d@x"};
        for (std::size_t i = 0; i < left.size(); ++i)
            tool_answers(emails[i], gemini_left(left[i]));
    }
};

}  // namespace

TEST_F(RotateRun, EachReason)
{
    // In every row the choice is the best account that has a refresh token. With a@x out of the
    // running, c@x (0.4) beats b@x (0.2). below is a percentage: a@x at 0.3 is 30, so it is
    // switched under below=30.5 but kept at below=30. At below=60, a@x's 50 is under the
    // threshold, but no other account beats it. b@x and c@x tied at 0.4 give b@x, the earlier of
    // the two.
    struct row {
        const char* name;
        // An empty file and an email missing from the accounts table both read as no selection.
        // from echoes what the file held, and the best account, a@x at 0.5, is written.
        std::string selected_content;
        fractions left;
        std::string a_answer;  // in place of a@x's answer when not empty
        // The pool in the query decides which bucket counts. With pool=claude every gemini
        // fraction is 0, yet a@x stays because its claude bucket is at 0.5. pool=argon matches no
        // account's bucket and gives no_better_account rather than a switch.
        const char* query;
        rotation expected;
    } rows[] = {
        {"no selection",
         "",
         {0.5, 0.2, 0.4, 0.9},
         "",
         "action=rotate&pool=gemini",
         {"gemini", true, "no_selection", "", "a@x", "a@x"}},
        {"a selection not in the table",
         "gone@x\n",
         {0.5, 0.2, 0.4, 0.9},
         "",
         "action=rotate&pool=gemini",
         {"gemini", true, "no_selection", "gone@x", "a@x", "a@x"}},
        {"the selected account's run failed",
         "a@x\n",
         {0.5, 0.2, 0.4, 0.9},
         R"({"ok":false,"error":"token expired"})",
         "action=rotate&pool=gemini",
         {"gemini", true, "fetch_failed", "a@x", "c@x", "c@x"}},
        {"the selected account lacks the pool",
         "a@x\n",
         {0.5, 0.2, 0.4, 0.9},
         R"({"ok":true,"buckets":[{"modelId":"claude-opus","remainingFraction":0.5}]})",
         "action=rotate&pool=gemini",
         {"gemini", true, "pool_absent", "a@x", "c@x", "c@x"}},
        {"the selected pool is exhausted",
         "a@x\n",
         {0, 0.2, 0.4, 0.9},
         "",
         "action=rotate&pool=gemini",
         {"gemini", true, "exhausted", "a@x", "c@x", "c@x"}},
        {"under the threshold",
         "a@x\n",
         {0.3, 0.2, 0.4, 0.9},
         "",
         "action=rotate&pool=gemini&below=30.5",
         {"gemini", true, "below_threshold", "a@x", "c@x", "c@x"}},
        {"at the threshold",
         "a@x\n",
         {0.3, 0.2, 0.4, 0.9},
         "",
         "action=rotate&pool=gemini&below=30",
         {"gemini", false, "ok", "a@x", "", "a@x"}},
        {"a usable pool stays without a threshold",
         "a@x\n",
         {0.01, 0.2, 0.4, 0.9},
         "",
         "action=rotate&pool=gemini",
         {"gemini", false, "ok", "a@x", "", "a@x"}},
        {"another pool",
         "a@x\n",
         {0, 0, 0, 0},
         "",
         "action=rotate&pool=claude",
         {"claude", false, "ok", "a@x", "", "a@x"}},
        {"a pool no account has",
         "a@x\n",
         {0.5, 0.2, 0.4, 0.9},
         "",
         "action=rotate&pool=argon",
         {"argon", false, "no_better_account", "a@x", "", "a@x"}},
        {"a tie keeps the earlier account",
         "a@x\n",
         {0, 0.4, 0.4, 0.9},
         "",
         "action=rotate&pool=gemini",
         {"gemini", true, "exhausted", "a@x", "b@x", "b@x"}},
        {"nothing better under the threshold",
         "a@x\n",
         {0.5, 0.2, 0.4, 0.9},
         "",
         "action=rotate&pool=gemini&below=60",
         {"gemini", false, "no_better_account", "a@x", "", "a@x"}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // Every row starts from freshly written files, because a switching row rewrites the
        // selected file and the next row must not inherit that. The next line replaces
        // four_accounts' a@x with the row's own content, which may be empty.
        four_accounts();
        write_text(selected_file, r.selected_content);
        answers(r.left);
        if (!r.a_answer.empty())
            tool_answers("a@x", r.a_answer);
        run_output result = request(r.query);
        EXPECT_EQ(result.out, answer_of(r.expected));
        EXPECT_EQ(result.exit_code, 0);
        // A switch writes the new email followed by a newline. Any other outcome must leave the
        // file exactly as the row wrote it.
        EXPECT_EQ(read_text(selected_file),
                  r.expected.switched ? std::string(r.expected.to) + "\n" : r.selected_content);
    }
}

TEST_F(RotateRun, DryRunAndNoBetterAccountWriteNothing)
{
    four_accounts();
    // A dry run reports the switch it would make (exhausted, to c@x) but keeps switched false and
    // selected at a@x. Any dry_run value except 0 counts, including true, an empty value and a
    // bare dry_run. In the last row only d@x has quota and it lacks a refresh token, so even an
    // exhausted selection is kept.
    struct row {
        const char* name;
        fractions left;
        const char* query;
        rotation expected;
    } rows[] = {
        {"dry run",
         {0, 0.2, 0.4, 0.9},
         "action=rotate&pool=gemini&dry_run=1",
         {"gemini", false, "exhausted", "a@x", "c@x", "a@x", true}},
        {"any value but 0 is a dry run",
         {0, 0.2, 0.4, 0.9},
         "action=rotate&pool=gemini&dry_run=true",
         {"gemini", false, "exhausted", "a@x", "c@x", "a@x", true}},
        {"an empty value is a dry run",
         {0, 0.2, 0.4, 0.9},
         "action=rotate&pool=gemini&dry_run",
         {"gemini", false, "exhausted", "a@x", "c@x", "a@x", true}},
        {"a dry run that keeps",
         {0.5, 0.2, 0.4, 0.9},
         "action=rotate&pool=gemini&dry_run=1",
         {"gemini", false, "ok", "a@x", "", "a@x", true}},
        {"no account has quota left but one without a refresh token",
         {0, 0, 0, 0.9},
         "action=rotate&pool=gemini",
         {"gemini", false, "no_better_account", "a@x", "", "a@x"}},
    };
    // Taken once before the table. No row may write, so the modification time must keep this value
    // through every row.
    auto written_at = fs::last_write_time(selected_file);
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        answers(r.left);
        // The pause lets a write by this row show up as a newer modification time than written_at.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        run_output result = request(r.query);
        EXPECT_EQ(result.out, answer_of(r.expected));
        EXPECT_EQ(result.exit_code, 0);
        EXPECT_EQ(read_text(selected_file), "a@x\n");
        EXPECT_EQ(fs::last_write_time(selected_file), written_at);
        EXPECT_FALSE(fs::exists(lock_file)) << "nothing to write, so no lock is taken";
    }
    // dry_run=0 is no dry run.
    answers({0, 0.2, 0.4, 0.9});
    // The same answers without a dry run do switch to c@x. This shows the rows above wrote nothing
    // only because of the flag or because there was no better account.
    EXPECT_EQ(request("action=rotate&pool=gemini&dry_run=0").out,
              answer_of({"gemini", true, "exhausted", "a@x", "c@x", "c@x"}));
    EXPECT_EQ(read_text(selected_file), "c@x\n");
    EXPECT_TRUE(fs::exists(lock_file)) << "the lock file stays for the next writer";
}

TEST_F(RotateRun, RefusedParametersRunNothing)
{
    four_accounts();
    std::string calls = node.file("calls.log");
    platform_setenv("BRELVANE_STANDIN_LOG", calls.c_str());
    // Builds the expected 400 envelope. detail is the offending value after percent-decoding, with
    // a quote escaped for JSON. A missing or empty value gets no detail at all.
    auto refusal = [](const char* code, const char* detail) {
        std::string body = std::string("{\"ok\":false,\"error\":\"") + code + "\"";
        if (detail != nullptr)
            body += std::string(",\"detail\":\"") + detail + "\"";
        return envelope("400 Bad Request", body + "}\n");
    };
    // pool is checked before below, so a query without pool fails on pool even when its threshold
    // is valid. Names are compared after decoding and case-sensitively, so Gemini and gemini%20
    // are refused. below must be plain digits with an optional fraction: signs, exponents, a
    // percent sign, a leading dot and values above 100 are all refused. A dry run does not skip
    // the checks.
    struct row {
        const char* query;
        std::string expected;
    } rows[] = {
        {"action=rotate", refusal("invalid_pool", nullptr)},
        {"action=rotate&pool=", refusal("invalid_pool", nullptr)},
        {"action=rotate&pool=Gemini", refusal("invalid_pool", "Gemini")},
        {"action=rotate&pool=other", refusal("invalid_pool", "other")},
        {"action=rotate&pool=gemini%20", refusal("invalid_pool", "gemini ")},
        {"action=rotate&pool=x%22y", refusal("invalid_pool", "x\\\"y")},
        {"action=rotate&below=5", refusal("invalid_pool", nullptr)},
        {"action=rotate&pool=gemini&below=", refusal("invalid_threshold", nullptr)},
        {"action=rotate&pool=gemini&below", refusal("invalid_threshold", nullptr)},
        {"action=rotate&pool=gemini&below=abc", refusal("invalid_threshold", "abc")},
        {"action=rotate&pool=gemini&below=100.5", refusal("invalid_threshold", "100.5")},
        {"action=rotate&pool=gemini&below=-1", refusal("invalid_threshold", "-1")},
        {"action=rotate&pool=gemini&below=%2B5", refusal("invalid_threshold", "+5")},
        {"action=rotate&pool=gemini&below=1e1", refusal("invalid_threshold", "1e1")},
        {"action=rotate&pool=gemini&below=5%25", refusal("invalid_threshold", "5%")},
        {"action=rotate&pool=claude&below=.5&dry_run=1", refusal("invalid_threshold", ".5")},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.query);
        run_output result = request(r.query);
        EXPECT_EQ(result.out, r.expected);
        // Every refusal exits with status 1, where a normal answer exits with 0.
        EXPECT_EQ(result.exit_code, 1);
    }
    EXPECT_FALSE(fs::exists(calls)) << "the tool never ran";
    EXPECT_EQ(read_text(selected_file), "a@x\n");
}

TEST_F(RotateRun, AMissingToolAnswersAsTheQuotaActionDoes)
{
    four_accounts();
    // Points the tool path at a file that does not exist, so any attempt to launch it fails.
    platform_setenv("BRELVANE_BIN", node.file("absent-tool").c_str());
    run_output quota = request("action=quota");
    run_output rotate = request("action=rotate&pool=gemini");
    // The rotate action gives, byte for byte, the quota action's answer for a missing tool: a 200
    // status carrying error cli_unavailable, with the same exit code.
    EXPECT_EQ(rotate.out, quota.out);
    EXPECT_EQ(rotate.out.rfind("Status: 200 OK\r\n", 0), 0u) << rotate.out;
    EXPECT_NE(rotate.out.find("\"error\":\"cli_unavailable\""), std::string::npos);
    EXPECT_EQ(rotate.exit_code, quota.exit_code);
    EXPECT_EQ(read_text(selected_file), "a@x\n");

    // No accounts: nothing to run, so the tool's presence is not even tested.
    write_text(accounts_file, "[]");
    // The tool path is still absent here, so getting this answer shows that no launch was tried.
    // With no candidate accounts, a@x is reported as kept.
    EXPECT_EQ(request("action=rotate&pool=gemini").out,
              answer_of({"gemini", false, "no_better_account", "a@x", "", "a@x"}));
}

TEST_F(RotateRun, AFailedWriteKeepsTheOldSelection)
{
    four_accounts();
    // a@x at 0 makes c@x the choice, so each request below reaches the write.
    answers({0, 0.2, 0.4, 0.9});
    // A folder where the selected-account file should be: no selection, and no file to replace.
    fs::remove(selected_file);
    fs::create_directory(selected_file);
    run_output folder = request("action=rotate&pool=gemini");
    EXPECT_EQ(folder.out,
              write_failed("the selected-account file is a directory, not a regular file"));
    EXPECT_EQ(folder.exit_code, 1);
    // The failed attempt leaves the directory where it was instead of replacing it.
    EXPECT_TRUE(fs::is_directory(selected_file));

    // A folder that is not there: not even the lock file can be made.
    std::string missing = node.file("missing/selected_account.txt");
    platform_setenv("GOOGLE_SELECTED_FILE", missing.c_str());
    run_output absent = request("action=rotate&pool=gemini");
    // The detail is the system's text for ENOENT, because the lock file cannot be created in a
    // folder that does not exist.
    EXPECT_EQ(absent.out, write_failed(std::strerror(ENOENT)));
    EXPECT_EQ(absent.exit_code, 1);
    // The failed request does not create the missing folder.
    EXPECT_FALSE(fs::exists(node.file("missing")));
    // A dry run takes no lock and writes nothing, so it answers all the same.
    EXPECT_EQ(request("action=rotate&pool=gemini&dry_run=1").out,
              answer_of({"gemini", false, "no_selection", "", "c@x", "", true}));
}

TEST_F(RotateRun, APostedBodyAndTheSwitchParametersMeanNothing)
{
    four_accounts();
    answers({0, 0.2, 0.4, 0.9});
    std::string body_file = node.file("body");
    // Both the posted body and the account parameter name b@x. The answer still switches to c@x,
    // the best by fraction, so neither of them steers a rotation.
    write_text(body_file, R"({"receiver":"rotate","status":"firing","account":"b@x"})");
    platform_setenv("POST_BODY_FILE", body_file.c_str());
    platform_setenv("CONTENT_LENGTH", "56");
    EXPECT_EQ(request("action=rotate&pool=gemini&account=b%40x").out,
              answer_of({"gemini", true, "exhausted", "a@x", "c@x", "c@x"}));
}

TEST_F(RotateRun, BehindThePasswordGate)
{
    four_accounts();
    answers({0, 0.2, 0.4, 0.9});
    // With a node password set, a request without credentials gets 401 and the selection stays
    // a@x.
    platform_setenv("BOT_PASSWORD", "node pw");
    EXPECT_EQ(
        request("action=rotate&pool=gemini").out,
        "Status: 401 Unauthorized\r\nContent-Type: application/json; charset=utf-8\r\n"
        "Cache-Control: no-store\r\n\r\n{\"ok\":false,\"error\":\"invalid node password\"}\n");
    EXPECT_EQ(read_text(selected_file), "a@x\n");
    // The same password sent as a bearer token in the Authorization header lets the rotation
    // through. env_scope keeps the variable set until the test ends.
    env_scope bearer{{"HTTP_AUTHORIZATION", "Bearer node pw"}};
    EXPECT_EQ(request("action=rotate&pool=gemini").out,
              answer_of({"gemini", true, "exhausted", "a@x", "c@x", "c@x"}));
}

// Twenty rotations at once against an exhausted selection: each runs the tools, then only the
// first to take the lock switches; the others find the selection changed.
TEST_F(RotateRun, TwentyRotationsAtOnceSwitchOnce)
{
    // Only two accounts: a@x is exhausted and b@x is at 0.7, so every rotation that still sees a@x
    // selected picks b@x.
    write_text(accounts_file, R"([{"email":"a@x","refresh_token":"t"},)"
                              R"({"email":"b@x","refresh_token":"t"}])");
    write_text(selected_file, "a@x\n");
    // Each tool answer waits 300 ms, which keeps the twenty runs' tool phases overlapping.
    tool_answers("a@x", gemini_left(0), "sleep_ms 300\n");
    tool_answers("b@x", gemini_left(0.7), "sleep_ms 300\n");
    // The plug-in takes its request from QUERY_STRING, so every job runs this query.
    platform_setenv("QUERY_STRING", "action=rotate&pool=gemini");
    std::vector<job_spec> specs(20, job_spec{PLUGIN_EXE, {}, 120000});
    jobs_run run = run_jobs(specs, 20, 180000);
    ASSERT_EQ(run.abandon_status, 0);
    int switched = 0;
    int changed = 0;
    for (const job_result& job : run.jobs) {
        // Bits 8 to 15 of a wait status hold the exit code. Every run must exit 0, whichever
        // answer it gave.
        EXPECT_EQ((job.outcome.status >> 8) & 0xff, 0) << job.errors;
        // A third answer is also allowed: a run that read the selection only after the switch
        // starts from b@x. At 0.7, b@x is usable, so that run keeps it with reason ok.
        if (job.output == answer_of({"gemini", true, "exhausted", "a@x", "b@x", "b@x"}))
            ++switched;
        else if (job.output == answer_of({"gemini", false, "selection_changed", "a@x", "", "b@x"}))
            ++changed;
        else if (job.output != answer_of({"gemini", false, "ok", "b@x", "", "b@x"}))
            ADD_FAILURE() << job.output;
    }
    // A count of switched above one would mean the lock let two writers through. A changed count
    // of zero would mean the runs never overlapped, which makes the test meaningless.
    EXPECT_EQ(switched, 1);
    EXPECT_GE(changed, 1) << "the runs overlapped";
    EXPECT_EQ(read_text(selected_file), "b@x\n");
}

// A switch sent while a rotation's tools run is not overwritten: the rotation finds the
// selection changed under the lock and writes nothing.
TEST_F(RotateRun, ASwitchDuringTheToolRunsIsKept)
{
    // a@x is exhausted, b@x is at 0.7 and c@x is at 0.1. The switch deliberately picks c@x, an
    // account the rotation would never choose.
    write_text(accounts_file, R"([{"email":"a@x","refresh_token":"t"},)"
                              R"({"email":"b@x","refresh_token":"t"},)"
                              R"({"email":"c@x","refresh_token":"t"}])");
    write_text(selected_file, "a@x\n");
    // Every tool answer waits 2500 ms, so the rotation's tools are still running well after the
    // lock is released at the 1 s mark.
    tool_answers("a@x", gemini_left(0), "sleep_ms 2500\n");
    tool_answers("b@x", gemini_left(0.7), "sleep_ms 2500\n");
    tool_answers("c@x", gemini_left(0.1), "sleep_ms 2500\n");

    // This process holds the lock for the first second, so the switch, started beside the
    // rotation, is written only once the rotation has read the selection and its tools run.
    auto held = std::make_unique<platform_lock>();
    // The lock must really be held before the jobs start. Otherwise the switch could write before
    // the rotation reads a@x, and the test would prove nothing.
    ASSERT_EQ(platform_lock_file(lock_file.c_str(), platform_monotonic_ms(), *held).status,
              lock_status::held);
    // Destroying the platform_lock after one second releases it. The waiting switch can then write
    // c@x while the rotation's tools still run.
    std::thread release([&held] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        held.reset();
    });
    // Each spec is built right after its own QUERY_STRING is set, rotation first. The checks below
    // read jobs[0] as the rotation and jobs[1] as the switch.
    platform_setenv("QUERY_STRING", "action=rotate&pool=gemini");
    job_spec rotation{PLUGIN_EXE, {}, 60000};
    platform_setenv("QUERY_STRING", "action=switch&account=c%40x");
    job_spec switching{PLUGIN_EXE, {}, 60000};
    jobs_run run = run_jobs({rotation, switching}, 2, 120000);
    // Joined before any check. A joinable std::thread destroyed at scope end calls std::terminate,
    // and this thread refers to held.
    release.join();
    ASSERT_EQ(run.abandon_status, 0);
    EXPECT_EQ(run.jobs[1].output, json_document("{\"ok\":true,\"selected\":\"c@x\"}\n"));
    // The rotation read a@x and, after its tools ran, chose b@x. Under the lock it finds c@x
    // rather than the a@x it read, so it reports selection_changed, keeps c@x as selected, and
    // writes nothing.
    EXPECT_EQ(run.jobs[0].output,
              answer_of({"gemini", false, "selection_changed", "a@x", "", "c@x"}));
    EXPECT_EQ(read_text(selected_file), "c@x\n");
}
