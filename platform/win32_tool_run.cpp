// Starting the quota tool on Windows: found as the command interpreter would find it, started
// directly unless it is a batch file, watched until it ends, and nothing it started left behind.
// Nothing here is shared between runs, so runs may go on side by side, one per thread.
#include "platform/platform.h"

#include <cstring>
#include <string>
#include <vector>

#include <windows.h>

#include "platform/win32_command_line.h"
#include "platform/win32_support.h"

namespace {

// How a tool is started, or why it is not.
enum class tool_kind {
    missing,  // not there, or a folder
    program,  // started directly
    batch,    // run by the command interpreter
    refused,  // a batch file whose path the interpreter would change
};

struct found_tool {
    tool_kind kind = tool_kind::missing;
    std::wstring path;
};

constexpr const char* refused_batch_reason =
    "a batch file whose path holds \"%\" is not run: the command interpreter would expand it";

// The extensions a bare name is tried with when PATHEXT is unset or empty.
constexpr const wchar_t* default_extensions = L".COM;.EXE;.BAT;.CMD";

// Whether the file is a batch file. The system drops trailing dots and spaces from a file name,
// so "tool.cmd. " is a batch file too.
bool is_batch_file(std::wstring_view path)
{
    std::size_t end = path.find_last_not_of(L". ");
    path = path.substr(0, end == std::wstring_view::npos ? 0 : end + 1);
    std::size_t dot = path.find_last_of(L".\\/:");
    if (dot == std::wstring_view::npos || path[dot] != L'.')
        return false;
    std::wstring_view extension = path.substr(dot);
    return same_ascii_letters(extension, L".bat") || same_ascii_letters(extension, L".cmd");
}

// What a file that is there is: a program, a batch file, or a batch file that is refused.
found_tool classify(std::wstring path)
{
    DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return {};
    if (!is_batch_file(path))
        return {tool_kind::program, std::move(path)};
    if (path.find(L'%') != std::wstring::npos)
        return {tool_kind::refused, std::move(path)};
    return {tool_kind::batch, std::move(path)};
}

// A bare name as the interpreter finds it: with each extension of PATHEXT in turn, the first
// hit deciding. A name that has an extension of its own is searched as it is.
found_tool search_tool(const char* name)
{
    std::wstring extensions;
    if (!read_env(L"PATHEXT", extensions) || extensions.empty())
        extensions = default_extensions;
    std::wstring wide_name = to_wide(name);
    constexpr DWORD found_capacity = 260;  // MAX_PATH: a longer full path counts as not found
    wchar_t found[found_capacity];
    for (std::size_t at = 0; at <= extensions.size();) {
        std::size_t end = extensions.find(L';', at);
        if (end == std::wstring::npos)
            end = extensions.size();
        std::wstring extension = extensions.substr(at, end - at);
        at = end + 1;
        if (extension.empty() || extension[0] != L'.')
            continue;
        DWORD length = SearchPathW(nullptr, wide_name.c_str(), extension.c_str(), found_capacity,
                                   found, nullptr);
        if (length == 0 || length >= found_capacity)
            continue;
        found_tool tool = classify(std::wstring(found, length));
        if (tool.kind != tool_kind::missing)
            return tool;
    }
    return {};
}

found_tool find_tool(const char* name)
{
    if (name == nullptr || name[0] == '\0')
        return {};
    return platform_name_is_path(name) ? classify(to_wide(name)) : search_tool(name);
}

bool is_runnable(const found_tool& tool)
{
    return tool.kind == tool_kind::program || tool.kind == tool_kind::batch;
}

}  // namespace

bool platform_name_is_path(const char* name) { return std::strpbrk(name, "\\/:") != nullptr; }

bool platform_path_runnable(const char* path) { return is_runnable(find_tool(path)); }

bool platform_search_path(const char* name) { return is_runnable(find_tool(name)); }

const char* platform_tool_refusal(const char* name)
{
    return find_tool(name).kind == tool_kind::refused ? refused_batch_reason : nullptr;
}

bool platform_shell_must_escape(char c) { return c == '"'; }

namespace {

// The command interpreter's exit code when it cannot find the command it was asked to run.
constexpr DWORD shell_not_found_code = 9009;
// Sleeps between looks at idle pipes grow to this bound.
constexpr DWORD poll_pause_max_ms = 16;
// How long a time-out waits for the ended processes to be gone before returning.
constexpr DWORD terminate_wait_ms = 5000;
// How long the rest of standard error is read once the tool has ended.
constexpr DWORD error_drain_ms = 5;
// The size of each pipe's buffer in the system.
constexpr DWORD pipe_buffer_bytes = 65536;

// The running tool. Its job ends every process the tool started when the job is closed, so
// nothing the tool left behind outlives the run.
struct tool_child {
    handle_owner job;
    handle_owner process;
    handle_owner out;  // read end of the tool's standard output
    handle_owner err;  // read end of its standard error
};

bool make_job(handle_owner& job)
{
    job.h = CreateJobObjectW(nullptr, nullptr);
    if (!job.valid())
        return false;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    return SetInformationJobObject(job.h, JobObjectExtendedLimitInformation, &limits,
                                   sizeof limits) != 0;
}

// A pipe whose write end the child may inherit; the read end stays here alone, or the child
// would keep the pipe open after this side closed it.
bool make_pipe(handle_owner& read_end, handle_owner& write_end)
{
    return CreatePipe(&read_end.h, &write_end.h, nullptr, pipe_buffer_bytes) &&
           SetHandleInformation(write_end.h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
}

// The one list of handles a child inherits. Without it a child inherits every inheritable
// handle of this process, the pipe ends of runs started beside it on other threads too, and
// their output would not end until it did.
struct inherited_handles {
    HANDLE handles[3];
    std::vector<unsigned char> storage;
    LPPROC_THREAD_ATTRIBUTE_LIST list = nullptr;

    inherited_handles(const inherited_handles&) = delete;
    inherited_handles& operator=(const inherited_handles&) = delete;
    inherited_handles(HANDLE input, HANDLE output, HANDLE error) : handles{input, output, error}
    {
        SIZE_T size = 0;
        (void)InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        storage.resize(size);
        auto* area = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
        if (size == 0 || !InitializeProcThreadAttributeList(area, 1, 0, &size))
            return;
        list = area;
        if (!UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles,
                                       sizeof handles, nullptr, nullptr)) {
            DeleteProcThreadAttributeList(list);
            list = nullptr;
        }
    }
    ~inherited_handles()
    {
        if (list != nullptr)
            DeleteProcThreadAttributeList(list);
    }
};

// The environment as the system takes it for a new process: the "NAME=value" entries, each
// ended by a NUL, and one more NUL after the last.
std::wstring environment_block(std::string_view entries)
{
    std::wstring block = to_wide(entries);
    if (block.empty() || block.back() != L'\0')
        block += L'\0';
    block += L'\0';
    return block;
}

// The interpreter that runs batch files: COMSPEC, else the system's own.
std::wstring interpreter_path()
{
    std::wstring path;
    if (read_env(L"COMSPEC", path) && !path.empty())
        return path;
    wchar_t folder[MAX_PATH];
    UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    path.assign(folder, length > 0 && length < MAX_PATH ? length : 0);
    return path + L"\\cmd.exe";
}

// Errors that say the file cannot be run at all, as opposed to a lack of resources.
bool is_unrunnable_file(DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_ACCESS_DENIED:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY:
    case ERROR_BAD_FORMAT:
    case ERROR_BAD_EXE_FORMAT:
    case ERROR_EXE_MACHINE_TYPE_MISMATCH:
    case ERROR_EXE_MARKED_INVALID: return true;
    default: return false;
    }
}

enum class start_result { started, unrunnable, failed };

start_result spawn(tool_child& child, const found_tool& tool, const tool_launch& launch)
{
    std::wstring application, line;
    if (tool.kind == tool_kind::batch) {
        application = interpreter_path();
        line = to_wide(
            interpreter_command_line(to_utf8(application), to_utf8(tool.path), launch.arguments));
    } else {
        application = tool.path;
        line = to_wide(runtime_command_line(launch.program, launch.arguments));
    }
    std::wstring environment = environment_block(launch.environment);
    if (!make_job(child.job))
        return start_result::failed;
    handle_owner out_write, err_write;
    if (!make_pipe(child.out, out_write) || !make_pipe(child.err, err_write))
        return start_result::failed;
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    handle_owner input(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   &inherit, OPEN_EXISTING, 0, nullptr));
    if (!input.valid())
        return start_result::failed;
    inherited_handles inherited(input.h, out_write.h, err_write.h);
    if (inherited.list == nullptr)
        return start_result::failed;

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = input.h;
    startup.StartupInfo.hStdOutput = out_write.h;
    startup.StartupInfo.hStdError = err_write.h;
    startup.lpAttributeList = inherited.list;
    PROCESS_INFORMATION started{};
    // Suspended until it is inside the job, so nothing it starts can escape the job. No console
    // window of its own: it shares this process's console, or gets none when there is none. A
    // console of its own would cost a console host process per run, and an emulated one keeps
    // the tool's pipes open after the tool has ended.
    DWORD console = GetConsoleCP() != 0 ? 0 : DETACHED_PROCESS;
    DWORD flags =
        CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT | console | EXTENDED_STARTUPINFO_PRESENT;
    if (!CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, TRUE, flags,
                        environment.data(), nullptr, &startup.StartupInfo, &started))
        return is_unrunnable_file(GetLastError()) ? start_result::unrunnable : start_result::failed;
    child.process.h = started.hProcess;
    handle_owner thread(started.hThread);
    // A tool outside the job could not be ended with what it started, so a refused job (a host
    // job that forbids nesting) counts as a tool that could not be started.
    if (!AssignProcessToJobObject(child.job.h, started.hProcess) ||
        ResumeThread(started.hThread) == static_cast<DWORD>(-1)) {
        (void)TerminateProcess(started.hProcess, 1);
        child.process.reset();
        return start_result::failed;
    }
    return start_result::started;
}

// Waits, up to a bound, until no process of the job is left. Ending a process takes effect
// shortly after the call that ends it; the caller should find them gone, not going.
void wait_until_job_empty(const tool_child& child, DWORD bound_ms)
{
    ULONGLONG deadline = GetTickCount64() + bound_ms;
    for (;;) {
        JOBOBJECT_BASIC_ACCOUNTING_INFORMATION counts{};
        if (!QueryInformationJobObject(child.job.h, JobObjectBasicAccountingInformation, &counts,
                                       sizeof counts, nullptr)) {
            (void)WaitForSingleObject(child.process.h, left_ms(deadline));
            return;
        }
        if (counts.ActiveProcesses == 0 || left_ms(deadline) == 0)
            return;
        Sleep(5);
    }
}

// Reads what one pipe holds now and hands it to the sink; the pipe is closed once every writer
// has gone or the sink wants no more. True when something happened.
template <typename Sink>
bool pump(handle_owner& pipe, const Sink& sink)
{
    char piece[8192];
    DWORD available = 0;
    if (!PeekNamedPipe(pipe.h, nullptr, 0, nullptr, &available, nullptr)) {
        pipe.reset();  // every writer has gone: the stream has ended
        return true;
    }
    if (available == 0)
        return false;
    DWORD got = 0;
    DWORD want = available < sizeof piece ? available : static_cast<DWORD>(sizeof piece);
    if (!ReadFile(pipe.h, piece, want, &got, nullptr) || got == 0 ||
        !sink(std::string_view(piece, got)))
        pipe.reset();
    return true;
}

// Watches the tool until it has ended and closed its output, or the deadline passes; false for
// the deadline. An anonymous pipe cannot be waited on with a time limit, so idle pipes are looked
// at in short pauses.
bool watch(tool_child& child, ULONGLONG deadline, const tool_sinks& sinks)
{
    auto to_error = [&](std::string_view bytes) {
        if (sinks.error)
            sinks.error(bytes);
        return true;
    };
    DWORD pause_ms = 1;
    for (;;) {
        bool moved = child.out.valid() && pump(child.out, sinks.output);
        moved = (child.err.valid() && pump(child.err, to_error)) || moved;
        DWORD left = left_ms(deadline);
        DWORD wait_ms = moved ? 0 : (pause_ms < left ? pause_ms : left);
        if (!child.out.valid() && WaitForSingleObject(child.process.h, wait_ms) == WAIT_OBJECT_0)
            return true;
        if (left == 0)
            return false;
        if (moved) {
            pause_ms = 1;
            continue;
        }
        if (child.out.valid())
            Sleep(wait_ms);
        pause_ms = pause_ms < poll_pause_max_ms ? pause_ms * 2 : poll_pause_max_ms;
    }
}

// Hands over what standard error still holds once the tool has ended; something the tool left
// running could write there for good, so only for a moment.
void drain_error(tool_child& child, const tool_sinks& sinks)
{
    ULONGLONG limit = GetTickCount64() + error_drain_ms;
    auto to_error = [&](std::string_view bytes) {
        if (sinks.error)
            sinks.error(bytes);
        return true;
    };
    while (child.err.valid() && pump(child.err, to_error) && left_ms(limit) > 0) {
    }
}

// The exit code as a POSIX-style status: the code in bits 8 to 15. The interpreter's own "not
// recognized" code counts as the conventional 127; a code that does not fit in eight bits (a
// crash, for example) becomes 255, so it never reads as success or as "not found".
int status_from_exit_code(DWORD code)
{
    if (code == shell_not_found_code)
        return 127 << 8;
    return static_cast<int>(code <= 255 ? code : 255) << 8;
}

}  // namespace

tool_outcome platform_run_tool(const tool_launch& launch, std::int64_t deadline_ms,
                               const tool_sinks& sinks)
{
    constexpr int cannot_run_status = 127 << 8;  // what a shell reports for a missing command
    found_tool tool = find_tool(launch.program);
    if (!is_runnable(tool))
        return {true, false, cannot_run_status, 0};
    ULONGLONG deadline = static_cast<ULONGLONG>(deadline_ms > 0 ? deadline_ms : 0);
    tool_child child;
    start_result started = spawn(child, tool, launch);
    if (started == start_result::unrunnable)
        return {true, false, cannot_run_status, 0};
    if (started == start_result::failed)
        return {false, false, -1, 0};
    if (!watch(child, deadline, sinks)) {
        // Should the job refuse, the tool at least is ended; closing the job on return ends
        // the rest through its kill-on-close limit.
        if (!TerminateJobObject(child.job.h, 1))
            (void)TerminateProcess(child.process.h, 1);
        wait_until_job_empty(child, terminate_wait_ms);
        return {true, true, -1, 0};
    }
    drain_error(child, sinks);
    DWORD code = 0;
    if (!GetExitCodeProcess(child.process.h, &code))
        return {true, false, -1, 0};
    return {true, false, status_from_exit_code(code), 0};
}
