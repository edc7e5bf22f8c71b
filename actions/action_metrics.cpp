// The metrics action: every account's tool run, then the figures in the metrics text format.
// Without the tool it still answers what needs no run: the build, the tool's absence and the
// account table.
#include "actions/action_metrics.h"

#include <algorithm>

#include "accounts/account_list.h"
#include "actions/metrics_document.h"
#include "actions/quota_runs.h"
#include "actions/request.h"
#include "base/responses.h"
#include "platform/platform.h"
#include "quota/quota_output.h"
#include "quota/quota_tool.h"

int action_metrics(const request& req)
{
    std::int64_t start = platform_monotonic_ms();
    account table[accounts_max];
    char selected[email_capacity];
    int count = std::clamp(load_accounts(req.accounts_path, req.selected_path, table, selected), 0,
                           accounts_max);
    std::span<const account> accounts(table, static_cast<std::size_t>(count));
    bool tool_present = bin_available(req.tool);
    if (!tool_present)
        log_tool_refusal(req.tool);
    record_block records;
    if (tool_present && count > 0) {
        if (int ended = run_table_quotas(req, accounts, records))
            return ended;
        // As in the quota document, the first account decides whether the tool is missing.
        tool_present = !records[0].cli_unavailable;
    }
    metrics_input in{accounts, {}, tool_present, 0};
    if (records)
        in.records = {records.get(), accounts.size()};
    in.collect_ms = platform_monotonic_ms() - start;
    buf document;
    emit_metrics_document(document, in);
    return emit_document(metrics_header_block, document);
}
