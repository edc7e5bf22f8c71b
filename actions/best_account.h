// Choosing the account with the most quota left, per pool.
#pragma once

#include <span>

#include "accounts/account_list.h"

struct acct_quota;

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
