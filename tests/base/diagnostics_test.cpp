// Lines for the error log: one line per call, prefixed, cut when long, never broken.
#include "base/diagnostics.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string logged(void (*write)())
{
    testing::internal::CaptureStderr();
    write();
    return testing::internal::GetCapturedStderr();
}

}  // namespace

TEST(DiagLine, OneLinePerCall)
{
    EXPECT_EQ(logged([] { diag_line("accounts file %s: %s", "/srv/a.json", "Permission denied"); }),
              "plugin_brelvane: accounts file /srv/a.json: Permission denied\n");
    // A tool's own text may hold line breaks; the log must still get one line.
    EXPECT_EQ(logged([] { diag_line("tool said: %s", "first\nsecond\r\tthird"); }),
              "plugin_brelvane: tool said: first second  third\n");
}

TEST(DiagLine, LongTextIsCutButEndsTheLine)
{
    std::string line = logged([] { diag_line("%s", std::string(5000, 'x').c_str()); });
    EXPECT_EQ(line.size(), diag_line_capacity - 1);
    EXPECT_EQ(line.rfind("plugin_brelvane: xxx", 0), 0u);
    EXPECT_EQ(line.back(), '\n');
    EXPECT_EQ(line.find('\n'), line.size() - 1);
}
