// The node's account table, read afresh from the accounts file on every request.
#pragma once

#include <span>
#include <string_view>

#include "accounts/account_scan.h"
#include "base/email_address.h"

constexpr int accounts_max = 64;

struct account {
    char email[email_capacity];  // passes is_safe_email
    int has_refresh;             // some object for this address carries a non-empty refresh token
    int selected;                // equals the selected-account text
};

// The table as it is built from the file's objects, in file order.
struct table_builder {
    account (&table)[accounts_max];
    const char* selected;  // the selected-account text, "" for none
    int count = 0;
};
// Takes one object into the table: a safe address not yet listed is added, a listed one can
// gain a refresh token. False once the table is full: later objects are not read at all.
[[nodiscard]] bool table_take(table_builder& builder, const account_fields& object);

// Builds the table from the accounts file's text, which ends at its first NUL byte if it has
// one; returns the count, 0 to 64.
int parse_accounts(std::string_view text, const char* selected, account (&table)[accounts_max]);
// Reads the selected-account file content into selected, or leaves it empty when the content
// is not one safe address (trailing whitespace aside).
void parse_selected(char* content, std::span<char> selected);

// Reads the selected-account file alone into selected, as load_accounts does.
void load_selected(const char* selected_path, std::span<char> selected);
// Reads both files; returns the count, and the selected address (or empty) in selected.
int load_accounts(const char* accounts_path, const char* selected_path,
                  account (&table)[accounts_max], std::span<char> selected);
