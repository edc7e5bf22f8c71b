// The stand-in's call log reader and the fixture of the hostile-input suites.
#include "tests/hostile/hostile.h"

#include <cstdio>
#include <cstdlib>

#include "platform/platform.h"

namespace {

int hex_value(char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

// Reads the JSON string at text[at] (the stand-in writes only \", \\ and \u00XX escapes).
std::string read_logged_string(const std::string& text, std::size_t& at)
{
    std::string out;
    for (++at; at < text.size() && text[at] != '"'; ++at) {
        if (text[at] != '\\') {
            out += text[at];
            continue;
        }
        char e = text[++at];
        if (e == 'u') {
            out += static_cast<char>(hex_value(text[at + 3]) * 16 + hex_value(text[at + 4]));
            at += 4;
        } else {
            out += e;
        }
    }
    // Steps past the closing quote, so the caller next sees ',' or ']'.
    ++at;
    return out;
}

}  // namespace

std::vector<std::vector<std::string>> standin_calls(const std::string& log_path)
{
    std::vector<std::vector<std::string>> calls;
    std::string log = read_text(log_path);
    // A log that read_text reports as missing means no call was made, so the list stays empty.
    if (log == "<missing>")
        return calls;
    for (std::size_t line = 0; line < log.size();) {
        std::size_t end = log.find('\n', line);
        std::string text = log.substr(line, end - line);
        // A last line with no newline still ends the loop.
        line = end == std::string::npos ? log.size() : end + 1;
        std::vector<std::string> argv;
        std::size_t at = text.find("{\"argv\":[");
        if (at == std::string::npos) {
            // Kept as an entry so the number of calls still counts the bad line.
            calls.push_back({"<unreadable log line>", text});
            continue;
        }
        // 9 is the length of {"argv":[; the loop stops at the first element that is not a string,
        // such as the closing ].
        for (at += 9; at < text.size() && text[at] == '"';) {
            argv.push_back(read_logged_string(text, at));
            if (text[at] == ',')
                ++at;
        }
        calls.push_back(argv);
    }
    return calls;
}

void HostileRun::SetUp()
{
    PluginRun::SetUp();
    platform_setenv("BRELVANE_BIN", STANDIN_EXE);
    platform_setenv("BRELVANE_STANDIN_DIR", answers.path.string().c_str());
    platform_setenv("BRELVANE_STANDIN_LOG", standin_log.c_str());
}

void HostileRun::tool_answers(const std::string& email, const std::string& json,
                              const std::string& behave)
{
    write_text(answers.file(email + ".json"), json);
    if (!behave.empty())
        write_text(answers.file(email + ".behave"), behave);
}

std::string envelope_text(const char* status_line, const char* code, const char* detail)
{
    // code and detail are pasted into the body without escaping, so any byte that would need one
    // fails the test here.
    for (const char* text : {code, detail})
        for (const char* c = text; *c; ++c)
            EXPECT_TRUE(*c >= 0x20 && *c != '"' && *c != '\\') << "needs an escape: " << text;
    return envelope(status_line, std::string("{\"ok\":false,\"error\":\"") + code +
                                     "\",\"detail\":\"" + detail + "\"}\n");
}

std::string canned_answer(double gemini_fraction, double claude_fraction)
{
    char text[512];
    std::snprintf(text, sizeof text,
                  "{\"ok\":true,\"project\":\"p\",\"buckets\":["
                  "{\"modelId\":\"gemini-2.5-pro\",\"remainingFraction\":%g,\"resetTime\":"
                  "\"2020-01-01T00:00:00Z\"},"
                  "{\"modelId\":\"claude-opus\",\"remainingFraction\":%g,\"resetTime\":"
                  "\"2020-01-02T00:00:00Z\"}]}\n",
                  gemini_fraction, claude_fraction);
    return text;
}
