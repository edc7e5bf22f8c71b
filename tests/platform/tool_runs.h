// One run of a program through the platform's runner, with what it printed, for the platform
// suites of every OS.
#pragma once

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
