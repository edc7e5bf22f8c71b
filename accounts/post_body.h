// The switch action's posted body: a small JSON object naming the account.
#pragma once

#include <cstddef>
#include <span>

constexpr std::size_t post_body_max = 4095;

// Takes "account" (else "email") from a JSON body; account is left empty when there is none.
void account_from_body(const char* body, std::size_t length, std::span<char> account);
// Fills the empty account text from the posted body: content_length bytes of standard input
// (1 to 4095, given as text), else the file body_file names. Absent values are null.
void read_post_account(const char* content_length, const char* body_file, std::span<char> account);
