// Where the accounts file and the selected-account file live, and reading a file whole.
#pragma once

#include <cstddef>
#include <memory>
#include <span>

#include "base/memory.h"

constexpr std::size_t path_capacity = 1024;
// Files larger than this are not read.
constexpr long file_read_max = 4 * 1024 * 1024;

// The accounts file: the first of accounts_file and creds_path that is not empty, else the
// file under the profile folder, else the bare file name. Absent values are null; out is never
// empty and is cut at out.size() - 1 bytes.
void accounts_path_from(const char* accounts_file, const char* creds_path, const char* profile_dir,
                        std::span<char> out);
// The selected-account file: selected_file when not empty, else the file beside the accounts
// file.
void selected_path_from(const char* selected_file, const char* accounts_path, std::span<char> out);

using file_text = std::unique_ptr<char, mem_deleter>;

// The whole file plus a terminating NUL, or null when it is missing, unreadable or too large.
file_text read_file(const char* path);
