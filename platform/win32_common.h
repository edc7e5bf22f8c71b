// What the Windows files of the platform layer share: the system's form of a text and the
// runtime's error number for a system error code.
#pragma once

#include <string>
#include <string_view>

#include <windows.h>

// The system's form of a text; bytes that are not UTF-8 become U+FFFD.
std::wstring to_wide(std::string_view utf8);
// The runtime's error number for a kernel error code, so the message text is the runtime's.
int errno_from_win32(DWORD code);
