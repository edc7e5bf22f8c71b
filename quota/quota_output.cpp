// Condensing the quota tool's JSON answer into pools, window limits and model rows.
#include "quota/quota_output.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <span>
#include <string_view>

#include "base/buf.h"
#include "base/json_scan.h"
#include "base/text_copy.h"
#include "quota/quota_tool.h"

namespace {

constexpr std::size_t display_name_capacity = 128;
constexpr std::size_t window_name_capacity = 32;

bool starts_with(const char* text, std::string_view prefix)
{
    return std::string_view(text).starts_with(prefix);
}

bool contains(const char* text, std::string_view part)
{
    return std::string_view(text).find(part) != std::string_view::npos;
}

struct bucket_share {
    double pct;
    int exhausted;
};

// strtod accepts "-nan", "-inf" and overflowing exponents; a NaN counts as no number at all, so
// that only values from 0 to 100 (or the -1 marker) can reach a percentage.
bool read_fraction(text_range object, double& fraction)
{
    double value = 0;
    if (!json_double_field(object.begin, object.end, "remainingFraction", &value) ||
        std::isnan(value))
        return false;
    fraction = value;
    return true;
}

bucket_share share_of(double fraction)
{
    double pct = fraction * 100.0;
    // "not above 0" also turns -0.0 into 0, which would otherwise be written as -0.00.
    if (!(pct > 0.0))
        pct = 0.0;
    else if (pct > 100.0)
        pct = 100.0;
    return {pct, fraction <= 0.0 ? 1 : 0};
}

bool answer_says_ok(text_range answer)
{
    const char* value = json_find_key(answer.begin, answer.end, "ok");
    if (value == nullptr)
        return false;
    std::string_view rest(value, static_cast<std::size_t>(answer.end - value));
    return rest.starts_with("true") || rest.starts_with('1');
}

// The pool a model belongs to, by the prefix of its id; the first match wins and "other"
// models have none.
struct pool_choice {
    std::string_view prefix;
    const char* name;
    pool acct_quota::*member;
};

constexpr pool_choice pool_rules[] = {
    {"gemini-4-argon", "argon", &acct_quota::argon},
    {"gemini-", "gemini", &acct_quota::gemini},
    {"claude-", "claude", &acct_quota::claude},
};
constexpr pool_choice other_pool{"", "other", nullptr};

// Buckets of these models carry no quota of their own.
constexpr std::string_view skipped_model_prefixes[] = {"chat_", "tab_"};

pool_choice pool_of(const char* model_id)
{
    for (const pool_choice& rule : pool_rules)
        if (starts_with(model_id, rule.prefix))
            return rule;
    return other_pool;
}

bool is_skipped_model(const char* model_id)
{
    for (std::string_view prefix : skipped_model_prefixes)
        if (starts_with(model_id, prefix))
            return true;
    return false;
}

void read_bucket(text_range object, acct_quota& record)
{
    char id[model_id_capacity] = "";
    char reset_time[reset_time_capacity] = "";
    json_str_field(object.begin, object.end, "modelId", id);
    json_str_field(object.begin, object.end, "resetTime", reset_time);
    if (id[0] == '\0' || is_skipped_model(id))
        return;

    double fraction = 0;
    // A model without a fraction has nothing left.
    bucket_share share =
        read_fraction(object, fraction) ? share_of(fraction) : bucket_share{0.0, 1};
    pool_choice choice = pool_of(id);
    if (choice.member != nullptr)
        pool_add(record.*choice.member, share.pct, share.exhausted, reset_time);
    if (record.model_count >= models_max)
        return;
    model_entry& row = record.models[record.model_count++];
    copy_text(row.id, id);
    copy_text(row.pool, choice.name);
    row.pct = share.pct;
    row.exhausted = share.exhausted;
    copy_text(row.reset_time, reset_time);
}

void read_buckets(text_range list, acct_quota& record)
{
    const char* position = list.begin + 1;
    text_range object;
    while (next_object(position, list.end, object))
        read_bucket(object, record);
}

enum class family { none, gemini, claude };

// A window's family: its bucket id's prefix, or a word in its group's display name; the
// first family that matches wins.
constexpr std::string_view gemini_name_parts[] = {"Gemini", "gemini"};
constexpr std::string_view claude_name_parts[] = {"Claude", "claude", "GPT"};

struct family_rule {
    family kind;
    std::string_view id_prefix;
    std::span<const std::string_view> name_parts;
};

constexpr family_rule family_rules[] = {
    {family::gemini, "gemini-", gemini_name_parts},
    {family::claude, "3p-", claude_name_parts},
};

family family_of(const char* bucket_id, const char* display_name)
{
    for (const family_rule& rule : family_rules) {
        if (starts_with(bucket_id, rule.id_prefix))
            return rule.kind;
        for (std::string_view part : rule.name_parts)
            if (contains(display_name, part))
                return rule.kind;
    }
    return family::none;
}

window_limit* window_slot(acct_quota& record, family kind, const char* bucket_id,
                          const char* window)
{
    bool gemini = kind == family::gemini;
    if (std::strcmp(window, "5h") == 0 || contains(bucket_id, "-5h"))
        return gemini ? &record.gemini_five_hour : &record.claude_five_hour;
    if (std::strcmp(window, "weekly") == 0 || contains(bucket_id, "-weekly"))
        return gemini ? &record.gemini_weekly : &record.claude_weekly;
    return nullptr;
}

void read_window(text_range object, const char* display_name, acct_quota& record)
{
    char bucket_id[bucket_id_capacity] = "";
    char window[window_name_capacity] = "";
    char reset_time[reset_time_capacity] = "";
    json_str_field(object.begin, object.end, "bucketId", bucket_id);
    json_str_field(object.begin, object.end, "window", window);
    json_str_field(object.begin, object.end, "resetTime", reset_time);

    double fraction = 0;
    bucket_share share{-1.0, 0};
    if (read_fraction(object, fraction))
        share = share_of(fraction);
    else if (reset_time[0] != '\0')
        share = {0.0, 1};  // a window that will reset but reports no share is used up

    family kind = family_of(bucket_id, display_name);
    if (kind == family::none || share.pct < 0.0)
        return;
    window_limit* slot = window_slot(record, kind, bucket_id, window);
    if (slot == nullptr)
        return;
    slot->present = 1;
    copy_text(slot->bucket_id, bucket_id);
    slot->exhausted = share.exhausted;
    slot->pct = share.pct;
    copy_text(slot->reset_time, reset_time);
}

void read_group(text_range group, acct_quota& record)
{
    char display_name[display_name_capacity] = "";
    json_str_field(group.begin, group.end, "displayName", display_name);
    text_range windows;
    if (!find_container(group, "buckets", '[', windows))
        return;
    const char* position = windows.begin + 1;
    text_range object;
    while (next_object(position, windows.end, object))
        read_window(object, display_name, record);
}

// The summary is optional: whatever cannot be read in it ends it without failing the answer.
void read_summary(text_range answer, acct_quota& record)
{
    text_range summary;
    text_range groups;
    if (!find_container(answer, "summary", '{', summary) ||
        !find_container(summary, "groups", '[', groups))
        return;
    const char* position = groups.begin + 1;
    text_range group;
    while (next_object(position, groups.end, group))
        read_group(group, record);
}

void fail(acct_quota& record, const char* code) { copy_text(record.error, code); }

}  // namespace

const char* quota_answer_start(const char* text)
{
    for (const char* line = text; *line != '\0';) {
        if (*line == '{')
            return line;
        const char* line_feed = std::strchr(line, '\n');
        if (line_feed == nullptr)
            break;
        line = line_feed + 1;
    }
    // An indented answer, or one glued to a log line, is still found by its first brace.
    return std::strchr(text, '{');
}

void pool_add(pool& into, double pct, int exhausted, const char* reset_time)
{
    if (!into.present || into.pct > pct)
        into.pct = pct;
    into.present = 1;
    if (exhausted || pct <= 0.0)
        into.exhausted = 1;
    if (reset_time != nullptr && reset_time[0] != '\0' &&
        (into.reset_time[0] == '\0' || std::strcmp(reset_time, into.reset_time) < 0))
        copy_text(into.reset_time, reset_time);
    ++into.count;
}

void parse_quota_output(const buf& output, const quota_run& run, acct_quota& record)
{
    std::memset(&record, 0, sizeof record);
    record.gemini.pct = record.argon.pct = record.claude.pct = -1.0;
    record.tool_ms = run.run_ms;

    if (run.result == -1) {
        record.cli_unavailable = 1;
        if (run.refusal != nullptr)
            copy_text(record.detail, run.refusal);
        return fail(record, "cli_unavailable");
    }
    if (run.timed_out) {
        if (run.past_deadline)
            std::snprintf(record.detail, sizeof record.detail,
                          "the request deadline of %d s passed before the quota tool answered",
                          run.deadline_seconds);
        else
            std::snprintf(record.detail, sizeof record.detail,
                          "the quota tool gave no answer within %d s", run.timeout_seconds);
        return fail(record, "quota_timeout");
    }
    // The scanner reads NUL-terminated text, so a NUL inside the output ends the text there.
    const char* text = output.data;
    const char* start = text ? quota_answer_start(text) : nullptr;
    if (start == nullptr)
        return fail(record, "quota_fetch_failed");
    // An answer the output ends inside was cut short: what it holds so far is no answer.
    text_range answer;
    if (!container_at(start, '{', text + output.length, answer))
        return fail(record, "invalid_quota_json");
    const char* end = answer.end;

    if (!answer_says_ok(answer)) {
        json_str_field(start, end, "error", record.error);
        if (record.error[0] == '\0')
            fail(record, "quota_fetch_failed");
        return;
    }
    json_str_field(start, end, "project", record.project);

    const char* buckets = json_find_key(start, end, "buckets");
    if (buckets == nullptr || *buckets != '[')
        return fail(record, "missing_buckets");
    text_range list;
    if (!container_at(buckets, '[', end, list))
        return fail(record, "invalid_buckets");
    read_buckets(list, record);
    read_summary(answer, record);
    record.ok = 1;
}
