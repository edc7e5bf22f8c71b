// The base fixture of the suites that run the built executable.
#include "tests/support/plugin_run.h"

#include "platform/platform.h"

void PluginRun::SetUp()
{
    clear_plugin_environment();
    platform_setenv("GOOGLE_ACCOUNTS_FILE", accounts_file.c_str());
    platform_setenv("GOOGLE_SELECTED_FILE", selected_file.c_str());
}

run_output PluginRun::request(const char* query, std::string_view body)
{
    platform_setenv("QUERY_STRING", query);
    return run_plugin({}, body);
}
