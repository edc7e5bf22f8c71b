// The quota document: account objects with their pools, window limits and model rows, each
// with reset countdowns.
#include "actions/quota_document.h"

#include <algorithm>

#include "actions/best_account.h"
#include "actions/document_opening.h"
#include "base/json_encode.h"
#include "platform/platform.h"
#include "quota/quota_output.h"
#include "quota/reset_time.h"

namespace {

// The placeholder written for an absent pool. It has the same members as a present pool, with -1
// figures, empty texts and a count of 0, so readers see one shape either way.
constexpr const char* empty_pool =
    "{\"pct\":-1,\"exhausted\":false,\"reset_time\":\"\",\"reset_in_seconds\":-1,"
    "\"reset_in_hours\":-1.00,\"reset_remaining\":\"\",\"count\":0}";

// The members that pools, windows and model rows share, from the percentage to the label.
void emit_share_and_reset(buf& out, double pct, int exhausted, const char* reset_time,
                          std::int64_t now)
{
    // All the countdown members come from compute_reset_fields, measured from now.
    reset_fields reset;
    compute_reset_fields(reset_time, now, reset);
    buf_adds(out, "\"pct\":");
    // Percentages are written with two decimals, the same figure the metrics ratio is derived
    // from.
    buf_add_fixed2(out, pct);
    buf_adds(out, exhausted ? ",\"exhausted\":true,\"reset_time\":"
                            : ",\"exhausted\":false,\"reset_time\":");
    buf_json(out, reset_time);
    buf_adds(out, ",\"reset_in_seconds\":");
    buf_add_int(out, reset.seconds_left);
    buf_adds(out, ",\"reset_in_hours\":");
    buf_add_fixed2(out, reset.hours_left);
    buf_adds(out, ",\"reset_remaining\":");
    buf_json(out, reset.label);
}

void emit_model_row(buf& out, const model_entry& row, std::int64_t now)
{
    buf_adds(out, "{\"id\":");
    buf_json(out, row.id);
    buf_adds(out, ",\"pool\":");
    buf_json(out, row.pool);
    buf_adds(out, ",");
    emit_share_and_reset(out, row.pct, row.exhausted, row.reset_time, now);
    buf_adds(out, "}");
}

// Window limits nest by family and then by window. An absent window becomes null rather than the
// placeholder that pools use.
void emit_limits(buf& out, const acct_quota& record, std::int64_t now)
{
    buf_adds(out, ",\"limits\":{\"gemini\":{\"five_hour\":");
    emit_window_limit_json(out, record.gemini_five_hour, now);
    buf_adds(out, ",\"weekly\":");
    emit_window_limit_json(out, record.gemini_weekly, now);
    buf_adds(out, "},\"claude\":{\"five_hour\":");
    emit_window_limit_json(out, record.claude_five_hour, now);
    buf_adds(out, ",\"weekly\":");
    emit_window_limit_json(out, record.claude_weekly, now);
    buf_adds(out, "}}");
}

// The rest of an account object whose answer was read, closing brace included.
void emit_quota_members(buf& out, const acct_quota& record, std::int64_t now)
{
    buf_adds(out, ",\"project\":");
    buf_json(out, record.project);
    buf_adds(out, ",\"gemini\":");
    emit_pool_json(out, record.gemini, now);
    buf_adds(out, ",\"argon\":");
    emit_pool_json(out, record.argon, now);
    buf_adds(out, ",\"claude\":");
    emit_pool_json(out, record.claude, now);
    emit_limits(out, record, now);
    buf_adds(out, ",\"models\":[");
    // model_count is held to 0 through models_max so the loop stays within the models array; an
    // empty list writes "models":[].
    int rows = std::clamp(record.model_count, 0, models_max);
    for (int i = 0; i < rows; ++i) {
        if (i > 0)
            buf_adds(out, ",");
        emit_model_row(out, record.models[i], now);
    }
    buf_adds(out, "]}");
}

// The rest of an account object whose run or answer failed, closing brace included.
void emit_failure_members(buf& out, const acct_quota& record)
{
    buf_adds(out, ",\"error\":");
    // A record without an error code is still given one, quota_fetch_failed.
    buf_json(out, record.error[0] != '\0' ? record.error : "quota_fetch_failed");
    // When the tool is unavailable, the detail falls back to missing_tool_message. In any case, an
    // empty detail leaves the member out.
    const char* detail = record.cli_unavailable ? unavailable_detail(record) : record.detail;
    if (detail[0] != '\0') {
        buf_adds(out, ",\"detail\":");
        buf_json(out, detail);
    }
    buf_adds(out, "}");
}

}  // namespace

const char* unavailable_detail(const acct_quota& record)
{
    // Keeps the detail the run recorded, using the missing-tool message only when that detail is
    // empty.
    return record.detail[0] != '\0' ? record.detail : missing_tool_message;
}

// Indexes records by table position, so it needs one record per account; with an empty table,
// records may be empty too. The best accounts are chosen over the same records.
void emit_quota_document_all(buf& out, std::span<const account> table,
                             std::span<const acct_quota> records, const char* selected)
{
    best_accounts best;
    choose_best_accounts(table, records, best);
    buf_adds(out, document_opening);
    buf_json(out, selected);
    buf_adds(out, ",\"best_gemini\":");
    buf_json(out, best.gemini);
    buf_adds(out, ",\"best_argon\":");
    buf_json(out, best.argon);
    buf_adds(out, ",\"best_claude\":");
    buf_json(out, best.claude);
    buf_addf(out, ",\"count\":%d,\"accounts\":[", static_cast<int>(table.size()));
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (i > 0)
            buf_adds(out, ",");
        // Countdowns are measured when each account's object is written, after all runs.
        emit_acct_quota_json(out, table[i], records[i], platform_now());
    }
    buf_adds(out, "]}\n");
}

// Every countdown of the single account uses the one now passed in.
void emit_quota_document_one(buf& out, const char* selected, const account& entry,
                             const acct_quota& record, std::int64_t now)
{
    buf_adds(out, document_opening);
    buf_json(out, selected);
    buf_adds(out, ",\"account\":");
    emit_acct_quota_json(out, entry, record, now);
    buf_adds(out, "}\n");
}

void emit_pool_json(buf& out, const pool& p, std::int64_t now)
{
    // An absent pool takes the placeholder, with no figures from the record.
    if (!p.present) {
        buf_adds(out, empty_pool);
        return;
    }
    buf_adds(out, "{");
    emit_share_and_reset(out, p.pct, p.exhausted, p.reset_time, now);
    buf_addf(out, ",\"count\":%d}", p.count);
}

void emit_window_limit_json(buf& out, const window_limit& limit, std::int64_t now)
{
    if (!limit.present) {
        buf_adds(out, "null");
        return;
    }
    buf_adds(out, "{\"bucket_id\":");
    buf_json(out, limit.bucket_id);
    buf_adds(out, ",");
    emit_share_and_reset(out, limit.pct, limit.exhausted, limit.reset_time, now);
    buf_adds(out, "}");
}

// Writes the address, the flags and ok, then the members of either a read answer or a failure;
// each of those helpers closes the object.
void emit_acct_quota_json(buf& out, const account& entry, const acct_quota& record,
                          std::int64_t now)
{
    buf_adds(out, "{\"email\":");
    buf_json(out, entry.email);
    buf_addf(out, ",\"selected\":%s,\"has_refresh\":%s,\"ok\":%s", json_bool(entry.selected),
             json_bool(entry.has_refresh), json_bool(record.ok));
    if (record.ok)
        emit_quota_members(out, record, now);
    else
        emit_failure_members(out, record);
}
