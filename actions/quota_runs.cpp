// The tool runs of one request: the shared set-up from the request, and a run per account.
#include "actions/quota_runs.h"

#include <algorithm>
#include <iterator>

#include "actions/quota_document.h"
#include "actions/request.h"
#include "base/responses.h"
#include "platform/platform.h"
#include "quota/quota_fetch.h"
#include "quota/quota_output.h"
#include "quota/quota_tool.h"
#include "quota/tool_environment.h"

bool prepare_tool_runs(const request& req, buf& environment, tool_setup& setup)
{
    if (!tool_environment(req.environment, req.accounts_path, environment))
        return false;
    // The deadline is an absolute monotonic time in milliseconds, widened to 64 bits before the
    // multiply: 90 seconds taken at a clock of 5,000 gives 95,000.
    std::int64_t deadline_ms = platform_monotonic_ms() + std::int64_t{req.deadline_seconds} * 1000;
    // setup keeps a view into environment's text, so the caller's buf must stay alive and
    // unchanged for as long as setup is used.
    setup = {req.tool,      req.tool_timeout_seconds, environment.view(),
             req.tool_jobs, req.deadline_seconds,     deadline_ms};
    return true;
}

int run_table_quotas(const request& req, std::span<const account> table, record_block& records)
{
    const char* emails[accounts_max];
    // A table longer than accounts_max is cut to its first accounts_max entries, and only those
    // get runs and records.
    std::size_t count = std::min(table.size(), std::size(emails));
    for (std::size_t i = 0; i < count; ++i)
        emails[i] = table[i].email;
    // The records start zero-filled, one per kept account, before any run writes into them.
    records.reset(static_cast<acct_quota*>(mem_calloc(count, sizeof(acct_quota))));
    buf environment;
    tool_setup setup;
    // No memory for the records and no memory for the environment both end the request with the
    // "oom" answer.
    if (!records || !prepare_tool_runs(req, environment, setup))
        return report_out_of_memory();
    // environment and setup live in this frame, so the view setup holds stays valid through every
    // run.
    return fetch_quotas(setup, {emails, count}, {records.get(), count});
}

int report_missing_tool(const request& req, const acct_quota& record)
{
    log_tool_refusal(req.tool);
    // The missing tool is reported with status 200 and the code "cli_unavailable", not as a server
    // error.
    emit_error(200, "OK", "cli_unavailable", unavailable_detail(record));
    return 1;
}

int report_out_of_memory()
{
    emit_error(500, "Internal Server Error", "oom", "out of memory");
    return 1;
}
