// The rotation's decision from a table and its records, and the threshold a request gives.
#include "actions/rotation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/actions/action_fixtures.h"

namespace {

// One account: its address, whether it has a refresh token, whether its run was ok, and its
// gemini pool (present, pct, exhausted); the other pools stay absent.
struct account_setup {
    const char* email;
    int has_refresh;
    int ok;
    int present;
    double pct;
    int exhausted;
};

// One rotation case: the accounts to build, the selected address, the threshold percent, and the
// expected switch flag, reason and target, where an empty target goes with no switch.
struct decision_row {
    const char* name;
    std::vector<account_setup> accounts;
    const char* selected;
    // Compared strictly: a pool under it triggers below_threshold, one exactly at it stays.
    double below;
    bool switch_needed;
    const char* reason;
    const char* to;
};

// The table and records of a row; the decision points into the table, so it lives as long.
struct node_quotas {
    std::vector<account> table;
    std::vector<acct_quota> records;

    // records is sized up front and filled by index, so record i always belongs to table entry i.
    // Only the gemini pool carries the row's values; argon and claude are built absent, and every
    // table entry is built unselected, so the selection comes only from the selected string.
    explicit node_quotas(const std::vector<account_setup>& accounts)
        : records(accounts.size(), acct_quota{})
    {
        for (std::size_t i = 0; i < accounts.size(); ++i) {
            const account_setup& setup = accounts[i];
            table.push_back(make_account(setup.email, 0, setup.has_refresh));
            records[i].ok = setup.ok;
            records[i].gemini = make_pool(setup.present, setup.pct, setup.exhausted, "", 1);
            records[i].argon = make_pool(0, -1, 0, "", 0);
            records[i].claude = make_pool(0, -1, 0, "", 0);
        }
    }
    // which is a pointer to member naming the pool to judge, so the same records can be judged for
    // gemini or claude.
    rotation_decision decide(const decision_row& r, pool acct_quota::*which) const
    {
        return decide_rotation({table, records, r.selected, which, r.below});
    }
};

}  // namespace

TEST(DecideRotation, KeepsOrSwitchesForEachReason)
{
    // Reasons the rows pin down: no selection, or one not in the table, gives no_selection; the
    // selected account's failed run, absent pool or exhausted pool give fetch_failed, pool_absent
    // or exhausted; pct strictly under the threshold gives below_threshold only when some
    // candidate has strictly more left (8, 8 and 3 under 10 do not). With no candidate the reason
    // is no_better_account whatever the trouble, and with no accounts at all even an empty
    // selection gets it.
    const decision_row rows[] = {
        {"no accounts at all", {}, "", 0, false, "no_better_account", ""},
        {"no selection switches to the best",
         {{"a@x.io", 1, 1, 1, 40, 0}, {"b@x.io", 1, 1, 1, 70, 0}},
         "",
         0,
         true,
         "no_selection",
         "b@x.io"},
        {"a selection not in the table counts as none",
         {{"a@x.io", 1, 1, 1, 40, 0}},
         "gone@x.io",
         0,
         true,
         "no_selection",
         "a@x.io"},
        {"a failed run of the selected account",
         {{"a@x.io", 1, 0, 1, 90, 0}, {"b@x.io", 1, 1, 1, 10, 0}},
         "a@x.io",
         0,
         true,
         "fetch_failed",
         "b@x.io"},
        {"the selected account lacks the pool",
         {{"a@x.io", 1, 1, 0, -1, 0}, {"b@x.io", 1, 1, 1, 10, 0}},
         "a@x.io",
         0,
         true,
         "pool_absent",
         "b@x.io"},
        {"the selected pool is exhausted",
         {{"a@x.io", 1, 1, 1, 0, 1}, {"b@x.io", 1, 1, 1, 10, 0}},
         "a@x.io",
         0,
         true,
         "exhausted",
         "b@x.io"},
        {"under the threshold, to an account with more left",
         {{"a@x.io", 1, 1, 1, 9.5, 0}, {"b@x.io", 1, 1, 1, 60, 0}},
         "a@x.io",
         10,
         true,
         "below_threshold",
         "b@x.io"},
        {"exactly at the threshold stays",
         {{"a@x.io", 1, 1, 1, 10, 0}, {"b@x.io", 1, 1, 1, 60, 0}},
         "a@x.io",
         10,
         false,
         "ok",
         ""},
        {"a usable selection stays, however much others have",
         {{"a@x.io", 1, 1, 1, 1, 0}, {"b@x.io", 1, 1, 1, 100, 0}},
         "a@x.io",
         0,
         false,
         "ok",
         ""},
        {"a threshold of 100 is met only by a full pool",
         {{"a@x.io", 1, 1, 1, 100, 0}, {"b@x.io", 1, 1, 1, 100, 0}},
         "a@x.io",
         100,
         false,
         "ok",
         ""},
        {"under the threshold with no account that has more left",
         {{"a@x.io", 1, 1, 1, 8, 0}, {"b@x.io", 1, 1, 1, 8, 0}, {"c@x.io", 1, 1, 1, 3, 0}},
         "a@x.io",
         10,
         false,
         "no_better_account",
         ""},
        {"exhausted everywhere",
         {{"a@x.io", 1, 1, 1, 0, 1}, {"b@x.io", 1, 1, 1, 0, 1}},
         "a@x.io",
         0,
         false,
         "no_better_account",
         ""},
        {"never to the selected account itself",
         {{"a@x.io", 1, 1, 1, 5, 0}},
         "a@x.io",
         50,
         false,
         "no_better_account",
         ""},
        {"an account without a refresh token is passed over",
         {{"a@x.io", 1, 1, 1, 0, 1}, {"b@x.io", 0, 1, 1, 90, 0}, {"c@x.io", 1, 1, 1, 20, 0}},
         "a@x.io",
         0,
         true,
         "exhausted",
         "c@x.io"},
        {"only accounts without a refresh token left",
         {{"a@x.io", 1, 1, 1, 0, 1}, {"b@x.io", 0, 1, 1, 90, 0}},
         "a@x.io",
         0,
         false,
         "no_better_account",
         ""},
        {"the selected account needs no refresh token to stay",
         {{"a@x.io", 0, 1, 1, 50, 0}, {"b@x.io", 1, 1, 1, 90, 0}},
         "a@x.io",
         0,
         false,
         "ok",
         ""},
        {"a tie keeps the earlier account",
         {{"a@x.io", 1, 1, 1, 0, 1}, {"b@x.io", 1, 1, 1, 30, 0}, {"c@x.io", 1, 1, 1, 30, 0}},
         "a@x.io",
         0,
         true,
         "exhausted",
         "b@x.io"},
        {"failed runs and absent pools are never chosen",
         {{"a@x.io", 1, 1, 1, 0, 1},
          {"b@x.io", 1, 0, 1, 90, 0},
          {"c@x.io", 1, 1, 0, -1, 0},
          {"d@x.io", 1, 1, 1, 2, 0}},
         "a@x.io",
         0,
         true,
         "exhausted",
         "d@x.io"},
    };
    for (const decision_row& r : rows) {
        SCOPED_TRACE(r.name);
        node_quotas node(r.accounts);
        // Candidates need a refresh token, an ok run and a present, unexhausted pool, and are
        // never the selected account; the highest pct wins and a tie keeps the earlier row. The
        // selected account itself needs no refresh token to stay.
        rotation_decision got = node.decide(r, &acct_quota::gemini);
        EXPECT_EQ(got.switch_needed, r.switch_needed);
        EXPECT_STREQ(got.reason, r.reason);
        EXPECT_STREQ(got.to, r.to);
    }
}

// Asking for claude, which no account has, leaves no candidate and so gives no_better_account,
// while the same table asked for gemini stays with ok.
TEST(DecideRotation, OnlyTheAskedPoolCounts)
{
    // Every account has a full gemini pool and no claude pool at all.
    decision_row r{"claude asked",
                   {{"a@x.io", 1, 1, 1, 100, 0}, {"b@x.io", 1, 1, 1, 100, 0}},
                   "a@x.io",
                   0,
                   false,
                   "",
                   ""};
    node_quotas node(r.accounts);
    rotation_decision got = node.decide(r, &acct_quota::claude);
    EXPECT_FALSE(got.switch_needed);
    EXPECT_STREQ(got.reason, "no_better_account");
    // A second decide on the same node shows only the member pointer changed the result.
    EXPECT_STREQ(node.decide(r, &acct_quota::gemini).reason, "ok");
}

// The parser marks a pool at 0 % exhausted, so a selection at 0 % always moves on, whatever the
// threshold.
TEST(DecideRotation, AnEmptyPoolFromTheToolIsExhausted)
{
    std::vector<account> table{make_account("a@x.io", 1, 1), make_account("b@x.io", 0, 1)};
    auto empty = parsed(R"({"ok":true,"buckets":[{"modelId":"gemini-2.5-pro",)"
                        R"("remainingFraction":0}]})");
    auto half = parsed(R"({"ok":true,"buckets":[{"modelId":"gemini-2.5-pro",)"
                       R"("remainingFraction":0.5}]})");
    std::vector<acct_quota> records{*empty, *half};
    // The threshold is 0, so a 0 % pool is not below it; only the exhausted mark the parser sets
    // makes the selection move, and b qualifies because it has a refresh token.
    rotation_decision got = decide_rotation({table, records, "a@x.io", &acct_quota::gemini, 0});
    EXPECT_TRUE(got.switch_needed);
    EXPECT_STREQ(got.reason, "exhausted");
    EXPECT_STREQ(got.to, "b@x.io");
}

// Accepted form: one or more digits, optionally a dot followed by at least one digit, valued from
// 0 to 100 ("100.0" passes, "100.01" does not); leading zeros are allowed, so "007" is 7. Signs,
// exponents, hex, spaces at either end, a bare leading or trailing dot, a percent sign, a comma
// and the words nan and inf are refused.
TEST(ParseThreshold, PlainDecimalsFromZeroToAHundred)
{
    struct row {
        const char* text;
        bool accepted;
        double percent;
    } rows[] = {
        {"0", true, 0},       {"12", true, 12},  {"12.5", true, 12.5},   {"100", true, 100},
        {"100.0", true, 100}, {"007", true, 7},  {"0.001", true, 0.001}, {"", false, 0},
        {"100.01", false, 0}, {"101", false, 0}, {"-1", false, 0},       {"+5", false, 0},
        {"1e2", false, 0},    {"12.", false, 0}, {".5", false, 0},       {"1.2.3", false, 0},
        {" 5", false, 0},     {"5 ", false, 0},  {"nan", false, 0},      {"inf", false, 0},
        {"0x10", false, 0},   {"5%", false, 0},  {"1,5", false, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.text);
        // -7 lies outside the accepted range, so finding it afterwards shows a refused text left
        // the output untouched.
        double percent = -7;
        EXPECT_EQ(parse_threshold(r.text, percent), r.accepted);
        EXPECT_DOUBLE_EQ(percent, r.accepted ? r.percent : -7);
    }
}
