// The one test for an e-mail address, and the one capacity of a text that holds one.
#pragma once

#include <cstddef>

// An address of up to 255 bytes and its terminator; the account table, the selection, the
// switch and the quota request keep their addresses in texts of this capacity.
constexpr std::size_t email_capacity = 256;

// 1 to 255 bytes of ASCII letters, digits, "+-._" and "@", with at least one "@". Every address
// that enters the table, the selection, the switch or the quota tool's command line has passed
// it.
int is_safe_email(const char* text);
