// The request from the environment: the CGI variables, the file locations and the quota tool.
#include "front/request_env.h"

#include "accounts/file_locations.h"
#include "actions/request.h"
#include "base/text_copy.h"
#include "platform/platform.h"
#include "quota/quota_tool.h"

namespace {

const char* nonempty_env(const char* name)
{
    const char* value = platform_getenv(name);
    return value != nullptr && value[0] != '\0' ? value : nullptr;
}

void read_file_locations(request& req)
{
    const char* accounts_file = nonempty_env("GOOGLE_ACCOUNTS_FILE");
    const char* creds_path = nonempty_env("ANTIGRAVITY_CREDS_PATH");
    // The profile folder only counts when neither variable names the file.
    char profile[path_capacity];
    const char* profile_dir = nullptr;
    if (accounts_file == nullptr && creds_path == nullptr && platform_profile_dir(profile))
        profile_dir = profile;
    accounts_path_from(accounts_file, creds_path, profile_dir, req.accounts_path);
    selected_path_from(nonempty_env("GOOGLE_SELECTED_FILE"), req.accounts_path, req.selected_path);
}

}  // namespace

void read_request(request& req)
{
    req.query = platform_getenv("QUERY_STRING");
    req.password = platform_getenv("BOT_PASSWORD");
    req.header_password = platform_getenv("HTTP_X_BOT_PASSWORD");
    req.authorization = platform_getenv("HTTP_AUTHORIZATION");
    req.content_length = platform_getenv("CONTENT_LENGTH");
    req.body_file = platform_getenv("POST_BODY_FILE");
    req.environment = platform_environment();
    read_file_locations(req);
    copy_text(req.tool, quota_tool_name(platform_getenv("BRELVANE_BIN")));
    req.tool_timeout_seconds = quota_timeout_seconds(platform_getenv("BRELVANE_TIMEOUT"));
    req.tool_jobs = quota_jobs(platform_getenv("BRELVANE_JOBS"));
    req.deadline_seconds = quota_deadline_seconds(platform_getenv("BRELVANE_DEADLINE"));
}
