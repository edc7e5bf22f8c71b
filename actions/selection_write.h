// Writing the selected-account file, the one way the switch and the rotation both do it: under
// the node's selection lock, by one atomic replace.
#pragma once

#include <cstdint>

struct platform_lock;
struct request;

// How long a request waits while another holds the selection lock. A holder keeps it only for a
// decision and one write, so this bounds a wedged holder rather than a busy node.
constexpr std::int64_t selection_lock_wait_ms = 10'000;

// Takes the exclusive lock on the lock file "<selected-account file>.lock" in the same folder.
// Returns null once held, else the detail of the write_failed answer: the system's text when the
// lock file cannot be opened (a folder nothing may be written into answers as a replace into it
// would), or a sentence when another request held the lock throughout the wait.
[[nodiscard]] const char* lock_selection(const request& req, platform_lock& lock);
// Replaces the selected-account file's content with the address and LF. Returns null when
// written, else the detail of the write_failed answer; the old selection is then intact.
[[nodiscard]] const char* write_selection(const request& req, const char* account);
// The write_failed answer of a switch to the account, with its error-log line; returns 1.
int report_write_failed(const request& req, const char* account, const char* detail);
