// The platform layer on Windows: the C runtime (msvcrt) and kernel calls. Texts cross this layer
// as UTF-8 and meet the system as UTF-16 through its wide-character calls, so a name outside the
// ANSI code page is read, found and written like any other.
#include "platform/platform.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <time.h>

#include <windows.h>

#include "platform/temporary_names.h"
#include "platform/win32_common.h"

namespace {

// The program's form of a system text; an unpaired surrogate becomes U+FFFD.
std::string to_utf8(std::wstring_view wide)
{
    std::string utf8;
    int size = static_cast<int>(wide.size());
    int length =
        size > 0 ? WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr)
                 : 0;
    if (length <= 0)
        return utf8;
    utf8.resize(static_cast<std::size_t>(length));
    (void)WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, utf8.data(), length, nullptr, nullptr);
    return utf8;
}

// A variable of the process's own environment block, the one children inherit; false when it
// is not set. A variable may be set and empty.
bool read_env(const char* name, std::wstring& value)
{
    std::wstring wide_name = to_wide(name);
    std::vector<wchar_t> area(256);
    for (;;) {
        SetLastError(ERROR_SUCCESS);
        DWORD length = GetEnvironmentVariableW(wide_name.c_str(), area.data(),
                                               static_cast<DWORD>(area.size()));
        if (length < area.size()) {
            if (length == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND)
                return false;
            value.assign(area.data(), length);
            return true;
        }
        area.resize(length);  // the size it needs, terminator included; it may grow meanwhile
    }
}

// The values platform_getenv handed out, kept until the environment next changes.
std::deque<std::string> handed_out_values;

}  // namespace

const char* platform_getenv(const char* name)
{
    std::wstring value;
    if (!read_env(name, value))
        return nullptr;
    handed_out_values.push_back(to_utf8(value));
    return handed_out_values.back().c_str();
}

void platform_setenv(const char* name, const char* value)
{
    // Reading, writing and children all use the process's environment block; the runtime's
    // narrow copy would hold the values in the ANSI code page. Nothing useful can be done when
    // the system refuses (out of memory), so the result is not acted on.
    std::wstring wide_value = to_wide(value ? value : "");
    (void)SetEnvironmentVariableW(to_wide(name).c_str(),
                                  wide_value.empty() ? nullptr : wide_value.c_str());
    handed_out_values.clear();
}

std::span<const char* const> platform_environment()
{
    // Read from the process's own block, the one platform_getenv reads, as UTF-8 entries kept
    // for the rest of the process.
    static std::vector<std::string> entries;
    static std::vector<const char*> pointers;
    entries.clear();
    pointers.clear();
    wchar_t* block = GetEnvironmentStringsW();
    if (block == nullptr)
        return {};
    for (const wchar_t* entry = block; *entry != L'\0'; entry += std::wcslen(entry) + 1)
        entries.push_back(to_utf8(entry));
    FreeEnvironmentStringsW(block);
    for (const std::string& entry : entries)
        pointers.push_back(entry.c_str());
    return pointers;
}

std::size_t platform_read_os_env(const char* name, std::span<char> out)
{
    // The same block platform_getenv reads; the length counts the bytes of its UTF-8 form.
    std::wstring value;
    if (!read_env(name, value))
        return 0;
    std::string text = to_utf8(value);
    if (text.size() >= out.size())
        return text.size() + 1;
    std::memcpy(out.data(), text.c_str(), text.size() + 1);
    return text.size();
}

void platform_stdout_binary()
{
    // Without this the runtime would turn every "\n" into "\r\n". Failure leaves text mode,
    // which only a closed or invalid stdout causes, and then nothing can be written anyway.
    (void)_setmode(_fileno(stdout), _O_BINARY);
}

bool platform_write_stdout(std::string_view bytes)
{
    if (bytes.empty())
        return true;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size();
    return std::fflush(stdout) == 0 && ok;
}

std::size_t platform_read_stdin(std::span<char> out)
{
    // Straight from the handle, byte for byte: the runtime's text mode would drop the CR of every
    // CR LF and end at a 0x1A byte, and the body would come up short of its stated length while
    // the reader waited for bytes that never come. Reads go on until out is full or the input
    // ends, so a body that arrives in several pipe writes is read whole.
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    if (input == nullptr || input == INVALID_HANDLE_VALUE)
        return 0;
    std::size_t got = 0;
    while (got < out.size()) {
        std::size_t want = out.size() - got;
        DWORD piece = 0;
        if (!ReadFile(input, out.data() + got,
                      want > 0x40000000u ? 0x40000000u : static_cast<DWORD>(want), &piece,
                      nullptr) ||
            piece == 0)
            break;
        got += piece;
    }
    return got;
}

std::int64_t platform_now() { return static_cast<std::int64_t>(_time64(nullptr)); }

std::int64_t platform_monotonic_ms() { return static_cast<std::int64_t>(GetTickCount64()); }

const char* platform_error_text(int err) { return std::strerror(err); }

char platform_path_separator() { return '\\'; }

const char* platform_after_directory(const char* path)
{
    // A backslash decides first, even when forward slashes follow it.
    const char* cut = std::strrchr(path, '\\');
    if (cut == nullptr)
        cut = std::strrchr(path, '/');
    return cut ? cut + 1 : nullptr;
}

namespace {

file_opened open_failure(int err)
{
    switch (err) {
    case ENOENT: return {file_open_status::missing, err, 0};
    case EACCES: return {file_open_status::denied, err, 0};
    default: return {file_open_status::failed, err, 0};
    }
}

bool is_regular(const struct _stat64& st) { return (st.st_mode & _S_IFMT) == _S_IFREG; }

}  // namespace

platform_file::~platform_file()
{
    if (handle >= 0)
        _close(static_cast<int>(handle));
}

file_opened platform_open_regular(const char* path, platform_file& file)
{
    // A look before opening keeps devices unopened; the look after holds for what was opened.
    std::wstring wide = to_wide(path);
    struct _stat64 st;
    if (_wstat64(wide.c_str(), &st) != 0)
        return open_failure(errno);
    if (!is_regular(st))
        return {file_open_status::not_regular, 0, 0};
    // Read, write and delete shared: anyone may replace, rename or remove the file meanwhile.
    // The runtime's own open shares no deletion, and a switch would have to wait for the read.
    HANDLE handle = CreateFileW(wide.c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return open_failure(errno_from_win32(GetLastError()));
    int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(handle), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        return open_failure(EIO);
    }
    file.handle = fd;
    if (_fstat64(fd, &st) != 0)
        return open_failure(errno);
    if (!is_regular(st))
        return {file_open_status::not_regular, 0, 0};
    return {file_open_status::opened, 0, static_cast<std::uint64_t>(st.st_size)};
}

std::size_t platform_read_some(platform_file& file, std::span<char> out)
{
    unsigned int want =
        out.size() > 0x40000000u ? 0x40000000u : static_cast<unsigned int>(out.size());
    int r = _read(static_cast<int>(file.handle), out.data(), want);
    return r > 0 ? static_cast<std::size_t>(r) : 0;
}

bool platform_name_is_path(const char* name) { return std::strpbrk(name, "\\/:") != nullptr; }

bool platform_path_runnable(const char* path)
{
    DWORD attributes = GetFileAttributesW(to_wide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool platform_search_path(const char* name)
{
    constexpr DWORD found_capacity = 260;  // MAX_PATH: a longer full path counts as not found
    wchar_t found[found_capacity];
    DWORD length =
        SearchPathW(nullptr, to_wide(name).c_str(), L".exe", found_capacity, found, nullptr);
    return length >= 1 && length < found_capacity;
}

namespace {

// A kernel handle, closed when released.
struct handle_owner {
    HANDLE h = nullptr;
    handle_owner() = default;
    explicit handle_owner(HANDLE value) : h(value) {}
    handle_owner(const handle_owner&) = delete;
    handle_owner& operator=(const handle_owner&) = delete;
    ~handle_owner() { reset(); }
    void reset()
    {
        if (h != nullptr && h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
        h = nullptr;
    }
    bool valid() const { return h != nullptr && h != INVALID_HANDLE_VALUE; }
};

// A runtime file descriptor, closed when released.
struct fd_owner {
    int fd = -1;
    ~fd_owner()
    {
        if (fd >= 0)
            _close(fd);
    }
    int release()
    {
        int r = _close(fd);
        fd = -1;
        return r;
    }
};

bool write_all(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        unsigned int piece =
            bytes.size() > 0x40000000u ? 0x40000000u : static_cast<unsigned int>(bytes.size());
        int w = _write(fd, bytes.data(), piece);
        if (w <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(w));
    }
    return true;
}

// Opens a fresh temporary file beside the target, so the move stays within one volume.
int open_temporary(const char* path, std::wstring& name)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = to_wide(temporary_name(path, static_cast<long>(_getpid()), attempt));
        int fd = _wopen(name.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                        _S_IREAD | _S_IWRITE);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// Milliseconds left until the deadline, 0 when it has passed.
DWORD left_ms(ULONGLONG deadline)
{
    ULONGLONG now = GetTickCount64();
    return now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
}

// How long a replace waits for other processes to close the target, and its longest pause.
constexpr DWORD replace_wait_ms = 1000;
constexpr DWORD replace_pause_max_ms = 100;

DWORD attributes_of(const std::wstring& path) { return GetFileAttributesW(path.c_str()); }

bool is_read_only(DWORD attributes)
{
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

// Whether a refused move may go through later: the target is an ordinary writable file, so what
// stands in the way is another process that has it open without sharing its deletion. The
// system answers that with "sharing violation" or "access denied" depending on the call (and on
// the emulation), and "access denied" also means a read-only file or a directory, which no
// waiting mends; so the target decides, not the code.
bool is_held_open(const std::wstring& target, DWORD error)
{
    if (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED &&
        error != ERROR_LOCK_VIOLATION)
        return false;
    DWORD attributes = attributes_of(target);
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) == 0;
}

// Moves the finished temporary file over the target, trying again with growing pauses while
// another process holds the target open, for at most replace_wait_ms. Returns the last error,
// ERROR_SUCCESS once moved; held tells whether that error was a holder that never let go.
DWORD move_into_place(const std::wstring& from, const std::wstring& to, bool& held)
{
    ULONGLONG deadline = GetTickCount64() + replace_wait_ms;
    DWORD pause_ms = 5;
    for (;;) {
        if (MoveFileExW(from.c_str(), to.c_str(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return ERROR_SUCCESS;
        DWORD error = GetLastError();
        held = is_held_open(to, error);
        DWORD left = left_ms(deadline);
        if (!held || left == 0)
            return error;
        Sleep(pause_ms < left ? pause_ms : left);
        pause_ms = pause_ms * 2 < replace_pause_max_ms ? pause_ms * 2 : replace_pause_max_ms;
    }
}

// What stands at the path: a handle opened without access rights tells a file on a disk from
// a device or a pipe, and its attributes a folder from a file.
file_kind kind_at(const std::wstring& path)
{
    DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return file_kind::missing;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return file_kind::directory;
    handle_owner file(CreateFileW(path.c_str(), 0,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file.valid())
        return file_kind::regular;  // a locked file is still a file; replacing it will say more
    switch (GetFileType(file.h)) {
    case FILE_TYPE_DISK: return file_kind::regular;
    case FILE_TYPE_CHAR: return file_kind::device;
    case FILE_TYPE_PIPE: return file_kind::fifo;
    default: return file_kind::other;
    }
}

// Removes the temporary files that replacements of the target cut off before their move left
// behind, once they are old enough that no replacement can still be writing them.
void remove_stale_temporaries(const char* path)
{
    const char* name = platform_after_directory(path);
    std::string folder = name ? std::string(path, static_cast<std::size_t>(name - path)) : "";
    std::wstring pattern = to_wide(std::string(path) + ".*.tmp");
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    FILETIME now_time;
    GetSystemTimeAsFileTime(&now_time);
    auto ticks = [](const FILETIME& t) {
        return (static_cast<ULONGLONG>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    };
    constexpr ULONGLONG ticks_per_second = 10000000;  // FILETIME counts 100 ns steps
    do {
        bool is_file = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
        bool stale = ticks(now_time) - ticks(found.ftLastWriteTime) >=
                     static_cast<ULONGLONG>(stale_temporary_seconds) * ticks_per_second;
        std::string found_name = to_utf8(found.cFileName);
        if (is_file && stale && is_temporary_name_of(found_name, name ? name : path))
            (void)DeleteFileW(to_wide(folder + found_name).c_str());
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

}  // namespace

replace_result platform_replace_file(const char* path, std::string_view content)
{
    std::wstring target = to_wide(path);
    // Symbolic links are replaced themselves here, not followed, and the new file gets the
    // folder's default permissions.
    file_kind kind = kind_at(target);
    if (kind != file_kind::missing && kind != file_kind::regular)
        return {false, 0, kind};
    // The system refuses to replace a read-only file, but an emulation's move may not: refused
    // here first, so the answer is the same wherever the program runs.
    if (is_read_only(attributes_of(target)))
        return {false, EACCES, kind};
    remove_stale_temporaries(path);
    std::wstring temporary;
    fd_owner file{open_temporary(path, temporary)};
    if (file.fd < 0)
        return {false, errno, kind};
    int err = 0;
    // _commit asks the kernel to write the file's buffers through to the disk.
    if (!write_all(file.fd, content) || _commit(file.fd) != 0)
        err = errno ? errno : EIO;
    if (file.release() != 0 && err == 0)
        err = errno;
    // The write-through move is on the disk when it returns: there is no folder to sync.
    bool held = false;
    if (err == 0) {
        DWORD error = move_into_place(temporary, target, held);
        if (error != ERROR_SUCCESS)
            err = errno_from_win32(error);
    }
    if (err != 0) {
        (void)_wunlink(temporary.c_str());
        return {false, err, kind, held};
    }
    return {true, 0, kind};
}

bool platform_same_file(const char* a, const char* b)
{
    BY_HANDLE_FILE_INFORMATION info[2];
    const char* paths[] = {a, b};
    for (int i = 0; i < 2; ++i) {
        handle_owner file(CreateFileW(to_wide(paths[i]).c_str(), 0,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        if (!file.valid() || !GetFileInformationByHandle(file.h, &info[i]))
            return false;
    }
    return info[0].dwVolumeSerialNumber == info[1].dwVolumeSerialNumber &&
           info[0].nFileIndexHigh == info[1].nFileIndexHigh &&
           info[0].nFileIndexLow == info[1].nFileIndexLow;
}

bool platform_shell_must_escape(char c) { return c == '"'; }

namespace {

// The command shell's exit code when it cannot find the command it was asked to run.
constexpr DWORD shell_not_found_code = 9009;
// Sleeps between looks at an idle pipe grow to this bound.
constexpr DWORD poll_pause_max_ms = 16;
// How long a time-out waits for the ended processes to be gone before returning.
constexpr DWORD terminate_wait_ms = 5000;

// The spawned shell. Its job ends every process the shell started when the job is closed, so
// nothing the command left behind outlives the run.
struct shell_child {
    handle_owner job;
    handle_owner process;
    handle_owner out;  // read end of the shell's standard output
};

// An inheritable copy of one of this process's standard handles, for the child; an absent
// standard handle stays absent.
HANDLE inheritable_copy(DWORD which, handle_owner& copy)
{
    HANDLE own = GetStdHandle(which);
    if (own == nullptr || own == INVALID_HANDLE_VALUE)
        return own;
    HANDLE self = GetCurrentProcess();
    if (!DuplicateHandle(self, own, self, &copy.h, 0, TRUE, DUPLICATE_SAME_ACCESS)) {
        // A console handle on older systems is a pseudo-handle that cannot be duplicated; the
        // child then gets the handle as it is and finds its console by itself.
        copy.h = nullptr;
        return own;
    }
    return copy.h;
}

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

// The command line handed to the shell: /s makes the shell strip exactly the outer pair of
// quotes, so a command that starts with a quoted program path and holds more quotes keeps them.
std::wstring shell_command_line(const char* command_line)
{
    const char* comspec = platform_getenv("COMSPEC");
    std::string line = "\"";
    line += comspec != nullptr && comspec[0] != '\0' ? comspec : "cmd.exe";
    line += "\" /s /c \"";
    line += command_line;
    line += '"';
    return to_wide(line);
}

bool spawn_shell(shell_child& child, const char* command_line, std::wstring& environment)
{
    if (!make_job(child.job))
        return false;
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    handle_owner write_end;
    if (!CreatePipe(&child.out.h, &write_end.h, &inherit, 65536))
        return false;
    // Only the write end goes to the child; the child holding the read end would keep the pipe
    // open after this side closed it.
    if (!SetHandleInformation(child.out.h, HANDLE_FLAG_INHERIT, 0))
        return false;
    handle_owner input, error;

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = inheritable_copy(STD_INPUT_HANDLE, input);
    startup.hStdOutput = write_end.h;
    startup.hStdError = inheritable_copy(STD_ERROR_HANDLE, error);
    std::wstring line = shell_command_line(command_line);
    PROCESS_INFORMATION started{};
    // Suspended until it is inside the job, so nothing it starts can escape the job.
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE,
                        CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT, environment.data(), nullptr,
                        &startup, &started))
        return false;
    child.process.h = started.hProcess;
    handle_owner thread(started.hThread);
    // A shell outside the job could not be ended with what it started, so a refused job
    // (a host job that forbids nesting) counts as a shell that could not be started.
    if (!AssignProcessToJobObject(child.job.h, started.hProcess) ||
        ResumeThread(started.hThread) == static_cast<DWORD>(-1)) {
        (void)TerminateProcess(started.hProcess, 1);
        child.process.reset();
        return false;
    }
    return true;
}

// Waits, up to a bound, until no process of the job is left. Ending a process takes effect
// shortly after the call that ends it; the caller should find them gone, not going.
void wait_until_job_empty(const shell_child& child, DWORD bound_ms)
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

// Reads until the output ends, the consumer declines more, or the deadline passes. An anonymous
// pipe cannot be waited on with a time limit, so an idle pipe is looked at in short pauses.
bool read_output(shell_child& child, ULONGLONG deadline,
                 const std::function<bool(std::string_view)>& on_output)
{
    char piece[8192];
    DWORD pause_ms = 1;
    while (child.out.valid()) {
        DWORD available = 0;
        if (!PeekNamedPipe(child.out.h, nullptr, 0, nullptr, &available, nullptr)) {
            child.out.reset();  // every writer has gone: the output has ended
            break;
        }
        if (available == 0) {
            DWORD left = left_ms(deadline);
            if (left == 0)
                return false;
            Sleep(pause_ms < left ? pause_ms : left);
            pause_ms = pause_ms < poll_pause_max_ms ? pause_ms * 2 : poll_pause_max_ms;
            continue;
        }
        pause_ms = 1;
        DWORD got = 0;
        DWORD want = available < sizeof piece ? available : static_cast<DWORD>(sizeof piece);
        if (!ReadFile(child.out.h, piece, want, &got, nullptr) || got == 0 ||
            !on_output(std::string_view(piece, got)))
            child.out.reset();
    }
    return true;
}

// The shell's exit code as a POSIX-style status: the code in bits 8 to 15. The shell's own
// "not recognized" code counts as the conventional 127; a code that does not fit in eight bits
// (a crash, for example) becomes 255, so it never reads as success or as "not found".
int status_from_exit_code(DWORD code)
{
    if (code == shell_not_found_code)
        return 127 << 8;
    return static_cast<int>(code <= 255 ? code : 255) << 8;
}

// One argument of the command line, in double quotes.
std::string quoted(const char* argument)
{
    std::string area(std::strlen(argument) * 2 + 3, '\0');
    platform_quote_argument(argument, area);
    area.resize(std::strlen(area.c_str()));
    return area;
}

// An option word ("--json") needs no quotes, and a batch file compares it as written.
bool is_option_word(const char* argument)
{
    if (argument[0] != '-' || argument[1] != '-' || argument[2] == '\0')
        return false;
    for (const char* c = argument + 2; *c; ++c)
        if (!((*c >= 'a' && *c <= 'z') || (*c >= '0' && *c <= '9') || *c == '-'))
            return false;
    return true;
}

// The tool's command line for the interpreter: the quoted program, option words as they are
// and every other argument quoted, standard input from the null device and standard error to it.
std::string command_line_of(const tool_launch& launch)
{
    std::string line = quoted(launch.program);
    for (const char* argument : launch.arguments) {
        line += ' ';
        line += is_option_word(argument) ? std::string(argument) : quoted(argument);
    }
    line += " <NUL 2>NUL";
    return line;
}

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

}  // namespace

tool_outcome platform_run_tool(const tool_launch& launch, std::int64_t deadline_ms,
                               const tool_sinks& sinks)
{
    std::wstring environment = environment_block(launch.environment);
    std::string line = command_line_of(launch);
    ULONGLONG deadline = static_cast<ULONGLONG>(deadline_ms > 0 ? deadline_ms : 0);
    shell_child child;
    if (!spawn_shell(child, line.c_str(), environment))
        return {false, false, -1, 0};
    bool output_done = read_output(child, deadline, sinks.output);
    if (!output_done || WaitForSingleObject(child.process.h, left_ms(deadline)) != WAIT_OBJECT_0) {
        // Should the job refuse, the shell at least is ended; closing the job on return ends
        // the rest through its kill-on-close limit.
        if (!TerminateJobObject(child.job.h, 1))
            (void)TerminateProcess(child.process.h, 1);
        wait_until_job_empty(child, terminate_wait_ms);
        return {true, true, -1, 0};
    }
    DWORD code = 0;
    if (!GetExitCodeProcess(child.process.h, &code))
        return {true, false, -1, 0};
    return {true, false, status_from_exit_code(code), 0};
}
