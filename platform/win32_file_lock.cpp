// The lock file on Windows: LockFileEx on a handle of its own, polled until the deadline.
#include "platform/platform.h"
#include "platform/win32_support.h"

namespace {

// Short enough that a lock let go is taken at once, long enough not to spin.
constexpr DWORD lock_poll_ms = 5;

}  // namespace

platform_lock::~platform_lock()
{
    // Closing the handle lets the lock go.
    if (handle != -1)
        CloseHandle(reinterpret_cast<HANDLE>(handle));
}

lock_result platform_lock_file(const char* path, std::int64_t deadline_ms, platform_lock& lock)
{
    // The lock file's name stands for a device exactly when the selected file's does, which no
    // write replaces; a device is never opened, since opening one may wait or act.
    std::wstring name = to_wide(path);
    if (is_device_path(name))
        return {lock_status::held, 0};
    // Others may open, rename or remove the file meanwhile: only the lock itself excludes.
    HANDLE file = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return {lock_status::failed, errno_from_win32(GetLastError())};
    lock.handle = reinterpret_cast<std::intptr_t>(file);
    for (;;) {
        OVERLAPPED whole{};
        if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                       MAXDWORD, &whole))
            return {lock_status::held, 0};
        DWORD error = GetLastError();
        lock_result outcome{lock_status::busy, 0};
        if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING)
            outcome = {lock_status::failed, errno_from_win32(error)};
        else if (platform_monotonic_ms() < deadline_ms) {
            Sleep(lock_poll_ms);
            continue;
        }
        CloseHandle(file);
        lock.handle = -1;
        return outcome;
    }
}
