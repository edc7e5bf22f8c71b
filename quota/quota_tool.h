// Running the external quota tool: which tool, whether it is there, and the runs of one request.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "base/buf.h"
#include "quota/tool_output.h"

// The tool's name: the configured one (BRELVANE_BIN) when not empty, else "norvanta-brelvane".
const char* quota_tool_name(const char* configured);
// The time limit of one run from its text (BRELVANE_TIMEOUT): whole seconds, 1 to 3600;
// absent, empty or anything else gives the default.
int quota_timeout_seconds(const char* text);
// How many runs go side by side (BRELVANE_JOBS): 1 to 16; absent, empty or anything else gives
// the default.
int quota_jobs(const char* text);
// The time all of one request's runs must end within (BRELVANE_DEADLINE): whole seconds, 1 to
// 3600; absent, empty or anything else gives the default.
int quota_deadline_seconds(const char* text);
// 1 when the tool can be found, 0 otherwise (also for a null or empty name).
int bin_available(const char* name);
// Why a tool that is there is not run (a fixed text), or null: one the system would not start
// as named.
const char* tool_refusal(const char* name);
// Writes to the error log why a tool that is there is not run; nothing when it is not refused.
// The answers say only that the tool is unavailable, or why, but never where it is.
void log_tool_refusal(const char* name);

// What every run of one request shares.
struct tool_setup {
    const char* tool;              // the tool's name or path
    int timeout_seconds;           // the limit of one run
    std::string_view environment;  // from tool_environment
    int jobs;                      // runs side by side
    int deadline_seconds;          // the request's deadline, as configured
    std::int64_t deadline_ms;      // and when it passes, on platform_monotonic_ms's clock
};

// The outcome of one run: result 1 the tool ran and exited with 0; 0 nothing ran or it failed;
// -1 the tool is unavailable. A run that passed its time limit, or the request's deadline, gives
// 0 with timed_out set; past_deadline tells the request's deadline ended it or kept it from
// starting.
struct quota_run {
    int result = 0;
    bool timed_out = false;
    int timeout_seconds = 0;
    bool past_deadline = false;
    int deadline_seconds = 0;
    // The wait status (exit code in bits 8 to 15, signal in bits 0 to 6); -1 when there is none.
    int status = -1;
    // Not 0: the request was abandoned while the tool ran, and the process ends with this.
    int abandon_status = 0;
    std::int64_t run_ms = -1;  // how long the tool ran; -1 when it was not started
    // With result -1: why the tool, though there, is not run (tool_refusal), or null.
    const char* refusal = nullptr;
};

// One account's run: its address, its standard output (at most 512 KiB), the last lines of its
// standard error, and how it went.
struct quota_call {
    const char* email = nullptr;
    buf output;
    error_tail errors;
    quota_run run;
};
// Runs the tool with "--account <email> --json" for every call, up to setup.jobs at once, in
// the calls' order; each run ends after its time limit or at the request's deadline. Returns 0,
// or the exit status the process must end with when the request was abandoned meanwhile.
[[nodiscard]] int run_quota_tools(const tool_setup& setup, std::span<quota_call> calls);

constexpr int quota_timeout_default_seconds = 60;
constexpr int quota_jobs_default = 4;
constexpr int quota_deadline_default_seconds = 120;
