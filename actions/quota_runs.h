// The tool runs of one request, as the quota and metrics actions start them.
#pragma once

#include <memory>
#include <span>

#include "accounts/account_list.h"
#include "base/memory.h"

struct acct_quota;
struct buf;
struct request;
struct tool_setup;

// What every run of the request shares: the tool, its limits and the request's deadline, which
// starts now. environment holds the tool's environment; false when memory ran out.
[[nodiscard]] bool prepare_tool_runs(const request& req, buf& environment, tool_setup& setup);
// A record per account of the table, at the same position.
using record_block = std::unique_ptr<acct_quota[], mem_deleter>;
// Runs the tool for every account of the table (at least one) into a record block of its own.
// Returns 0, or the status the request ends with: 1 after the "oom" envelope when memory ran
// out, or the exit status of a request abandoned meanwhile.
[[nodiscard]] int run_table_quotas(const request& req, std::span<const account> table,
                                   record_block& records);
// The answer when the tool is missing, as the quota action gives it, with the reason of a tool
// that is there but refused in the error log and in the detail; returns 1.
int report_missing_tool(const request& req, const acct_quota& record);
// The answer when memory for the runs ran out; returns 1.
int report_out_of_memory();
