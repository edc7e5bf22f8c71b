// The quota document and the writers of its parts.
#pragma once

#include <cstdint>
#include <span>

#include "accounts/account_list.h"

struct buf;
struct pool;
struct window_limit;
struct acct_quota;

// The detail of the answer when the quota tool cannot be found, in an envelope or an account.
inline constexpr const char* missing_tool_message =
    "norvanta-brelvane was not found on PATH; install NORVANTA CODE or set BRELVANE_BIN";
// The detail for a record whose tool is unavailable: why a tool that is there was refused, else
// the missing-tool message.
const char* unavailable_detail(const acct_quota& record);

// The two quota documents, line feed included. The all-accounts form reads the clock once per
// account object; the single form measures against now.
void emit_quota_document_all(buf& out, std::span<const account> table,
                             std::span<const acct_quota> records, const char* selected);
void emit_quota_document_one(buf& out, const char* selected, const account& entry,
                             const acct_quota& record, std::int64_t now);

// The writers of the parts of a quota document. now is the clock reading the reset countdowns are
// measured against, taken once per account object.
void emit_acct_quota_json(buf& out, const account& entry, const acct_quota& record,
                          std::int64_t now);
void emit_pool_json(buf& out, const pool& p, std::int64_t now);
void emit_window_limit_json(buf& out, const window_limit& limit, std::int64_t now);
