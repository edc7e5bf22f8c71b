// One account's quota: the tool's output is collected in a buf that lives for this step only.
#include "quota/quota_fetch.h"

#include "base/buf.h"
#include "base/diagnostics.h"
#include "quota/quota_output.h"
#include "quota/quota_tool.h"
#include "quota/tool_output.h"

namespace {

// Why a run gave no answer, for the operator: the documents only carry an error code.
void report_failed_run(const char* email, const quota_run& run, const acct_quota& record,
                       const error_tail& errors)
{
    bool exited_zero = run.status == 0;
    if (record.ok && exited_zero)
        return;
    if (record.cli_unavailable)
        return;  // the answer itself says the tool is missing
    if (run.timed_out)
        diag_line("quota tool for %s gave no answer within %d s and was ended", email,
                  run.timeout_seconds);
    else if (run.status == -1)
        diag_line("quota tool for %s could not be run", email);
    else if ((run.status & 0x7f) != 0)
        diag_line("quota tool for %s was ended by signal %d (%s)", email, run.status & 0x7f,
                  record.error);
    else
        diag_line("quota tool for %s exited with %d (%s)", email, (run.status >> 8) & 0xff,
                  record.ok ? "answer used" : record.error);
    std::size_t at = 0;
    for (std::string_view line; !(line = error_tail_line(errors, at)).empty();)
        diag_line("quota tool for %s said: %.*s", email, static_cast<int>(line.size()),
                  line.data());
}

}  // namespace

int fetch_quota(const tool_setup& setup, const char* email, acct_quota& record)
{
    buf output;
    error_tail errors;
    quota_run run = run_quota_one(setup, email, output, errors);
    if (run.abandon_status != 0)
        return run.abandon_status;
    parse_quota_output(output, run, record);
    report_failed_run(email, run, record, errors);
    return 0;
}
