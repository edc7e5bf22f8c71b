// Fuzzes the quota parser on random tool output, then writes the account object and the
// single-account document and checks that both are valid JSON with percentages in range; an
// answer that was accepted, cut anywhere before its closing brace, is never accepted.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstring>
#include <string>

#include "actions/quota_document.h"
#include "base/buf.h"
#include "base/json_scan.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/json_check.h"
#include "quota/quota_output.h"
#include "quota/quota_tool.h"

namespace {

// A share is a percentage from 0 to 100 inclusive; a NaN is refused by name, ahead of the range
// test.
bool is_share(double pct) { return !std::isnan(pct) && pct >= 0.0 && pct <= 100.0; }

void check_pool(const pool& p)
{
    // A pool's percentage is either -1.0, which marks no value, or a share; no other value outside
    // 0 to 100 is allowed.
    FUZZ_CHECK(p.pct == -1.0 || is_share(p.pct));
    // An absent pool must look empty: percentage -1.0 and a count of 0. A present pool counts at
    // least one model.
    FUZZ_CHECK(p.present || (p.pct == -1.0 && p.count == 0));
    FUZZ_CHECK(!p.present || p.count >= 1);
    // Each text field must hold a NUL within its own array, so the emitters below can read it as a
    // C string without running past the field.
    FUZZ_CHECK(is_terminated(p.reset_time, sizeof p.reset_time));
}

void check_window(const window_limit& w)
{
    // A window's percentage is checked only when the window is present; an absent one may hold
    // anything.
    FUZZ_CHECK(!w.present || is_share(w.pct));
    FUZZ_CHECK(is_terminated(w.bucket_id, sizeof w.bucket_id));
    FUZZ_CHECK(is_terminated(w.reset_time, sizeof w.reset_time));
}

void check_record(const acct_quota& r)
{
    FUZZ_CHECK(r.ok == 0 || r.ok == 1);
    FUZZ_CHECK(is_terminated(r.error, sizeof r.error));
    FUZZ_CHECK(is_terminated(r.project, sizeof r.project));
    // A failed record that still lists models must also carry an error text.
    FUZZ_CHECK(r.ok || r.model_count == 0 || r.error[0] != '\0');
    for (const pool* p : {&r.gemini, &r.argon, &r.claude})
        check_pool(*p);
    for (const window_limit* w :
         {&r.gemini_five_hour, &r.gemini_weekly, &r.claude_five_hour, &r.claude_weekly})
        check_window(*w);
    // The count is bounded by models_max, so the loop below never reads past the models array.
    FUZZ_CHECK(r.model_count >= 0 && r.model_count <= models_max);
    for (int i = 0; i < r.model_count; ++i) {
        const model_entry& m = r.models[i];
        FUZZ_CHECK(is_share(m.pct));
        FUZZ_CHECK(is_terminated(m.id, sizeof m.id) && m.id[0] != '\0');
        FUZZ_CHECK(is_terminated(m.reset_time, sizeof m.reset_time));
        std::string_view kind = m.pool;
        // Each model's pool must be one of these four names.
        FUZZ_CHECK(kind == "gemini" || kind == "argon" || kind == "claude" || kind == "other");
    }
}

// An accepted answer cut inside itself: at the cut, and one byte before the closing brace. A cut
// before its opening brace is left out: what comes earlier may hold a whole answer of its own.
void check_cut_answers(const std::string& bytes, const quota_run& run, std::size_t cut_pick)
{
    text_block text = exact_text(bytes);
    const char* start = quota_answer_start(text.get());
    // record.ok holds here, so the parser must have found an answer in these same bytes.
    FUZZ_CHECK(start != nullptr);
    value_end end = json_value_end(start);
    // The answer must be a closed JSON value, and the byte before end.end must be its closing
    // brace, not the terminating NUL.
    FUZZ_CHECK(end.closed && end.end != nullptr && end.end[-1] != '\0');
    std::size_t opening_brace = static_cast<std::size_t>(start - text.get());
    std::size_t closing_brace = static_cast<std::size_t>(end.end - 1 - text.get());
    // A closed value spans at least "{}", so the modulus is never zero. With the opening brace at
    // 10 and the closing brace at 20, inside runs from 11 to 20. Every cut therefore keeps the
    // opening brace and drops the closing one.
    std::size_t inside = opening_brace + 1 + cut_pick % (closing_brace - opening_brace);
    for (std::size_t cut : {inside, closing_brace}) {
        buf output;
        (void)buf_add(output, bytes.data(), cut);
        acct_quota record;
        parse_quota_output(output, run, record);
        // record is not pre-filled here, so the parser itself must set ok to false.
        FUZZ_CHECK(!record.ok);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    // The first field, read later as run.result, is drawn from -1 to 1; the check after parsing
    // ties -1 to an unavailable tool.
    quota_run run{in.ConsumeIntegralInRange<int>(-1, 1), in.ConsumeBool(), 60, 0, 0};
    // now is either within 200,000 seconds of a fixed instant, or any 64-bit value, extremes
    // included.
    std::int64_t now = in.ConsumeBool()
                           ? 1748779200 + in.ConsumeIntegralInRange<int>(-200000, 200000)
                           : in.ConsumeIntegral<std::int64_t>();
    account entry{};
    std::strcpy(entry.email, "fuzz.account+1@example.org");
    entry.selected = in.ConsumeBool();
    entry.has_refresh = in.ConsumeBool();
    // cut_pick is taken before the remaining bytes, so everything left over is tool output.
    std::size_t cut_pick = in.ConsumeIntegral<std::uint32_t>();
    std::string bytes = in.ConsumeRemainingBytesAsString();

    buf output;
    (void)buf_add(output, bytes.data(), bytes.size());
    acct_quota record;
    // Every byte of the record is set to 0x5a, so a field the parser leaves unset fails the checks
    // instead of passing as a zero.
    std::memset(&record, 0x5a, sizeof record);
    parse_quota_output(output, run, record);
    check_record(record);
    FUZZ_CHECK(run.result != -1 || (record.cli_unavailable && !record.ok));
    // Only an accepted answer has a closing brace to cut before.
    if (record.ok)
        check_cut_answers(bytes, run, cut_pick);

    buf object;
    emit_acct_quota_json(object, entry, record, now);
    FUZZ_CHECK(is_strict_json(object.view()));

    buf document;
    emit_quota_document_one(document, "", entry, record, now);
    std::string_view text = document.view();
    // The single-account document must be non-empty, end in a line feed, and still parse as strict
    // JSON.
    FUZZ_CHECK(!text.empty() && text.back() == '\n');
    FUZZ_CHECK(is_strict_json(text));
    return 0;
}
