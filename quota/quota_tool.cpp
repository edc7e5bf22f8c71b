// The quota tool: selection, availability and one run, started directly with its arguments.
#include "quota/quota_tool.h"

#include "base/buf.h"
#include "base/email_address.h"
#include "platform/platform.h"
#include "quota/tool_output.h"

namespace {

constexpr int timeout_max_seconds = 3600;

}  // namespace

const char* quota_tool_name(const char* configured)
{
    return configured != nullptr && configured[0] != '\0' ? configured : "norvanta-brelvane";
}

int quota_timeout_seconds(const char* text)
{
    if (text == nullptr || text[0] < '0' || text[0] > '9')
        return quota_timeout_default_seconds;
    long value = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9' || value > timeout_max_seconds)
            return quota_timeout_default_seconds;
        value = value * 10 + (*p - '0');
    }
    return value >= 1 && value <= timeout_max_seconds ? static_cast<int>(value)
                                                      : quota_timeout_default_seconds;
}

int bin_available(const char* name)
{
    if (name == nullptr || name[0] == '\0')
        return 0;
    return platform_name_is_path(name) ? platform_path_runnable(name) : platform_search_path(name);
}

const char* tool_refusal(const char* name)
{
    return name != nullptr && name[0] != '\0' ? platform_tool_refusal(name) : nullptr;
}

quota_run run_quota_one(const tool_setup& setup, const char* email, buf& output, error_tail& errors)
{
    quota_run run{0, false, setup.timeout_seconds, -1, 0};
    if (setup.tool == nullptr || setup.tool[0] == '\0' || !is_safe_email(email))
        return run;
    if (!bin_available(setup.tool)) {
        run.result = -1;
        run.refusal = tool_refusal(setup.tool);
        return run;
    }
    // The address is one argument of its own: no shell ever reads it.
    const char* arguments[] = {"--account", email, "--json"};
    output_collector collector(output);
    tool_sinks sinks{[&](std::string_view bytes) { return collector_take(collector, bytes); },
                     [&](std::string_view bytes) { error_tail_add(errors, bytes); }};
    std::int64_t deadline = platform_monotonic_ms() + std::int64_t{setup.timeout_seconds} * 1000;
    tool_outcome outcome =
        platform_run_tool({setup.tool, arguments, setup.environment}, deadline, sinks);
    run.status = outcome.status;
    run.abandon_status = outcome.abandon_status;
    run.timed_out = outcome.timed_out;
    if (!outcome.started || outcome.timed_out || outcome.abandon_status != 0)
        return run;
    // The last line may lack its line feed.
    collector_finish(collector);
    if (outcome.status == -1)
        return run;
    if (((outcome.status >> 8) & 0xff) == 127 && (outcome.status & 0x7f) == 0)
        run.result = -1;
    else
        run.result = outcome.status == 0 ? 1 : 0;
    return run;
}
