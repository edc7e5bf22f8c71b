// One account's quota: the tool run and the reading of its answer, as one step.
#pragma once

struct acct_quota;
struct tool_setup;

// Runs the tool for the address and condenses its answer into the record; a failed run leaves
// the record not ok with the reason, and says why on standard error, with the last lines the
// tool wrote there. Returns 0, or the exit status the process must end with when the request
// was abandoned while the tool ran (the record is then not filled).
[[nodiscard]] int fetch_quota(const tool_setup& setup, const char* email, acct_quota& record);
