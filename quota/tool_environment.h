// The quota tool's environment: the plug-in's own, without the node password and the request.
#pragma once

#include <span>
#include <string_view>

struct buf;

// Whether a variable of this name stays out of the tool's environment: the node password, the
// request's variables (the CGI set and what servers add to it), the profile the tool must not
// use, and the two variables that are set anew.
bool is_withheld_variable(std::string_view name);
// Builds the tool's environment from the plug-in's ("NAME=value" entries) into out: every entry
// whose variable is not withheld, in order, then GOOGLE_TOKEN_SOURCE=local and
// GOOGLE_ACCOUNTS_FILE=<accounts_file>; each entry ends with a NUL. False when memory ran out:
// out is then incomplete and must not be used.
[[nodiscard]] bool tool_environment(std::span<const char* const> parent, const char* accounts_file,
                                    buf& out);
