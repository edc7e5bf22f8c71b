// The names of the temporary files a replacement writes beside its target, on every OS.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// A temporary file older than this was left by a replacement that was cut off.
constexpr std::int64_t stale_temporary_seconds = 60;

// "<target>.<process id>.<attempt>.tmp".
std::string temporary_name(const char* target, long process_id, int attempt);
// Whether file_name is the name temporary_name gives a file beside the target called
// target_name.
bool is_temporary_name_of(std::string_view file_name, std::string_view target_name);
