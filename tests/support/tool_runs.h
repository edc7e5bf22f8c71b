// Runs of a program through the platform's runner, with what they printed, for the suites of
// every OS.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/support/test_support.h"

struct collected {
    tool_outcome outcome{};
    std::vector<std::string> pieces;  // standard output, as handed over
    std::string errors;               // standard error
    double seconds = 0;

    std::string joined() const;
};

// Runs the program with the arguments and environment (the test's own by default) until it
// ends or timeout_seconds pass.
collected run_program(const std::string& program, const std::vector<std::string>& arguments,
                      int timeout_seconds, const std::string& environment = environment_block());

// One of several programs run side by side, and what became of it.
struct job_spec {
    std::string program;
    std::vector<std::string> arguments;
    std::int64_t limit_ms;
    std::string environment = environment_block();  // "NAME=value" entries, each ended by a NUL
};
struct job_result {
    tool_outcome outcome{};
    bool request_deadline = false;
    std::int64_t run_ms = -1;
    std::string output;  // standard output, whole
    std::string errors;  // standard error
};
struct jobs_run {
    std::vector<job_result> jobs;
    int abandon_status = 0;
    double seconds = 0;
};

// Runs the programs through platform_run_tools, each in its own environment, at most
// max_parallel at once, all within request_ms from now.
jobs_run run_jobs(const std::vector<job_spec>& specs, int max_parallel, std::int64_t request_ms);
