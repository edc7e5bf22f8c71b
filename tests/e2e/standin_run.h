// The fixture of the end-to-end suites whose requests run the stand-in quota tool.
#pragma once

#include <string>

#include "platform/platform.h"
#include "tests/support/plugin_run.h"

class QuotaRun : public PluginRun {
protected:
    scoped_temp_dir answers;

    void SetUp() override
    {
        PluginRun::SetUp();
        platform_setenv("BRELVANE_BIN", STANDIN_EXE);
        platform_setenv("BRELVANE_STANDIN_DIR", answers.path.string().c_str());
    }
    void tool_answers(const std::string& email, const std::string& json,
                      const std::string& behave = "")
    {
        // Overwrites any earlier answer for the email. An empty behave writes nothing, so a
        // .behave file from an earlier call stays in effect.
        write_text(answers.file(email + ".json"), json);
        if (!behave.empty())
            write_text(answers.file(email + ".behave"), behave);
    }
};
