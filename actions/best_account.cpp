// The best account per pool: the most quota left among the accounts whose answer was read.
#include "actions/best_account.h"

#include <algorithm>

#include "quota/quota_output.h"

namespace {

void choose_best_for(std::span<const account> table, std::span<const acct_quota> records,
                     pool acct_quota::*which, const char*& best)
{
    double best_pct = -1.0;
    best = "";
    std::size_t n = std::min(table.size(), records.size());
    for (std::size_t i = 0; i < n; ++i) {
        const pool& candidate = records[i].*which;
        // Strictly greater: on a tie the earlier account in the table stays the best.
        if (records[i].ok && candidate.present && !candidate.exhausted &&
            candidate.pct > best_pct) {
            best_pct = candidate.pct;
            best = table[i].email;
        }
    }
}

}  // namespace

void choose_best_accounts(std::span<const account> table, std::span<const acct_quota> records,
                          best_accounts& best)
{
    choose_best_for(table, records, &acct_quota::gemini, best.gemini);
    choose_best_for(table, records, &acct_quota::argon, best.argon);
    choose_best_for(table, records, &acct_quota::claude, best.claude);
}
