// Several tool runs side by side on Windows: a thread per running job, each waiting on one run.
#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "platform/tool_job_deadline.h"

namespace {

// Takes the jobs in order, one at a time, until none is left.
void run_jobs_in_turn(std::span<tool_job> jobs, std::atomic<std::size_t>& next,
                      std::int64_t request_deadline_ms)
{
    for (std::size_t i; (i = next.fetch_add(1)) < jobs.size();) {
        tool_job& job = jobs[i];
        std::int64_t start = platform_monotonic_ms();
        if (start >= request_deadline_ms) {
            job.outcome = {false, true, -1, 0};
            job.request_deadline = true;
            continue;
        }
        job_deadline deadline = deadline_of(job, start, request_deadline_ms);
        job.outcome = platform_run_tool(job.launch, deadline.at_ms, job.sinks);
        job.request_deadline = job.outcome.timed_out && deadline.request;
        if (job.outcome.started)
            job.run_ms = platform_monotonic_ms() - start;
    }
}

}  // namespace

int platform_run_tools(std::span<tool_job> jobs, int max_parallel, std::int64_t request_deadline_ms)
{
    std::atomic<std::size_t> next{0};
    std::size_t threads =
        std::min<std::size_t>(static_cast<std::size_t>(std::max(max_parallel, 1)), jobs.size());
    // The calling thread takes a share too, so one job at a time starts no thread at all.
    std::vector<std::thread> helpers;
    for (std::size_t i = 1; i < threads; ++i)
        helpers.emplace_back(run_jobs_in_turn, jobs, std::ref(next), request_deadline_ms);
    run_jobs_in_turn(jobs, next, request_deadline_ms);
    for (std::thread& helper : helpers)
        helper.join();
    return 0;
}
