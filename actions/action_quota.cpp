// The quota report action: runs the tool per account and writes the quota document.
#include "actions/action_quota.h"

#include <algorithm>
#include <string_view>

#include "accounts/account_list.h"
#include "actions/quota_document.h"
#include "actions/quota_runs.h"
#include "actions/request.h"
#include "base/responses.h"
#include "platform/platform.h"
#include "quota/quota_fetch.h"
#include "quota/quota_output.h"
#include "quota/quota_tool.h"

namespace {

// Matches the text against each address byte for byte, so an address that differs only in case is
// unknown and gets the 404 envelope. The address found is the only one passed to the tool, and its
// one record goes into the document unless the run was abandoned or the tool is missing.
int report_one(const request& req, std::span<const account> table, const char* selected,
               const char* account_text)
{
    auto named = [&](const account& entry) {
        return std::string_view(entry.email) == account_text;
    };
    auto entry = std::find_if(table.begin(), table.end(), named);
    if (entry == table.end()) {
        emit_error(404, "Not Found", "unknown_account", account_text);
        return 1;
    }
    buf environment;
    tool_setup setup;
    if (!prepare_tool_runs(req, environment, setup))
        return report_out_of_memory();
    acct_quota record;
    const char* email = entry->email;
    // A nonzero status means the request was abandoned during the run; it is passed up unchanged,
    // with nothing written.
    if (int abandoned = fetch_quotas(setup, {&email, 1}, {&record, 1}))
        return abandoned;
    if (record.cli_unavailable)
        return report_missing_tool(req, record);
    buf document;
    emit_quota_document_one(document, selected, *entry, record, platform_now());
    return emit_json_document(document);
}

// Reads records[0], so the table must not be empty; action_quota handles the empty table before
// calling this.
int report_all(const request& req, std::span<const account> table, const char* selected)
{
    record_block records;
    if (int ended = run_table_quotas(req, table, records))
        return ended;
    // Only the first account decides whether the tool is missing; later ones say so inside.
    if (records[0].cli_unavailable)
        return report_missing_tool(req, records[0]);
    buf document;
    emit_quota_document_all(document, table, {records.get(), table.size()}, selected);
    // The records are released once their figures are in the buffer; the best-account addresses
    // point into the table, not into the records.
    records.reset();
    return emit_json_document(document);
}

}  // namespace

int action_quota(const request& req, const char* account_text)
{
    account table[accounts_max];
    char selected[email_capacity];
    // A negative count from load_accounts becomes an empty table, and a count above accounts_max
    // is held to the array's size.
    int count = std::clamp(load_accounts(req.accounts_path, req.selected_path, table, selected), 0,
                           accounts_max);

    std::span<const account> accounts(table, static_cast<std::size_t>(count));
    // A named account is looked up even when the table is empty, and then ends in the 404
    // envelope.
    if (account_text != nullptr && account_text[0] != '\0')
        return report_one(req, accounts, selected, account_text);
    if (accounts.empty()) {
        // Nothing to run, so the tool's presence is not even tested.
        buf document;
        emit_quota_document_all(document, accounts, {}, selected);
        return emit_json_document(document);
    }
    return report_all(req, accounts, selected);
}
