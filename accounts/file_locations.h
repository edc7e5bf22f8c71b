// Where the accounts file and the selected-account file live, and reading a file whole.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string_view>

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

// How reading a file went. Only missing is normal for a node's files; the others hide a cause
// the operator should hear of.
enum class file_status { read, missing, unreadable, too_large, not_regular, link_loop, shrank };
struct file_outcome {
    file_status status;
    int err;  // the system's error number, when it says more
};

// The whole file plus a terminating NUL, or null when it is missing, unreadable or too large;
// why, in outcome when given.
file_text read_file(const char* path, file_outcome* outcome = nullptr);
// Reads the file from its start through buffer, handing on_piece each stretch read, until the
// file ends or on_piece returns false. Nothing is handed on for a file over the limit.
[[nodiscard]] file_outcome read_file_pieces(const char* path, std::span<char> buffer,
                                            const std::function<bool(std::string_view)>& on_piece);
// One line for the operator's error log when outcome hides a cause; none for read or missing.
// what names the file's role ("accounts file").
void report_file_outcome(const char* what, const char* path, const file_outcome& outcome);
