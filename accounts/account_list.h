// The node's account table, read afresh from the accounts file on every request.
#pragma once

#include <span>

#include "base/email_address.h"

constexpr int accounts_max = 64;

struct account {
    char email[email_capacity];  // passes is_safe_email
    int has_refresh;             // some object for this address carries a non-empty refresh token
    int selected;                // equals the selected-account text
};

// Builds the table from the accounts file text (null: none); returns the count, 0 to 64.
int parse_accounts(const char* text, const char* selected, account (&table)[accounts_max]);
// Reads the selected-account file content into selected, or leaves it empty when the content
// is not one safe address (trailing whitespace aside).
void parse_selected(char* content, std::span<char> selected);

// Reads both files; returns the count, and the selected address (or empty) in selected.
int load_accounts(const char* accounts_path, const char* selected_path,
                  account (&table)[accounts_max], std::span<char> selected);
