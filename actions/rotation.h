// The rotation's decision: keep the selected account for a pool, or the account to switch to.
#pragma once

#include <span>

#include "accounts/account_list.h"

struct acct_quota;
struct pool;

struct rotation_input {
    std::span<const account> table;
    std::span<const acct_quota> records;  // one per table entry, in the same order
    const char* selected;                 // the selection as read, "" for none
    pool acct_quota::*which;              // the pool the node must be able to serve
    double below;                         // a selected pool under this percentage needs a switch
};

struct rotation_decision {
    bool switch_needed;  // to names the account to switch to
    // Why: "ok" when the selection stays, "no_better_account" when it should go but nothing
    // can take its place, else what is wrong with it ("no_selection", "fetch_failed",
    // "pool_absent", "exhausted", "below_threshold").
    const char* reason;
    const char* to;  // into the table; "" unless switch_needed
};

// The selection stays while its run is ok and its pool is present, not exhausted and at or above
// below. Otherwise the pool's best account the node can sign in with (a refresh token) takes its
// place, never the selected one itself; under the threshold only one with more left than the
// selected, so that two accounts low on quota are not swapped back and forth.
rotation_decision decide_rotation(const rotation_input& in);

// A threshold as a request gives it: a plain decimal number from 0 to 100, digits with an
// optional fraction ("12", "12.5"), without sign or exponent. False for anything else.
[[nodiscard]] bool parse_threshold(const char* text, double& percent);
