// The rotate action: every account's run as for the quota document, then the decision, and the
// switch it calls for written under the selection lock.
#include "actions/action_rotate.h"

#include <algorithm>
#include <cstring>

#include "accounts/account_list.h"
#include "actions/best_account.h"
#include "actions/quota_runs.h"
#include "actions/request.h"
#include "actions/rotation.h"
#include "actions/selection_write.h"
#include "base/json_encode.h"
#include "base/responses.h"
#include "platform/platform.h"
#include "quota/quota_output.h"

namespace {

const pool_row* pool_named(const char* name)
{
    for (const pool_row& row : pool_rows)
        if (name != nullptr && std::strcmp(row.name, name) == 0)
            return &row;
    return nullptr;
}

struct rotation_answer {
    const char* pool;
    bool switched;
    const char* reason;
    const char* from;
    const char* to;
    const char* selected;
    bool dry_run;
};

int emit_rotation(const rotation_answer& answer)
{
    buf doc;
    buf_adds(doc, "{\"ok\":true,\"plugin\":\"plugin_brelvane\",\"version\":\"" BRELVANE_VERSION
                  "\",\"pool\":");
    buf_json(doc, answer.pool);
    buf_adds(doc, answer.switched ? ",\"switched\":true" : ",\"switched\":false");
    buf_adds(doc, ",\"reason\":");
    buf_json(doc, answer.reason);
    buf_adds(doc, ",\"from\":");
    buf_json(doc, answer.from);
    buf_adds(doc, ",\"to\":");
    buf_json(doc, answer.to);
    buf_adds(doc, ",\"selected\":");
    buf_json(doc, answer.selected);
    buf_adds(doc, answer.dry_run ? ",\"dry_run\":true}\n" : ",\"dry_run\":false}\n");
    return emit_json_document(doc);
}

}  // namespace

int action_rotate(const request& req, const rotate_params& params)
{
    const pool_row* wanted = pool_named(params.pool);
    if (wanted == nullptr) {
        emit_error(400, "Bad Request", "invalid_pool", params.pool);
        return 1;
    }
    double below = 0;
    if (params.below != nullptr && !parse_threshold(params.below, below)) {
        emit_error(400, "Bad Request", "invalid_threshold", params.below);
        return 1;
    }
    // Any value but "0" asks for a dry run: a caller who meant one is never switched.
    bool dry_run = params.dry_run != nullptr && std::strcmp(params.dry_run, "0") != 0;

    account table[accounts_max];
    char before[email_capacity];
    int count = std::clamp(load_accounts(req.accounts_path, req.selected_path, table, before), 0,
                           accounts_max);
    std::span<const account> accounts(table, static_cast<std::size_t>(count));
    record_block records;
    if (!accounts.empty()) {
        if (int ended = run_table_quotas(req, accounts, records))
            return ended;
        // As in the quota document, the first account decides whether the tool is missing.
        if (records[0].cli_unavailable)
            return report_missing_tool(req, records[0]);
    }
    rotation_decision decision = decide_rotation(
        {accounts, {records.get(), records ? accounts.size() : 0}, before, wanted->member, below});
    bool writes = decision.switch_needed && !dry_run;

    // The tools ran without the lock; whoever writes decides again under it, against the
    // selection as it is now, so two rotations never both switch.
    platform_lock lock;
    if (writes)
        if (const char* failure = lock_selection(req, lock))
            return report_write_failed(req, decision.to, failure);
    char now[email_capacity];
    load_selected(req.selected_path, now);
    rotation_answer answer{wanted->name, false, decision.reason, before, decision.to, now, dry_run};
    if (std::strcmp(now, before) != 0) {
        answer.reason = "selection_changed";
        answer.to = "";
    } else if (writes) {
        if (const char* failure = write_selection(req, decision.to))
            return report_write_failed(req, decision.to, failure);
        answer.switched = true;
        answer.selected = decision.to;
    }
    return emit_rotation(answer);
}
