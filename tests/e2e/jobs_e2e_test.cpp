// Tool runs side by side and the request's deadline, through the built executable: how many
// runs go at once, documents the same whatever that number, and runs the deadline cuts short
// or never starts.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/e2e/standin_run.h"
#include "tests/support/plugin_run.h"

namespace fs = std::filesystem;

namespace {

class JobsRun : public QuotaRun {
protected:
    scoped_temp_dir peers;

    // Accounts a0@x, a1@x, ... in that order, each run waiting long enough to meet the others.
    void accounts_that_count_peers(int count)
    {
        std::string list = "[";
        for (int i = 0; i < count; ++i) {
            std::string email = "a";
            email += std::to_string(i) + "@x";
            list += i ? ",{\"email\":\"" : "{\"email\":\"";
            list += email + "\"}";
            tool_answers(email, "{\"ok\":true,\"buckets\":[]}", "peers\nsleep_ms 300\n");
        }
        write_text(accounts_file, list + "]");
        platform_setenv("BRELVANE_STANDIN_PEERS", peers.path.string().c_str());
    }

    // The most runs any run saw going on at once; the counts are taken away for the next look.
    int most_at_once()
    {
        int most = 0;
        for (const auto& entry : fs::directory_iterator(peers.path)) {
            std::string seen = read_text(entry.path().string());
            for (std::size_t at = 0; at < seen.size();) {
                most = std::max(most, std::stoi(seen.substr(at)));
                at = seen.find('\n', at);
                at = at == std::string::npos ? seen.size() : at + 1;
            }
        }
        for (const auto& entry : fs::directory_iterator(peers.path))
            fs::remove(entry.path());
        return most;
    }
};

std::string deadline_detail(int seconds)
{
    return "\"error\":\"quota_timeout\",\"detail\":\"the request deadline of " +
           std::to_string(seconds) + " s passed before the quota tool answered\"}";
}

}  // namespace

TEST_F(JobsRun, HowManyRunsGoAtOnce)
{
    accounts_that_count_peers(8);
    struct row {
        const char* jobs;  // BRELVANE_JOBS; null: not set
        int at_once;
    } rows[] = {
        {nullptr, 4}, {"", 4},  {"1", 1}, {"3", 3},  {"16", 8},
        {"17", 4},    {"0", 4}, {"x", 4}, {"2 ", 4},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.jobs ? r.jobs : "not set");
        env_scope env{{"BRELVANE_JOBS", r.jobs}};
        run_output result = request("action=quota");
        EXPECT_EQ(result.exit_code, 0);
        EXPECT_NE(result.out.find("\"count\":8,"), std::string::npos) << result.out;
        EXPECT_EQ(most_at_once(), r.at_once);
    }
}

TEST_F(JobsRun, TheSameDocumentWhateverTheNumberOfJobs)
{
    // Answers that come back in another order than they were asked for, some failing, some
    // cut off by their own limit; every reset time is past, so the bytes do not move with the
    // clock.
    std::vector<std::string> emails;
    std::string list = "[";
    const char* canned[] = {
        R"({"ok":true,"buckets":[{"modelId":"gemini-x","remainingFraction":0.4,"resetTime":"2020-01-01T00:00:00Z"}]})",
        R"({"ok":true,"buckets":[{"modelId":"claude-y","remainingFraction":0.9},{"modelId":"gemini-x","remainingFraction":0.8}]})",
        R"({"ok":false,"error":"token expired"})",
        R"({"ok":true,"buckets":[{"modelId":"gemini-4-argon-z","remainingFraction":0}]})",
        "not json at all",
        R"({"ok":true,"buckets":[{"modelId":"gemini-x","remainingFraction":0.8}]})",
    };
    const char* behaviours[] = {"sleep_ms 400\n", "sleep_ms 50\n", "sleep_ms 250\nexit 1\n",
                                "hang\n",         "sleep_ms 10\n", "sleep_ms 150\nexit 3\n"};
    for (int i = 0; i < 6; ++i) {
        emails.push_back("acct" + std::to_string(i) + "@x");
        list += i ? ",{\"email\":\"" : "{\"email\":\"";
        list += emails.back() + "\"}";
        tool_answers(emails.back(), canned[i], behaviours[i]);
    }
    write_text(accounts_file, list + "]");
    write_text(selected_file, "acct1@x\n");
    platform_setenv("BRELVANE_TIMEOUT", "1");
    run_output one = [&] {
        env_scope env{{"BRELVANE_JOBS", "1"}};
        return request("action=quota");
    }();
    EXPECT_EQ(one.exit_code, 0);
    EXPECT_NE(one.out.find("\"best_gemini\":\"acct1@x\""), std::string::npos) << one.out;
    for (const char* jobs : {"4", "16"}) {
        SCOPED_TRACE(jobs);
        env_scope env{{"BRELVANE_JOBS", jobs}};
        run_output side_by_side = request("action=quota");
        EXPECT_EQ(side_by_side.out, one.out);
        EXPECT_EQ(side_by_side.err, one.err) << "the error log follows the table's order too";
        EXPECT_EQ(side_by_side.exit_code, 0);
    }
}

TEST_F(JobsRun, TheDeadlineCutsRunningRunsAndStartsNoMore)
{
    write_text(accounts_file,
               R"([{"email":"a@x"},{"email":"b@x"},{"email":"c@x"},{"email":"d@x"}])");
    std::string ok = R"({"ok":true,"buckets":[{"modelId":"gemini-x","remainingFraction":1}]})";
    tool_answers("a@x", ok);
    tool_answers("b@x", ok, "hang\n");
    tool_answers("c@x", ok, "hang\n");
    tool_answers("d@x", ok);
    // a@x and b@x start; a@x ends at once and c@x takes its place; both hang until the
    // deadline, and d@x never starts.
    env_scope env{{"BRELVANE_JOBS", "2"}, {"BRELVANE_DEADLINE", "1"}, {"BRELVANE_TIMEOUT", "60"}};
    run_output result = request("action=quota");
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_NE(result.out.find("{\"email\":\"a@x\",\"selected\":false,\"has_refresh\":false,"
                              "\"ok\":true,"),
              std::string::npos)
        << result.out;
    for (const char* email : {"b@x", "c@x", "d@x"}) {
        SCOPED_TRACE(email);
        EXPECT_NE(result.out.find(std::string("{\"email\":\"") + email +
                                  "\",\"selected\":false,\"has_refresh\":false,\"ok\":false," +
                                  deadline_detail(1)),
                  std::string::npos)
            << result.out;
    }
    // Standard error is in text mode on Windows, where each line ends in CR LF.
    std::erase(result.err, '\r');
    EXPECT_EQ(result.err,
              "plugin_brelvane: quota tool for b@x gave no answer before the request deadline of "
              "1 s and was ended\n"
              "plugin_brelvane: quota tool for c@x gave no answer before the request deadline of "
              "1 s and was ended\n"
              "plugin_brelvane: quota tool for d@x was not started: the request deadline of 1 s "
              "had passed\n");
}

TEST_F(JobsRun, TheDeadlineSettingAndARunsOwnLimit)
{
    write_text(accounts_file, R"([{"email":"slow@x"}])");
    tool_answers("slow@x", "{}", "hang\n");
    platform_setenv("BRELVANE_TIMEOUT", "2");
    std::string own_limit = "\"error\":\"quota_timeout\",\"detail\":\"the quota tool gave no "
                            "answer within 2 s\"}";
    struct row {
        const char* deadline;  // BRELVANE_DEADLINE; null: not set
        std::string detail;
    } rows[] = {
        {"1", deadline_detail(1)}, {nullptr, own_limit}, {"0", own_limit}, {"1s", own_limit}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.deadline ? r.deadline : "not set");
        env_scope env{{"BRELVANE_DEADLINE", r.deadline}};
        run_output result = request("action=quota");
        EXPECT_NE(result.out.find(r.detail), std::string::npos) << result.out;
    }
    // The one-account form has the same deadline.
    env_scope env{{"BRELVANE_DEADLINE", "1"}};
    run_output one = request("action=quota&account=slow@x");
    EXPECT_NE(one.out.find(deadline_detail(1)), std::string::npos) << one.out;
}
