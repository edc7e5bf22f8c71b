// The request front: catalogue switches, the password gate, and the dispatch table.
#include "front/dispatch.h"

#include <cstring>
#include <string_view>

#include "accounts/post_body.h"
#include "actions/action_metrics.h"
#include "actions/action_quota.h"
#include "actions/action_rotate.h"
#include "actions/action_status.h"
#include "actions/action_switch.h"
#include "actions/request.h"
#include "base/email_address.h"
#include "base/responses.h"
#include "front/page_route.h"
#include "front/password_gate.h"
#include "front/query_string.h"
#include "front/request_env.h"
#include "platform/platform.h"

namespace {

constexpr std::string_view meta_line = "{\"name\":\"brelvane\",\"desc\":\"Account quotas\"}\n";
constexpr std::string_view version_line = "plugin_brelvane " BRELVANE_VERSION "\n";

constexpr std::size_t action_capacity = 64;
constexpr std::size_t format_capacity = 32;
// Longer than any value the rotation accepts, so a refused one is echoed as it was given.
constexpr std::size_t rotate_value_capacity = 64;

// Answers the catalogue switches; false when the process should serve a request instead.
bool answer_catalogue(int argc, char** argv)
{
    const char* first = argc > 1 ? argv[1] : nullptr;
    bool want_meta = (first && std::strcmp(first, "--meta") == 0) ||
                     platform_getenv("ZQ_PLUGIN_META") != nullptr;
    if (want_meta)
        return (void)platform_write_stdout(meta_line), true;
    if (first && (std::strcmp(first, "--version") == 0 || std::strcmp(first, "-v") == 0))
        return (void)platform_write_stdout(version_line), true;
    return false;
}

using account_text = char[email_capacity];

int run_status(const request& req, account_text&) { return action_status(req); }
int run_quota(const request& req, account_text& account) { return action_quota(req, account); }
int run_metrics(const request& req, account_text&) { return action_metrics(req); }
int run_switch(const request& req, account_text& account)
{
    if (account[0] == '\0')
        read_post_account(req.content_length, req.body_file, account);
    return action_switch(req, account);
}

// A parameter's value; "" for a name given without one, null when it is not given at all.
const char* query_param(const char* query, const char* name, std::span<char> out)
{
    (void)get_query_val(query, name, out);
    return query_has(query, name) ? out.data() : nullptr;
}

// The rotation reads its own parameters; a posted body means nothing to it.
int run_rotate(const request& req, account_text&)
{
    const char* query = req.query != nullptr ? req.query : "";
    char pool[rotate_value_capacity];
    char below[rotate_value_capacity];
    char dry_run[rotate_value_capacity];
    rotate_params params{
        query_param(query, "pool", pool),
        query_param(query, "below", below),
        query_param(query, "dry_run", dry_run),
    };
    return action_rotate(req, params);
}

struct api_action {
    std::string_view name;
    int (*run)(const request& req, account_text& account);
};

constexpr api_action api_actions[] = {
    {"status", run_status},   {"quota", run_quota},   {"switch", run_switch},
    {"metrics", run_metrics}, {"rotate", run_rotate},
};

int serve_api(const request& req, const char* query)
{
    char action[action_capacity];
    char format[format_capacity];
    account_text account;
    get_query_val(query, "action", action);
    get_query_val(query, "format", format);
    // An "account=" segment, even an empty one, hides "email".
    if (!get_query_val(query, "account", account))
        get_query_val(query, "email", account);

    if (action[0] == '\0')
        return std::strcmp(format, "json") == 0 ? action_quota(req, account) : action_status(req);
    for (const api_action& entry : api_actions)
        if (entry.name == action)
            return entry.run(req, account);
    emit_error(404, "Not Found", "unknown_action", action);
    return 1;
}

}  // namespace

int plugin_main(int argc, char** argv)
{
    platform_stdout_binary();
    if (answer_catalogue(argc, argv))
        return 0;

    request req;
    read_request(req);
    if (!gate_admits(req.password, req.header_password, req.authorization, req.query)) {
        (void)platform_write_stdout(password_refusal);
        return 0;
    }
    const char* query = req.query != nullptr ? req.query : "";
    if (!query_has(query, "action") && !query_has(query, "format")) {
        emit_page();
        return 0;
    }
    return serve_api(req, query);
}
