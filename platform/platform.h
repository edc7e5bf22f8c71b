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
// Sets a variable of the process's own environment; an empty value removes it.
void platform_setenv(const char* name, const char* value);
// The whole environment as "NAME=value" entries, valid until the environment next changes.
std::span<const char* const> platform_environment();
// Reads a variable from the operating system's own environment into out: returns the length
// stored (below out.size()), the size needed when it does not fit (out.size() or more), 0 when
// it is unset.
std::size_t platform_read_os_env(const char* name, std::span<char> out);
// The user's profile folder: USERPROFILE as the operating system reports it (1 to 511 bytes),
// else USERPROFILE, else HOME from the environment, the first that is not empty; cut at
// out.size() - 1 bytes. False, with out untouched, when there is none.
bool platform_profile_dir(std::span<char> out);

// Standard streams and clock ----------------------------------------------

// Prepares the standard streams: binary standard output, a failed write (not a killed process)
// when the reader has gone, and the null device in place of a standard stream that is closed,
// so that no pipe or file this process opens later is taken for one.
void platform_stdout_binary();
// Writes all bytes to standard output; false when fewer were written.
[[nodiscard]] bool platform_write_stdout(std::string_view bytes);
// Reads standard input until out is full or the input ended; returns the count.
std::size_t platform_read_stdin(std::span<char> out);
// Seconds since 1970-01-01T00:00:00Z.
std::int64_t platform_now();
// Milliseconds of a clock that only moves forward, for deadlines.
std::int64_t platform_monotonic_ms();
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
// Whether the path names something that can be run: present, not a directory, not refused.
bool platform_path_runnable(const char* path);
// Whether a bare tool name is found on the search path, and not refused. On Windows the name is
// tried with each extension of PATHEXT in turn, and the first file found decides.
bool platform_search_path(const char* name);
// Why a tool that is there is not run, or null when it is not refused: on Windows a batch file
// whose path the command interpreter would change. A fixed text.
const char* platform_tool_refusal(const char* name);

// What stands at a path.
enum class file_kind { missing, regular, directory, fifo, socket, device, other };

struct replace_result {
    bool ok;
    int err;              // the error number of the step that failed; 0 when refused
    file_kind kind;       // what stood at the path; a refusal names something other than a file
    bool in_use = false;  // another process kept the file open throughout the wait for it
};
// Replaces the file's whole content at once: readers see the old or the new content, never a
// mix. A symbolic link is followed (the link stays, the file it names is replaced), anything
// but a regular file is refused, and the new file keeps the old one's permissions (and owner,
// where this process may set it); the folder is synced after the rename. Where the system keeps
// a file that another process has open from being replaced (Windows), it waits about a second
// for that process to let go; where it keeps a read-only file from being replaced, that file is
// refused at once. A failure or refusal leaves the old file as it was and no temporary file
// behind, except a failed sync of the folder, after which the new content may be in place
// without being safe on the disk yet. Temporary files of earlier replacements of the same file
// that were cut off are removed once they are a minute old.
[[nodiscard]] replace_result platform_replace_file(const char* path, std::string_view content);
// Whether both paths name one existing file (links followed).
bool platform_same_file(const char* a, const char* b);

// File locks ------------------------------------------------------------------

// An exclusive lock on a lock file, held until released. Every process that locks the same path
// waits for the one holding it; the lock file itself is left in place for the next one.
struct platform_lock {
    std::intptr_t handle = -1;
    platform_lock() = default;
    platform_lock(const platform_lock&) = delete;
    platform_lock& operator=(const platform_lock&) = delete;
    ~platform_lock();
};
enum class lock_status { held, busy, failed };
struct lock_result {
    lock_status status;
    int err;  // the error number behind failed: the lock file could not be opened or locked
};
// Opens the lock file at path (created when missing, readable and writable by all that the
// umask leaves) and takes the lock, waiting for another holder until deadline_ms (of
// platform_monotonic_ms) at most: busy when the other held it throughout. On Windows a path
// that names a device is not opened and counts as held: no write replaces a device.
[[nodiscard]] lock_result platform_lock_file(const char* path, std::int64_t deadline_ms,
                                             platform_lock& lock);

// Child processes ------------------------------------------------------------

// Bytes a command-interpreter double-quoted argument must escape with a backslash.
bool platform_shell_must_escape(char c);
// Writes the source as one double-quoted argument of this platform's command interpreter into
// dest (at least 3 bytes), escaping what the interpreter needs escaped. When it does not fit,
// copying stops for good at the first byte that does not fit; the closing quote always fits.
void platform_quote_argument(const char* source, std::span<char> dest);

// One run of a program: what it is, its arguments and its whole environment.
struct tool_launch {
    const char* program;                     // a path, or a bare name searched on PATH
    std::span<const char* const> arguments;  // after the program's own name
    std::string_view environment;            // "NAME=value" entries, each ended by a NUL
};

// Where a run's two output streams go. output gets standard output piece by piece; when it
// returns false the output is closed and no more is read. error gets standard error.
struct tool_sinks {
    std::function<bool(std::string_view)> output;
    std::function<void(std::string_view)> error;
};

struct tool_outcome {
    bool started;    // false: the program could not be started
    bool timed_out;  // the deadline passed; the program and all it started were ended
    // The wait status: the exit code in bits 8 to 15 (0 for success, 127 for a program that
    // cannot be found or run), or the number of the signal that ended it in bits 0 to 6; -1
    // unknown. On Windows the interpreter's own "not recognized" code 9009 also reads as 127,
    // and an exit code above 255 (a crashed process, for example) as 255.
    int status;
    // Not 0 when the process was asked to end (a signal) or its standard output was closed
    // while the program ran: the program and all it started were ended, and this is the exit
    // status the process should end with, writing nothing more.
    int abandon_status;
};
// Runs the program with standard input from the null device, standard output and standard
// error to the sinks, until it has ended and closed its output or until deadline_ms (of
// platform_monotonic_ms) passes. Nothing it started outlives the run. A program is started
// without a command interpreter, with exactly the arguments given; on Windows a batch file
// (.bat, .cmd) is the exception, run by the interpreter, and one the interpreter would change
// the path of is not run at all. The program inherits no handle but its three standard ones.
// On Windows several runs may go on side by side, one per thread.
tool_outcome platform_run_tool(const tool_launch& launch, std::int64_t deadline_ms,
                               const tool_sinks& sinks);

// One run among several: the program, its own time limit counted from when it starts, and where
// its output goes; the rest is filled by platform_run_tools.
struct tool_job {
    tool_launch launch;
    std::int64_t limit_ms;
    tool_sinks sinks;
    tool_outcome outcome{false, false, -1, 0};
    // The request's deadline, not the run's own limit, ended the run (timed_out) or kept it from
    // starting (started false, timed_out set).
    bool request_deadline = false;
    std::int64_t run_ms = -1;  // how long the run took; -1 when it did not start
};
// Runs the jobs as platform_run_tool runs one, in their order, at most max_parallel at once (at
// least one). A run ends at its start plus its limit or at request_deadline_ms, whichever comes
// first; a job not started by request_deadline_ms is not started at all. Returns 0, or the exit
// status the process should end with when the request was abandoned (an ending signal, or
// nobody left to read standard output): the programs running then were ended, with
// abandon_status in their outcomes, and the jobs not yet started were not started.
[[nodiscard]] int platform_run_tools(std::span<tool_job> jobs, int max_parallel,
                                     std::int64_t request_deadline_ms);
