// When one of several runs must end: the same rule on every platform.
#pragma once

#include "platform/platform.h"

struct job_deadline {
    std::int64_t at_ms;
    bool request;  // the request's deadline comes first (or at the same time)
};

// The deadline of a job that starts at start_ms: its own limit from then, or the request's
// deadline when that comes first.
inline job_deadline deadline_of(const tool_job& job, std::int64_t start_ms,
                                std::int64_t request_deadline_ms)
{
    std::int64_t left = request_deadline_ms - start_ms;
    if (job.limit_ms >= left)
        return {request_deadline_ms, true};
    return {start_ms + (job.limit_ms > 0 ? job.limit_ms : 0), false};
}
