// Runs a program through the platform's runner and keeps what it printed.
#include "tests/support/tool_runs.h"

// Concatenates the output pieces in the order the runner handed them over.
std::string collected::joined() const
{
    std::string all;
    for (const std::string& piece : pieces)
        all += piece;
    return all;
}

// The pointers borrow c_str() of the caller's arguments, which outlive the call. The deadline is
// absolute: a 5-second timeout gives start + 5000 ms. The measured seconds run from just before
// the call to just after it returns.
collected run_program(const std::string& program, const std::vector<std::string>& arguments,
                      int timeout_seconds, const std::string& environment)
{
    std::vector<const char*> pointers;
    pointers.reserve(arguments.size());
    for (const std::string& argument : arguments)
        pointers.push_back(argument.c_str());
    collected result;
    tool_sinks sinks{[&](std::string_view bytes) {
                         result.pieces.emplace_back(bytes);
                         return true;
                     },
                     [&](std::string_view bytes) { result.errors.append(bytes); }};
    std::int64_t start = platform_monotonic_ms();
    result.outcome = platform_run_tool({program.c_str(), pointers, environment},
                                       start + std::int64_t{timeout_seconds} * 1000, sinks);
    result.seconds = static_cast<double>(platform_monotonic_ms() - start) / 1000.0;
    return result;
}

jobs_run run_jobs(const std::vector<job_spec>& specs, int max_parallel, std::int64_t request_ms)
{
    jobs_run result;
    // result.jobs is sized once here, before any sink lambda captures a reference into it, and
    // never resized afterwards, so those references stay valid while the jobs run.
    result.jobs.resize(specs.size());
    // One pointer vector per spec, also sized once, each borrowing c_str() of that spec's
    // arguments.
    std::vector<std::vector<const char*>> pointers(specs.size());
    std::vector<tool_job> jobs;
    for (std::size_t i = 0; i < specs.size(); ++i) {
        for (const std::string& argument : specs[i].arguments)
            pointers[i].push_back(argument.c_str());
        job_result& into = result.jobs[i];
        jobs.push_back({{specs[i].program.c_str(), pointers[i], specs[i].environment},
                        specs[i].limit_ms,
                        {[&into](std::string_view bytes) {
                             into.output.append(bytes);
                             return true;
                         },
                         [&into](std::string_view bytes) { into.errors.append(bytes); }}});
    }
    std::int64_t start = platform_monotonic_ms();
    // Every job shares a single request deadline of start + request_ms, beside its own limit_ms.
    result.abandon_status = platform_run_tools(jobs, max_parallel, start + request_ms);
    result.seconds = static_cast<double>(platform_monotonic_ms() - start) / 1000.0;
    // The runner records each job's outcome, request_deadline flag and run time in the tool_job
    // entries. They are copied back by index, since jobs and result.jobs line up with specs.
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        result.jobs[i].outcome = jobs[i].outcome;
        result.jobs[i].request_deadline = jobs[i].request_deadline;
        result.jobs[i].run_ms = jobs[i].run_ms;
    }
    return result;
}
