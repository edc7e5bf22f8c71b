// The quota tool's run end to end, with small /bin/sh tools written per case: cut answers,
// what the tool inherits, its standard error in the error log, a flood of NUL bytes, and the
// plug-in ended while a tool runs.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "fuzz/json_check.h"
#include "platform/platform.h"
#include "tests/hostile/hostile.h"
#include "tests/support/posix_support.h"

namespace fs = std::filesystem;

namespace {

std::string body_of(const run_output& end)
{
    std::string_view head = json_head;
    return end.out.compare(0, head.size(), head) == 0 ? end.out.substr(head.size()) : "";
}

// The account object of the address in a quota document, from its opening brace to the next
// account or the end of the list.
std::string account_object(const std::string& document, const std::string& email)
{
    std::size_t at = document.find("{\"email\":\"" + email + "\"");
    if (at == std::string::npos)
        return "<none>";
    std::size_t end = document.find(",{\"email\":", at + 1);
    return document.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// A node whose quota tool is a /bin/sh script written by the case. The script gets the tool's
// arguments; $ANSWERS names the folder with the canned answers and the case's scratch files.
class ShellTool : public PluginRun {
protected:
    scoped_temp_dir work;
    std::string tool = work.file("quota tool");
    // A long sleep that names a marker on its command line.
    marked_sleep sleeping;
    const std::string& marker = sleeping.marker;
    const std::string& sleeper = sleeping.path;

    void SetUp() override
    {
        PluginRun::SetUp();
        write_text(accounts_file, R"([{"email":"a@x.org"},{"email":"b@x.org"}])");
        platform_setenv("BRELVANE_BIN", tool.c_str());
        platform_setenv("ANSWERS", work.path.string().c_str());
    }
    void TearDown() override
    {
        platform_setenv("ANSWERS", "");
        PluginRun::TearDown();
    }
    void tool_script(const std::string& body)
    {
        write_text(tool, "#!/bin/sh\n" + body + "\n");
        fs::permissions(tool, fs::perms::owner_all);
    }
    // A tool that says it has started, then sleeps under the marker; the request's query.
    std::string lingering_tool(const char* query)
    {
        std::string started = work.file("started");
        tool_script("touch \"" + started + "\"; exec \"" + sleeper + "\" 30");
        platform_setenv("QUERY_STRING", query);
        return started;
    }
    std::string answer_file(const std::string& name, const std::string& content)
    {
        std::string path = work.file(name);
        write_text(path, content);
        return path;
    }
};

const std::string good_answer =
    "{\"ok\":true,\"project\":\"p\",\"buckets\":[{\"modelId\":\"gemini-2.5-pro\","
    "\"remainingFraction\":0.9,\"resetTime\":\"2020-01-01T00:00:00Z\"},{\"modelId\":"
    "\"claude-opus\",\"remainingFraction\":0.8,\"resetTime\":\"2020-01-02T00:00:00Z\"}]}\n";

}  // namespace

// A tool that dies part way through its answer, or fails after a cut one, gives no success and
// can never be the best account of a pool.
TEST_F(ShellTool, ACutAnswerIsNeverASuccess)
{
    std::string full = read_text(std::string(FIXTURE_DIR) + "/quota/fixtures/full_answer.json");
    answer_file("full.json", full);
    answer_file("good.json", good_answer);
    struct row {
        const char* name;
        std::string script;  // for a@x.org; b@x.org answers well, with less quota left
    } rows[] = {
        {"killed after 91 bytes", "head -c 91 \"$ANSWERS/full.json\"; kill -9 $$"},
        {"killed after 400 bytes", "head -c 400 \"$ANSWERS/full.json\"; kill -9 $$"},
        {"killed after 700 bytes", "head -c 700 \"$ANSWERS/full.json\"; kill -9 $$"},
        {"killed after 1000 bytes", "head -c 1000 \"$ANSWERS/full.json\"; kill -9 $$"},
        {"exit 1 after a cut answer", "head -c 1000 \"$ANSWERS/full.json\"; exit 1"},
        {"exit 0 after a cut answer", "head -c 1000 \"$ANSWERS/full.json\"; exit 0"},
        {"everything but the last brace",
         "head -c " + std::to_string(full.rfind('}')) + " \"$ANSWERS/full.json\""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        tool_script("if [ \"$2\" = b@x.org ]; then cat \"$ANSWERS/good.json\"; exit 0; fi\n" +
                    r.script);
        run_output one = request("action=quota&account=a%40x.org");
        EXPECT_EQ(one.exit_code, 0);
        EXPECT_TRUE(is_strict_json(body_of(one))) << one.out;
        EXPECT_NE(one.out.find("\"ok\":false,\"error\":\"invalid_quota_json\"}}"),
                  std::string::npos)
            << one.out;
        run_output all = request("action=quota");
        EXPECT_TRUE(is_strict_json(body_of(all))) << all.out;
        EXPECT_EQ(account_object(all.out, "a@x.org"),
                  "{\"email\":\"a@x.org\",\"selected\":false,\"has_refresh\":false,\"ok\":false,"
                  "\"error\":\"invalid_quota_json\"}");
        EXPECT_NE(all.out.find("\"best_gemini\":\"b@x.org\",\"best_argon\":\"\","
                               "\"best_claude\":\"b@x.org\""),
                  std::string::npos)
            << all.out;
    }
}

// A complete failure answer carries the tool's own text whatever its exit code.
TEST_F(ShellTool, ACompleteFailureAnswerKeepsTheToolsText)
{
    for (int code : {0, 1, 3}) {
        SCOPED_TRACE(code);
        tool_script("echo '{\"ok\":false,\"error\":\"token expired\"}'; exit " +
                    std::to_string(code));
        run_output one = request("action=quota&account=a%40x.org");
        EXPECT_NE(one.out.find("\"ok\":false,\"error\":\"token expired\"}}"), std::string::npos)
            << one.out;
    }
}

// The tool sees neither the node password nor the request: not in its environment, not on its
// standard input, which is the null device.
TEST_F(ShellTool, TheToolGetsOnlyWhatItNeeds)
{
    tool_script("env > \"$ANSWERS/env.log\"\n"
                "cat > \"$ANSWERS/stdin.log\"\n"
                "printf '%s\\n' \"$@\" > \"$ANSWERS/argv.log\"\n"
                "cat \"$ANSWERS/good.json\"");
    answer_file("good.json", good_answer);
    std::string body = R"({"account":"a@x.org","pwd":"s3cret-in-body"})";
    std::string length = std::to_string(body.size());
    env_scope env{{"BOT_PASSWORD", "s3cret-node"},
                  {"NODE_PASSWORD", "s3cret-old"},
                  {"HTTP_X_BOT_PASSWORD", "s3cret-node"},
                  {"HTTP_AUTHORIZATION", "Bearer s3cret-node"},
                  {"HTTP_COOKIE", "session=s3cret-cookie"},
                  {"CONTENT_LENGTH", length.c_str()},
                  {"CONTENT_TYPE", "application/json"},
                  {"POST_BODY_FILE", "/tmp/s3cret-body"},
                  {"REQUEST_METHOD", "POST"},
                  {"REMOTE_ADDR", "192.0.2.7"},
                  {"REMOTE_USER", "operator"},
                  {"SERVER_NAME", "node.example"},
                  {"SERVER_PORT", "8443"},
                  {"GATEWAY_INTERFACE", "CGI/1.1"},
                  {"SCRIPT_NAME", "/plugin_brelvane"},
                  {"REQUEST_URI", "/plugin_brelvane?pwd=s3cret-node"},
                  {"HTTPS", "on"},
                  {"REDIRECT_QUERY_STRING", "pwd=s3cret-node"},
                  {"ACTIVE_PROFILE", "work"},
                  {"GOOGLE_ACCESS_TOKEN", "s3cret-token"},
                  {"GOOGLE_TOKEN_SOURCE", "remote"},
                  {"BRELVANE_KEEP_ME", "kept"}};
    run_output one = request("action=quota&account=a%40x.org&pwd=s3cret-node", body);
    ASSERT_EQ(one.exit_code, 0) << one.out;
    ASSERT_NE(one.out.find("\"ok\":true,\"project\":\"p\""), std::string::npos) << one.out;

    std::string environment = read_text(work.file("env.log"));
    EXPECT_EQ(environment.find("s3cret"), std::string::npos) << environment;
    for (const char* name :
         {"BOT_PASSWORD=", "NODE_PASSWORD=", "HTTP_", "QUERY_STRING=", "CONTENT_LENGTH=",
          "CONTENT_TYPE=", "POST_BODY_FILE=", "REQUEST_METHOD=", "REMOTE_",
          "SERVER_NAME=", "SERVER_PORT=", "GATEWAY_INTERFACE=", "SCRIPT_NAME=", "REQUEST_URI=",
          "HTTPS=", "REDIRECT_", "ACTIVE_PROFILE=", "GOOGLE_ACCESS_TOKEN="})
        EXPECT_EQ(("\n" + environment).find(std::string("\n") + name), std::string::npos) << name;
    EXPECT_NE(environment.find("GOOGLE_TOKEN_SOURCE=local\n"), std::string::npos);
    EXPECT_NE(environment.find("GOOGLE_ACCOUNTS_FILE=" + accounts_file + "\n"), std::string::npos);
    EXPECT_NE(environment.find("BRELVANE_KEEP_ME=kept\n"), std::string::npos);
    EXPECT_NE(environment.find("PATH="), std::string::npos);
    EXPECT_EQ(read_text(work.file("stdin.log")), "");
    EXPECT_EQ(read_text(work.file("argv.log")), "--account\na@x.org\n--json\n");
}

// A failed run says why in the error log, with the last lines the tool wrote there, under the
// account's address; a good run says nothing, and no document carries the tool's stderr.
TEST_F(ShellTool, AFailedRunsLastWordsGoToTheErrorLog)
{
    answer_file("good.json", good_answer);
    tool_script("if [ \"$2\" = b@x.org ]; then echo 'b is fine' >&2; cat \"$ANSWERS/good.json\"; "
                "exit 0; fi\n"
                "i=0; while [ $i -lt 200 ]; do echo \"early line $i\" >&2; i=$((i+1)); done\n"
                "echo 'refresh token rejected: invalid_grant' >&2\n"
                "printf 'no json at all' >&2\n"
                "exit 3");
    run_output all = request("action=quota");
    EXPECT_EQ(all.exit_code, 0);
    EXPECT_EQ(account_object(all.out, "a@x.org"),
              "{\"email\":\"a@x.org\",\"selected\":false,\"has_refresh\":false,\"ok\":false,"
              "\"error\":\"quota_fetch_failed\"}");
    EXPECT_EQ(all.out.find("invalid_grant"), std::string::npos);
    EXPECT_NE(all.err.find("plugin_brelvane: quota tool for a@x.org exited with 3 "
                           "(quota_fetch_failed)\n"),
              std::string::npos)
        << all.err;
    EXPECT_NE(all.err.find("plugin_brelvane: quota tool for a@x.org said: refresh token "
                           "rejected: invalid_grant\n"
                           "plugin_brelvane: quota tool for a@x.org said: no json at all\n"),
              std::string::npos)
        << all.err;
    // Only about the last kilobyte of it is kept, in whole lines.
    EXPECT_EQ(all.err.find("early line 1\n"), std::string::npos);
    EXPECT_NE(all.err.find("early line 199\n"), std::string::npos);
    std::size_t logged = 0;
    const std::string said = "a@x.org said: ";
    for (std::size_t at = all.err.find(said); at != std::string::npos;
         at = all.err.find(said, at + 1))
        logged += all.err.find('\n', at) - at - said.size() + 1;
    EXPECT_LE(logged, 1024u);
    EXPECT_EQ(all.err.find("b@x.org"), std::string::npos) << "a good run stays quiet";

    // A run ended at its time limit says so.
    tool_script("echo 'waiting for the network' >&2; exec \"" + sleeper + "\" 30");
    env_scope limit{{"BRELVANE_TIMEOUT", "1"}};
    run_output slow = request("action=quota&account=b%40x.org");
    EXPECT_NE(slow.out.find("\"error\":\"quota_timeout\""), std::string::npos) << slow.out;
    EXPECT_NE(slow.err.find("plugin_brelvane: quota tool for b@x.org gave no answer within 1 s "
                            "and was ended\nplugin_brelvane: quota tool for b@x.org said: "
                            "waiting for the network\n"),
              std::string::npos)
        << slow.err;
}

// 512 KiB of anything ends the collection, NUL bytes included: a flood does not hold the
// request until the time limit.
TEST_F(ShellTool, AFloodOfNulBytesEndsAtTheOutputLimit)
{
    env_scope limit{{"BRELVANE_TIMEOUT", "60"}};
    struct row {
        const char* name;
        const char* script;
    } rows[] = {
        {"endless", "exec cat /dev/zero"},
        {"endless lines", "while :; do printf '\\0\\0\\0\\0\\n' || exit; done"},
        {"an answer after the limit",
         "head -c 600000 /dev/zero; printf '\\n{\"ok\":true,\"buckets\":[]}\\n'"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        tool_script(r.script);
        auto start = std::chrono::steady_clock::now();
        run_output one = request("action=quota&account=a%40x.org");
        double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_LT(seconds, 20.0);
        EXPECT_TRUE(is_strict_json(body_of(one))) << one.out.substr(0, 300);
        EXPECT_NE(one.out.find("\"ok\":false,\"error\":\"quota_fetch_failed\"}}"),
                  std::string::npos)
            << one.out.substr(0, 300);
    }
}

// Nothing the tool started survives its time limit, a session of its own or not.
TEST_F(ShellTool, NothingOutlivesTheTimeLimit)
{
    env_scope limit{{"BRELVANE_TIMEOUT", "1"}};
    std::string s = "\"" + sleeper + "\"";
    struct row {
        const char* name;
        std::string script;
        const char* error;
    } rows[] = {
        {"a child in the background", s + " 30 & " + s + " 30", "quota_timeout"},
        {"a grandchild in a session of its own", "setsid " + s + " 30 & " + s + " 30",
         "quota_timeout"},
        {"a session whose starter left",
         "sh -c 'setsid " + s + " 30 & exit 0'; setsid " + s + " 30 & " + s + " 30",
         "quota_timeout"},
        {"a daemon left by a tool that answered",
         "(setsid " + s + " 30 </dev/null >/dev/null 2>&1 &); cat \"$ANSWERS/good.json\"", ""},
    };
    answer_file("good.json", good_answer);
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        tool_script(r.script);
        run_output one = request("action=quota&account=a%40x.org");
        if (r.error[0] != '\0')
            EXPECT_NE(one.out.find(std::string("\"error\":\"") + r.error + "\""), std::string::npos)
                << one.out;
        else
            EXPECT_NE(one.out.find("\"ok\":true"), std::string::npos) << one.out;
        EXPECT_EQ(survivors(marker), 0);
    }
}

namespace {

// The plug-in started directly (no shell between), its standard output on a pipe.
struct running_plugin {
    pid_t pid = -1;
    int out = -1;

    running_plugin()
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        pid = fork();
        if (pid == 0) {
            dup2(fds[1], STDOUT_FILENO);
            close(fds[0]);
            close(fds[1]);
            execl(PLUGIN_EXE, PLUGIN_EXE, static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        out = fds[0];
    }
    ~running_plugin()
    {
        if (out >= 0)
            close(out);
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    // Everything on standard output until it closes, then the wait status.
    int finish(std::string& output)
    {
        char piece[4096];
        for (ssize_t n; (n = read(out, piece, sizeof piece)) > 0;)
            output.append(piece, static_cast<std::size_t>(n));
        int status = 0;
        waitpid(pid, &status, 0);
        pid = -1;
        return status;
    }
};

bool wait_for_file(const std::string& path)
{
    for (int i = 0; i < 200; ++i) {
        if (fs::exists(path))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
}

}  // namespace

// Ended by the web server while a tool runs, the plug-in ends the tool with everything it
// started, writes nothing more and exits with 128 + the signal's number.
TEST_F(ShellTool, EndedWhileAToolRunsTheToolEndsToo)
{
    std::string s = "\"" + sleeper + "\"";
    struct row {
        int sig;
        int status;
    } rows[] = {{SIGTERM, 143}, {SIGINT, 130}, {SIGHUP, 129}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.sig);
        std::string started = work.file("started-" + std::to_string(r.sig));
        std::string script = s;
        script.append(" 30 & setsid ").append(s).append(" 30 & touch \"").append(started);
        tool_script(script.append("\"; ").append(s).append(" 30"));
        platform_setenv("QUERY_STRING", "action=quota");
        running_plugin plugin;
        ASSERT_TRUE(wait_for_file(started));
        kill(plugin.pid, r.sig);
        std::string output;
        auto start = std::chrono::steady_clock::now();
        int status = plugin.finish(output);
        double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_LT(seconds, 5.0);
        EXPECT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), r.status);
        EXPECT_EQ(output, "");
        EXPECT_EQ(survivors(marker), 0);
    }
}

// Killed outright, the plug-in cannot act: the tool dies with it all the same.
TEST_F(ShellTool, KilledOutrightTheToolDiesWithIt)
{
    std::string started = lingering_tool("action=quota&account=a%40x.org");
    running_plugin plugin;
    ASSERT_TRUE(wait_for_file(started));
    ASSERT_EQ(processes_mentioning(marker), 1);
    kill(plugin.pid, SIGKILL);
    std::string output;
    int status = plugin.finish(output);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_EQ(survivors(marker), 0);
}

// A reader that goes away while a tool runs ends the request at once, with the tool.
TEST_F(ShellTool, AReaderThatLeavesEndsTheRun)
{
    std::string started = lingering_tool("action=quota");
    running_plugin plugin;
    ASSERT_TRUE(wait_for_file(started));
    close(plugin.out);
    plugin.out = -1;
    auto start = std::chrono::steady_clock::now();
    int status = 0;
    waitpid(plugin.pid, &status, 0);
    plugin.pid = -1;
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 5.0);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGPIPE);
    EXPECT_EQ(survivors(marker), 0);
}
