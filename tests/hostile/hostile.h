// Shared set-up for the hostile-input suites: a node folder with the stand-in tool, and the
// reader of the stand-in's call log.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "tests/support/plugin_run.h"

// One JSON line of the stand-in's call log, decoded: the arguments after argv[0].
std::vector<std::vector<std::string>> standin_calls(const std::string& log_path);

// The base fixture with the stand-in as the quota tool, answering from a folder of its own and
// logging every call.
class HostileRun : public PluginRun {
protected:
    scoped_temp_dir answers;
    std::string standin_log = node.file("standin.log");

    void SetUp() override;

    void tool_answers(const std::string& email, const std::string& json,
                      const std::string& behave = "");
};

// An error response with the code and detail, both texts that JSON writes as they are.
std::string envelope_text(const char* status_line, const char* code, const char* detail);
// A canned quota answer with one gemini and one claude model, reset times in the past.
std::string canned_answer(double gemini_fraction, double claude_fraction);
