// The best account per pool: the most quota left among the accounts whose answer was read.
#include "actions/best_account.h"

#include <algorithm>
#include <cstring>

const char* choose_best_in_pool(std::span<const account> table, std::span<const acct_quota> records,
                                pool acct_quota::*which, best_filter filter)
{
    double best_pct = -1.0;
    const char* best = "";
    std::size_t n = std::min(table.size(), records.size());
    for (std::size_t i = 0; i < n; ++i) {
        if ((filter.needs_refresh && table[i].has_refresh == 0) ||
            (filter.skipped != nullptr && std::strcmp(table[i].email, filter.skipped) == 0))
            continue;
        const pool& candidate = records[i].*which;
        // Strictly greater: on a tie the earlier account in the table stays the best.
        if (records[i].ok && candidate.present && !candidate.exhausted &&
            candidate.pct > best_pct) {
            best_pct = candidate.pct;
            best = table[i].email;
        }
    }
    return best;
}

void choose_best_accounts(std::span<const account> table, std::span<const acct_quota> records,
                          best_accounts& best)
{
    constexpr best_filter everyone{false, nullptr};
    best.gemini = choose_best_in_pool(table, records, &acct_quota::gemini, everyone);
    best.argon = choose_best_in_pool(table, records, &acct_quota::argon, everyone);
    best.claude = choose_best_in_pool(table, records, &acct_quota::claude, everyone);
}
