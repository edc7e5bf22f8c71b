// The quota action as a client sees it: documents, best accounts, envelopes, exit statuses.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/platform.h"
#include "tests/e2e/standin_run.h"
#include "tests/support/plugin_run.h"

namespace {

// Every successful quota document begins with these fields, with the version joined from the
// BRELVANE_VERSION macro.
const std::string opening =
    "{\"ok\":true,\"plugin\":\"plugin_brelvane\",\"version\":\"" BRELVANE_VERSION "\",";
// This is how a pool with no models is written: pct and the reset figures are -1, the strings are
// empty, and count is 0.
const std::string empty_pool =
    "{\"pct\":-1,\"exhausted\":false,\"reset_time\":\"\",\"reset_in_seconds\":-1,"
    "\"reset_in_hours\":-1.00,\"reset_remaining\":\"\",\"count\":0}";
const std::string missing_tool_detail =
    "norvanta-brelvane was not found on PATH; install NORVANTA CODE or set BRELVANE_BIN";

// A due model row: reset times in the past count down to nothing, so the bytes are fixed.
std::string due(const char* reset)
{
    // Returns the fields without surrounding commas, so callers join them with their own.
    return std::string("\"reset_time\":\"") + reset +
           "\",\"reset_in_seconds\":0,\"reset_in_hours\":0.00,\"reset_remaining\":\"due\"";
}

// A tool answer with gemini-2.5-pro at the given fraction and a past reset, plus claude-opus with
// no reset. extra_model is inserted before the closing bracket, so it must start with a comma. %g
// writes 0.625 as 0.625 and 0 as 0.
std::string answer(double gemini, double claude, const char* extra_model = "")
{
    char text[512];
    std::snprintf(text, sizeof text,
                  "{\"ok\":true,\"project\":\"p\",\"buckets\":["
                  "{\"modelId\":\"gemini-2.5-pro\",\"remainingFraction\":%g,\"resetTime\":"
                  "\"2020-01-01T00:00:00Z\"},"
                  "{\"modelId\":\"claude-opus\",\"remainingFraction\":%g}%s]}\n",
                  gemini, claude, extra_model);
    return text;
}

}  // namespace

TEST_F(QuotaRun, OneAccountDocument)
{
    write_text(accounts_file, R"([{"email":"a@x","refresh_token":"t"},{"email":"b@x"}])");
    write_text(selected_file, "b@x\n");
    // A non-JSON progress line before the answer does not stop it being read.
    tool_answers("a@x", "progress: 1/2\n" + answer(0.625, 0.0));
    // %40 is decoded to '@' before the account is looked up.
    run_output result = request("action=quota&account=a%40x");
    // 0.625 is written as a percentage with two decimals, 62.50. A fraction of 0 makes the pool
    // exhausted, a missing reset gives the -1 fields, and an answer without a summary leaves every
    // limit null.
    std::string expected =
        opening +
        "\"selected\":\"b@x\",\"account\":{\"email\":\"a@x\",\"selected\":false,"
        "\"has_refresh\":true,\"ok\":true,\"project\":\"p\",\"gemini\":{\"pct\":62.50,"
        "\"exhausted\":false," +
        due("2020-01-01T00:00:00Z") + ",\"count\":1},\"argon\":" + empty_pool +
        ",\"claude\":{\"pct\":0.00,\"exhausted\":true,\"reset_time\":\"\","
        "\"reset_in_seconds\":-1,\"reset_in_hours\":-1.00,\"reset_remaining\":\"\",\"count\":1},"
        "\"limits\":{\"gemini\":{\"five_hour\":null,\"weekly\":null},\"claude\":{\"five_hour\":"
        "null,\"weekly\":null}},\"models\":[{\"id\":\"gemini-2.5-pro\",\"pool\":\"gemini\","
        "\"pct\":62.50,\"exhausted\":false," +
        due("2020-01-01T00:00:00Z") +
        "},{\"id\":"
        "\"claude-opus\",\"pool\":\"claude\",\"pct\":0.00,\"exhausted\":true,\"reset_time\":\"\","
        "\"reset_in_seconds\":-1,\"reset_in_hours\":-1.00,\"reset_remaining\":\"\"}]}}\n";
    EXPECT_EQ(result.out, json_document(expected));
    EXPECT_EQ(result.exit_code, 0);
}

TEST_F(QuotaRun, AllAccountsChoosesTheBestPerPool)
{
    write_text(accounts_file,
               R"([{"email":"a@x"},{"email":"b@x"},{"email":"c@x"},{"email":"d@x"}])");
    // a@x and b@x tie at 0.5 for gemini, and a@x, listed first, is named best.
    tool_answers("a@x", answer(0.5, 0.0));
    tool_answers("b@x",
                 answer(0.5, 0.2, ",{\"modelId\":\"gemini-4-argon-x\",\"remainingFraction\":0.1}"));
    tool_answers("c@x", "{\"ok\":false,\"error\":\"token expired\"}");
    // Exit 3 with a well-formed answer still counts, so d@x's 0.9 makes it best for claude.
    tool_answers("d@x", answer(0.4, 0.9), "exit 3\n");
    // A request with format=json and no action still gets the all-accounts quota document.
    run_output result = request("format=json");
    EXPECT_EQ(result.exit_code, 0);
    std::string start = json_document(
        opening + "\"selected\":\"\",\"best_gemini\":\"a@x\",\"best_argon\":\"b@x\","
                  "\"best_claude\":\"d@x\",\"count\":4,\"accounts\":[{\"email\":\"a@x\"");
    EXPECT_EQ(result.out.rfind(start, 0), 0u) << result.out;
    EXPECT_NE(result.out.find("{\"email\":\"c@x\",\"selected\":false,\"has_refresh\":false,"
                              "\"ok\":false,\"error\":\"token expired\"},{\"email\":\"d@x\""),
              std::string::npos);
    // The document ends by closing the last account, the list and the object, followed by a line
    // feed.
    EXPECT_EQ(result.out.substr(result.out.size() - 4), "}]}\n");
}

TEST_F(QuotaRun, NoAccountsAnswersWithoutTheTool)
{
    // Even with BRELVANE_BIN pointing at a missing path, no accounts means the tool is never
    // needed, and the answer is an ordinary document.
    platform_setenv("BRELVANE_BIN", node.file("absent-tool").c_str());
    run_output result = request("action=quota");
    EXPECT_EQ(result.out,
              json_document(opening + "\"selected\":\"\",\"best_gemini\":\"\",\"best_argon\":\"\","
                                      "\"best_claude\":\"\",\"count\":0,\"accounts\":[]}\n"));
    EXPECT_EQ(result.exit_code, 0);
}

TEST_F(QuotaRun, Envelopes)
{
    write_text(accounts_file, R"([{"email":"a@x"}])");
    std::string unavailable =
        envelope("200 OK", "{\"ok\":false,\"error\":\"cli_unavailable\",\"detail\":\"" +
                               missing_tool_detail + "\"}\n");
    struct row {
        const char* name;
        const char* query;
        bool tool_missing;
        std::string out;
    } rows[] = {
        {"unknown account", "action=quota&account=z@x", false,
         envelope("404 Not Found",
                  "{\"ok\":false,\"error\":\"unknown_account\",\"detail\":\"z@x\"}\n")},
        {"case differs", "action=quota&account=A@x", false,
         envelope("404 Not Found",
                  "{\"ok\":false,\"error\":\"unknown_account\",\"detail\":\"A@x\"}\n")},
        {"tool missing, one", "action=quota&account=a@x", true, unavailable},
        {"tool missing, all", "action=quota", true, unavailable},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // missing is declared before env in the same loop body, so the pointer from c_str stays
        // valid for as long as env_scope holds it.
        std::string missing = node.file("absent-tool");
        env_scope env{{"BRELVANE_BIN", r.tool_missing ? missing.c_str() : STANDIN_EXE}};
        run_output result = request(r.query);
        EXPECT_EQ(result.out, r.out);
        // Every row exits with 1, including the tool-missing rows whose envelope says 200 OK.
        EXPECT_EQ(result.exit_code, 1);
    }
}

TEST_F(QuotaRun, OnlyTheFirstAccountDecidesAboutAMissingTool)
{
    write_text(accounts_file, R"([{"email":"a@x"},{"email":"b@x"}])");
    tool_answers("a@x", answer(1, 1));
    // An exit of 127 on an account other than the first marks only that account cli_unavailable.
    // Because it is the last account, its entry closes the list.
    tool_answers("b@x", "{}", "exit 127\n");
    run_output result = request("action=quota");
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_NE(result.out.find("{\"email\":\"b@x\",\"selected\":false,\"has_refresh\":false,"
                              "\"ok\":false,\"error\":\"cli_unavailable\",\"detail\":\"" +
                              missing_tool_detail + "\"}]}\n"),
              std::string::npos)
        << result.out;
}

TEST_F(QuotaRun, HungToolIsReportedInsideItsAccount)
{
    write_text(accounts_file, R"([{"email":"slow@x"},{"email":"b@x"}])");
    tool_answers("slow@x", answer(1, 1), "hang\n");
    tool_answers("b@x", answer(1, 1));
    // With a one-second limit, the hung run is ended and reported inside its own entry, and b@x
    // becomes best for gemini.
    platform_setenv("BRELVANE_TIMEOUT", "1");
    run_output result = request("action=quota");
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_NE(result.out.find("{\"email\":\"slow@x\",\"selected\":false,\"has_refresh\":false,"
                              "\"ok\":false,\"error\":\"quota_timeout\",\"detail\":\"the quota "
                              "tool gave no answer within 1 s\"}"),
              std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("\"best_gemini\":\"b@x\""), std::string::npos);
}

TEST_F(QuotaRun, CountdownsFollowTheClock)
{
    write_text(accounts_file, R"([{"email":"a@x"}])");
    // 2 * 86400 + 5 * 3600 + 600 = 190800 seconds, which is 2 days, 5 hours and 10 minutes from
    // now.
    std::int64_t reset = platform_now() + std::int64_t{2 * 86400 + 5 * 3600 + 600};
    std::time_t t = static_cast<std::time_t>(reset);
    char iso[32];
    // gmtime gives UTC, which matches the "Z" suffix.
    std::strftime(iso, sizeof iso, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&t));
    tool_answers("a@x", std::string("{\"ok\":true,\"buckets\":[{\"modelId\":\"gemini-x\","
                                    "\"remainingFraction\":1,\"resetTime\":\"") +
                            iso + "\"}]}");
    std::int64_t before = platform_now();
    run_output result = request("action=quota&account=a@x");
    std::int64_t after = platform_now();
    std::size_t at = result.out.find("\"reset_in_seconds\":");
    ASSERT_NE(at, std::string::npos) << result.out;
    // The offset 19 is the length of "reset_in_seconds" with its two quotes and the colon.
    long long seconds = std::atoll(result.out.c_str() + at + 19);
    // The clock moves during the request, so the countdown must lie between the reset measured
    // from the time after the request and from the time before it.
    EXPECT_LE(seconds, reset - before);
    EXPECT_GE(seconds, reset - after);
    // The countdown shows only days and hours, so the 10 minutes are dropped, and "2d 5h" holds
    // even if a few seconds pass.
    EXPECT_NE(result.out.find("\"reset_remaining\":\"2d 5h\""), std::string::npos);
}
