// Where Windows differs: its path rules, the kernel's PATH search and file tests, UTF-16 names
// and environment, files held open by other programs, device names, standard input read as
// bytes, and the tool started as named (directly, or a batch file through the command
// interpreter), also from several threads at once, end to end through the built executable.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <io.h>
#include <windows.h>

#include <shellapi.h>

#include "platform/platform.h"
#include "platform/win32_command_line.h"
#include "tests/support/plugin_run.h"
#include "tests/support/test_support.h"
#include "tests/support/tool_runs.h"

namespace fs = std::filesystem;

namespace {

double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A file's bytes through its UTF-16 name, independent of the layer under test.
std::string read_wide(const fs::path& path) { return read_stream(_wfopen(path.c_str(), L"rb")); }

void write_wide(const fs::path& path, std::string_view content)
{
    std::FILE* f = _wfopen(path.c_str(), L"wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(content.data(), 1, content.size(), f);
    std::fclose(f);
}

// Whether a temporary file of a replace is in the folder.
bool has_temporary(const fs::path& dir)
{
    std::error_code error;  // files come and go while it looks; that is no failure
    for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error))
        if (it->path().extension() == ".tmp")
            return true;
    return false;
}

// Holds a file open the way the runtime's fopen does (reading and writing shared, deletion
// not), as another program reading the selection would, until released. The handle is kept from
// the processes a test starts: a plug-in that inherited it would hold the file itself.
struct runtime_reader {
    std::FILE* file;
    explicit runtime_reader(const std::string& path) : file(std::fopen(path.c_str(), "rb"))
    {
        if (file != nullptr) {
            HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
            EXPECT_TRUE(SetHandleInformation(handle, HANDLE_FLAG_INHERIT, 0));
        }
    }
    ~runtime_reader() { release(); }
    runtime_reader(const runtime_reader&) = delete;
    runtime_reader& operator=(const runtime_reader&) = delete;
    void release()
    {
        if (file != nullptr)
            std::fclose(file);
        file = nullptr;
    }
};

// Lets the reader go once a replace in the folder has begun (its temporary file is there) and
// has had time to be refused, so the replace must wait for it; or after ten seconds.
std::thread release_when_replace_begins(runtime_reader& reader, const fs::path& dir)
{
    return std::thread([&reader, dir] {
        auto start = std::chrono::steady_clock::now();
        while (!has_temporary(dir) && seconds_since(start) < 10)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        reader.release();
    });
}

struct scoped_handle {
    HANDLE h = nullptr;
    scoped_handle() = default;
    scoped_handle(const scoped_handle&) = delete;
    scoped_handle& operator=(const scoped_handle&) = delete;
    ~scoped_handle() { reset(); }
    void reset()
    {
        if (h != nullptr && h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
        h = nullptr;
    }
};

// The built files as Windows paths: the build system names them with forward slashes.
std::string windows_path(const char* built)
{
    return fs::absolute(built).make_preferred().string();
}

std::string copy_standin(const fs::path& to)
{
    fs::create_directories(to.parent_path());
    fs::copy_file(windows_path(STANDIN_EXE), to);
    return to.string();
}

// Whether a file named like the null device (which no file on Windows can be) is in the folder,
// as an emulation that wrote one for it would leave it.
bool has_null_device_file(const fs::path& dir)
{
    for (const auto& entry : fs::directory_iterator(dir)) {
        std::string name = utf8_path(entry.path().filename()).substr(0, 3);
        for (char& c : name)
            c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
        if (name == "NUL")
            return true;
    }
    return false;
}

const char* canned_answer = "{\"ok\":true,\"project\":\"p\",\"buckets\":[]}\n";

}  // namespace

TEST(Win32Paths, SeparatorCutAndPathTest)
{
    EXPECT_EQ(platform_path_separator(), '\\');
    struct cut_row {
        const char* path;
        int after;  // -1: no directory part
    } cuts[] = {
        {"C:\\data\\accounts.json", 8},
        {"C:\\data/sub/accounts.json", 3},  // the backslash decides even with slashes after it
        {"data/sub/accounts.json", 9},
        {"accounts.json", -1},
        {"C:accounts.json", -1},
    };
    for (const cut_row& r : cuts) {
        SCOPED_TRACE(r.path);
        const char* after = platform_after_directory(r.path);
        EXPECT_EQ(after ? static_cast<int>(after - r.path) : -1, r.after);
    }
    for (const char* path : {"C:\\tools\\tool.exe", "tools/tool", "C:tool", "\\\\server\\x"})
        EXPECT_TRUE(platform_name_is_path(path)) << path;
    EXPECT_FALSE(platform_name_is_path("norvanta-brelvane"));
}

TEST(Win32Paths, OnlyTheDoubleQuoteIsEscapedForTheInterpreter)
{
    EXPECT_TRUE(platform_shell_must_escape('"'));
    for (char c : {'\\', '$', '`', '%', '^', '&', ' '})
        EXPECT_FALSE(platform_shell_must_escape(c)) << c;
}

TEST(Win32Tools, KernelSearchAndAttributeTests)
{
    scoped_temp_dir dir;
    std::string tool = copy_standin(dir.path / "bin" / "tool.exe");
    std::string bin = (dir.path / "bin").string();
    env_scope env{{"PATH", bin.c_str()}};
    EXPECT_TRUE(platform_search_path("tool")) << "the default extension .exe is added";
    EXPECT_TRUE(platform_search_path("tool.exe"));
    EXPECT_FALSE(platform_search_path("absent-tool"));

    EXPECT_TRUE(platform_path_runnable(tool.c_str()));
    EXPECT_FALSE(platform_path_runnable((dir.path / "bin" / "tool").string().c_str()))
        << "a path is tested as given, without an extension added";
    EXPECT_FALSE(platform_path_runnable(bin.c_str())) << "a directory";
    EXPECT_FALSE(platform_path_runnable((dir.path / "absent.exe").string().c_str()));

    // A hit whose full path does not fit the 260-byte area counts as not found.
    fs::path deep = dir.path / std::string(120, 'd') / std::string(120, 'e');
    copy_standin(deep / "deeptool.exe");
    ASSERT_GT((deep / "deeptool.exe").string().size(), 259u);
    std::string deep_dir = deep.string();
    env_scope deep_env{{"PATH", deep_dir.c_str()}};
    EXPECT_FALSE(platform_search_path("deeptool"));
}

TEST(Win32RunTool, ExitCodesAsTheRunnerReadsThem)
{
    scoped_temp_dir dir;
    struct row {
        int code;
        int status;
    } rows[] = {
        {0, 0},          {255, 255 << 8}, {9009, 127 << 8},  // the interpreter's "not recognized"
        {256, 255 << 8},                                     // must not read as success
        {383, 255 << 8},                                     // must not read as "not found"
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.code);
        std::string tool = dir.file("exit " + std::to_string(r.code) + ".cmd");
        write_text(tool, "@exit /b " + std::to_string(r.code) + "\r\n");
        collected run = run_program(tool, {}, 30);
        EXPECT_TRUE(run.outcome.started);
        EXPECT_EQ(run.outcome.status, r.status);
    }
}

TEST(Win32RunTool, ProgramStartedWithoutTheInterpreter)
{
    // No interpreter can be found, and the program in a folder with spaces still runs with its
    // arguments; a batch file, which needs one, cannot.
    scoped_temp_dir dir;
    fs::path program = dir.path / "my probes" / "the probe.exe";
    fs::create_directories(program.parent_path());
    fs::copy_file(windows_path(PROBE_EXE), program);
    std::string batch = dir.file("my probes\\the probe.cmd");
    write_text(batch, "@echo batch\r\n");
    std::string nowhere = dir.file("no interpreter\\cmd.exe");
    env_scope env{{"COMSPEC", nowhere.c_str()}};
    collected run = run_program(program.string(), {"print", "2", "0", "a b"}, 30);
    EXPECT_TRUE(run.outcome.started);
    EXPECT_EQ(run.outcome.status, 0);
    EXPECT_EQ(run.joined(), "a ba b");
    collected batch_run = run_program(batch, {}, 30);
    EXPECT_EQ(batch_run.outcome.status, 127 << 8) << "the interpreter cannot be run";
    EXPECT_EQ(batch_run.joined(), "");
}

TEST(Win32RunTool, BatchFileRunsThroughTheInterpreterFoundEitherWay)
{
    // More than two quotes on the interpreter's line: handed over as it stands, the interpreter
    // strips the first and the last one and finds no program. The runner adds a pair around the
    // whole line and /s, so exactly that pair goes.
    scoped_temp_dir dir;
    std::string batch = dir.file("my tools\\the tool.cmd");
    fs::create_directories(fs::path(batch).parent_path());
    write_text(batch, "@echo [%1] [%2]\r\n");
    for (const char* comspec : {"", "C:\\windows\\system32\\cmd.exe"}) {
        SCOPED_TRACE(comspec[0] ? comspec : "the system's interpreter");
        env_scope env{{"COMSPEC", comspec}};
        collected run = run_program(batch, {"--json", "a b"}, 30);
        EXPECT_TRUE(run.outcome.started);
        EXPECT_EQ(run.outcome.status, 0);
        EXPECT_EQ(run.joined(), "[--json] [\"a b\"]\r\n");
    }
}

TEST(Win32Environment, ValuesReachTheSystemAsUtf16)
{
    std::string value = utf8_path(foreign_folder_name);
    env_scope env{{"BRELVANE_PLATFORM_PROBE", value.c_str()}};
    wchar_t seen[64] = L"";
    ASSERT_EQ(GetEnvironmentVariableW(L"BRELVANE_PLATFORM_PROBE", seen, 64),
              foreign_folder_name.native().size());
    EXPECT_EQ(std::wstring(seen), foreign_folder_name.native());

    ASSERT_TRUE(SetEnvironmentVariableW(L"BRELVANE_PLATFORM_PROBE", L"\u00e9\u96ea"));
    ASSERT_NE(platform_getenv("BRELVANE_PLATFORM_PROBE"), nullptr);
    EXPECT_STREQ(platform_getenv("BRELVANE_PLATFORM_PROBE"), "\xc3\xa9\xe9\x9b\xaa");
    ASSERT_TRUE(SetEnvironmentVariableW(L"BRELVANE_PLATFORM_PROBE", L""));
    ASSERT_NE(platform_getenv("BRELVANE_PLATFORM_PROBE"), nullptr) << "set, though empty";
    EXPECT_STREQ(platform_getenv("BRELVANE_PLATFORM_PROBE"), "");
}

TEST(Win32Files, RuntimeReaderBlocksARenameThePluginReaderAllows)
{
    scoped_temp_dir dir;
    std::string path = dir.file("selected_account.txt");
    write_text(path, "a@x\n");
    std::error_code error;
    {
        runtime_reader reader(path);
        ASSERT_NE(reader.file, nullptr);
        fs::rename(path, dir.file("moved.txt"), error);
        EXPECT_TRUE(error) << "the runtime's fopen shares no deletion";
    }
    platform_file file;
    ASSERT_EQ(platform_open_regular(path.c_str(), file).status, file_open_status::opened);
    fs::rename(path, dir.file("moved.txt"), error);
    EXPECT_FALSE(error) << error.message();
}

TEST(Win32Replace, HeldOrReadOnlyTarget)
{
    enum class reader_kind { none, lets_go, holds_on };
    struct row {
        const char* name;
        reader_kind reader;
        bool read_only;
        bool ok;
        bool in_use;
        double min_seconds;  // a replace that took less did not wait
        double max_seconds;
    } rows[] = {
        {"a reader that lets go after the replace began", reader_kind::lets_go, false, true, false,
         0.1, 5},
        {"a reader that holds on: about a second of waiting", reader_kind::holds_on, false, false,
         true, 0.9, 5},
        {"read-only, with nothing to wait for", reader_kind::none, true, false, false, 0, 0.5},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        scoped_temp_dir dir;
        std::string target = dir.file("selected_account.txt");
        write_text(target, "a@x\n");
        fs::path wide_target(target);
        if (r.read_only) {
            ASSERT_TRUE(SetFileAttributesW(wide_target.c_str(), FILE_ATTRIBUTE_READONLY));
        }
        std::optional<runtime_reader> reader;
        if (r.reader != reader_kind::none) {
            ASSERT_NE(reader.emplace(target).file, nullptr);
        }
        std::thread releaser;
        if (r.reader == reader_kind::lets_go)
            releaser = release_when_replace_begins(*reader, dir.path);
        auto start = std::chrono::steady_clock::now();
        replace_result written = platform_replace_file(target.c_str(), "b@x\n");
        double seconds = seconds_since(start);
        if (releaser.joinable())
            releaser.join();
        reader.reset();
        ASSERT_TRUE(SetFileAttributesW(wide_target.c_str(), FILE_ATTRIBUTE_NORMAL));
        EXPECT_EQ(written.ok, r.ok);
        EXPECT_EQ(written.err, r.ok ? 0 : EACCES);
        EXPECT_EQ(written.in_use, r.in_use);
        EXPECT_GE(seconds, r.min_seconds);
        EXPECT_LT(seconds, r.max_seconds);
        EXPECT_EQ(read_text(target), r.ok ? "b@x\n" : "a@x\n");
        EXPECT_FALSE(has_temporary(dir.path));
    }
}

TEST(Win32RunTool, ABatchToolSeesOptionWordsBareAndTheAddressQuoted)
{
    scoped_temp_dir dir;
    std::string tool = dir.file("show.cmd");
    write_text(tool, "@echo [%1] [%2] [%3]\r\n");
    collected run = run_program(tool, {"--account", "a.b+c@x", "--json"}, 30);
    EXPECT_EQ(run.outcome.status, 0);
    EXPECT_EQ(run.joined(), "[--account] [\"a.b+c@x\"] [--json]\r\n");
}

TEST(Win32CommandLine, ArgumentsQuotedForTheRuntimesParser)
{
    struct row {
        const char* argument;
        const char* quoted;  // as it stands on the line
    } rows[] = {
        {"a@x", "a@x"},
        {"--json", "--json"},
        {"", "\"\""},
        {"a b", "\"a b\""},
        {"a\tb", "\"a\tb\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"C:\\dir\\file", "C:\\dir\\file"},      // backslashes before no quote are plain
        {"C:\\my dir\\", "\"C:\\my dir\\\\\""},  // doubled before the closing quote
        {"a\\\"b", "\"a\\\\\\\"b\""},            // doubled, then the quote escaped
        {"\\\\\"", "\"\\\\\\\\\\\"\""},
        {"& ^ ! ( ) ; %OS% <x> |", "\"& ^ ! ( ) ; %OS% <x> |\""},
        {"Jos\xc3\xa9 \xe9\x9b\xaa", "\"Jos\xc3\xa9 \xe9\x9b\xaa\""},
    };
    std::vector<const char*> arguments;
    for (const row& r : rows) {
        SCOPED_TRACE(r.argument);
        std::string line;
        append_runtime_argument(line, r.argument);
        EXPECT_EQ(line, std::string(" ") + r.quoted);
        arguments.push_back(r.argument);
    }
    // The whole line read back by the system's own parser: every argument as it was.
    std::string program = "C:\\Program Files\\tool & co\\tool.exe";
    std::string line = runtime_command_line(program, arguments);
    int count = 0;
    LPWSTR* parsed =
        CommandLineToArgvW(fs::path(std::u8string(line.begin(), line.end())).c_str(), &count);
    ASSERT_NE(parsed, nullptr);
    ASSERT_EQ(count, static_cast<int>(arguments.size()) + 1) << line;
    EXPECT_EQ(utf8_path(parsed[0]), program);
    for (std::size_t i = 0; i < arguments.size(); ++i)
        EXPECT_EQ(utf8_path(parsed[i + 1]), arguments[i]) << line;
    LocalFree(parsed);
}

TEST(Win32CommandLine, ArgumentsReachAProgramAsTheyAre)
{
    // Through the runtime of a real program: the probe prints its argument back.
    for (const char* argument : {"a b", "", "say \"hi\"", "C:\\my dir\\", "a\\\"b", "\\\\\"",
                                 "& ^ ! ( ) ; %OS% <x> |", "\t"}) {
        SCOPED_TRACE(argument);
        collected run = run_program(windows_path(PROBE_EXE), {"print", "1", "0", argument}, 30);
        EXPECT_EQ(run.outcome.status, 0);
        EXPECT_EQ(run.joined(), argument);
    }
}

TEST(Win32CommandLine, InterpreterLineForABatchFile)
{
    const char* arguments[] = {"--account", "a.b+c@x", "--json"};
    EXPECT_EQ(interpreter_command_line("C:\\windows\\system32\\cmd.exe",
                                       "C:\\my tools & co\\tool.cmd", arguments),
              "\"C:\\windows\\system32\\cmd.exe\" /d /v:off /s /c "
              "\"\"C:\\my tools & co\\tool.cmd\" --account \"a.b+c@x\" --json\"");
}

TEST(Win32Tools, BareNameTriedWithEachExtensionOfPathext)
{
    scoped_temp_dir dir;
    std::string bin = dir.file("bin");
    fs::create_directories(bin);
    fs::copy_file(windows_path(PROBE_EXE), fs::path(bin) / "tool.exe");
    write_text(bin + "\\tool.cmd", "@echo batch\r\n");
    write_text(bin + "\\only.cmd", "@echo only batch\r\n");
    struct row {
        const char* pathext;  // null: unset
        const char* name;
        bool found;
        const char* printed;
    } rows[] = {
        {nullptr, "tool", true, "program"},  // .COM;.EXE;.BAT;.CMD
        {".CMD;.EXE", "tool", true, "batch\r\n"},
        {".cmd;.exe", "tool", true, "batch\r\n"},
        {";;.EXE;", "tool", true, "program"},
        {nullptr, "only", true, "only batch\r\n"},
        {".EXE;.COM", "only", false, ""},
        {".EXE", "only.cmd", true, "only batch\r\n"},  // an extension of its own is searched as is
        {nullptr, "absent", false, ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.pathext ? r.pathext : "unset") + " " + r.name);
        env_scope env{{"PATH", bin.c_str()}, {"PATHEXT", r.pathext}};
        EXPECT_EQ(platform_search_path(r.name), r.found);
        EXPECT_EQ(platform_tool_refusal(r.name), nullptr);
        collected run = run_program(r.name, {"print", "1", "0", "program"}, 30);
        EXPECT_EQ(run.outcome.status, r.found ? 0 : 127 << 8);
        EXPECT_EQ(run.joined(), r.printed);
    }
}

TEST(Win32Tools, BatchFileWithPercentInItsPathIsRefused)
{
    // Run as named, the interpreter would expand %OS% and run the decoy beside it instead.
    scoped_temp_dir dir;
    fs::path folder = dir.path / "50%OS%dir";
    fs::path decoy_folder = dir.path / "50Windows_NTdir";
    fs::create_directories(folder);
    fs::create_directories(decoy_folder);
    std::string marker = dir.file("decoy ran");
    for (const fs::path& f : {folder, decoy_folder})
        write_text((f / "tool.cmd").string(), "@echo ran> \"" + marker + "\"\r\n");
    fs::copy_file(windows_path(PROBE_EXE), folder / "probe.exe");
    std::string batch = (folder / "tool.cmd").string();
    std::string program = (folder / "probe.exe").string();
    std::string folder_text = folder.string();

    EXPECT_FALSE(platform_path_runnable(batch.c_str()));
    ASSERT_NE(platform_tool_refusal(batch.c_str()), nullptr);
    EXPECT_NE(std::string(platform_tool_refusal(batch.c_str())).find("\"%\""), std::string::npos);
    collected refused = run_program(batch, {"--json"}, 30);
    EXPECT_EQ(refused.outcome.status, 127 << 8);

    // Found by its bare name in such a folder on PATH: refused the same way.
    {
        env_scope env{{"PATH", folder_text.c_str()}, {"PATHEXT", nullptr}};
        EXPECT_FALSE(platform_search_path("tool"));
        EXPECT_NE(platform_tool_refusal("tool"), nullptr);
        EXPECT_EQ(run_program("tool", {"--json"}, 30).outcome.status, 127 << 8);
    }
    EXPECT_FALSE(fs::exists(marker)) << "a batch file ran";

    // A program there is started without the interpreter: nothing in its path is expanded.
    EXPECT_TRUE(platform_path_runnable(program.c_str()));
    EXPECT_EQ(platform_tool_refusal(program.c_str()), nullptr);
    collected run = run_program(program, {"print", "1", "0", "%OS%"}, 30);
    EXPECT_EQ(run.outcome.status, 0);
    EXPECT_EQ(run.joined(), "%OS%");
}

TEST(Win32RunTool, StandardErrorGoesToItsSink)
{
    scoped_temp_dir dir;
    std::string batch = dir.file("complain.cmd");
    write_text(batch, "@echo first complaint 1>&2\r\n@echo {}\r\n@echo second complaint 1>&2\r\n"
                      "@exit /b 3\r\n");
    struct row {
        const char* name;
        std::string program;
        std::vector<std::string> arguments;
        const char* output;
        const char* errors;
        int status;
    } rows[] = {
        {"a program", windows_path(PROBE_EXE), {"stderr", "went wrong"}, "", "went wrong\r\n", 0},
        {"a batch file", batch, {}, "{}\r\n", "first complaint \r\nsecond complaint \r\n", 3 << 8},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        collected run = run_program(r.program, r.arguments, 30);
        EXPECT_EQ(run.outcome.status, r.status);
        EXPECT_EQ(run.joined(), r.output);
        EXPECT_EQ(run.errors, r.errors);
    }
}

TEST(Win32RunTool, RunsSideBySideEachEndWithTheirOwnOutput)
{
    // Slow runs start one after another on threads of their own while fast runs start and end
    // on this one. A slow program that inherited a fast run's pipe end would hold that run's
    // output open for seconds; a pipe end of its own must be all any program inherits.
    constexpr int slow_count = 4;
    constexpr int stagger_ms = 250;
    constexpr int slow_pause_ms = 4000;
    std::string probe = windows_path(PROBE_EXE);
    std::string environment = environment_block();  // read once: the list is not shared safely
    std::vector<collected> slow(slow_count);
    std::vector<std::thread> threads;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < slow_count; ++i)
        threads.emplace_back([&, i] {
            std::this_thread::sleep_for(std::chrono::milliseconds(stagger_ms * i));
            std::string text = "slow " + std::to_string(i) + ";";
            slow[i] = run_program(probe, {"print", "2", std::to_string(slow_pause_ms), text}, 30,
                                  environment);
        });
    std::vector<collected> fast;
    while (seconds_since(start) < (stagger_ms * slow_count + 500) / 1000.0) {
        std::string text = "fast " + std::to_string(fast.size());
        fast.push_back(run_program(probe, {"print", "1", "0", text}, 30, environment));
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_GE(fast.size(), 3u);
    for (std::size_t i = 0; i < fast.size(); ++i) {
        SCOPED_TRACE("fast run " + std::to_string(i));
        EXPECT_EQ(fast[i].outcome.status, 0);
        EXPECT_EQ(fast[i].joined(), "fast " + std::to_string(i));
        EXPECT_LT(fast[i].seconds, slow_pause_ms / 1000.0 * 0.75) << "held open by another run";
    }
    for (int i = 0; i < slow_count; ++i) {
        SCOPED_TRACE("slow run " + std::to_string(i));
        EXPECT_EQ(slow[i].outcome.status, 0);
        std::string text = "slow " + std::to_string(i) + ";";
        EXPECT_EQ(slow[i].joined(), text + text);
    }
}

TEST(Win32Replace, DeviceNamesRefusedWithoutBeingOpened)
{
    // Only the null device's name is tried: with any extension, in any case and in any folder
    // it is the device, and nothing may be written for it here or on a system that emulates it.
    scoped_temp_dir dir;
    std::string in_folder = dir.file("nul");
    std::string with_extension = dir.file("NUL.selected.txt");
    std::string spaced = dir.file("Nul  .txt");
    for (const std::string& path : {std::string("NUL"), std::string("nul"), std::string("NUL.txt"),
                                    in_folder, with_extension, spaced}) {
        SCOPED_TRACE(path);
        replace_result written = platform_replace_file(path.c_str(), "a@x\n");
        EXPECT_FALSE(written.ok);
        EXPECT_EQ(written.err, 0);
        EXPECT_EQ(written.kind, file_kind::device);
    }
    EXPECT_TRUE(fs::is_empty(dir.path)) << "something was written for a device";
    EXPECT_FALSE(has_null_device_file(fs::current_path()));
}

TEST(Win32Replace, SymbolicLinkFollowedWhereTheSystemMakesOne)
{
    scoped_temp_dir dir;
    fs::create_directories(dir.path / "real");
    std::string target = dir.file("real\\selected_account.txt");
    std::string link = dir.file("selected_account.txt");
    write_text(target, "a@x\n");
    if (!CreateSymbolicLinkW(fs::path(link).c_str(), fs::path(target).c_str(),
                             SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) ||
        read_text(link) != "a@x\n")
        GTEST_SKIP() << "this system makes no symbolic links here (an emulation may only pretend "
                        "to); the comparison with the Linux program follows one it made itself";
    replace_result written = platform_replace_file(link.c_str(), "b@x\n");
    EXPECT_TRUE(written.ok);
    EXPECT_EQ(read_text(target), "b@x\n");
    EXPECT_NE(GetFileAttributesW(fs::path(link).c_str()) & FILE_ATTRIBUTE_REPARSE_POINT, 0u)
        << "the link itself was replaced";
    EXPECT_FALSE(has_temporary(dir.path));
    EXPECT_FALSE(has_temporary(dir.path / "real"));
}

class Win32Run : public PluginRun {
protected:
    scoped_temp_dir answers;

    void SetUp() override
    {
        PluginRun::SetUp();
        platform_setenv("BRELVANE_STANDIN_DIR", answers.path.string().c_str());
        write_text(accounts_file, R"([{"email":"a@x"},{"email":"b@x"},{"email":"c@x"}])");
    }
};

TEST_F(Win32Run, StatusEscapesBackslashPaths)
{
    // The profile folder decides: the accounts file sits below it, joined with backslashes.
    platform_setenv("GOOGLE_ACCOUNTS_FILE", "");
    platform_setenv("GOOGLE_SELECTED_FILE", "");
    std::string profile = node.path.string();
    platform_setenv("USERPROFILE", profile.c_str());
    std::string folder = profile + "\\.config\\google-accounts\\";
    fs::create_directories(folder);
    write_text(folder + "antigravity_accounts.json", R"([{"email":"a@x"}])");
    write_text(folder + "selected_account.txt", "a@x\n");
    run_output result = request("action=status");
    EXPECT_EQ(result.out, json_document(document_head + "\"a@x\",\"accounts_path\":\"" +
                                        json_escaped_path(folder + "antigravity_accounts.json") +
                                        "\",\"selected_path\":\"" + json_escaped_path(folder) +
                                        "selected_account.txt\",\"cli_present\":false,\"count\":1,"
                                        "\"accounts\":[{\"email\":\"a@x\",\"has_refresh\":false,"
                                        "\"selected\":true}]}\n"));
}

TEST_F(Win32Run, SelectedFileCutAtTheLastBackslash)
{
    platform_setenv("GOOGLE_SELECTED_FILE", "");
    platform_setenv("GOOGLE_ACCOUNTS_FILE", "Z:\\srv/brelvane/accounts.json");
    EXPECT_NE(request("action=status")
                  .out.find("\"accounts_path\":\"Z:\\\\srv/brelvane/accounts.json\","
                            "\"selected_path\":\"Z:\\\\selected_account.txt\""),
              std::string::npos);
}

TEST_F(Win32Run, LongProfileFallsToTheRuntimeEnvironment)
{
    platform_setenv("GOOGLE_ACCOUNTS_FILE", "");
    platform_setenv("GOOGLE_SELECTED_FILE", "");
    struct row {
        const char* name;
        std::size_t length;
    } rows[] = {{"fits the kernel read", 511}, {"too long for it", 512}, {"far too long", 1000}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        std::string profile = "C:\\" + std::string(r.length - 3, 'p');
        env_scope env{{"USERPROFILE", profile.c_str()}, {"HOME", "C:\\home"}};
        std::string path =
            (profile + "\\.config\\google-accounts\\antigravity_accounts.json").substr(0, 1023);
        EXPECT_NE(request("action=status")
                      .out.find("\"accounts_path\":\"" + json_escaped_path(path) + "\""),
                  std::string::npos);
    }
}

TEST_F(Win32Run, BareToolNameFoundWithItsExeOnPath)
{
    std::string bin = answers.file("bin");
    copy_standin(fs::path(bin) / "tool.exe");
    write_text(answers.file("a@x.json"), canned_answer);
    env_scope env{{"PATH", bin.c_str()}, {"BRELVANE_BIN", "tool"}};
    EXPECT_NE(request("action=status").out.find("\"cli_present\":true"), std::string::npos);
    std::string quota = request("action=quota&account=a@x").out;
    EXPECT_NE(quota.find("\"email\":\"a@x\",\"selected\":false,\"has_refresh\":false,\"ok\":true,"
                         "\"project\":\"p\""),
              std::string::npos)
        << quota;
}

TEST_F(Win32Run, DirectoryOrPathWithoutExtensionIsUnavailable)
{
    std::string bin = answers.file("bin");
    copy_standin(fs::path(bin) / "tool.exe");
    std::string without_extension = bin + "\\tool";
    for (const std::string& tool : {bin, without_extension}) {
        SCOPED_TRACE(tool);
        env_scope env{{"BRELVANE_BIN", tool.c_str()}};
        EXPECT_NE(request("action=status").out.find("\"cli_present\":false"), std::string::npos);
        run_output quota = request("action=quota&account=a@x");
        EXPECT_NE(quota.out.find("\"error\":\"cli_unavailable\""), std::string::npos) << quota.out;
        EXPECT_EQ(quota.exit_code, 1);
    }
}

TEST_F(Win32Run, ToolPathWithSpacesAndInterpreterBytesRunsAsNamed)
{
    // The bytes the interpreter would act on outside quotes, in the folder's name: a program
    // there gets exactly its arguments, a batch file there runs as well.
    fs::path folder = answers.path / "my tools & co ^ ! ( ) ;";
    std::string program = copy_standin(folder / "quota tool.exe");
    std::string batch = (folder / "quota tool.cmd").string();
    write_text(batch, "@echo {\"ok\":true,\"project\":\"batch for %~2\",\"buckets\":[]}\r\n");
    write_text(answers.file("b@x.json"), canned_answer);
    std::string log = answers.file("calls.log");
    struct row {
        const char* name;
        std::string tool;
        const char* project;
    } rows[] = {{"a program", program, "p"}, {"a batch file", batch, "batch for b@x"}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        env_scope env{{"BRELVANE_BIN", r.tool.c_str()}, {"BRELVANE_STANDIN_LOG", log.c_str()}};
        EXPECT_NE(request("action=status").out.find("\"cli_present\":true"), std::string::npos);
        run_output result = request("action=quota&account=b@x");
        EXPECT_NE(result.out.find("\"email\":\"b@x\",\"selected\":false,\"has_refresh\":false,"
                                  "\"ok\":true,\"project\":\"" +
                                  std::string(r.project) + "\""),
                  std::string::npos)
            << result.out;
        EXPECT_EQ(result.exit_code, 0);
    }
    EXPECT_EQ(read_text(log).substr(0, 44),
              "{\"argv\":[\"--account\",\"b@x\",\"--json\"],\"env\":{");
}

TEST_F(Win32Run, ToolInAFolderNamedWithPercentOs)
{
    fs::path folder = answers.path / "50%OS%dir";
    std::string program = copy_standin(folder / "tool.exe");
    std::string batch = (folder / "tool.cmd").string();
    write_text(batch, "@echo {\"ok\":true,\"project\":\"batch\",\"buckets\":[]}\r\n");
    write_text(answers.file("a@x.json"), canned_answer);
    {
        env_scope env{{"BRELVANE_BIN", program.c_str()}};
        EXPECT_NE(request("action=status").out.find("\"cli_present\":true"), std::string::npos);
        std::string quota = request("action=quota&account=a@x").out;
        EXPECT_NE(quota.find("\"ok\":true,\"project\":\"p\""), std::string::npos) << quota;
    }
    // A batch file there is refused: the answer says why, the error log names the file.
    env_scope env{{"BRELVANE_BIN", batch.c_str()}};
    const std::string logged = "plugin_brelvane: quota tool " + batch +
                               ": a batch file whose path holds \"%\" is not run: the command "
                               "interpreter would expand it";
    run_output status = request("action=status");
    EXPECT_NE(status.out.find("\"cli_present\":false"), std::string::npos);
    EXPECT_NE(status.err.find(logged), std::string::npos) << status.err;
    const std::string refused = envelope(
        "200 OK", "{\"ok\":false,\"error\":\"cli_unavailable\",\"detail\":\"a batch file whose "
                  "path holds \\\"%\\\" is not run: the command interpreter would expand it\"}\n");
    for (const char* query : {"action=quota&account=a@x", "action=quota"}) {
        SCOPED_TRACE(query);
        run_output quota = request(query);
        EXPECT_EQ(quota.out, refused);
        EXPECT_EQ(quota.exit_code, 1);
        EXPECT_NE(quota.err.find(logged), std::string::npos) << quota.err;
    }
    run_output metrics = request("action=metrics");
    EXPECT_NE(metrics.out.find("\nbrelvane_tool_present 0\n"), std::string::npos) << metrics.out;
    EXPECT_NE(metrics.err.find(logged), std::string::npos) << metrics.err;
}

TEST_F(Win32Run, BatchToolFoundByItsBareNameOnPath)
{
    // The default tool name, found with the extensions of PATHEXT as the interpreter would.
    std::string bin = answers.file("bin");
    fs::create_directories(bin);
    write_text(bin + "\\norvanta-brelvane.cmd",
               "@echo {\"ok\":true,\"project\":\"batch for %~2\",\"buckets\":[]}\r\n");
    env_scope env{{"PATH", bin.c_str()}, {"PATHEXT", nullptr}};
    EXPECT_NE(request("action=status").out.find("\"cli_present\":true"), std::string::npos);
    std::string quota = request("action=quota&account=a@x").out;
    EXPECT_NE(quota.find("\"email\":\"a@x\",\"selected\":false,\"has_refresh\":false,\"ok\":true,"
                         "\"project\":\"batch for a@x\""),
              std::string::npos)
        << quota;
}

TEST_F(Win32Run, FailedRunsStandardErrorInTheErrorLog)
{
    std::string program = copy_standin(answers.path / "bin" / "tool.exe");
    std::string batch = answers.file("bin\\tool.cmd");
    write_text(batch, "@echo token expired at the server 1>&2\r\n@exit /b 3\r\n");
    write_text(answers.file("a@x.json"), "{\"ok\":false,\"error\":\"token expired\"}\n");
    write_text(answers.file("a@x.behave"), "stderr refresh token rejected\nstderr retry later\n"
                                           "exit 3\n");
    struct row {
        const char* name;
        std::string tool;
        std::string logged;
    } rows[] = {
        {"a program", program,
         "plugin_brelvane: quota tool for a@x exited with 3 (token expired)\n"
         "plugin_brelvane: quota tool for a@x said: refresh token rejected\n"
         "plugin_brelvane: quota tool for a@x said: retry later\n"},
        {"a batch file", batch,
         "plugin_brelvane: quota tool for a@x exited with 3 (quota_fetch_failed)\n"
         "plugin_brelvane: quota tool for a@x said: token expired at the server \n"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        env_scope env{{"BRELVANE_BIN", r.tool.c_str()}};
        run_output result = request("action=quota&account=a@x");
        EXPECT_EQ(result.exit_code, 0);
        // Standard error ends its lines in CR LF here.
        std::string err;
        for (char c : result.err)
            if (c != '\r')
                err += c;
        EXPECT_EQ(err, r.logged);
    }
}

TEST_F(Win32Run, SwitchRefusesTheNullDevice)
{
    // Named only, never opened: nothing is written anywhere for it.
    for (const char* name : {"NUL", "nul.txt"}) {
        SCOPED_TRACE(name);
        env_scope env{{"GOOGLE_SELECTED_FILE", name}};
        run_output result = request("action=switch&account=a@x");
        EXPECT_EQ(result.out,
                  envelope("500 Internal Server Error",
                           "{\"ok\":false,\"error\":\"write_failed\",\"detail\":\"the "
                           "selected-account file is a device, not a regular file\"}\n"));
        EXPECT_NE(result.err.find("not replaced"), std::string::npos) << result.err;
    }
    EXPECT_FALSE(has_null_device_file(fs::current_path()));
}

TEST_F(Win32Run, InterpreterNotFoundCountsAsUnavailable)
{
    // The tool exists, but the command it runs does not: the interpreter answers 9009.
    std::string tool = answers.file("tool.cmd");
    write_text(tool, "@brelvane-no-such-command\r\n");
    env_scope env{{"BRELVANE_BIN", tool.c_str()}};
    run_output result = request("action=quota&account=a@x");
    EXPECT_NE(result.out.find("\"error\":\"cli_unavailable\""), std::string::npos) << result.out;
}

TEST_F(Win32Run, HungToolAndItsChildEndedByTheTimeLimit)
{
    // One tool for two accounts. For a@x it starts a background child and then hangs itself,
    // both as copies of the probe that would wait ten minutes. For b@x it tries to delete both
    // copies: Windows refuses to delete the program file of a running process, so a copy that
    // is still there after a few tries belongs to a process the time limit did not end.
    std::string probe = windows_path(PROBE_EXE);
    std::string child = answers.file("background probe.exe");
    std::string hung = answers.file("hung probe.exe");
    fs::copy_file(probe, child);
    fs::copy_file(probe, hung);
    std::string tool = answers.file("hung tool.cmd");
    write_text(tool, "@echo off\r\n"
                     "if %2==\"b@x\" goto check\r\n"
                     "start \"\" /b \"" +
                         child + "\" after 600000 \"" + answers.file("x") +
                         "\"\r\n"
                         "\"" +
                         hung + "\" after 600000 \"" + answers.file("y") +
                         "\"\r\n"
                         "goto :eof\r\n"
                         ":check\r\n"
                         "set tries=0\r\n"
                         ":again\r\n"
                         "del \"" +
                         child + "\" \"" + hung +
                         "\" >NUL 2>NUL\r\n"
                         "if not exist \"" +
                         child + "\" if not exist \"" + hung +
                         "\" goto ended\r\n"
                         "set /a tries+=1\r\n"
                         "if %tries% GEQ 5 goto survived\r\n"
                         "\"" +
                         probe + "\" after 100 \"" + answers.file("pause") +
                         "\"\r\n"
                         "goto again\r\n"
                         ":ended\r\n"
                         "echo {\"ok\":false,\"error\":\"all ended\"}\r\n"
                         "goto :eof\r\n"
                         ":survived\r\n"
                         "echo {\"ok\":false,\"error\":\"still running\"}\r\n");
    // b@x looks only once a@x's run has ended: one run at a time.
    env_scope env{
        {"BRELVANE_BIN", tool.c_str()}, {"BRELVANE_TIMEOUT", "2"}, {"BRELVANE_JOBS", "1"}};
    write_text(accounts_file, R"([{"email":"a@x"},{"email":"b@x"}])");
    auto start_time = std::chrono::steady_clock::now();
    run_output result = request("action=quota");
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_time).count();
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_NE(result.out.find("{\"email\":\"a@x\",\"selected\":false,\"has_refresh\":false,"
                              "\"ok\":false,\"error\":\"quota_timeout\",\"detail\":\"the quota "
                              "tool gave no answer within 2 s\"}"),
              std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("{\"email\":\"b@x\",\"selected\":false,\"has_refresh\":false,"
                              "\"ok\":false,\"error\":\"all ended\"}"),
              std::string::npos)
        << result.out;
    EXPECT_LT(seconds, 20.0);
}

namespace {

struct piped_outcome {
    bool exited;  // the plug-in ended while its input was still open
    std::string out;
};

// Runs the plug-in with standard input a pipe that stays open after the body, as a web server
// leaves it that has sent the body and waits for the answer; standard output goes to out_file.
piped_outcome run_with_open_input(std::string_view body, const std::string& out_file)
{
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    scoped_handle input, feed, output, error;
    EXPECT_TRUE(CreatePipe(&input.h, &feed.h, &inherit, 65536));
    EXPECT_TRUE(SetHandleInformation(feed.h, HANDLE_FLAG_INHERIT, 0));
    output.h = CreateFileW(fs::path(out_file).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    error.h =
        CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input.h;
    startup.hStdOutput = output.h;
    startup.hStdError = error.h;
    std::wstring line = L"\"" + fs::path(windows_path(PLUGIN_EXE)).native() + L"\"";
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &started)) {
        ADD_FAILURE() << "the plug-in did not start";
        return {false, ""};
    }
    scoped_handle process, thread;
    process.h = started.hProcess;
    thread.h = started.hThread;
    input.reset();
    output.reset();
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(feed.h, body.data(), static_cast<DWORD>(body.size()), &written, nullptr));
    bool exited = WaitForSingleObject(process.h, 10000) == WAIT_OBJECT_0;
    feed.reset();  // now the input ends, and a reader that waited for more gets on
    if (WaitForSingleObject(process.h, 10000) != WAIT_OBJECT_0)
        TerminateProcess(process.h, 1);
    return {exited, read_text(out_file)};
}

}  // namespace

TEST_F(Win32Run, BodyReadAsSentWhileTheInputStaysOpen)
{
    struct row {
        const char* name;
        std::string body;
        const char* selected;
    } rows[] = {
        {"CR LF line ends", "{\r\n  \"account\": \"b@x\"\r\n}", "b@x"},
        {"a 0x1A byte inside", "{\"note\":\"\x1a\",\r\n\"account\":\"c@x\"}", "c@x"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        std::string length = std::to_string(r.body.size());
        env_scope env{{"QUERY_STRING", "action=switch"}, {"CONTENT_LENGTH", length.c_str()}};
        piped_outcome result = run_with_open_input(r.body, answers.file("out"));
        EXPECT_TRUE(result.exited) << "it waited for more input than the stated length";
        EXPECT_EQ(result.out, json_document(std::string("{\"ok\":true,\"selected\":\"") +
                                            r.selected + "\"}\n"));
        EXPECT_EQ(read_text(selected_file), std::string(r.selected) + "\n");
    }
}

TEST_F(Win32Run, SwitchWaitsForAReaderOfTheSelectedFile)
{
    write_text(selected_file, "a@x\n");
    runtime_reader reader(selected_file);
    ASSERT_NE(reader.file, nullptr);
    std::thread releaser = release_when_replace_begins(reader, node.path);
    run_output result = request("action=switch&account=b@x");
    releaser.join();
    EXPECT_EQ(result.out, json_document("{\"ok\":true,\"selected\":\"b@x\"}\n"));
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(read_text(selected_file), "b@x\n");
    EXPECT_FALSE(has_temporary(node.path));
}

TEST_F(Win32Run, SwitchRefusedWhileHeldOrReadOnly)
{
    write_text(selected_file, "a@x\n");
    const std::string refused = envelope("500 Internal Server Error",
                                         "{\"ok\":false,\"error\":\"write_failed\",\"detail\":\"" +
                                             std::string(platform_error_text(EACCES)) + "\"}\n");
    {
        runtime_reader reader(selected_file);
        ASSERT_NE(reader.file, nullptr);
        run_output result = request("action=switch&account=b@x");
        EXPECT_EQ(result.out, refused);
        EXPECT_EQ(result.exit_code, 1);
        // The operator learns why from the error log; the answer alone would not say.
        EXPECT_NE(result.err.find("held open by another process"), std::string::npos) << result.err;
    }
    EXPECT_EQ(read_text(selected_file), "a@x\n");

    fs::path wide_selected(selected_file);
    ASSERT_TRUE(SetFileAttributesW(wide_selected.c_str(), FILE_ATTRIBUTE_READONLY));
    run_output result = request("action=switch&account=b@x");
    ASSERT_TRUE(SetFileAttributesW(wide_selected.c_str(), FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(result.out, refused);
    // Every refused switch is logged; only a holder gets the line about waiting for it.
    EXPECT_NE(result.err.find("not replaced: " + std::string(platform_error_text(EACCES))),
              std::string::npos)
        << result.err;
    EXPECT_EQ(result.err.find("held open"), std::string::npos) << "no one held it";
    EXPECT_EQ(read_text(selected_file), "a@x\n");
    EXPECT_FALSE(has_temporary(node.path));
}

TEST_F(Win32Run, FolderNamedOutsideTheCodePageHoldsBothFilesAndTheTool)
{
    fs::path folder = node.path / foreign_folder_name;
    fs::create_directories(folder);
    write_wide(folder / "antigravity_accounts.json",
               R"([{"email":"a@x"},{"email":"b@x","refresh_token":"t"}])");
    write_wide(folder / "selected_account.txt", "a@x\n");
    fs::copy_file(windows_path(STANDIN_EXE), folder / "tool.exe");
    write_text(answers.file("b@x.json"), canned_answer);
    std::string dir = utf8_path(folder);
    std::string accounts = dir + "\\antigravity_accounts.json";
    std::string tool = dir + "\\tool.exe";
    std::string log = answers.file("calls.log");
    platform_setenv("GOOGLE_SELECTED_FILE", "");
    env_scope env{{"GOOGLE_ACCOUNTS_FILE", accounts.c_str()},
                  {"BRELVANE_BIN", tool.c_str()},
                  {"BRELVANE_STANDIN_LOG", log.c_str()}};

    // The paths go out as the UTF-8 they are.
    auto status = [&](bool b_selected) {
        return json_document(
            document_head + (b_selected ? "\"b@x\"" : "\"a@x\"") + ",\"accounts_path\":\"" +
            json_escaped_path(accounts) + "\",\"selected_path\":\"" + json_escaped_path(dir) +
            "\\\\selected_account.txt\",\"cli_present\":true,\"count\":2,"
            "\"accounts\":[{\"email\":\"a@x\",\"has_refresh\":false,\"selected\":" +
            (b_selected ? "false" : "true") +
            "},{\"email\":\"b@x\",\"has_refresh\":true,\"selected\":" +
            (b_selected ? "true" : "false") + "}]}\n");
    };
    EXPECT_EQ(request("action=status").out, status(false));
    EXPECT_EQ(request("action=switch&account=b@x").out,
              json_document("{\"ok\":true,\"selected\":\"b@x\"}\n"));
    EXPECT_EQ(read_wide(folder / "selected_account.txt"), "b@x\n");
    EXPECT_EQ(request("action=status").out, status(true));

    run_output quota = request("action=quota&account=b@x");
    EXPECT_NE(quota.out.find("\"email\":\"b@x\",\"selected\":true,\"has_refresh\":true,"
                             "\"ok\":true,\"project\":\"p\""),
              std::string::npos)
        << quota.out;
    // The tool is told the accounts file in the same bytes; its log writes each byte above
    // 0x7F as \u00XX.
    std::string logged;
    for (unsigned char c : accounts) {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, c >= 0x7f ? "\\u00%02x" : "%c", c);
        logged += c == '\\' ? "\\\\" : escaped;
    }
    EXPECT_NE(read_text(log).find("\"GOOGLE_ACCOUNTS_FILE\":\"" + logged + "\""), std::string::npos)
        << read_text(log);
}
