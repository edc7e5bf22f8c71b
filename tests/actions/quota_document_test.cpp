// The quota document's writers: pools, window limits, account objects and whole documents.
#include "actions/quota_document.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/actions/action_fixtures.h"
#include "tests/support/test_support.h"

namespace {

// The text every absent pool writes, whatever the pool struct holds: pct and both countdowns at -1
// (hours still with two decimals), empty reset texts, exhausted false and count 0.
constexpr const char* empty_pool =
    "{\"pct\":-1,\"exhausted\":false,\"reset_time\":\"\",\"reset_in_seconds\":-1,"
    "\"reset_in_hours\":-1.00,\"reset_remaining\":\"\",\"count\":0}";
// The limits object of an answer with no window buckets: both families keep both keys, each null,
// rather than dropping them.
constexpr const char* no_limits = ",\"limits\":{\"gemini\":{\"five_hour\":null,\"weekly\":null},"
                                  "\"claude\":{\"five_hour\":null,\"weekly\":null}}";

// Each row pins one pool state against the writer at the fixture clock; the countdowns imply that
// clock, since a reset two hours after noon gives 7200 s.
TEST(EmitPoolJson, WritesEveryState)
{
    struct row {
        const char* name;
        pool p;
        const char* expected;
    };
    // Worked figures: 62.5 prints 62.50; 7200 s is 2.00 h and "2h 00m"; 12.125 is exactly halfway
    // in binary and prints 12.12 while 0.375 prints 0.38, both as "%.2f" rounds; 178200 s is 49.50
    // h, shown as "2d 1h" with the half hour dropped; a reset an hour before the clock gives 0 s
    // and "due", never a negative count. An unreadable reset time is still written back,
    // quote-escaped, beside -1 countdowns. The exhausted flag is copied as given, even next to pct
    // 0 or 100.
    const row rows[] = {
        {"not present", make_pool(0, -1, 0, "", 0), empty_pool},
        {"not present whatever it holds", make_pool(0, 50, 1, "2025-06-01T13:00:00Z", 4),
         empty_pool},
        {"counting down", make_pool(1, 62.5, 0, "2025-06-01T14:00:00Z", 2),
         "{\"pct\":62.50,\"exhausted\":false,\"reset_time\":\"2025-06-01T14:00:00Z\","
         "\"reset_in_seconds\":7200,\"reset_in_hours\":2.00,\"reset_remaining\":\"2h 00m\","
         "\"count\":2}"},
        {"halfway rounds to even, no reset time", make_pool(1, 12.125, 1, "", 3),
         "{\"pct\":12.12,\"exhausted\":true,\"reset_time\":\"\",\"reset_in_seconds\":-1,"
         "\"reset_in_hours\":-1.00,\"reset_remaining\":\"\",\"count\":3}"},
        {"full and due", make_pool(1, 100, 0, "2025-06-01T11:00:00Z", 1),
         "{\"pct\":100.00,\"exhausted\":false,\"reset_time\":\"2025-06-01T11:00:00Z\","
         "\"reset_in_seconds\":0,\"reset_in_hours\":0.00,\"reset_remaining\":\"due\",\"count\":1}"},
        {"empty and unreadable reset time", make_pool(1, 0, 1, "next \"week\"", 1),
         "{\"pct\":0.00,\"exhausted\":true,\"reset_time\":\"next \\\"week\\\"\","
         "\"reset_in_seconds\":-1,\"reset_in_hours\":-1.00,\"reset_remaining\":\"\",\"count\":1}"},
        {"rounding up", make_pool(1, 0.375, 0, "2025-06-03T13:30:00Z", 1),
         "{\"pct\":0.38,\"exhausted\":false,\"reset_time\":\"2025-06-03T13:30:00Z\","
         "\"reset_in_seconds\":178200,\"reset_in_hours\":49.50,\"reset_remaining\":\"2d 1h\","
         "\"count\":1}"},
    };
    // SCOPED_TRACE names the failing row, since every row shares one assertion.
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        buf out;
        emit_pool_json(out, r.p, noon);
        EXPECT_EQ(text_of(out), r.expected);
    }
}

TEST(EmitWindowLimitJson, WritesEveryState)
{
    // Value-initialised, so present is 0 and the writer must print null for it.
    window_limit absent{};
    window_limit filled{};
    filled.present = 1;
    // snprintf keeps the copy inside the fixed array and always terminates it.
    std::snprintf(filled.bucket_id, sizeof filled.bucket_id, "3p-5h");
    filled.pct = 30;
    std::snprintf(filled.reset_time, sizeof filled.reset_time, "2025-06-01T13:15:00Z");
    // odd starts as a copy of filled so only the changed fields differ: a bucket id holding a
    // newline and a backslash, exhausted set, pct 0 and an empty reset time.
    window_limit odd = filled;
    std::snprintf(odd.bucket_id, sizeof odd.bucket_id, "a\nb\\c");
    odd.exhausted = 1;
    odd.pct = 0;
    odd.reset_time[0] = '\0';
    // A row holds the limit by reference; the three limits outlive the rows array in this scope,
    // so the references stay valid through the loop.
    struct row {
        const char* name;
        const window_limit& limit;
        const char* expected;
    };
    // Unlike a pool, an absent limit is the bare literal null, and a present one has a bucket_id
    // and no count. 4500 s is 1.25 h, shown as "1h 15m"; the id's newline and backslash come out
    // as \n and \\.
    const row rows[] = {
        {"not present", absent, "null"},
        {"filled", filled,
         "{\"bucket_id\":\"3p-5h\",\"pct\":30.00,\"exhausted\":false,"
         "\"reset_time\":\"2025-06-01T13:15:00Z\",\"reset_in_seconds\":4500,"
         "\"reset_in_hours\":1.25,\"reset_remaining\":\"1h 15m\"}"},
        {"escaped id, no reset time", odd,
         "{\"bucket_id\":\"a\\nb\\\\c\",\"pct\":0.00,\"exhausted\":true,\"reset_time\":\"\","
         "\"reset_in_seconds\":-1,\"reset_in_hours\":-1.00,\"reset_remaining\":\"\"}"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        buf out;
        emit_window_limit_json(out, r.limit, noon);
        EXPECT_EQ(text_of(out), r.expected);
    }
}

// Every failed account writes the same head, email, selected, has_refresh and ok false, then an
// error and sometimes a detail; rows differ only in the tool's output and the run that produced
// it.
TEST(EmitAcctQuotaJson, FailedAccounts)
{
    struct row {
        const char* name;
        const char* answer;
        quota_run run;
        const char* expected_tail;
    };
    // What the rows pin down: an error text in the tool's own answer is passed on as is; no output
    // gives quota_fetch_failed; ok true without a buckets key gives missing_buckets and writes no
    // project field; a run value of -1 gives cli_unavailable with a fixed detail; a timed-out run
    // gives quota_timeout and names its 60 s limit, even though part of an answer was printed.
    const row rows[] = {
        {"tool's own error",
         "{\"ok\":false,\"error\":\"token expired\"}",
         {1, false, 0},
         ",\"error\":\"token expired\"}"},
        {"nothing printed", "", {0, false, 0}, ",\"error\":\"quota_fetch_failed\"}"},
        {"answer without buckets keeps its project to itself",
         "{\"ok\":true,\"project\":\"p\"}",
         {1, false, 0},
         ",\"error\":\"missing_buckets\"}"},
        {"tool missing",
         "",
         {-1, false, 0},
         ",\"error\":\"cli_unavailable\",\"detail\":\"norvanta-brelvane was not found on PATH; "
         "install NORVANTA CODE or set BRELVANE_BIN\"}"},
        {"time limit passed",
         "{\"ok\":tr",
         {0, true, 60},
         ",\"error\":\"quota_timeout\",\"detail\":\"the quota tool gave no answer within 60 s\"}"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        auto record = parsed(r.answer, r.run);
        buf out;
        emit_acct_quota_json(out, make_account("c@x.io", 0, 1), *record, noon);
        EXPECT_EQ(text_of(out),
                  std::string("{\"email\":\"c@x.io\",\"selected\":false,\"has_refresh\":true,"
                              "\"ok\":false") +
                      r.expected_tail);
    }
}

TEST(EmitAcctQuotaJson, EmptyErrorFallsBackToFetchFailed)
{
    // A value-initialised record has ok 0 and no error text, yet the writer still names an error
    // rather than writing an empty one.
    acct_quota record{};
    buf out;
    // The account flags here come out as selected true and has_refresh false.
    emit_acct_quota_json(out, make_account("d@x.io", 1, 0), record, noon);
    EXPECT_EQ(text_of(out), "{\"email\":\"d@x.io\",\"selected\":true,\"has_refresh\":false,"
                            "\"ok\":false,\"error\":\"quota_fetch_failed\"}");
}

TEST(EmitAcctQuotaJson, FullAnswer)
{
    // The path is built from FIXTURE_DIR; the ASSERT stops the test when the record is not ok, so
    // the long comparison never runs against an error record.
    auto record = parsed(read_text(std::string(FIXTURE_DIR) + "/quota/fixtures/full_answer.json"));
    ASSERT_EQ(record->ok, 1);
    buf out;
    emit_acct_quota_json(out, make_account("a@x.io", 1, 0), *record, noon);
    // Pools are written as gemini, argon, claude, then limits, then models in answer order. A pool
    // pairs its lowest model pct with its earliest model reset even when they come from different
    // models: gemini takes 62.50 from one model and the two-hour reset from the other, with count
    // 2. A model in no named pool is listed as "other" and counted in none. Countdowns: 11100 s is
    // 3.08 h, "3h 05m"; 388800 s is 108 h, "4d 12h"; 518400 s gives "6d 0h", keeping a zero hour.
    const char* expected =
        "{\"email\":\"a@x.io\",\"selected\":true,\"has_refresh\":false,\"ok\":true,"
        "\"project\":\"quiet-harbor-42817\","
        "\"gemini\":{\"pct\":62.50,\"exhausted\":false,\"reset_time\":\"2025-06-01T14:00:00Z\","
        "\"reset_in_seconds\":7200,\"reset_in_hours\":2.00,\"reset_remaining\":\"2h 00m\","
        "\"count\":2},"
        "\"argon\":{\"pct\":40.00,\"exhausted\":false,\"reset_time\":\"2025-06-02T00:00:00Z\","
        "\"reset_in_seconds\":43200,\"reset_in_hours\":12.00,\"reset_remaining\":\"12h 00m\","
        "\"count\":1},"
        "\"claude\":{\"pct\":75.00,\"exhausted\":false,\"reset_time\":\"2025-06-01T15:05:00Z\","
        "\"reset_in_seconds\":11100,\"reset_in_hours\":3.08,\"reset_remaining\":\"3h 05m\","
        "\"count\":2},"
        "\"limits\":{\"gemini\":{"
        "\"five_hour\":{\"bucket_id\":\"gemini-5h\",\"pct\":80.00,\"exhausted\":false,"
        "\"reset_time\":\"2025-06-01T16:00:00Z\",\"reset_in_seconds\":14400,"
        "\"reset_in_hours\":4.00,\"reset_remaining\":\"4h 00m\"},"
        "\"weekly\":{\"bucket_id\":\"gemini-weekly\",\"pct\":55.00,\"exhausted\":false,"
        "\"reset_time\":\"2025-06-06T00:00:00Z\",\"reset_in_seconds\":388800,"
        "\"reset_in_hours\":108.00,\"reset_remaining\":\"4d 12h\"}},"
        "\"claude\":{"
        "\"five_hour\":{\"bucket_id\":\"3p-5h\",\"pct\":30.00,\"exhausted\":false,"
        "\"reset_time\":\"2025-06-01T13:15:00Z\",\"reset_in_seconds\":4500,"
        "\"reset_in_hours\":1.25,\"reset_remaining\":\"1h 15m\"},"
        "\"weekly\":{\"bucket_id\":\"3p-weekly\",\"pct\":90.00,\"exhausted\":false,"
        "\"reset_time\":\"2025-06-07T12:00:00Z\",\"reset_in_seconds\":518400,"
        "\"reset_in_hours\":144.00,\"reset_remaining\":\"6d 0h\"}}},"
        "\"models\":["
        "{\"id\":\"gemini-2.5-pro\",\"pool\":\"gemini\",\"pct\":62.50,\"exhausted\":false,"
        "\"reset_time\":\"2025-06-01T17:30:00Z\",\"reset_in_seconds\":19800,"
        "\"reset_in_hours\":5.50,\"reset_remaining\":\"5h 30m\"},"
        "{\"id\":\"gemini-2.5-flash\",\"pool\":\"gemini\",\"pct\":90.00,\"exhausted\":false,"
        "\"reset_time\":\"2025-06-01T14:00:00Z\",\"reset_in_seconds\":7200,"
        "\"reset_in_hours\":2.00,\"reset_remaining\":\"2h 00m\"},"
        "{\"id\":\"gemini-4-argon-preview\",\"pool\":\"argon\",\"pct\":40.00,\"exhausted\":false,"
        "\"reset_time\":\"2025-06-02T00:00:00Z\",\"reset_in_seconds\":43200,"
        "\"reset_in_hours\":12.00,\"reset_remaining\":\"12h 00m\"},"
        "{\"id\":\"claude-sonnet-4-5\",\"pool\":\"claude\",\"pct\":75.00,\"exhausted\":false,"
        "\"reset_time\":\"2025-06-01T15:05:00Z\",\"reset_in_seconds\":11100,"
        "\"reset_in_hours\":3.08,\"reset_remaining\":\"3h 05m\"},"
        "{\"id\":\"claude-opus-4-1\",\"pool\":\"claude\",\"pct\":100.00,\"exhausted\":false,"
        "\"reset_time\":\"2025-06-03T08:00:00Z\",\"reset_in_seconds\":158400,"
        "\"reset_in_hours\":44.00,\"reset_remaining\":\"1d 20h\"},"
        "{\"id\":\"gpt-oss-120b\",\"pool\":\"other\",\"pct\":50.00,\"exhausted\":false,"
        "\"reset_time\":\"2025-06-01T13:00:00Z\",\"reset_in_seconds\":3600,"
        "\"reset_in_hours\":1.00,\"reset_remaining\":\"1h 00m\"}"
        "]}";
    EXPECT_EQ(text_of(out), expected);
}

TEST(EmitAcctQuotaJson, EmptyBucketListAndRowsWithoutResetTime)
{
    // An empty bucket list still counts as ok, unlike a missing one: project is empty, every pool
    // and limit takes its absent form and models is an empty array.
    auto empty = parsed("{\"ok\":true,\"buckets\":[]}");
    buf out;
    emit_acct_quota_json(out, make_account("e@x.io", 0, 0), *empty, noon);
    EXPECT_EQ(text_of(out), std::string("{\"email\":\"e@x.io\",\"selected\":false,"
                                        "\"has_refresh\":false,\"ok\":true,\"project\":\"\","
                                        "\"gemini\":") +
                                empty_pool + ",\"argon\":" + empty_pool +
                                ",\"claude\":" + empty_pool + no_limits + ",\"models\":[]}");

    // Ids that name no pool go to "other"; remainingFraction 1 becomes pct 100.00 and 0.5 becomes
    // 50.00; a missing or unreadable reset time gives -1 countdowns while the text "later" is
    // still written back.
    auto rows = parsed("{\"ok\":true,\"buckets\":[{\"modelId\":\"x-1\",\"remainingFraction\":1},"
                       "{\"modelId\":\"x-2\",\"remainingFraction\":0.5,\"resetTime\":\"later\"}]}");
    buf models;
    emit_acct_quota_json(models, make_account("e@x.io", 0, 0), *rows, noon);
    std::string text = text_of(models);
    // find rather than equality, since only the models array is under test; the streamed text
    // shows the whole output when it fails.
    EXPECT_NE(text.find(",\"models\":[{\"id\":\"x-1\",\"pool\":\"other\",\"pct\":100.00,"
                        "\"exhausted\":false,\"reset_time\":\"\",\"reset_in_seconds\":-1,"
                        "\"reset_in_hours\":-1.00,\"reset_remaining\":\"\"},"
                        "{\"id\":\"x-2\",\"pool\":\"other\",\"pct\":50.00,\"exhausted\":false,"
                        "\"reset_time\":\"later\",\"reset_in_seconds\":-1,"
                        "\"reset_in_hours\":-1.00,\"reset_remaining\":\"\"}]}"),
              std::string::npos)
        << text;
}

// One record written at two clock readings: countdowns come from the now passed to the writer, not
// from anything fixed when the record was parsed.
TEST(EmitAcctQuotaJson, CountdownsFollowTheClockReading)
{
    auto record = parsed("{\"ok\":true,\"buckets\":[{\"modelId\":\"gemini-a\","
                         "\"remainingFraction\":0.5,\"resetTime\":\"2025-06-01T13:00:00Z\"}]}");
    buf early;
    buf late;
    emit_acct_quota_json(early, make_account("a@x.io", 0, 0), *record, noon);
    // 3000 s later the reset is 600 s away: 600/3600 rounds to 0.17 h, and under an hour only
    // minutes show, as "10m".
    emit_acct_quota_json(late, make_account("a@x.io", 0, 0), *record, noon + 3000);
    EXPECT_NE(text_of(early).find("\"reset_in_seconds\":3600,\"reset_in_hours\":1.00,"
                                  "\"reset_remaining\":\"1h 00m\",\"count\":1}"),
              std::string::npos);
    EXPECT_NE(text_of(late).find("\"reset_in_seconds\":600,\"reset_in_hours\":0.17,"
                                 "\"reset_remaining\":\"10m\",\"count\":1}"),
              std::string::npos);
}

TEST(QuotaDocument, AllAccounts)
{
    // Table and records are matched by position; a is marked selected in the table and is also the
    // selection passed to the writer.
    account table[] = {make_account("a@x.io", 1, 1), make_account("b@x.io", 0, 0),
                       make_account("c@x.io", 0, 1)};
    // Reset times long past, so the countdowns do not depend on the clock.
    auto a = parsed("{\"ok\":true,\"project\":\"pa\",\"buckets\":[{\"modelId\":\"gemini-a\","
                    "\"remainingFraction\":0.625,\"resetTime\":\"2001-01-01T00:00:00Z\"}]}");
    // b's buckets carry no reset times, so its pools and models show -1 countdowns.
    auto b = parsed(
        "{\"ok\":true,\"project\":\"pb\",\"buckets\":[{\"modelId\":\"gemini-b\","
        "\"remainingFraction\":0.625},{\"modelId\":\"claude-b\",\"remainingFraction\":0.5}]}");
    auto c = parsed("{\"ok\":false,\"error\":\"token expired\"}");
    std::vector<acct_quota> records = {*a, *b, *c};

    buf out;
    // The all-accounts writer takes no clock argument, so a's past reset shows 0 s and "due".
    emit_quota_document_all(out, table, records, "a@x.io");
    std::string due_gemini =
        "{\"pct\":62.50,\"exhausted\":false,\"reset_time\":\"2001-01-01T00:00:00Z\","
        "\"reset_in_seconds\":0,\"reset_in_hours\":0.00,\"reset_remaining\":\"due\",\"count\":1}";
    std::string no_reset = "\"reset_time\":\"\",\"reset_in_seconds\":-1,\"reset_in_hours\":-1.00,"
                           "\"reset_remaining\":\"\"";
    // The best fields are picked per pool: a and b tie at 62.50 for gemini and a is named, no
    // account has argon so it stays empty, and only b has claude. The failed account c is still
    // listed and counted in count 3, and the document ends with a newline after its last brace.
    std::string expected =
        document_head +
        "\"a@x.io\",\"best_gemini\":\"a@x.io\",\"best_argon\":\"\","
        "\"best_claude\":\"b@x.io\",\"count\":3,\"accounts\":[" +
        "{\"email\":\"a@x.io\",\"selected\":true,\"has_refresh\":true,\"ok\":true,"
        "\"project\":\"pa\",\"gemini\":" +
        due_gemini + ",\"argon\":" + empty_pool + ",\"claude\":" + empty_pool + no_limits +
        ",\"models\":[{\"id\":\"gemini-a\",\"pool\":\"gemini\",\"pct\":62.50,\"exhausted\":false,"
        "\"reset_time\":\"2001-01-01T00:00:00Z\",\"reset_in_seconds\":0,\"reset_in_hours\":0.00,"
        "\"reset_remaining\":\"due\"}]},"
        "{\"email\":\"b@x.io\",\"selected\":false,\"has_refresh\":false,\"ok\":true,"
        "\"project\":\"pb\",\"gemini\":{\"pct\":62.50,\"exhausted\":false," +
        no_reset + ",\"count\":1},\"argon\":" + empty_pool +
        ",\"claude\":{\"pct\":50.00,\"exhausted\":false," + no_reset + ",\"count\":1}" + no_limits +
        ",\"models\":[{\"id\":\"gemini-b\",\"pool\":\"gemini\",\"pct\":62.50,\"exhausted\":false," +
        no_reset + "},{\"id\":\"claude-b\",\"pool\":\"claude\",\"pct\":50.00,\"exhausted\":false," +
        no_reset +
        "}]},"
        "{\"email\":\"c@x.io\",\"selected\":false,\"has_refresh\":true,\"ok\":false,"
        "\"error\":\"token expired\"}"
        "]}\n";
    EXPECT_EQ(text_of(out), expected);
}

TEST(QuotaDocument, NoAccounts)
{
    struct row {
        const char* name;
        const char* selected;
        const char* expected_selected;
    };
    // With no accounts, the selected text is echoed whether or not it names an account, and every
    // best field stays empty.
    const row rows[] = {
        {"nothing selected", "", "\"\""},
        {"a selection outside the table", "z@x.io", "\"z@x.io\""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        buf out;
        // {} gives an empty table and an empty record list.
        emit_quota_document_all(out, {}, {}, r.selected);
        EXPECT_EQ(text_of(out),
                  document_head + r.expected_selected +
                      ",\"best_gemini\":\"\",\"best_argon\":\"\",\"best_claude\":\"\","
                      "\"count\":0,\"accounts\":[]}\n");
    }
}

TEST(QuotaDocument, OneAccount)
{
    auto failed = parsed("{\"ok\":false,\"error\":\"token expired\"}");
    buf out;
    // The single-account form keeps the same head and selected field but puts one account object
    // under "account" instead of an accounts array, with no best fields and no count.
    emit_quota_document_one(out, "", make_account("b@x.io", 0, 1), *failed, noon);
    EXPECT_EQ(text_of(out),
              document_head + "\"\",\"account\":{\"email\":\"b@x.io\",\"selected\":false,"
                              "\"has_refresh\":true,\"ok\":false,\"error\":\"token expired\"}}\n");
}

}  // namespace
