// The metrics action: the node's quotas for a monitoring system that scrapes it.
#pragma once

struct request;

// Runs the tool for every account, like the all-accounts quota document, and writes the metrics
// document. Returns 0 after it, 1 after an error envelope, or, writing nothing, the exit status
// the process ends with when the request was abandoned while a tool ran.
[[nodiscard]] int action_metrics(const request& req);
