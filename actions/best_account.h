// Choosing the account with the most quota left, per pool.
#pragma once

#include <span>

#include "accounts/account_list.h"
#include "quota/quota_output.h"

// The pools by the names documents and requests give them.
struct pool_row {
    const char* name;
    pool acct_quota::*member;
};
inline constexpr pool_row pool_rows[] = {
    {"gemini", &acct_quota::gemini},
    {"argon", &acct_quota::argon},
    {"claude", &acct_quota::claude},
};

// The address per pool with the most quota left, pointing into the table; "" when no account
// qualifies.
struct best_accounts {
    const char* gemini;
    const char* argon;
    const char* claude;
};
// table and records run in parallel, one record per table entry.
void choose_best_accounts(std::span<const account> table, std::span<const acct_quota> records,
                          best_accounts& best);

// Which accounts may be chosen besides the rule every best account follows.
struct best_filter {
    bool needs_refresh;   // only accounts with a refresh token, which the node can sign in with
    const char* skipped;  // an address never chosen, or null
};
// The best account of one pool among those the filter lets through, as choose_best_accounts
// chooses; "" when none qualifies.
const char* choose_best_in_pool(std::span<const account> table, std::span<const acct_quota> records,
                                pool acct_quota::*which, best_filter filter);
