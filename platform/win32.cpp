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
#include "platform/win32_support.h"

std::wstring to_wide(std::string_view utf8)
{
    std::wstring wide;
    int size = static_cast<int>(utf8.size());
    int length = size > 0 ? MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0) : 0;
    if (length <= 0)
        return wide;
    wide.resize(static_cast<std::size_t>(length));
    (void)MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), length);
    return wide;
}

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

bool read_env(const wchar_t* name, std::wstring& value)
{
    std::vector<wchar_t> area(256);
    for (;;) {
        SetLastError(ERROR_SUCCESS);
        DWORD length = GetEnvironmentVariableW(name, area.data(), static_cast<DWORD>(area.size()));
        if (length < area.size()) {
            if (length == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND)
                return false;
            value.assign(area.data(), length);
            return true;
        }
        area.resize(length);  // the size it needs, terminator included; it may grow meanwhile
    }
}

bool same_ascii_letters(std::wstring_view a, std::wstring_view b)
{
    auto lower = [](wchar_t c) { return c >= L'A' && c <= L'Z' ? c - L'A' + L'a' : c; };
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i]))
            return false;
    return true;
}

DWORD left_ms(ULONGLONG deadline)
{
    ULONGLONG now = GetTickCount64();
    return now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
}

int errno_from_win32(DWORD code)
{
    struct pair {
        DWORD win32;
        int err;
    };
    static constexpr pair table[] = {
        {ERROR_FILE_NOT_FOUND, ENOENT},      {ERROR_PATH_NOT_FOUND, ENOENT},
        {ERROR_INVALID_DRIVE, ENOENT},       {ERROR_BAD_NETPATH, ENOENT},
        {ERROR_BAD_NET_NAME, ENOENT},        {ERROR_INVALID_NAME, ENOENT},
        {ERROR_BAD_PATHNAME, ENOENT},        {ERROR_FILENAME_EXCED_RANGE, ENOENT},
        {ERROR_ACCESS_DENIED, EACCES},       {ERROR_SHARING_VIOLATION, EACCES},
        {ERROR_LOCK_VIOLATION, EACCES},      {ERROR_WRITE_PROTECT, EACCES},
        {ERROR_CURRENT_DIRECTORY, EACCES},   {ERROR_NOT_ENOUGH_MEMORY, ENOMEM},
        {ERROR_OUTOFMEMORY, ENOMEM},         {ERROR_DISK_FULL, ENOSPC},
        {ERROR_HANDLE_DISK_FULL, ENOSPC},    {ERROR_FILE_EXISTS, EEXIST},
        {ERROR_ALREADY_EXISTS, EEXIST},      {ERROR_NOT_SAME_DEVICE, EXDEV},
        {ERROR_DIR_NOT_EMPTY, ENOTEMPTY},    {ERROR_INVALID_HANDLE, EBADF},
        {ERROR_TOO_MANY_OPEN_FILES, EMFILE}, {ERROR_BROKEN_PIPE, EPIPE},
    };
    for (const pair& p : table) {
        if (p.win32 == code)
            return p.err;
    }
    return EINVAL;  // the runtime's own answer for codes it has no better number for
}

// Whether the path names a device whatever folder it is in: the system reserves these names,
// with any extension and trailing spaces, in every folder ("C:\data\nul.txt" is the null
// device), and the device namespace ("\\.\") holds nothing else. Such a path is never opened
// to find out, since opening a device may wait or act.
bool is_device_path(std::wstring_view path)
{
    if (path.starts_with(L"\\\\.\\") || path.starts_with(L"//./"))
        return true;
    std::size_t cut = path.find_last_of(L"\\/:");
    std::wstring_view name = cut == std::wstring_view::npos ? path : path.substr(cut + 1);
    name = name.substr(0, name.find(L'.'));
    name = name.substr(0, name.find_last_not_of(L' ') + 1);
    for (std::wstring_view device : {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"})
        if (same_ascii_letters(name, device))
            return true;
    // COM1 to COM9 and LPT1 to LPT9, the digit also as a superscript one, two or three.
    if (name.size() != 4 || !(same_ascii_letters(name.substr(0, 3), L"COM") ||
                              same_ascii_letters(name.substr(0, 3), L"LPT")))
        return false;
    return (name[3] >= L'1' && name[3] <= L'9') || name[3] == L'\u00b9' || name[3] == L'\u00b2' ||
           name[3] == L'\u00b3';
}

namespace {

// The values platform_getenv handed out, kept until the environment next changes.
std::deque<std::string> handed_out_values;

}  // namespace

const char* platform_getenv(const char* name)
{
    std::wstring value;
    if (!read_env(to_wide(name).c_str(), value))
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
    if (!read_env(to_wide(name).c_str(), value))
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

namespace {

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

// The path of the file an open handle names, every link on the way followed; empty when the
// system cannot tell.
std::wstring final_path_of(HANDLE file)
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD length = GetFinalPathNameByHandleW(file, path.data(), static_cast<DWORD>(path.size()),
                                                 FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length == 0)
            return {};
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(length);  // the size it needs, terminator included
    }
}

// What stands at the path, and for a file on a disk, into target, the path of the file itself
// once every link is followed (left as it is when that cannot be told). A handle opened without
// access rights tells a file on a disk from a device or a pipe, and its attributes a folder from
// a file.
file_kind kind_at(std::wstring& target)
{
    if (is_device_path(target))
        return file_kind::device;
    handle_owner file(CreateFileW(target.c_str(), 0,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return file_kind::missing;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return file_kind::directory;
    if (!file.valid())
        return file_kind::regular;  // a locked file is still a file; replacing it will say more
    switch (GetFileType(file.h)) {
    case FILE_TYPE_DISK: break;
    case FILE_TYPE_CHAR: return file_kind::device;
    case FILE_TYPE_PIPE: return file_kind::fifo;
    default: return file_kind::other;
    }
    if (std::wstring final_path = final_path_of(file.h); !final_path.empty())
        target = std::move(final_path);
    return file_kind::regular;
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
    // A link is followed: the link stays, and the file it names is replaced, with the temporary
    // file beside that file. The new file gets the folder's default permissions: permission bits
    // are no Windows notion, and its access lists are inherited from the folder.
    std::wstring target = to_wide(path);
    file_kind kind = kind_at(target);
    if (kind != file_kind::missing && kind != file_kind::regular)
        return {false, 0, kind};
    // The system refuses to replace a read-only file, but an emulation's move may not: refused
    // here first, so the answer is the same wherever the program runs.
    if (is_read_only(attributes_of(target)))
        return {false, EACCES, kind};
    std::string file_path = to_utf8(target);
    remove_stale_temporaries(file_path.c_str());
    std::wstring temporary;
    fd_owner file{open_temporary(file_path.c_str(), temporary)};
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
