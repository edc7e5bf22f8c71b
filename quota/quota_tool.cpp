// The quota tool: selection, availability and the runs of one request, each started directly
// with its arguments.
#include "quota/quota_tool.h"

#include <vector>

#include "base/diagnostics.h"
#include "base/email_address.h"
#include "platform/platform.h"

namespace {

constexpr int timeout_max_seconds = 3600;
constexpr int jobs_max = 16;
constexpr int deadline_max_seconds = 3600;

// A whole number from 1 to max written in plain digits, else the default.
int setting_in_range(const char* text, int max, int fallback)
{
    if (text == nullptr || text[0] < '0' || text[0] > '9')
        return fallback;
    long value = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9' || value > max)
            return fallback;
        value = value * 10 + (*p - '0');
    }
    return value >= 1 && value <= max ? static_cast<int>(value) : fallback;
}

// What one account's run needs while it goes on.
struct call_run {
    output_collector collector;
    const char* arguments[3];
};

// The run's result once the platform has reported on it.
void settle(quota_call& call, call_run& state, const tool_job& job)
{
    const tool_outcome& outcome = job.outcome;
    quota_run& run = call.run;
    run.status = outcome.status;
    run.abandon_status = outcome.abandon_status;
    run.timed_out = outcome.timed_out;
    run.past_deadline = job.request_deadline;
    run.run_ms = job.run_ms;
    if (!outcome.started || outcome.timed_out || outcome.abandon_status != 0)
        return;
    // The last line may lack its line feed.
    collector_finish(state.collector);
    if (outcome.status == -1)
        return;
    if (((outcome.status >> 8) & 0xff) == 127 && (outcome.status & 0x7f) == 0)
        run.result = -1;
    else
        run.result = outcome.status == 0 ? 1 : 0;
}

}  // namespace

const char* quota_tool_name(const char* configured)
{
    return configured != nullptr && configured[0] != '\0' ? configured : "norvanta-brelvane";
}

int quota_timeout_seconds(const char* text)
{
    return setting_in_range(text, timeout_max_seconds, quota_timeout_default_seconds);
}

int quota_jobs(const char* text) { return setting_in_range(text, jobs_max, quota_jobs_default); }

int quota_deadline_seconds(const char* text)
{
    return setting_in_range(text, deadline_max_seconds, quota_deadline_default_seconds);
}

int bin_available(const char* name)
{
    if (name == nullptr || name[0] == '\0')
        return 0;
    return platform_name_is_path(name) ? platform_path_runnable(name) : platform_search_path(name);
}

const char* tool_refusal(const char* name)
{
    return name != nullptr && name[0] != '\0' ? platform_tool_refusal(name) : nullptr;
}

void log_tool_refusal(const char* name)
{
    if (const char* refusal = tool_refusal(name))
        diag_line("quota tool %s: %s", name, refusal);
}

int run_quota_tools(const tool_setup& setup, std::span<quota_call> calls)
{
    bool tool_named = setup.tool != nullptr && setup.tool[0] != '\0';
    std::vector<call_run> states;
    std::vector<tool_job> jobs;
    std::vector<quota_call*> job_calls;
    states.reserve(calls.size());  // the jobs point into the states: they must not move
    for (quota_call& call : calls) {
        call.run = {};
        call.run.timeout_seconds = setup.timeout_seconds;
        call.run.deadline_seconds = setup.deadline_seconds;
        if (!tool_named || !is_safe_email(call.email))
            continue;
        if (!bin_available(setup.tool)) {
            call.run.result = -1;
            call.run.refusal = tool_refusal(setup.tool);
            continue;
        }
        // The address is one argument of its own: no shell ever reads it.
        call_run& state = states.emplace_back(
            call_run{output_collector(call.output), {"--account", call.email, "--json"}});
        tool_sinks sinks{
            [&state](std::string_view bytes) { return collector_take(state.collector, bytes); },
            [&call](std::string_view bytes) { error_tail_add(call.errors, bytes); }};
        jobs.push_back({{setup.tool, state.arguments, setup.environment},
                        std::int64_t{setup.timeout_seconds} * 1000,
                        std::move(sinks)});
        job_calls.push_back(&call);
    }
    int abandon_status = platform_run_tools(jobs, setup.jobs, setup.deadline_ms);
    for (std::size_t i = 0; i < jobs.size(); ++i)
        settle(*job_calls[i], states[i], jobs[i]);
    return abandon_status;
}
