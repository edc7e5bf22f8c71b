// Runs a program through the platform's runner and keeps what it printed.
#include "tests/platform/tool_runs.h"

std::string collected::joined() const
{
    std::string all;
    for (const std::string& piece : pieces)
        all += piece;
    return all;
}

collected run_program(const std::string& program, const std::vector<std::string>& arguments,
                      int timeout_seconds, const std::string& environment)
{
    // The pointers borrow each argument's buffer, so they stay valid only while arguments lives,
    // which spans the call.
    std::vector<const char*> pointers;
    pointers.reserve(arguments.size());
    for (const std::string& argument : arguments)
        pointers.push_back(argument.c_str());
    collected result;
    tool_sinks sinks{[&](std::string_view bytes) {
                         // Every piece of standard output is kept as its own string, in the order
                         // it arrived; joined() concatenates them.
                         result.pieces.emplace_back(bytes);
                         return true;
                     },
                     [&](std::string_view bytes) { result.errors.append(bytes); }};
    std::int64_t start = platform_monotonic_ms();
    result.outcome = platform_run_tool({program.c_str(), pointers, environment},
                                       start + std::int64_t{timeout_seconds} * 1000, sinks);
    // The elapsed time spans the whole call, including the runner's cleanup after the tool ends.
    result.seconds = static_cast<double>(platform_monotonic_ms() - start) / 1000.0;
    return result;
}
