// The accounts' quotas: the tool runs and the reading of their answers, as one step.
#pragma once

#include <span>

struct acct_quota;
struct tool_setup;

// Runs the tool for every address (side by side, as the setup allows) and condenses each answer
// into the record at the same position; a failed run leaves its record not ok with the reason,
// and says why on standard error, with the last lines the tool wrote there, in the addresses'
// order. Returns 0, or the exit status the process must end with when the request was abandoned
// while the tool ran (the records are then not filled).
[[nodiscard]] int fetch_quotas(const tool_setup& setup, std::span<const char* const> emails,
                               std::span<acct_quota> records);
