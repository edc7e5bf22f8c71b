// The accounts' quotas: each run's output is collected in a buf that lives for this step only.
#include "quota/quota_fetch.h"

#include <algorithm>
#include <memory>

#include "base/diagnostics.h"
#include "quota/quota_output.h"
#include "quota/quota_tool.h"

namespace {

// Why a run gave no answer, for the operator: the documents only carry an error code.
void report_failed_run(const char* email, const quota_run& run, const acct_quota& record,
                       const error_tail& errors)
{
    // A POSIX-style status keeps the exit code in bits 8 to 15, so a status of 0 means the tool
    // exited with code 0.
    bool exited_zero = run.status == 0;
    if (record.ok && exited_zero)
        return;
    if (record.cli_unavailable)
        return;  // the answer itself says the tool is missing
    // A passed deadline together with a negative run time is read as a run that never began.
    if (run.past_deadline && run.run_ms < 0)
        diag_line("quota tool for %s was not started: the request deadline of %d s had passed",
                  email, run.deadline_seconds);
    else if (run.past_deadline)
        diag_line("quota tool for %s gave no answer before the request deadline of %d s and was "
                  "ended",
                  email, run.deadline_seconds);
    else if (run.timed_out)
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
    // Each call hands back one line and moves at past it; the first empty line ends the listing.
    for (std::string_view line; !(line = error_tail_line(errors, at)).empty();)
        diag_line("quota tool for %s said: %.*s", email, static_cast<int>(line.size()),
                  line.data());
}

}  // namespace

int fetch_quotas(const tool_setup& setup, std::span<const char* const> emails,
                 std::span<acct_quota> records)
{
    // Only the shorter span's length is used, so extra addresses or records are left as they were.
    std::size_t count = std::min(emails.size(), records.size());
    auto calls = std::make_unique<quota_call[]>(count);
    for (std::size_t i = 0; i < count; ++i)
        calls[i].email = emails[i];
    // A nonzero result returns before any parsing, so no record is touched.
    if (int abandoned = run_quota_tools(setup, {calls.get(), count}))
        return abandoned;
    for (std::size_t i = 0; i < count; ++i) {
        parse_quota_output(calls[i].output, calls[i].run, records[i]);
        // The parse must come first: the report reads the ok flag, the missing-tool flag and the
        // error code that parse_quota_output sets.
        report_failed_run(emails[i], calls[i].run, records[i], calls[i].errors);
    }
    return 0;
}
