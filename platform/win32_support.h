// What the Windows files of the platform layer share: text in the system's UTF-16 form, the
// process's own environment block, kernel handles and deadlines. Every function here keeps no
// state of its own, so any thread may call it.
#pragma once

#include <string>
#include <string_view>

#include <windows.h>

// The system's form of a text; bytes that are not UTF-8 become U+FFFD.
std::wstring to_wide(std::string_view utf8);
// The program's form of a system text; an unpaired surrogate becomes U+FFFD.
std::string to_utf8(std::wstring_view wide);
// A variable of the process's own environment block, the one children inherit; false when it
// is not set. A variable may be set and empty.
bool read_env(const wchar_t* name, std::wstring& value);
// Whether two names are the same but for the case of ASCII letters, as the system compares file
// names and extensions.
bool same_ascii_letters(std::wstring_view a, std::wstring_view b);
// The runtime's error number for a kernel error code, so the message text is the runtime's.
int errno_from_win32(DWORD code);
// Whether the path names a device whatever folder it is in: the system reserves these names,
// with any extension, in every folder ("C:\data\nul.txt" is the null device), and the device
// namespace ("\\.\") holds nothing else.
bool is_device_path(std::wstring_view path);
// Milliseconds left until the deadline (of GetTickCount64), 0 when it has passed.
DWORD left_ms(ULONGLONG deadline);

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
        if (valid())
            CloseHandle(h);
        h = nullptr;
    }
    bool valid() const { return h != nullptr && h != INVALID_HANDLE_VALUE; }
};
