// The status action: what the plug-in knows about the node's accounts, without running the tool.
#pragma once

struct request;

// Writes the status document and returns 0 (1 only when memory ran out).
[[nodiscard]] int action_status(const request& req);
