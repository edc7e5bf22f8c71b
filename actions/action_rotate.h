// The rotate action: keeps the node on an account that can serve a pool.
#pragma once

struct request;

// The request's texts, each null when its parameter is absent.
struct rotate_params {
    const char* pool;     // "gemini", "argon" or "claude"
    const char* below;    // a threshold percentage; absent means 0
    const char* dry_run;  // absent or "0": carry the switch out; any other value: only report it
};

// Returns 0 after the answer document, 1 after an error envelope, or the exit status of a
// request abandoned during the tool runs.
[[nodiscard]] int action_rotate(const request& req, const rotate_params& params);
