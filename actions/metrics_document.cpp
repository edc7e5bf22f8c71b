// The metrics document: per account, pool, window and model, the same figures as the quota
// document, as gauges of the metrics text format. A family's lines stay together and come
// only when it has a sample.
#include "actions/metrics_document.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string_view>
#include <utility>
#include <vector>

#include "actions/best_account.h"
#include "base/buf.h"
#include "base/label_encode.h"
#include "quota/quota_output.h"
#include "quota/reset_time.h"

namespace {

// One family's lines: its HELP and TYPE lines before its first sample.
struct family_lines {
    // The buffer every line of the family goes to; the family must not outlive it.
    buf& out;
    std::string_view name;
    std::string_view help;
    // Set by the first sample, so a family that never gets one writes no lines at all, not even
    // HELP and TYPE.
    bool opened = false;
};

// Writes one sample: labels is the text between the braces (empty: none), value as written.
void sample(family_lines& f, std::string_view labels, std::string_view value)
{
    buf& out = f.out;
    // The HELP and TYPE lines come once, just before the family's first sample line.
    if (!f.opened) {
        buf_adds(out, "# HELP ");
        buf_add(out, f.name.data(), f.name.size());
        buf_add(out, " ", 1);
        buf_add(out, f.help.data(), f.help.size());
        buf_adds(out, "\n# TYPE ");
        buf_add(out, f.name.data(), f.name.size());
        buf_adds(out, " gauge\n");
        f.opened = true;
    }
    buf_add(out, f.name.data(), f.name.size());
    // Without labels the line is the name, a space and the value, with no empty braces.
    if (!labels.empty()) {
        buf_add(out, "{", 1);
        buf_add(out, labels.data(), labels.size());
        buf_add(out, "}", 1);
    }
    buf_add(out, " ", 1);
    buf_add(out, value.data(), value.size());
    buf_add(out, "\n", 1);
}

// A number as the sample's value.
struct value_text {
    // Large enough for the decimal digits and sign of any long long, plus the point and the four
    // fraction digits that ratio_value adds.
    char bytes[32];
    std::size_t length = 0;
    std::string_view view() const { return {bytes, length}; }
};

value_text integer_value(long long n)
{
    value_text v;
    v.length =
        static_cast<std::size_t>(std::to_chars(v.bytes, v.bytes + sizeof v.bytes, n).ptr - v.bytes);
    return v;
}

// A share of quota from its percentage: the document's two-decimal figure divided by 100,
// worked on the digits, so that the ratio is exactly what the quota document shows; no
// trailing zeros ("0.425", "1", "0").
value_text ratio_value(double pct)
{
    // Negative and NaN percentages become 0. The fixed two-decimal text is then read back as a
    // count of hundredths of a percent, which are ten-thousandths of the ratio. For 42.5, "42.50"
    // gives 4250, an integer part of 0 and a fraction of 4250, whose digits "4250" trim to "425",
    // giving "0.425". For 100, the count is 10000, which gives just "1". Text that does not fit
    // the buffer leaves the count at 0 and the value "0".
    value_text fixed;
    auto [end, err] = std::to_chars(fixed.bytes, fixed.bytes + sizeof fixed.bytes,
                                    pct > 0 ? pct : 0.0, std::chars_format::fixed, 2);
    long long hundredths = 0;
    for (const char* p = fixed.bytes; err == std::errc() && p < end; ++p)
        if (*p != '.')
            hundredths = hundredths * 10 + (*p - '0');
    value_text v = integer_value(hundredths / 10000);
    long long fraction = hundredths % 10000;
    if (fraction == 0)
        return v;
    // Four digits, zero-padded on the left, so a fraction of 50 becomes "0050" and is written
    // ".005".
    char digits[4];
    for (int k = 3; k >= 0; --k, fraction /= 10)
        digits[k] = static_cast<char>('0' + fraction % 10);
    std::size_t kept = 4;
    // The fraction is nonzero here, so at least one digit is nonzero and the trimming stops before
    // it runs out of digits.
    while (digits[kept - 1] == '0')
        --kept;
    v.bytes[v.length++] = '.';
    std::memcpy(v.bytes + v.length, digits, kept);
    v.length += kept;
    return v;
}

// Milliseconds as seconds with three decimals.
value_text seconds_value(std::int64_t ms)
{
    // Splits the milliseconds into whole seconds and a three-digit remainder, so 1234 gives
    // "1.234" and 5 gives "0.005". If formatting fails, the value is left empty.
    value_text v;
    int n = std::snprintf(v.bytes, sizeof v.bytes, "%lld.%03lld", static_cast<long long>(ms / 1000),
                          static_cast<long long>(ms % 1000));
    v.length = n > 0 ? static_cast<std::size_t>(n) : 0;
    return v;
}

std::string_view flag_value(int flag) { return flag ? "1" : "0"; }

// Label texts are built once into one buf and named by position, since they may move as it
// grows.
struct label_span {
    std::size_t at;
    std::size_t length;
};

std::string_view label_view(const buf& labels, label_span span)
{
    // The view is valid only until the next append to the labels buffer, so callers take it just
    // as each sample is written.
    return {labels.data + span.at, span.length};
}

// A pool, a window or a model row of one account: where its figures are, and its labels.
struct share_sample {
    double pct;
    int exhausted;
    const char* reset_time;
    // pct and exhausted are copied, but reset_time still points into the record, which must
    // outlive the sample.
    label_span labels;
};

// The three families of a kind of share: remaining ratio, exhausted, reset time.
void emit_shares(buf& out, const buf& labels, const std::vector<share_sample>& shares,
                 std::string_view kind, std::string_view what)
{
    // If kind or what is too long, snprintf cuts the text short to fit these buffers.
    char names[3][64];
    char helps[3][160];
    std::snprintf(names[0], sizeof names[0], "brelvane_%.*s_remaining_ratio",
                  static_cast<int>(kind.size()), kind.data());
    std::snprintf(helps[0], sizeof helps[0], "Share of the %.*s's quota left, 0 to 1.",
                  static_cast<int>(what.size()), what.data());
    std::snprintf(names[1], sizeof names[1], "brelvane_%.*s_exhausted",
                  static_cast<int>(kind.size()), kind.data());
    std::snprintf(helps[1], sizeof helps[1], "Whether the %.*s's quota is used up.",
                  static_cast<int>(what.size()), what.data());
    std::snprintf(names[2], sizeof names[2], "brelvane_%.*s_reset_timestamp_seconds",
                  static_cast<int>(kind.size()), kind.data());
    std::snprintf(helps[2], sizeof helps[2],
                  "When the %.*s's quota resets, in seconds since 1970-01-01T00:00:00Z.",
                  static_cast<int>(what.size()), what.data());
    // The three families are written one after another, each covering every share, so each
    // family's lines stay together.
    family_lines ratio{out, names[0], helps[0]};
    for (const share_sample& s : shares)
        sample(ratio, label_view(labels, s.labels), ratio_value(s.pct).view());
    family_lines exhausted{out, names[1], helps[1]};
    for (const share_sample& s : shares)
        sample(exhausted, label_view(labels, s.labels), flag_value(s.exhausted));
    family_lines reset{out, names[2], helps[2]};
    for (const share_sample& s : shares) {
        std::int64_t at = 0;
        // A reset time that reset_time_epoch cannot turn into seconds writes no sample. The reset
        // family may therefore have fewer lines than the other two, or none.
        if (reset_time_epoch(s.reset_time, at))
            sample(reset, label_view(labels, s.labels), integer_value(at).view());
    }
}

// Appends the labels of an account ("account=...") and further name/value pairs.
label_span add_labels(buf& labels, const char* email,
                      std::initializer_list<std::pair<const char*, const char*>> more)
{
    // The span starts at the buffer's length before the append and covers everything this call
    // adds, so it names exactly this label set.
    std::size_t at = labels.length;
    buf_adds(labels, "account=");
    buf_label_value(labels, email);
    for (const auto& [name, value] : more) {
        buf_add(labels, ",", 1);
        buf_adds(labels, name);
        buf_add(labels, "=", 1);
        buf_label_value(labels, value);
    }
    return {at, static_cast<std::size_t>(labels.length - at)};
}

// A rate-limit window: the family and window names its labels carry, and where its figures sit in
// a record.
struct window_row {
    const char* family;
    const char* window;
    window_limit acct_quota::*member;
};
// The order of this table is the order in which each account's window samples appear within each
// family.
constexpr window_row window_rows[] = {
    {"gemini", "five_hour", &acct_quota::gemini_five_hour},
    {"gemini", "weekly", &acct_quota::gemini_weekly},
    {"claude", "five_hour", &acct_quota::claude_five_hour},
    {"claude", "weekly", &acct_quota::claude_weekly},
};

// The model rows of one account, each label set once: a model listed twice by the tool (or two
// whose labels come out the same) is written once, as it first came.
void add_model_samples(buf& labels, const account& entry, const acct_quota& record,
                       std::vector<share_sample>& models)
{
    // Shares from earlier accounts already in models are left alone; only this account's rows,
    // from first on, are checked for repeats.
    std::size_t first = models.size();
    // A model_count outside 0 to models_max is held to that range, so reading models never goes
    // past the array.
    int rows = std::clamp(record.model_count, 0, models_max);
    for (int i = 0; i < rows; ++i) {
        const model_entry& row = record.models[i];
        label_span span = add_labels(labels, entry.email, {{"pool", row.pool}, {"model", row.id}});
        models.push_back({row.pct, row.exhausted, row.reset_time, span});
    }
    // Only this index list is sorted; models itself keeps the tool's order for writing.
    std::vector<std::size_t> order(models.size() - first);
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = first + i;
    auto text = [&](std::size_t i) { return label_view(labels, models[i].labels); };
    // Stable: of equal label sets the earliest comes first and stays.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return text(a) < text(b); });
    // After the sort, equal label texts sit next to each other with the earliest first, so every
    // later one in a run is marked. For rows A, B, A the order is 0, 2, 1, and only row 2 is
    // marked.
    std::vector<bool> repeated(models.size() - first, false);
    for (std::size_t i = 1; i < order.size(); ++i)
        if (text(order[i]) == text(order[i - 1]))
            repeated[order[i] - first] = true;
    // Compacts in place, keeping the tool's order. The label text of dropped rows stays in the
    // buffer, unreferenced.
    std::size_t kept = first;
    for (std::size_t i = first; i < models.size(); ++i)
        if (!repeated[i - first])
            models[kept++] = models[i];
    models.resize(kept);
}

// account_labels runs parallel to table, with one span per account.
void emit_account_families(buf& out, const buf& labels, std::span<const account> table,
                           std::span<const label_span> account_labels)
{
    family_lines selected{out, "brelvane_account_selected",
                          "Whether the account is the node's selected account."};
    for (std::size_t i = 0; i < table.size(); ++i)
        sample(selected, label_view(labels, account_labels[i]), flag_value(table[i].selected));
    family_lines refresh{out, "brelvane_account_has_refresh_token",
                         "Whether the accounts file holds a refresh token for the account."};
    for (std::size_t i = 0; i < table.size(); ++i)
        sample(refresh, label_view(labels, account_labels[i]), flag_value(table[i].has_refresh));
}

// Reads records by the table's index, so it must only be called when there is one record per
// account.
void emit_fetch_families(buf& out, buf& labels, const metrics_input& in,
                         std::span<const label_span> account_labels)
{
    family_lines ok{out, "brelvane_quota_fetch_ok",
                    "Whether the quota tool's run for the account gave an answer."};
    for (std::size_t i = 0; i < in.table.size(); ++i)
        sample(ok, label_view(labels, account_labels[i]), flag_value(in.records[i].ok));
    // Spans stay default for accounts whose run succeeded, and those spans are never read.
    std::vector<label_span> failed(in.table.size());
    for (std::size_t i = 0; i < in.table.size(); ++i)
        if (!in.records[i].ok)
            failed[i] = add_labels(
                labels, in.table[i].email,
                {{"error", in.records[i].error[0] ? in.records[i].error : "quota_fetch_failed"}});
    family_lines error{out, "brelvane_quota_fetch_error_info",
                       "The error code of the account's failed quota-tool run."};
    for (std::size_t i = 0; i < in.table.size(); ++i)
        if (!in.records[i].ok)
            sample(error, label_view(labels, failed[i]), "1");
    family_lines duration{out, "brelvane_quota_tool_duration_seconds",
                          "How long the quota tool ran for the account."};
    for (std::size_t i = 0; i < in.table.size(); ++i)
        if (in.records[i].tool_ms >= 0)
            sample(duration, label_view(labels, account_labels[i]),
                   seconds_value(in.records[i].tool_ms).view());
}

// Pools, windows and models of the accounts whose answer was read.
void emit_quota_families(buf& out, buf& labels, const metrics_input& in)
{
    // Every account's samples are gathered first and written per family afterwards, so each
    // family's lines stay together instead of being split by account.
    std::vector<share_sample> pools, windows, models;
    for (std::size_t i = 0; i < in.table.size(); ++i) {
        const acct_quota& record = in.records[i];
        // A failed run contributes no pool, window or model samples.
        if (!record.ok)
            continue;
        const char* email = in.table[i].email;
        for (const pool_row& row : pool_rows) {
            const pool& p = record.*row.member;
            // An absent pool or window writes no sample, whereas the quota document writes
            // placeholder figures for it.
            if (p.present)
                pools.push_back({p.pct, p.exhausted, p.reset_time,
                                 add_labels(labels, email, {{"pool", row.name}})});
        }
        for (const window_row& row : window_rows) {
            const window_limit& w = record.*row.member;
            if (w.present)
                windows.push_back(
                    {w.pct, w.exhausted, w.reset_time,
                     add_labels(labels, email, {{"family", row.family}, {"window", row.window}})});
        }
        add_model_samples(labels, in.table[i], record, models);
    }
    // The kind forms the family name, as in brelvane_pool_remaining_ratio; what only appears in
    // the HELP text.
    emit_shares(out, labels, pools, "pool", "pool");
    emit_shares(out, labels, windows, "window", "rate-limit window");
    emit_shares(out, labels, models, "model", "model");
}

void emit_best_accounts(buf& out, buf& labels, const metrics_input& in)
{
    best_accounts best;
    choose_best_accounts(in.table, in.records, best);
    // Listed in the order of pool_rows, so chosen[i] is the pick for pool_rows[i].name.
    const char* chosen[] = {best.gemini, best.argon, best.claude};
    family_lines f{out, "brelvane_best_account",
                   "The account with the most quota left in the pool, as the quota document "
                   "names it."};
    for (std::size_t i = 0; i < std::size(pool_rows); ++i) {
        // An empty address means no account qualified in that pool, so no sample is written for
        // it.
        if (chosen[i][0] == '\0')
            continue;
        // This label set puts pool before account, which add_labels cannot do, so it is built by
        // hand into the same buffer.
        std::size_t at = labels.length;
        buf_adds(labels, "pool=");
        buf_label_value(labels, pool_rows[i].name);
        buf_adds(labels, ",account=");
        buf_label_value(labels, chosen[i]);
        sample(f, label_view(labels, {at, static_cast<std::size_t>(labels.length - at)}), "1");
    }
}

}  // namespace

// Writes the build, tool and account-count families with one sample each, then the per-account
// families, then the families that depend on tool runs, and the collection time last.
void emit_metrics_document(buf& out, const metrics_input& in)
{
    family_lines build{out, "brelvane_build_info", "The plug-in's version."};
    sample(build, "version=\"" BRELVANE_VERSION "\"", "1");
    family_lines tool{out, "brelvane_tool_present", "Whether the quota tool can be found."};
    sample(tool, {}, flag_value(in.tool_present));
    family_lines accounts{out, "brelvane_accounts", "Accounts in the node's accounts file."};
    sample(accounts, {}, integer_value(static_cast<long long>(in.table.size())).view());

    buf labels;
    std::vector<label_span> account_labels;
    // One account label set per table entry, built once and reused by every per-account family.
    for (const account& entry : in.table)
        account_labels.push_back(add_labels(labels, entry.email, {}));
    emit_account_families(out, labels, in.table, account_labels);
    // The run families need one record per account. A missing tool or a records span of a
    // different size skips the fetch, quota and best-account families entirely.
    if (in.tool_present && in.records.size() == in.table.size()) {
        emit_fetch_families(out, labels, in, account_labels);
        emit_quota_families(out, labels, in);
        emit_best_accounts(out, labels, in);
    }
    family_lines collect{out, "brelvane_collect_duration_seconds",
                         "How long the request took to collect the figures."};
    sample(collect, {}, seconds_value(in.collect_ms).view());
    // A label that memory could not hold would leave a sample without it.
    if (labels.failed)
        out.failed = true;
}
