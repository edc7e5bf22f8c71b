// The metrics document: the node's quotas in the metrics text format.
#pragma once

#include <cstdint>
#include <span>

#include "accounts/account_list.h"

struct acct_quota;
struct buf;

struct metrics_input {
    std::span<const account> table;
    // One record per table entry after the tool runs; empty when the tool is missing, and then
    // only the families that need no run are written.
    std::span<const acct_quota> records;
    bool tool_present;
    std::int64_t collect_ms;  // how long the whole collection took
};

// Writes every family that has samples, each with its HELP and TYPE lines, all gauges.
void emit_metrics_document(buf& out, const metrics_input& in);
