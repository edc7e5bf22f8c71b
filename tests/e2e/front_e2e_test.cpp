// The executable's front: catalogue switches, the password gate and page-or-API routing.
#include <string>

#include "platform/platform.h"
#include "tests/support/plugin_run.h"

namespace {

const std::string meta = "{\"name\":\"brelvane\",\"desc\":\"Account quotas\"}\n";
// The version line is the program name followed by the BRELVANE_VERSION macro, joined at compile
// time.
const std::string version = "plugin_brelvane " BRELVANE_VERSION "\n";
// Actions are matched by case, so "Status" is unknown and is echoed back as the detail.
const std::string unknown_status = envelope(
    "404 Not Found", "{\"ok\":false,\"error\":\"unknown_action\",\"detail\":\"Status\"}\n");

// page_head and refusal repeat page_header_block and password_refusal from the responses header as
// literal bytes.
const std::string page_head = "Content-Type: text/html; charset=utf-8\r\n"
                              "Cache-Control: no-store\r\n"
                              "X-Content-Type-Options: nosniff\r\n\r\n";
const std::string refusal = "Status: 401 Unauthorized\r\n"
                            "Content-Type: application/json; charset=utf-8\r\n"
                            "Cache-Control: no-store\r\n\r\n"
                            "{\"ok\":false,\"error\":\"invalid node password\"}\n";

// The page sources lie in the web folder beside the fixtures.
const std::string web_dir = std::string(FIXTURE_DIR) + "/../web/";
const std::string preload_marker = "<!-- theme-preload -->";
const std::string bridge_marker = "<!-- theme-bridge -->";

// The page as its three source files say it is served: the template, cut at its two marker
// comments, with each block in its marker's place.
std::string expected_page()
{
    std::string page = read_text(web_dir + "page.html");
    std::size_t preload_at = page.find(preload_marker);
    std::size_t bridge_at = page.find(bridge_marker);
    // Both markers must be present, with the preload marker first, or the substr lengths below
    // would be wrong.
    EXPECT_NE(preload_at, std::string::npos);
    EXPECT_NE(bridge_at, std::string::npos);
    EXPECT_LT(preload_at, bridge_at);
    // middle is the first byte after the preload marker, where the template text between the two
    // markers begins.
    std::size_t middle = preload_at + preload_marker.size();
    return page_head + page.substr(0, preload_at) + read_text(web_dir + "theme_preload.html") +
           page.substr(middle, bridge_at - middle) + read_text(web_dir + "theme_bridge.html") +
           page.substr(bridge_at + bridge_marker.size());
}

// rfind with position 0 is a prefix test.
bool is_page(const run_output& r) { return r.out.rfind(page_head, 0) == 0; }
bool is_status(const run_output& r)
{
    // A status response starts with the header block and the ok and plugin members, and it
    // contains cli_present.
    return r.out.rfind(json_document("{\"ok\":true,\"plugin\":\"plugin_brelvane\""), 0) == 0 &&
           r.out.find("\"cli_present\"") != std::string::npos;
}
bool is_all_quota(const run_output& r)
{
    // Only the all-quota document is told apart, by its best_gemini member.
    return r.out.find("\"best_gemini\"") != std::string::npos;
}

}  // namespace

TEST_F(PluginRun, CatalogueSwitches)
{
    struct row {
        const char* name;
        const char* arguments;
        const char* meta_env;
        std::string out;
    } rows[] = {
        {"meta", "--meta", nullptr, meta},
        {"version", "--version", nullptr, version},
        {"short version", "-v", nullptr, version},
        {"env outranks version", "--version", "1", meta},
        {"env without argument", "", "1", meta},
        {"meta with extra argument", "--meta --version", nullptr, meta},
    };
    platform_setenv("BOT_PASSWORD", "s3cret");
    platform_setenv("QUERY_STRING", "action=status");
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        env_scope env{{"ZQ_PLUGIN_META", r.meta_env}};
        run_output result = run_plugin(r.arguments);
        EXPECT_EQ(result.out, r.out);
        EXPECT_EQ(result.exit_code, 0);
    }
}

TEST_F(PluginRun, UnknownArgumentServesTheRequest)
{
    platform_setenv("QUERY_STRING", "action=Status");
    // An argument that is not a switch is ignored, and the request is served. Here it meets the
    // unknown action, so the exit code is 1.
    run_output result = run_plugin("--metadata");
    EXPECT_EQ(result.out, unknown_status);
    EXPECT_EQ(result.exit_code, 1);
}

TEST_F(PluginRun, PasswordGate)
{
    struct row {
        const char* name;
        const char* header;
        const char* authorization;
        const char* query;
        bool admitted;
    } rows[] = {
        {"nothing", nullptr, nullptr, "action=status", false},
        {"header", "s3cret", nullptr, "action=status", true},
        {"bearer", nullptr, "  bearer   s3cret", "action=status", true},
        {"bearer with tab", nullptr, "Bearer\ts3cret", "action=status", false},
        {"query", nullptr, nullptr, "action=status&pwd=s3cret", true},
        {"wrong header, right query", "nope", nullptr, "action=status&pwd=s3cret", true},
        {"page needs it too", nullptr, nullptr, "", false},
    };
    platform_setenv("BOT_PASSWORD", "s3cret");
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        env_scope env{{"HTTP_X_BOT_PASSWORD", r.header}, {"HTTP_AUTHORIZATION", r.authorization}};
        run_output result = request(r.query);
        if (r.admitted) {
            EXPECT_TRUE(is_status(result)) << result.out;
        } else {
            EXPECT_EQ(result.out, refusal);
            EXPECT_EQ(result.out.size(), 145u);
        }
        // A refusal still exits with 0.
        EXPECT_EQ(result.exit_code, 0);
    }
}

TEST_F(PluginRun, PageOrApiRouting)
{
    enum kind { page, status, all_quota, unknown };
    struct row {
        const char* query;
        kind expected;
    } rows[] = {
        {"", page},
        {"x=1", page},
        {"actions=1", page},
        {"action", status},
        {"action=", status},
        {"format", status},
        {"format=xml", status},
        {"format=JSON", status},
        {"format=json", all_quota},
        {"action=%00quota", status},
        {"action=Status", unknown},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.query);
        run_output result = request(r.query);
        switch (r.expected) {
        case page: EXPECT_TRUE(is_page(result)); break;
        case status: EXPECT_TRUE(is_status(result)) << result.out; break;
        case all_quota: EXPECT_TRUE(is_all_quota(result)) << result.out; break;
        case unknown: EXPECT_EQ(result.out, unknown_status); break;
        }
        // Only the unknown action exits with 1.
        EXPECT_EQ(result.exit_code, r.expected == unknown ? 1 : 0);
    }
}

TEST_F(PluginRun, AbsentQueryGetsThePage)
{
    // SetUp cleared QUERY_STRING, so an absent query gets the page.
    run_output result = run_plugin();
    EXPECT_EQ(result.out, expected_page());
    EXPECT_EQ(result.exit_code, 0);
}

TEST_F(PluginRun, PageIsTheTemplateWithBothBlocksInPlace)
{
    // A parameter other than action or format still gets the page, with both markers replaced by
    // their blocks.
    run_output result = request("theme=dark");
    EXPECT_EQ(result.out, expected_page());
    EXPECT_EQ(result.out.find(preload_marker), std::string::npos);
    EXPECT_EQ(result.out.find(bridge_marker), std::string::npos);
    EXPECT_NE(result.out.find(read_text(web_dir + "theme_preload.html")), std::string::npos);
    EXPECT_NE(result.out.find(read_text(web_dir + "theme_bridge.html")), std::string::npos);
}

TEST_F(PluginRun, UnknownActionEchoesTheDecodedAndCutAction)
{
    std::string long_action(100, 'z');
    std::string query = "action=" + long_action;
    run_output result = request(query.c_str());
    // The action is echoed cut to 63 bytes.
    EXPECT_EQ(result.out,
              envelope("404 Not Found", "{\"ok\":false,\"error\":\"unknown_action\",\"detail\":\"" +
                                            long_action.substr(0, 63) + "\"}\n"));
    result = request("action=%22%5C%0A%01");
    EXPECT_EQ(result.out,
              envelope("404 Not Found", "{\"ok\":false,\"error\":\"unknown_action\",\"detail\":"
                                        "\"\\\"\\\\\\n\\u0001\"}\n"));
    EXPECT_EQ(result.exit_code, 1);
}
