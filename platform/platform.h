// What the operating system does for the plug-in; platform/posix.cpp and platform/win32.cpp
// implement it. Nothing above this layer names an OS type, header or call. Every text that
// crosses it (names, values, paths) is UTF-8, whatever form the system itself uses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <span>
#include <string_view>

// Environment --------------------------------------------------------------

// The variable's value, or null when it is not set. Valid only until the next
// platform_setenv: a runtime may rebuild its whole environment table then.
const char* platform_getenv(const char* name);
// Sets a variable that children started afterwards inherit; an empty value removes it.
void platform_setenv(const char* name, const char* value);
// Reads a variable from the operating system's own environment into out: returns the length
// stored (below out.size()), the size needed when it does not fit (out.size() or more), 0 when
// it is unset.
std::size_t platform_read_os_env(const char* name, std::span<char> out);
// The user's profile folder: USERPROFILE as the operating system reports it (1 to 511 bytes),
// else USERPROFILE, else HOME from the environment, the first that is not empty; cut at
// out.size() - 1 bytes. False, with out untouched, when there is none.
bool platform_profile_dir(std::span<char> out);

// Standard streams and clock ----------------------------------------------

void platform_stdout_binary();
// Writes all bytes to standard output; false when fewer were written.
[[nodiscard]] bool platform_write_stdout(std::string_view bytes);
// Reads standard input until out is full or the input ended; returns the count.
std::size_t platform_read_stdin(std::span<char> out);
// Seconds since 1970-01-01T00:00:00Z.
std::int64_t platform_now();
// The system's message text for an error number.
const char* platform_error_text(int err);

// Paths and files -----------------------------------------------------------

// The byte that joins directory and file names in the paths this platform builds.
char platform_path_separator();
// The position just after the directory part of a path, or null when it has none.
const char* platform_after_directory(const char* path);
// Why a file could not be opened for reading.
enum class file_open_status { opened, missing, denied, link_loop, not_regular, failed };
struct file_opened {
    file_open_status status;
    int err;             // the error number behind denied, link_loop and failed
    std::uint64_t size;  // when opened
};
// A file open for reading; closed when released.
struct platform_file {
    std::intptr_t handle = -1;
    platform_file() = default;
    platform_file(const platform_file&) = delete;
    platform_file& operator=(const platform_file&) = delete;
    ~platform_file();
};
// Opens a regular file for reading from its start. Anything else (a FIFO, a device, a folder) is
// refused, and not opened: reading it could wait for a writer that never comes. While it is open
// others may still replace, rename or remove the file, so a reader never holds up a switch.
[[nodiscard]] file_opened platform_open_regular(const char* path, platform_file& file);
// Reads up to out.size() bytes where the last read stopped; 0 at the end or on an error.
std::size_t platform_read_some(platform_file& file, std::span<char> out);
// Whether a tool name is a path (tested as a file) rather than a name to search for.
bool platform_name_is_path(const char* name);
// Whether the path names something that can be run: present, not a directory.
bool platform_path_runnable(const char* path);
// Whether a bare tool name is found on the search path.
bool platform_search_path(const char* name);

struct replace_result {
    bool ok;
    int err;      // the error number of the step that failed
    bool in_use;  // another process kept the file open throughout the wait for it
};
// Replaces the file's whole content at once: readers see the old or the new content, never a
// mix. Where the system keeps a file that another process has open from being replaced
// (Windows), it waits about a second for that process to let go; where it keeps a read-only
// file from being replaced, that file is refused at once. A failure leaves the old file as it
// was and no temporary file behind.
[[nodiscard]] replace_result platform_replace_file(const char* path, std::string_view content);

// Child processes ------------------------------------------------------------

// Bytes a command-shell double-quoted argument must escape with a backslash.
bool platform_shell_must_escape(char c);
// The null device, for "2>" redirections on a command line.
const char* platform_null_device();

struct shell_outcome {
    bool started;    // false: the shell could not be started
    bool timed_out;  // the time limit passed; the command and all it started were ended
    // The exit code in bits 8 to 15 (0 for success, 127 for "not found"); -1 unknown. On
    // Windows the interpreter's own "not recognized" code 9009 also reads as 127, and an exit
    // code above 255 (a crashed process, for example) as 255.
    int status;
};
// Runs a command line through the command shell and hands its standard output to on_output
// piece by piece; when on_output returns false the output is closed and no more is read.
// The command, and every process it started, is ended once timeout_seconds have passed.
shell_outcome platform_run_shell(const char* command_line, int timeout_seconds,
                                 const std::function<bool(std::string_view)>& on_output);
