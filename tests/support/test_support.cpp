// Temporary folders, environment scopes and the runner for the built executable.
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <random>

#include "platform/platform.h"

namespace fs = std::filesystem;

// The folder name joins a per-process random number, a counter shared by every instance in the
// process, and the test name ("x" outside a test). Two folders made in one test therefore still
// differ. Any leftover folder with that name is removed first, so the folder starts empty.
scoped_temp_dir::scoped_temp_dir()
{
    static std::atomic<int> counter{0};
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The random part keeps two runs of the same suite at once out of each other's folders.
    static const unsigned run = std::random_device{}();
    std::string name = "brelvane-test-" + std::to_string(run) + "-" + std::to_string(counter++) +
                       "-" + (info ? info->name() : "x");
    path = fs::temp_directory_path() / name;
    fs::remove_all(path);
    fs::create_directories(path);
}

scoped_temp_dir::~scoped_temp_dir()
{
    std::error_code ignored;
    // Owner permissions are added back on the folder first, so one that a test made unreadable or
    // unwritable can still be walked and deleted. Errors are swallowed so the destructor never
    // throws.
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path, ignored);
}

std::string utf8_path(const fs::path& path)
{
    // u8string yields char8_t; copying those bytes into a std::string keeps them as UTF-8 on every
    // platform.
    std::u8string bytes = path.u8string();
    return std::string(bytes.begin(), bytes.end());
}

void write_text(const std::string& path, std::string_view content)
{
    // Binary mode avoids line-ending translation. A failed open fails the test and returns before
    // anything is written.
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    if (!content.empty())
        std::fwrite(content.data(), 1, content.size(), f);
    std::fclose(f);
}

std::string read_text(const std::string& path)
{
    return read_stream(std::fopen(path.c_str(), "rb"));
}

// Takes ownership of the stream and closes it once it has been read to the end.
std::string read_stream(std::FILE* file)
{
    if (file == nullptr)
        return "<missing>";
    std::string text;
    char chunk[4096];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;)
        text.append(chunk, n);
    std::fclose(file);
    return text;
}

// Each old value is saved before it is overwritten, together with whether the variable existed, so
// the destructor can put it back. A null new value is passed on as an empty string.
env_scope::env_scope(std::initializer_list<std::pair<const char*, const char*>> values)
{
    for (const auto& [name, value] : values) {
        const char* old = platform_getenv(name);
        saved_.push_back({name, old ? old : "", old != nullptr});
        platform_setenv(name, value ? value : "");
    }
}

env_scope::~env_scope()
{
    // A variable that was not set before goes back to the empty value.
    for (const saved_value& s : saved_)
        platform_setenv(s.name.c_str(), s.was_set ? s.value.c_str() : "");
}

void clear_plugin_environment()
{
    for (const char* name :
         {"ZQ_PLUGIN_META", "BOT_PASSWORD", "HTTP_X_BOT_PASSWORD", "HTTP_AUTHORIZATION",
          "QUERY_STRING", "CONTENT_LENGTH", "POST_BODY_FILE", "GOOGLE_ACCOUNTS_FILE",
          "ANTIGRAVITY_CREDS_PATH", "USERPROFILE", "HOME", "GOOGLE_SELECTED_FILE", "BRELVANE_BIN",
          "BRELVANE_TIMEOUT", "BRELVANE_JOBS", "BRELVANE_DEADLINE", "BRELVANE_STANDIN_DIR",
          "BRELVANE_STANDIN_LOG", "BRELVANE_STANDIN_PEERS"})
        platform_setenv(name, "");
}

// Each entry gets its own NUL, so "A=1" and "B=2" become "A=1\0B=2\0".
std::string environment_block()
{
    std::string block;
    for (const char* entry : platform_environment()) {
        block += entry;
        block += '\0';
    }
    return block;
}

// Only backslash and double quote are escaped, so C:\a"b becomes C:\\a\"b; other characters pass
// through unchanged.
std::string json_escaped_path(const std::string& path)
{
    std::string escaped;
    for (char c : path) {
        if (c == '\\' || c == '"')
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}

// Each word is quoted by the platform into a 4096-byte buffer. A space goes between words unless
// the line already ends in one, as it does right after the wrapper. For example, wrapper "valgrind
// -q" and one word give "valgrind -q " followed by the quoted word.
std::string shell_command(const std::vector<std::string>& words, bool wrapped)
{
    std::string line;
    const char* wrapper = platform_getenv("BRELVANE_TEST_WRAPPER");
    if (wrapped && wrapper != nullptr && wrapper[0] != '\0')
        line = std::string(wrapper) + " ";
    for (const std::string& word : words) {
        char quoted[4096];
        platform_quote_argument(word.c_str(), quoted);
        if (!line.empty() && line.back() != ' ')
            line += ' ';
        line += quoted;
    }
    return line;
}

// The arguments go unquoted after the quoted executable. Exit code 99 is treated as a wrapper
// finding only when a wrapper is set; without one, a 99 is left for the test to judge.
run_output run_plugin(std::string_view arguments, std::string_view input)
{
    run_output result =
        run_shell(shell_command({PLUGIN_EXE}, true) + " " + std::string(arguments), input);
    const char* wrapper = platform_getenv("BRELVANE_TEST_WRAPPER");
    if (wrapper != nullptr && wrapper[0] != '\0' && result.exit_code == 99)
        ADD_FAILURE() << "the wrapper found a fault (reported in its log, if it keeps one):\n"
                      << result.err;
    return result;
}
