// One account's quota: the tool run and the reading of its answer, as one step.
#pragma once

struct acct_quota;

// Runs the tool for the address (ended after timeout_seconds) and condenses its answer into
// the record; a failed run leaves the record not ok with the reason.
void fetch_quota(const char* tool, int timeout_seconds, const char* email, acct_quota& record);
