// The base fixture of every suite that runs the built executable (end to end, hostile input,
// Windows): a node folder per test and an environment that holds only its two file paths.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "tests/support/test_support.h"

class PluginRun : public ::testing::Test {
protected:
    scoped_temp_dir node;
    std::string accounts_file = node.file("antigravity_accounts.json");
    std::string selected_file = node.file("selected_account.txt");

    void SetUp() override;
    void TearDown() override { clear_plugin_environment(); }

    // Runs the executable for the query, with the body on standard input.
    run_output request(const char* query, std::string_view body = {});
};

// A JSON document as the client receives it: the header lines, then the body.
inline std::string json_document(std::string_view body) { return json_head + std::string(body); }

// An error response: the status line, the JSON header lines, then the envelope's body.
inline std::string envelope(const char* status_line, std::string_view body)
{
    return std::string("Status: ") + status_line + "\r\n" + json_head + std::string(body);
}
