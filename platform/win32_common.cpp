// What the Windows files of the platform layer share.
#include "platform/win32_common.h"

#include <cerrno>

// Converts UTF-8 text to the UTF-16 form the wide system calls take, and maps kernel error codes
// to the runtime's errno values. Conversion runs in two passes: the first only measures, the
// second fills a buffer of exactly that size.
std::wstring to_wide(std::string_view utf8)
{
    std::wstring wide;
    int size = static_cast<int>(utf8.size());
    // With a null buffer the call returns the count of UTF-16 units needed. An empty input skips
    // the call and gives 0.
    int length = size > 0 ? MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0) : 0;
    // When the measure fails (0), the result is an empty string rather than a partial text.
    if (length <= 0)
        return wide;
    wide.resize(static_cast<std::size_t>(length));
    (void)MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), length);
    return wide;
}

int errno_from_win32(DWORD code)
{
    struct pair {
        DWORD win32;
        int err;
    };
    // Several kernel codes share one errno: ERROR_FILE_NOT_FOUND and ERROR_PATH_NOT_FOUND both
    // give ENOENT. The first match in this linear scan wins.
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
