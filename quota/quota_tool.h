// Running the external quota tool: which tool, whether it is there, and one run per account.
#pragma once

#include <string_view>

struct buf;
struct error_tail;

// The tool's name: the configured one (BRELVANE_BIN) when not empty, else "norvanta-brelvane".
const char* quota_tool_name(const char* configured);
// The time limit of one run from its text (BRELVANE_TIMEOUT): whole seconds, 1 to 3600;
// absent, empty or anything else gives the default.
int quota_timeout_seconds(const char* text);
// 1 when the tool can be found, 0 otherwise (also for a null or empty name).
int bin_available(const char* name);
// Why a tool that is there is not run (a fixed text), or null: one the system would not start
// as named.
const char* tool_refusal(const char* name);

// What every run of one request shares.
struct tool_setup {
    const char* tool;              // the tool's name or path
    int timeout_seconds;           // the limit of one run
    std::string_view environment;  // from tool_environment
};

// The outcome of one run: result 1 the tool ran and exited with 0; 0 nothing ran or it failed;
// -1 the tool is unavailable. A run that passed its time limit gives 0 with timed_out set.
struct quota_run {
    int result;
    bool timed_out;
    int timeout_seconds;
    // The wait status (exit code in bits 8 to 15, signal in bits 0 to 6); -1 when there is none.
    int status = 0;
    // Not 0: the request was abandoned while the tool ran, and the process ends with this.
    int abandon_status = 0;
    // With result -1: why the tool, though there, is not run (tool_refusal), or null.
    const char* refusal = nullptr;
};
// Runs the tool for one account with "--account <email> --json", ended after the time limit;
// appends its standard output (at most 512 KiB) to output and keeps the last lines of its
// standard error in errors.
quota_run run_quota_one(const tool_setup& setup, const char* email, buf& output,
                        error_tail& errors);

constexpr int quota_timeout_default_seconds = 60;
