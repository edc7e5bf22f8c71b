// The best account per pool: the most quota left, ties to the earlier account.
#include "actions/best_account.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/actions/action_fixtures.h"

namespace {

struct pool_setup {
    int present;
    double pct;
    int exhausted;
};
constexpr pool_setup none{0, -1, 0};

struct account_setup {
    const char* email;
    int ok;
    pool_setup gemini, argon, claude;
};

TEST(ChooseBestAccounts, PicksTheMostQuotaLeft)
{
    struct row {
        const char* name;
        std::vector<account_setup> accounts;
        const char* gemini;
        const char* argon;
        const char* claude;
    };
    const row rows[] = {
        {"no accounts", {}, "", "", ""},
        {"a tie keeps the earlier account",
         {{"a@x.io", 1, {1, 62.5, 0}, none, none}, {"b@x.io", 1, {1, 62.5, 0}, none, none}},
         "a@x.io",
         "",
         ""},
        {"a strictly higher later account wins",
         {{"a@x.io", 1, {1, 40, 0}, none, none}, {"b@x.io", 1, {1, 70, 0}, none, none}},
         "b@x.io",
         "",
         ""},
        {"an exhausted pool is never chosen, even alone",
         {{"a@x.io", 1, {1, 50, 1}, none, none}},
         "",
         "",
         ""},
        {"an exhausted pool with more left loses to a lower one",
         {{"a@x.io", 1, {1, 90, 1}, none, none}, {"b@x.io", 1, {1, 20, 0}, none, none}},
         "b@x.io",
         "",
         ""},
        {"a failed run is never chosen",
         {{"a@x.io", 0, {1, 90, 0}, {1, 90, 0}, {1, 90, 0}}, {"b@x.io", 1, {1, 10, 0}, none, none}},
         "b@x.io",
         "",
         ""},
        {"an account without the pool is passed over",
         {{"a@x.io", 1, none, {1, 80, 0}, none}, {"b@x.io", 1, {1, 5, 0}, none, none}},
         "b@x.io",
         "a@x.io",
         ""},
        {"each pool on its own",
         {{"a@x.io", 1, {1, 90, 0}, none, {1, 10, 0}},
          {"b@x.io", 1, {1, 10, 0}, none, {1, 90, 0}},
          {"c@x.io", 1, {1, 50, 0}, {1, 1, 0}, {1, 50, 0}}},
         "a@x.io",
         "c@x.io",
         "b@x.io"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        std::vector<account> table;
        std::vector<acct_quota> records(r.accounts.size());
        for (std::size_t i = 0; i < r.accounts.size(); ++i) {
            const account_setup& setup = r.accounts[i];
            table.push_back(make_account(setup.email, 0, 0));
            records[i].ok = setup.ok;
            records[i].gemini =
                make_pool(setup.gemini.present, setup.gemini.pct, setup.gemini.exhausted, "", 1);
            records[i].argon =
                make_pool(setup.argon.present, setup.argon.pct, setup.argon.exhausted, "", 1);
            records[i].claude =
                make_pool(setup.claude.present, setup.claude.pct, setup.claude.exhausted, "", 1);
        }
        best_accounts best{};
        choose_best_accounts(table, records, best);
        EXPECT_STREQ(best.gemini, r.gemini);
        EXPECT_STREQ(best.argon, r.argon);
        EXPECT_STREQ(best.claude, r.claude);
    }
}

}  // namespace
