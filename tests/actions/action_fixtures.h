// Helpers shared by the action suites: accounts, parsed records and pools built in place.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "accounts/account_list.h"
#include "actions/request.h"
#include "base/buf.h"
#include "base/text_copy.h"
#include "quota/quota_output.h"
#include "quota/quota_tool.h"
#include "tests/support/test_support.h"

constexpr std::int64_t noon = 1748779200;  // 2025-06-01T12:00:00Z
inline std::string text_of(const buf& b) { return std::string(b.view()); }

inline account make_account(const char* email, int selected, int has_refresh)
{
    account a{};
    copy_text(a.email, email);
    a.selected = selected;
    a.has_refresh = has_refresh;
    return a;
}

inline std::unique_ptr<acct_quota> parsed(std::string_view answer, quota_run run = {1, false, 0})
{
    buf output;
    EXPECT_EQ(buf_add(output, answer.data(), answer.size()), 1);
    auto record = std::make_unique<acct_quota>();
    parse_quota_output(output, run, *record);
    return record;
}

inline pool make_pool(int present, double pct, int exhausted, const char* reset_time, int count)
{
    pool p{};
    p.present = present;
    p.pct = pct;
    p.exhausted = exhausted;
    copy_text(p.reset_time, reset_time);
    p.count = count;
    return p;
}

// A request whose two files lie in a fresh folder and whose tool does not exist; nothing is
// read from the process environment.
struct node_request {
    scoped_temp_dir dir;
    std::string accounts = dir.file("accounts.json");
    std::string selected = dir.file("selected.txt");
    request req{};

    node_request()
    {
        copy_text(req.accounts_path, accounts);
        copy_text(req.selected_path, selected);
        copy_text(req.tool, dir.file("no-such-tool"));
        req.tool_timeout_seconds = quota_timeout_default_seconds;
        req.tool_jobs = quota_jobs_default;
        req.deadline_seconds = quota_deadline_default_seconds;
    }
};

// What an action wrote to standard output, and the status it returned.
struct action_result {
    int status;
    std::string out;
};

template <typename Action>
action_result run_action(Action action)
{
    ::testing::internal::CaptureStdout();
    int status = action();
    return {status, ::testing::internal::GetCapturedStdout()};
}
