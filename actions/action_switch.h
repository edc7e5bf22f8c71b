// The switch action: makes one of the node's accounts the selected one.
#pragma once

struct request;

// Returns 0 after the success document, 1 after an error envelope.
[[nodiscard]] int action_switch(const request& req, const char* account);
