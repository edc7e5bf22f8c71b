// The tool runs of one request, as the quota and metrics actions start them.
#pragma once

#include <span>

#include "accounts/account_list.h"

struct acct_quota;
struct buf;
struct request;
struct tool_setup;

// What every run of the request shares: the tool, its limits and the request's deadline, which
// starts now. environment holds the tool's environment; false when memory ran out.
[[nodiscard]] bool prepare_tool_runs(const request& req, buf& environment, tool_setup& setup);
// Runs the tool for every account of the table into the record at the same position. Returns 0,
// or the exit status the process ends with when the request was abandoned meanwhile.
[[nodiscard]] int fetch_table_quotas(const tool_setup& setup, std::span<const account> table,
                                     std::span<acct_quota> records);
// The answer when the tool is missing, as the quota action gives it; returns 1.
int report_missing_tool();
// The answer when memory for the runs ran out; returns 1.
int report_out_of_memory();
