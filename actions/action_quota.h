// The quota report: one account or every account, with the best account per pool.
#pragma once

struct request;

// Answers action=quota for the named account, or for all accounts when the text is empty.
// Returns 0 after the quota document, 1 after an error envelope, or, writing nothing, the exit
// status the process ends with when the request was abandoned while a tool ran.
[[nodiscard]] int action_quota(const request& req, const char* account_text);
