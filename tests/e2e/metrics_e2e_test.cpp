// The metrics action as a scraper sees it: the whole text for a small node, label escaping, a
// missing tool, and the password gate.
#include <string>
#include <string_view>

#include "base/responses.h"
#include "platform/platform.h"
#include "tests/e2e/standin_run.h"
#include "tests/support/plugin_run.h"

namespace {

const std::string metrics_head =
    "Content-Type: text/plain; version=0.0.4; charset=utf-8\r\nCache-Control: no-store\r\n"
    "X-Content-Type-Options: nosniff\r\n\r\n";

// True only for digits with a single dot that is neither first nor missing and has exactly three
// digits after it. For example, "0.012" and "12.345" pass, while ".012", "1.5", "1.2.3" and the
// empty string fail.
bool is_seconds_figure(std::string_view value)
{
    std::size_t dot = value.find('.');
    // A value of size - dot of 4 means the dot is followed by three characters. With no dot, npos
    // fails first, so the subtraction never sees it.
    if (dot == 0 || dot == std::string_view::npos || value.size() - dot != 4)
        return false;
    // Every character but the first dot must be a digit, so a second dot also fails here.
    for (std::size_t i = 0; i < value.size(); ++i)
        if (i != dot && (value[i] < '0' || value[i] > '9'))
            return false;
    return true;
}

// The text with each duration's figure, which the clock decides, as "<s>" once it has been
// checked to be seconds with three decimals; "<bad duration>" otherwise.
std::string durations_masked(const std::string& text)
{
    // The text is walked one line at a time, and each line keeps its own line feed, so lines that
    // are left alone come out byte for byte.
    std::string out;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end + 1;
        std::string line = text.substr(at, end - at);
        at = end;
        std::size_t space = line.rfind(' ');
        // The line is never empty, because at < text.size(). Lines starting with '#' are skipped
        // because the HELP and TYPE lines of a duration family also contain "_duration_seconds".
        if (line[0] != '#' && line.find("_duration_seconds") != std::string::npos &&
            space != std::string::npos) {
            // The figure runs from after the last space to just before the line's last character,
            // which is taken to be its line feed. For example, "brelvane_collect_duration_seconds
            // 0.004\n" gives "0.004". Using rfind also steps past any spaces inside the labels.
            std::string value = line.substr(space + 1, line.size() - space - 2);
            // The figure is replaced and the line feed put back, so the example line becomes
            // "brelvane_collect_duration_seconds <s>\n".
            line = line.substr(0, space + 1) +
                   (is_seconds_figure(value) ? "<s>" : "<bad duration>") + "\n";
        }
        out += line;
    }
    return out;
}

// Builds the HELP and TYPE lines the plug-in writes before each family, every one a gauge. For
// example, family("x", "y") gives "# HELP x y\n# TYPE x gauge\n".
std::string family(const char* name, const char* help)
{
    return std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " gauge\n";
}

// Every metrics text begins with this family. The version is joined at compile time from the
// BRELVANE_VERSION macro.
const std::string build_and_table_head = family("brelvane_build_info", "The plug-in's version.") +
                                         "brelvane_build_info{version=\"" BRELVANE_VERSION
                                         "\"} 1\n";

// Adds no members. The tests use QuotaRun's node files, tool_answers and request unchanged.
class MetricsRun : public QuotaRun {};

}  // namespace

TEST_F(MetricsRun, TheWholeTextForASmallNode)
{
    // a@x and c@x carry refresh tokens, which gives the 1, 0, 1 rows of
    // brelvane_account_has_refresh_token.
    write_text(accounts_file, R"([{"email":"a@x","refresh_token":"t"},{"email":"b@x"},)"
                              R"({"email":"c@x","refresh_token":"u"}])");
    write_text(selected_file, "a@x\n");
    // One answer covers several pools and edge cases. It has a "Z" reset and an offset reset,
    // where 05:00+02:00 is 03:00Z, so 1893456000 + 10800 = 1893466800. It also has an unreadable
    // reset ("soon") that yields no reset row, a model outside the named pools that appears only
    // in the model families, a 0.333333 fraction written as 0.3333, and a "5h" window reported as
    // five_hour.
    tool_answers(
        "a@x",
        R"({"ok":true,"project":"p","buckets":[)"
        R"({"modelId":"gemini-2.5-pro","remainingFraction":0.625,"resetTime":"2030-01-01T00:00:00Z"},)"
        R"({"modelId":"gemini-2.5-flash","remainingFraction":0.9,"resetTime":"2030-01-01T05:00:00+02:00"},)"
        R"({"modelId":"claude-opus","remainingFraction":0},)"
        R"({"modelId":"other-model","remainingFraction":0.333333,"resetTime":"soon"}],)"
        R"("summary":{"groups":[{"displayName":"Gemini","buckets":[{"bucketId":"gemini-5h",)"
        R"("window":"5h","resetTime":"2030-01-01T00:00:00Z","remainingFraction":0.5}]}]}})");
    // A failed run gives fetch_ok 0, an error_info row carrying the answer's error text, no pool
    // rows, and one line on standard error.
    tool_answers("b@x", R"({"ok":false,"error":"token expired"})", "exit 1\n");
    // c@x's 0.7 beats a@x's 0.625 for gemini, and it is the only account with an argon model, so
    // it is best in both pools.
    tool_answers("c@x",
                 R"({"ok":true,"buckets":[{"modelId":"gemini-4-argon-x","remainingFraction":1},)"
                 R"({"modelId":"gemini-2.5-pro","remainingFraction":0.7}]})");
    run_output result = request("action=metrics");
    EXPECT_EQ(result.exit_code, 0);
    // The duration figures depend on the clock, so they are masked. This still checks that each
    // one is seconds with three decimals.
    EXPECT_EQ(durations_masked(result.out),
              metrics_head + R"(# HELP brelvane_build_info The plug-in's version.
# TYPE brelvane_build_info gauge
brelvane_build_info{version="1.0.3"} 1
# HELP brelvane_tool_present Whether the quota tool can be found.
# TYPE brelvane_tool_present gauge
brelvane_tool_present 1
# HELP brelvane_accounts Accounts in the node's accounts file.
# TYPE brelvane_accounts gauge
brelvane_accounts 3
# HELP brelvane_account_selected Whether the account is the node's selected account.
# TYPE brelvane_account_selected gauge
brelvane_account_selected{account="a@x"} 1
brelvane_account_selected{account="b@x"} 0
brelvane_account_selected{account="c@x"} 0
# HELP brelvane_account_has_refresh_token Whether the accounts file holds a refresh token for the account.
# TYPE brelvane_account_has_refresh_token gauge
brelvane_account_has_refresh_token{account="a@x"} 1
brelvane_account_has_refresh_token{account="b@x"} 0
brelvane_account_has_refresh_token{account="c@x"} 1
# HELP brelvane_quota_fetch_ok Whether the quota tool's run for the account gave an answer.
# TYPE brelvane_quota_fetch_ok gauge
brelvane_quota_fetch_ok{account="a@x"} 1
brelvane_quota_fetch_ok{account="b@x"} 0
brelvane_quota_fetch_ok{account="c@x"} 1
# HELP brelvane_quota_fetch_error_info The error code of the account's failed quota-tool run.
# TYPE brelvane_quota_fetch_error_info gauge
brelvane_quota_fetch_error_info{account="b@x",error="token expired"} 1
# HELP brelvane_quota_tool_duration_seconds How long the quota tool ran for the account.
# TYPE brelvane_quota_tool_duration_seconds gauge
brelvane_quota_tool_duration_seconds{account="a@x"} <s>
brelvane_quota_tool_duration_seconds{account="b@x"} <s>
brelvane_quota_tool_duration_seconds{account="c@x"} <s>
# HELP brelvane_pool_remaining_ratio Share of the pool's quota left, 0 to 1.
# TYPE brelvane_pool_remaining_ratio gauge
brelvane_pool_remaining_ratio{account="a@x",pool="gemini"} 0.625
brelvane_pool_remaining_ratio{account="a@x",pool="claude"} 0
brelvane_pool_remaining_ratio{account="c@x",pool="gemini"} 0.7
brelvane_pool_remaining_ratio{account="c@x",pool="argon"} 1
# HELP brelvane_pool_exhausted Whether the pool's quota is used up.
# TYPE brelvane_pool_exhausted gauge
brelvane_pool_exhausted{account="a@x",pool="gemini"} 0
brelvane_pool_exhausted{account="a@x",pool="claude"} 1
brelvane_pool_exhausted{account="c@x",pool="gemini"} 0
brelvane_pool_exhausted{account="c@x",pool="argon"} 0
# HELP brelvane_pool_reset_timestamp_seconds When the pool's quota resets, in seconds since 1970-01-01T00:00:00Z.
# TYPE brelvane_pool_reset_timestamp_seconds gauge
brelvane_pool_reset_timestamp_seconds{account="a@x",pool="gemini"} 1893456000
# HELP brelvane_window_remaining_ratio Share of the rate-limit window's quota left, 0 to 1.
# TYPE brelvane_window_remaining_ratio gauge
brelvane_window_remaining_ratio{account="a@x",family="gemini",window="five_hour"} 0.5
# HELP brelvane_window_exhausted Whether the rate-limit window's quota is used up.
# TYPE brelvane_window_exhausted gauge
brelvane_window_exhausted{account="a@x",family="gemini",window="five_hour"} 0
# HELP brelvane_window_reset_timestamp_seconds When the rate-limit window's quota resets, in seconds since 1970-01-01T00:00:00Z.
# TYPE brelvane_window_reset_timestamp_seconds gauge
brelvane_window_reset_timestamp_seconds{account="a@x",family="gemini",window="five_hour"} 1893456000
# HELP brelvane_model_remaining_ratio Share of the model's quota left, 0 to 1.
# TYPE brelvane_model_remaining_ratio gauge
brelvane_model_remaining_ratio{account="a@x",pool="gemini",model="gemini-2.5-pro"} 0.625
brelvane_model_remaining_ratio{account="a@x",pool="gemini",model="gemini-2.5-flash"} 0.9
brelvane_model_remaining_ratio{account="a@x",pool="claude",model="claude-opus"} 0
brelvane_model_remaining_ratio{account="a@x",pool="other",model="other-model"} 0.3333
brelvane_model_remaining_ratio{account="c@x",pool="argon",model="gemini-4-argon-x"} 1
brelvane_model_remaining_ratio{account="c@x",pool="gemini",model="gemini-2.5-pro"} 0.7
# HELP brelvane_model_exhausted Whether the model's quota is used up.
# TYPE brelvane_model_exhausted gauge
brelvane_model_exhausted{account="a@x",pool="gemini",model="gemini-2.5-pro"} 0
brelvane_model_exhausted{account="a@x",pool="gemini",model="gemini-2.5-flash"} 0
brelvane_model_exhausted{account="a@x",pool="claude",model="claude-opus"} 1
brelvane_model_exhausted{account="a@x",pool="other",model="other-model"} 0
brelvane_model_exhausted{account="c@x",pool="argon",model="gemini-4-argon-x"} 0
brelvane_model_exhausted{account="c@x",pool="gemini",model="gemini-2.5-pro"} 0
# HELP brelvane_model_reset_timestamp_seconds When the model's quota resets, in seconds since 1970-01-01T00:00:00Z.
# TYPE brelvane_model_reset_timestamp_seconds gauge
brelvane_model_reset_timestamp_seconds{account="a@x",pool="gemini",model="gemini-2.5-pro"} 1893456000
brelvane_model_reset_timestamp_seconds{account="a@x",pool="gemini",model="gemini-2.5-flash"} 1893466800
# HELP brelvane_best_account The account with the most quota left in the pool, as the quota document names it.
# TYPE brelvane_best_account gauge
brelvane_best_account{pool="gemini",account="c@x"} 1
brelvane_best_account{pool="argon",account="c@x"} 1
# HELP brelvane_collect_duration_seconds How long the request took to collect the figures.
# TYPE brelvane_collect_duration_seconds gauge
brelvane_collect_duration_seconds <s>
)");
    // Standard error is in text mode on Windows, where each line ends in CR LF.
    std::erase(result.err, '\r');
    // Only b@x's failed run is logged, with its exit status and the answer's error text. Runs that
    // succeeded write nothing here.
    EXPECT_EQ(result.err, "plugin_brelvane: quota tool for b@x exited with 1 (token expired)\n");
}

TEST_F(MetricsRun, LabelValuesAreEscapedAndValidUtf8)
{
    write_text(accounts_file, R"([{"email":"a@x"},{"email":"b@x"}])");
    // A model id with a backslash, a quote, a line feed and a byte that is not UTF-8, listed
    // twice; an error code with a quote and a line feed.
    tool_answers("a@x", "{\"ok\":true,\"buckets\":["
                        "{\"modelId\":\"gemini-a\\\\b\\\"c\\nd\xff\",\"remainingFraction\":0.5},"
                        "{\"modelId\":\"gemini-a\\\\b\\\"c\\nd\xff\",\"remainingFraction\":0.1},"
                        "{\"modelId\":\"gemini-\xc3\xa9\",\"remainingFraction\":0.25}]}");
    tool_answers("b@x", R"({"ok":false,"error":"bad \"thing\"\nhere"})");
    run_output result = request("action=metrics");
    EXPECT_EQ(result.exit_code, 0);
    // The expected label set shows the escaping rules. A backslash becomes \\, a quote becomes \",
    // and a line feed becomes \n. The invalid 0xFF byte is replaced by U+FFFD, whose UTF-8 bytes
    // are EF BF BD.
    std::string odd = R"({account="a@x",pool="gemini",model="gemini-a\\b\"c\nd)"
                      "\xEF\xBF\xBD"
                      R"("})";
    EXPECT_NE(result.out.find("\nbrelvane_model_remaining_ratio" + odd + " 0.5\n"),
              std::string::npos)
        << result.out;
    // The search leaves out the family name, so a 0.1 line in any family with this label set fails
    // the test.
    EXPECT_EQ(result.out.find(odd + " 0.1\n"), std::string::npos)
        << "a model listed twice is written once, as it first came";
    // A well-formed two-byte UTF-8 character passes through unchanged.
    EXPECT_NE(result.out.find("\nbrelvane_model_exhausted{account=\"a@x\",pool=\"gemini\","
                              "model=\"gemini-\xc3\xa9\"} 0\n"),
              std::string::npos);
    // Error codes in labels are escaped by the same rules as model ids.
    EXPECT_NE(result.out.find("\nbrelvane_quota_fetch_error_info{account=\"b@x\",error=\"bad "
                              "\\\"thing\\\"\\nhere\"} 1\n"),
              std::string::npos)
        << result.out;
}

TEST_F(MetricsRun, WithoutTheToolOnlyWhatNeedsNoRun)
{
    write_text(accounts_file, R"([{"email":"a@x","refresh_token":"t"},{"email":"b@x"}])");
    write_text(selected_file, "b@x\n");
    // Only the families that come from the accounts and selected files appear without a tool run.
    std::string table =
        family("brelvane_accounts", "Accounts in the node's accounts file.") +
        "brelvane_accounts 2\n" +
        family("brelvane_account_selected", "Whether the account is the node's selected account.") +
        "brelvane_account_selected{account=\"a@x\"} 0\n"
        "brelvane_account_selected{account=\"b@x\"} 1\n" +
        family("brelvane_account_has_refresh_token",
               "Whether the accounts file holds a refresh token for the account.") +
        "brelvane_account_has_refresh_token{account=\"a@x\"} 1\n"
        "brelvane_account_has_refresh_token{account=\"b@x\"} 0\n";
    // With tool_present 0, no fetch, duration, pool, window, model or best-account families are
    // written. The collect duration is still written.
    std::string expected = metrics_head + build_and_table_head +
                           family("brelvane_tool_present", "Whether the quota tool can be found.") +
                           "brelvane_tool_present 0\n" + table +
                           family("brelvane_collect_duration_seconds",
                                  "How long the request took to collect the figures.") +
                           "brelvane_collect_duration_seconds <s>\n";
    // Not there at all, or there but answering that it cannot run for the first account.
    std::string missing = node.file("absent-tool");
    // Points BRELVANE_BIN at a path that is not there.
    platform_setenv("BRELVANE_BIN", missing.c_str());
    run_output absent = request("action=metrics");
    EXPECT_EQ(durations_masked(absent.out), expected);
    EXPECT_EQ(absent.exit_code, 0);
    platform_setenv("BRELVANE_BIN", STANDIN_EXE);
    // An exit of 127 on the first account counts as the tool being missing, even though b@x would
    // answer, so the text matches the absent case exactly.
    tool_answers("a@x", "{}", "exit 127\n");
    tool_answers("b@x", R"({"ok":true,"buckets":[]})");
    run_output unrunnable = request("action=metrics");
    EXPECT_EQ(durations_masked(unrunnable.out), expected);
}

TEST_F(MetricsRun, NoAccounts)
{
    // No accounts file is written, so brelvane_accounts is 0, no per-account families appear, and
    // the tool is still reported present.
    run_output result = request("action=metrics");
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(durations_masked(result.out),
              metrics_head + build_and_table_head +
                  family("brelvane_tool_present", "Whether the quota tool can be found.") +
                  "brelvane_tool_present 1\n" +
                  family("brelvane_accounts", "Accounts in the node's accounts file.") +
                  "brelvane_accounts 0\n" +
                  family("brelvane_collect_duration_seconds",
                         "How long the request took to collect the figures.") +
                  "brelvane_collect_duration_seconds <s>\n");
}

TEST_F(MetricsRun, BehindThePasswordGate)
{
    write_text(accounts_file, R"([{"email":"a@x"}])");
    tool_answers("a@x", R"({"ok":true,"buckets":[]})");
    // The password contains a space, so the query form has to be percent-decoded to match it.
    platform_setenv("BOT_PASSWORD", "node pw");
    struct row {
        const char* name;
        const char* authorization;
        const char* query;
        bool admitted;
    } rows[] = {
        {"no credential", nullptr, "action=metrics", false},
        {"wrong bearer", "Bearer other", "action=metrics", false},
        {"bearer", "Bearer node pw", "action=metrics", true},
        {"bearer in other case", "bearer node pw", "action=metrics", true},
        {"query value", nullptr, "action=metrics&pwd=node%20pw", true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // A null authorization leaves HTTP_AUTHORIZATION unset, giving the row with no credential.
        env_scope env{{"HTTP_AUTHORIZATION", r.authorization}};
        run_output result = request(r.query);
        // A refused request still exits with 0.
        EXPECT_EQ(result.exit_code, 0);
        // rfind(x, 0) == 0 is a prefix test, so an admitted request only needs to reach the first
        // family. A refused one must equal the refusal text exactly.
        if (r.admitted)
            EXPECT_EQ(result.out.rfind(metrics_head + "# HELP brelvane_build_info", 0), 0u)
                << result.out;
        else
            EXPECT_EQ(result.out, password_refusal);
    }
}
