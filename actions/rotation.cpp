// The rotation's decision, from the table, the runs' records and the selection alone.
#include "actions/rotation.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string_view>

#include "actions/best_account.h"
#include "quota/quota_output.h"

namespace {

// The answer that leaves the selection as it is.
constexpr rotation_decision keep{false, "ok", ""};

// What is wrong with the selection for the pool, or null when it can stay.
const char* selection_fault(const rotation_input& in, const acct_quota*& record)
{
    record = nullptr;
    // Only positions that have both a table entry and a record are searched, and an empty
    // selection never matches one.
    std::size_t n = std::min(in.table.size(), in.records.size());
    for (std::size_t i = 0; i < n && record == nullptr; ++i)
        if (in.selected[0] != '\0' && std::strcmp(in.table[i].email, in.selected) == 0)
            record = &in.records[i];
    if (record == nullptr)
        return "no_selection";
    // which is a pointer to member, so the same test serves whichever pool the caller names.
    const pool& current = record->*in.which;
    // The order sets the reason: a failed run reports "fetch_failed" even when its pool would be
    // absent too.
    if (!record->ok)
        return "fetch_failed";
    if (!current.present)
        return "pool_absent";
    if (current.exhausted)
        return "exhausted";
    // With below at 20, a pct of 19.5 needs a switch, and a pct of exactly 20 stays.
    if (current.pct < in.below)
        return "below_threshold";
    return nullptr;
}

}  // namespace

rotation_decision decide_rotation(const rotation_input& in)
{
    const acct_quota* record = nullptr;
    const char* fault = selection_fault(in, record);
    if (fault == nullptr)
        return keep;
    const char* to = choose_best_in_pool(in.table, in.records, in.which, {true, in.selected});
    // An empty name means no account can take the selection's place.
    bool better = to[0] != '\0';
    if (better && std::strcmp(fault, "below_threshold") == 0) {
        auto named = [to](const account& entry) { return std::strcmp(entry.email, to) == 0; };
        auto index = static_cast<std::size_t>(
            std::find_if(in.table.begin(), in.table.end(), named) - in.table.begin());
        // Under the threshold a candidate must have strictly more left: selected 15 against best
        // 15 gives "no_better_account".
        better = (in.records[index].*in.which).pct > (record->*in.which).pct;
    }
    if (!better)
        return {false, "no_better_account", ""};
    return {true, fault, to};
}

bool parse_threshold(const char* text, double& percent)
{
    std::string_view digits(text);
    std::size_t point = digits.find('.');
    std::string_view whole = digits.substr(0, point);
    // With no decimal point the fraction is a non-empty digit text, so only the whole part is
    // tested; "12." and ".5" fail on their empty part.
    std::string_view fraction = point == std::string_view::npos ? "1" : digits.substr(point + 1);
    auto all_digits = [](std::string_view part) {
        return !part.empty() &&
               std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    // Signs, exponents and spaces fail here, before any conversion.
    if (!all_digits(whole) || !all_digits(fraction))
        return false;
    double value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value,
                                        std::chars_format::fixed);
    // Trailing text or a value over 100 is refused: "100.5" fails, and "100.0" passes.
    if (error != std::errc{} || end != digits.data() + digits.size() || value > 100.0)
        return false;
    percent = value;
    return true;
}
