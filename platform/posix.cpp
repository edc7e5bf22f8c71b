// The platform layer on POSIX systems.
#include "platform/platform.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/temporary_names.h"

extern char** environ;

const char* platform_getenv(const char* name) { return std::getenv(name); }

void platform_setenv(const char* name, const char* value)
{
    if (value == nullptr || value[0] == '\0')
        unsetenv(name);
    else
        setenv(name, value, 1);
}

std::span<const char* const> platform_environment()
{
    if (environ == nullptr)
        return {};
    std::size_t count = 0;
    while (environ[count] != nullptr)
        ++count;
    return {const_cast<const char* const*>(environ), count};
}

std::size_t platform_read_os_env(const char* name, std::span<char> out)
{
    // POSIX has one environment, so this reads the same table as platform_getenv.
    const char* value = std::getenv(name);
    if (value == nullptr)
        return 0;
    std::size_t length = std::strlen(value);
    if (length >= out.size())
        return length + 1;
    std::memcpy(out.data(), value, length + 1);
    return length;
}

void platform_stdout_binary()
{
    // A client that goes away must give a failed write, not a killed process.
    std::signal(SIGPIPE, SIG_IGN);
    // A stream the server left closed would otherwise be the first pipe this process opens, and
    // standard output's checks and writes would go to a tool's pipe. Taken in order, each
    // closed one is the lowest free descriptor, so open puts the null device exactly there.
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd)
        if (fcntl(fd, F_GETFD) < 0 && errno == EBADF)
            (void)open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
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
    std::size_t got = 0;
    while (got < out.size()) {
        ssize_t r = read(STDIN_FILENO, out.data() + got, out.size() - got);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        got += static_cast<std::size_t>(r);
    }
    return got;
}

std::int64_t platform_now() { return static_cast<std::int64_t>(std::time(nullptr)); }

std::int64_t platform_monotonic_ms()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

const char* platform_error_text(int err) { return std::strerror(err); }

char platform_path_separator() { return '/'; }

const char* platform_after_directory(const char* path)
{
    // A backslash is an ordinary file-name byte here.
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : nullptr;
}

bool platform_is_regular_file(const char* path)
{
    struct stat st;
    return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

bool platform_name_is_path(const char* name) { return std::strchr(name, '/') != nullptr; }

bool platform_path_runnable(const char* path)
{
    struct stat st;
    if (stat(path, &st) != 0 || S_ISDIR(st.st_mode))
        return false;
    return access(path, X_OK) == 0;
}

namespace {

// The first executable regular file of that name in a directory of PATH, into found.
bool find_on_path(const char* name, std::string& found)
{
    const char* path = std::getenv("PATH");
    if (name[0] == '\0' || path == nullptr)
        return false;
    for (const char* dir = path;;) {
        const char* end = std::strchr(dir, ':');
        std::size_t length = end ? static_cast<std::size_t>(end - dir) : std::strlen(dir);
        // An empty entry names the working directory.
        found.assign(dir, length);
        found += length ? "/" : "./";
        found += name;
        struct stat st;
        if (stat(found.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            access(found.c_str(), X_OK) == 0)
            return true;
        if (end == nullptr)
            return false;
        dir = end + 1;
    }
}

}  // namespace

bool platform_search_path(const char* name)
{
    std::string found;
    return find_on_path(name, found);
}

// Replacing a file ------------------------------------------------------------

namespace {

// A descriptor, closed when released.
struct fd_owner {
    int fd = -1;
    fd_owner() = default;
    explicit fd_owner(int value) : fd(value) {}
    fd_owner(const fd_owner&) = delete;
    fd_owner& operator=(const fd_owner&) = delete;
    ~fd_owner() { reset(); }
    void reset()
    {
        if (fd >= 0)
            close(fd);
        fd = -1;
    }
    // Closes now and gives close's own answer.
    int release()
    {
        int r = close(fd);
        fd = -1;
        return r;
    }
};

bool write_all(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t w = write(fd, bytes.data(), bytes.size());
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(w));
    }
    return true;
}

file_kind kind_of(mode_t mode)
{
    if (S_ISREG(mode))
        return file_kind::regular;
    if (S_ISDIR(mode))
        return file_kind::directory;
    if (S_ISFIFO(mode))
        return file_kind::fifo;
    if (S_ISSOCK(mode))
        return file_kind::socket;
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return file_kind::device;
    return file_kind::other;
}

// The most links followed on the way to the file, as the kernel allows for one path.
constexpr int link_hops_max = 40;

// The path of the file that path names once every symbolic link at its end is followed; the
// file itself may be missing. ELOOP when the links do not end.
int follow_links(const char* path, std::string& target)
{
    target = path;
    for (int hop = 0; hop < link_hops_max; ++hop) {
        struct stat st;
        if (lstat(target.c_str(), &st) != 0)
            return errno == ENOENT ? 0 : errno;
        if (!S_ISLNK(st.st_mode))
            return 0;
        std::string link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : PATH_MAX), '\0');
        ssize_t n = readlink(target.c_str(), link.data(), link.size());
        if (n < 0)
            return errno;
        link.resize(static_cast<std::size_t>(n));
        // A relative link is read from the folder that holds it.
        std::size_t slash = target.rfind('/');
        if (link[0] != '/' && slash != std::string::npos)
            link.insert(0, target, 0, slash + 1);
        target = link;
    }
    return ELOOP;
}

std::string folder_of(const std::string& path)
{
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Removes the temporary files that replacements of target cut off before their rename left
// behind, once they are old enough that no replacement can still be writing them.
void remove_stale_temporaries(const std::string& target)
{
    std::string folder = folder_of(target);
    std::size_t slash = target.rfind('/');
    std::string_view name = slash == std::string::npos ? std::string_view(target)
                                                       : std::string_view(target).substr(slash + 1);
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr)
        return;
    std::time_t now = std::time(nullptr);
    while (dirent* entry = readdir(dir)) {
        if (!is_temporary_name_of(entry->d_name, name))
            continue;
        struct stat st;
        if (fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(st.st_mode) && now - st.st_mtime >= stale_temporary_seconds)
            (void)unlinkat(dirfd(dir), entry->d_name, 0);
    }
    closedir(dir);
}

// Opens a fresh temporary file beside the target, so the rename stays within one file system.
int open_temporary(const std::string& target, std::string& name)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = temporary_name(target.c_str(), static_cast<long>(getpid()), attempt);
        int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// The new file takes the old one's owner (where this process may set it) and then its
// permission bits, which a change of owner may have cleared.
int keep_owner_and_mode(int fd, const struct stat& old)
{
    if (fchown(fd, old.st_uid, old.st_gid) != 0 && errno != EPERM)
        return errno;
    return fchmod(fd, old.st_mode & 07777) == 0 ? 0 : errno;
}

// Makes the rename itself durable: a folder's entries reach the disk with the folder.
int sync_folder(const std::string& target)
{
    fd_owner dir{open(folder_of(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (dir.fd < 0)
        return errno;
    // Some file systems cannot sync a folder and say so; there is nothing more to do there.
    return fsync(dir.fd) == 0 || errno == EINVAL ? 0 : errno;
}

}  // namespace

replace_result platform_replace_file(const char* path, std::string_view content)
{
    std::string target;
    if (int err = follow_links(path, target); err != 0)
        return {false, err, file_kind::other};
    struct stat old;
    bool exists = stat(target.c_str(), &old) == 0;
    if (!exists && errno != ENOENT)
        return {false, errno, file_kind::other};
    file_kind kind = exists ? kind_of(old.st_mode) : file_kind::missing;
    if (kind != file_kind::missing && kind != file_kind::regular)
        return {false, 0, kind};

    remove_stale_temporaries(target);
    std::string temporary;
    fd_owner file{open_temporary(target, temporary)};
    if (file.fd < 0)
        return {false, errno, kind};
    int err = exists ? keep_owner_and_mode(file.fd, old) : 0;
    if (err == 0 && (!write_all(file.fd, content) || fsync(file.fd) != 0))
        err = errno ? errno : EIO;
    if (file.release() != 0 && err == 0)
        err = errno;
    if (err == 0 && rename(temporary.c_str(), target.c_str()) != 0)
        err = errno;
    if (err != 0) {
        unlink(temporary.c_str());
        return {false, err, kind};
    }
    // The new content is in place but may not survive a power cut: not an answered switch.
    int synced = sync_folder(target);
    return {synced == 0, synced, kind};
}

bool platform_same_file(const char* a, const char* b)
{
    struct stat first, second;
    return stat(a, &first) == 0 && stat(b, &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

bool platform_shell_must_escape(char c) { return c == '"' || c == '\\' || c == '$' || c == '`'; }

// Running a tool -------------------------------------------------------------

namespace {

// Signals that end the request while a tool runs. Their handler only records them; the run
// that is under way ends the tool and everything it started, then the process ends.
constexpr int ending_signals[] = {SIGTERM, SIGINT, SIGHUP};
// The exit status of a request ended by a signal, as a shell reports a process ended by it; a
// closed standard output counts as SIGPIPE.
constexpr int signal_exit_base = 128;
// How long ending the processes a run left behind may take in all.
constexpr std::int64_t leftovers_limit_ms = 2000;
// How often a run looks whether its program has ended when the kernel gives no process
// descriptor to wait on.
constexpr int exit_look_ms = 5;

// Set up once per process: the self-pipe the signal handler writes to, whether this process is
// the reaper of its descendants, and which signals it was started with ignored.
struct run_setup {
    int signal_pipe[2] = {-1, -1};
    sigset_t ignored;
};

run_setup& setup()
{
    static run_setup s = [] {
        run_setup made;
        if (pipe2(made.signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
            made.signal_pipe[0] = made.signal_pipe[1] = -1;
        // Descendants whose parent dies come to this process instead of to init, so none can
        // slip out of a run by starting a session of its own.
        (void)prctl(PR_SET_CHILD_SUBREAPER, 1);
        // Runs are reaped one by one, which a started-with ignored SIGCHLD would prevent.
        (void)signal(SIGCHLD, SIG_DFL);
        sigemptyset(&made.ignored);
        for (int sig = 1; sig < NSIG; ++sig) {
            struct sigaction current;
            if (sigaction(sig, nullptr, &current) == 0 && current.sa_handler == SIG_IGN)
                sigaddset(&made.ignored, sig);
        }
        return made;
    }();
    return s;
}

void record_signal(int sig)
{
    int saved = errno;
    auto byte = static_cast<unsigned char>(sig);
    (void)!write(setup().signal_pipe[1], &byte, 1);
    errno = saved;
}

// The ending signals' handlers for the time of one run; the old ones come back at its end. A
// signal that came in the meantime is then delivered as it would have been without the run.
struct signal_watch {
    struct sigaction previous[std::size(ending_signals)];
    bool restored = false;

    signal_watch()
    {
        struct sigaction record {};
        record.sa_handler = record_signal;
        record.sa_flags = SA_RESTART;
        sigfillset(&record.sa_mask);
        for (std::size_t i = 0; i < std::size(ending_signals); ++i)
            sigaction(ending_signals[i], &record, &previous[i]);
    }
    ~signal_watch() { restore(); }
    void restore()
    {
        for (std::size_t i = 0; i < std::size(ending_signals) && !restored; ++i)
            sigaction(ending_signals[i], &previous[i], nullptr);
        restored = true;
    }
    signal_watch(const signal_watch&) = delete;
    signal_watch& operator=(const signal_watch&) = delete;
};

// The exit status for a recorded ending signal, or 0 when none came.
int take_recorded_signal()
{
    unsigned char byte = 0;
    int status = 0;
    while (read(setup().signal_pipe[0], &byte, 1) == 1)
        status = signal_exit_base + byte;
    return status;
}

// Everything the child needs, prepared before it exists: between vfork and exec it may only
// make system calls.
struct exec_plan {
    const char* path;
    char* const* argv;
    char* const* shell_argv;  // "sh", the path and the arguments: for a script without "#!"
    char* const* envp;
    int input;
    int output;
    int error;
    pid_t parent;
    const sigset_t* ignored;
};

[[noreturn]] void exec_child(const exec_plan& plan)
{
    // The tool dies with this process, even one killed outright; should this process have died
    // before the line took effect, the tool has a new parent already and ends here.
    (void)prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != plan.parent)
        _exit(127);
    // Its own process group, so that ending the run ends all it started.
    (void)setpgid(0, 0);
    if (dup2(plan.input, STDIN_FILENO) < 0 || dup2(plan.output, STDOUT_FILENO) < 0 ||
        dup2(plan.error, STDERR_FILENO) < 0)
        _exit(127);
    // Default dispositions: execve resets handled signals, but not ignored ones, and the
    // ending signals must not reach this process's handler before the exec.
    for (int sig = 1; sig < NSIG; ++sig) {
        bool ending = sig == SIGTERM || sig == SIGINT || sig == SIGHUP;
        if (ending || sigismember(plan.ignored, sig) == 1)
            (void)signal(sig, SIG_DFL);
    }
    sigset_t none;
    sigemptyset(&none);
    (void)sigprocmask(SIG_SETMASK, &none, nullptr);
    execve(plan.path, plan.argv, plan.envp);
    // A file without "#!" is run the way a shell would run it.
    if (errno == ENOEXEC)
        execve("/bin/sh", plan.shell_argv, plan.envp);
    _exit(127);  // not found, or not something that can run
}

pid_t spawn(const exec_plan& plan)
{
    // vfork: this process's pages are not copied for a child that only calls exec.
    pid_t pid = vfork();
    if (pid == 0)
        exec_child(plan);
    return pid;
}

// The pointers of a "NAME=value\0" block, ended by a null pointer.
std::vector<char*> entries_of(std::string_view block)
{
    std::vector<char*> entries;
    while (!block.empty()) {
        std::size_t end = block.find('\0');
        if (end == std::string_view::npos)
            break;  // an entry without its NUL cannot be handed on
        if (end > 0)
            entries.push_back(const_cast<char*>(block.data()));
        block.remove_prefix(end + 1);
    }
    entries.push_back(nullptr);
    return entries;
}

// One running program and its pipes. The per-child state lives here, so that several runs
// could be watched side by side; nothing reaps a process this run did not start.
struct tool_child {
    pid_t pid = -1;
    int out = -1;    // read end of its standard output
    int err = -1;    // read end of its standard error
    int pidfd = -1;  // readable once it has ended
    bool ended = false;
    bool reaped = false;
    int status = -1;
    std::int64_t deadline_ms = 0;

    tool_child() = default;
    tool_child(const tool_child&) = delete;
    tool_child& operator=(const tool_child&) = delete;
    ~tool_child()
    {
        close_fd(out);
        close_fd(err);
        close_fd(pidfd);
        if (pid > 0 && !reaped) {
            kill(-pid, SIGKILL);
            kill(pid, SIGKILL);
            while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
    }
    static void close_fd(int& fd)
    {
        if (fd >= 0)
            close(fd);
        fd = -1;
    }
};

enum class start_result { started, not_found, failed };

start_result start_child(tool_child& child, const tool_launch& launch)
{
    std::string found;
    const char* path = launch.program;
    if (!platform_name_is_path(path)) {
        if (!find_on_path(path, found))
            return start_result::not_found;
        path = found.c_str();
    }
    std::vector<char*> argv{const_cast<char*>(launch.program)};
    std::vector<char*> shell_argv{const_cast<char*>("sh"), const_cast<char*>(path)};
    for (const char* argument : launch.arguments) {
        argv.push_back(const_cast<char*>(argument));
        shell_argv.push_back(const_cast<char*>(argument));
    }
    argv.push_back(nullptr);
    shell_argv.push_back(nullptr);
    std::vector<char*> envp = entries_of(launch.environment);

    int out[2], err[2];
    fd_owner input{open("/dev/null", O_RDONLY | O_CLOEXEC)};
    if (input.fd < 0 || pipe2(out, O_CLOEXEC) != 0)
        return start_result::failed;
    fd_owner out_write{out[1]};
    child.out = out[0];
    if (pipe2(err, O_CLOEXEC) != 0)
        return start_result::failed;
    fd_owner err_write{err[1]};
    child.err = err[0];

    exec_plan plan{path,   argv.data(), shell_argv.data(), envp.data(),     input.fd,
                   out[1], err[1],      getpid(),          &setup().ignored};
    // No signal may run this process's handler in the child before it has reset them.
    sigset_t all, previous;
    sigfillset(&all);
    sigprocmask(SIG_SETMASK, &all, &previous);
    child.pid = spawn(plan);
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    if (child.pid < 0)
        return start_result::failed;
    (void)setpgid(child.pid, child.pid);
    child.pidfd = static_cast<int>(syscall(SYS_pidfd_open, child.pid, 0));
    return start_result::started;
}

// Whether the child has ended, without reaping it: while it is not reaped its process id, and
// so its process group's id, cannot be given to anybody else.
bool has_ended(tool_child& child)
{
    if (!child.ended) {
        siginfo_t info{};
        int r = waitid(P_PID, static_cast<id_t>(child.pid), &info, WEXITED | WNOHANG | WNOWAIT);
        // ECHILD: it is gone already, so there is nothing left to wait for.
        if ((r == 0 && info.si_pid == child.pid) || (r < 0 && errno == ECHILD))
            child.ended = true;
    }
    return child.ended;
}

// Reads what is there; false once the stream has ended.
bool read_piece(int fd, std::string_view& piece, char (&area)[8192])
{
    ssize_t r = read(fd, area, sizeof area);
    if (r < 0 && (errno == EINTR || errno == EAGAIN))
        return piece = {}, true;
    if (r <= 0)
        return false;
    piece = std::string_view(area, static_cast<std::size_t>(r));
    return true;
}

enum class run_end { finished, timed_out, abandoned };

// Watches one child until it has ended and closed its output, its deadline passes, or the
// request is abandoned (a recorded signal, or nobody left to read standard output).
run_end watch(tool_child& child, const tool_sinks& sinks, int& abandon_status)
{
    char area[8192];
    for (;;) {
        if (child.out < 0 && has_ended(child))
            return run_end::finished;
        std::int64_t left = child.deadline_ms - platform_monotonic_ms();
        if (left <= 0)
            return run_end::timed_out;
        pollfd fds[5];
        nfds_t n = 0;
        fds[n++] = {setup().signal_pipe[0], POLLIN, 0};
        fds[n++] = {STDOUT_FILENO, 0, 0};  // only errors and hang-ups: the reader has gone
        nfds_t out_at = n, err_at = n, ended_at = n;
        if (child.out >= 0)
            fds[out_at = n++] = {child.out, POLLIN, 0};
        if (child.err >= 0)
            fds[err_at = n++] = {child.err, POLLIN, 0};
        int wait_ms = left < INT_MAX ? static_cast<int>(left) : INT_MAX;
        if (!child.ended && child.pidfd >= 0)
            fds[ended_at = n++] = {child.pidfd, POLLIN, 0};
        else if (!child.ended && wait_ms > exit_look_ms)
            wait_ms = exit_look_ms;
        if (poll(fds, n, wait_ms) < 0 && errno != EINTR)
            return run_end::timed_out;
        if (fds[0].revents & POLLIN) {
            abandon_status = take_recorded_signal();
            if (abandon_status != 0)
                return run_end::abandoned;
        }
        if (fds[1].revents & (POLLERR | POLLHUP)) {
            abandon_status = signal_exit_base + SIGPIPE;
            return run_end::abandoned;
        }
        std::string_view piece;
        if (out_at < n && fds[out_at].revents != 0 &&
            (!read_piece(child.out, piece, area) || (!piece.empty() && !sinks.output(piece))))
            tool_child::close_fd(child.out);
        if (err_at < n && fds[err_at].revents != 0) {
            if (!read_piece(child.err, piece, area))
                tool_child::close_fd(child.err);
            else if (!piece.empty() && sinks.error)
                sinks.error(piece);
        }
    }
}

// The children of this process the kernel lists, other than spare.
std::vector<pid_t> children_except(pid_t spare)
{
    std::vector<pid_t> found;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%ld/children", static_cast<long>(getpid()));
    fd_owner list{open(path, O_RDONLY | O_CLOEXEC)};
    if (list.fd < 0)
        return found;
    std::string text;
    char area[4096];
    for (ssize_t r; (r = read(list.fd, area, sizeof area)) > 0;)
        text.append(area, static_cast<std::size_t>(r));
    for (const char* p = text.c_str(); *p;) {
        char* end;
        long pid = std::strtol(p, &end, 10);
        if (end == p)
            break;
        if (pid > 0 && pid != spare)
            found.push_back(static_cast<pid_t>(pid));
        p = end;
    }
    return found;
}

// Waits, up to the limit, until the child has ended: only then have its children come to this
// process.
void await_end(tool_child& child, std::int64_t limit)
{
    while (!has_ended(child)) {
        std::int64_t left = limit - platform_monotonic_ms();
        if (left <= 0)
            return;
        if (child.pidfd >= 0) {
            pollfd p{child.pidfd, POLLIN, 0};
            poll(&p, 1, static_cast<int>(left));
        } else {
            poll(nullptr, 0, exit_look_ms);
        }
    }
}

// Ends the child's process group, then every process that came to this one as its reaper
// (a descendant whose parent died, one that started a session of its own included) with its
// own group, and reaps them; bounded in time. A process is listed as this one's child before
// it can be reaped, and reaped only once its own children have come here, so an empty list
// means nothing is left. The child itself is left to be reaped.
void end_leftovers(tool_child& child)
{
    kill(-child.pid, SIGKILL);
    kill(child.pid, SIGKILL);
    std::int64_t limit = platform_monotonic_ms() + leftovers_limit_ms;
    await_end(child, limit);
    for (;;) {
        std::vector<pid_t> leftovers = children_except(child.pid);
        if (leftovers.empty() || platform_monotonic_ms() >= limit)
            return;
        for (pid_t pid : leftovers) {
            kill(pid, SIGKILL);
            kill(-pid, SIGKILL);
            (void)waitpid(pid, nullptr, WNOHANG);
        }
        poll(nullptr, 0, 1);
    }
}

// Hands over what the child's standard error still holds once every writer is gone.
void drain_error(tool_child& child, const tool_sinks& sinks)
{
    char area[8192];
    std::string_view piece;
    std::int64_t limit = platform_monotonic_ms() + exit_look_ms;
    while (child.err >= 0) {
        pollfd p{child.err, POLLIN, 0};
        if (poll(&p, 1, 0) <= 0 || platform_monotonic_ms() > limit ||
            !read_piece(child.err, piece, area))
            tool_child::close_fd(child.err);
        else if (!piece.empty() && sinks.error)
            sinks.error(piece);
    }
}

void reap(tool_child& child)
{
    while (waitpid(child.pid, &child.status, 0) < 0) {
        if (errno != EINTR) {
            child.status = -1;
            break;
        }
    }
    child.reaped = true;
}

}  // namespace

tool_outcome platform_run_tool(const tool_launch& launch, std::int64_t deadline_ms,
                               const tool_sinks& sinks)
{
    setup();
    signal_watch watching;
    tool_outcome outcome{true, false, -1, 0};
    {
        tool_child child;
        child.deadline_ms = deadline_ms;
        start_result started = start_child(child, launch);
        if (started == start_result::started) {
            run_end end = watch(child, sinks, outcome.abandon_status);
            end_leftovers(child);
            drain_error(child, sinks);
            reap(child);
            outcome.timed_out = end == run_end::timed_out;
            if (end == run_end::finished)
                outcome.status = child.status;
        } else if (started == start_result::not_found) {
            outcome.status = 127 << 8;  // what a shell reports for a name it cannot find
        } else {
            outcome.started = false;
        }
    }
    // A signal that came after the watch still ends the request: it is looked for with the
    // ending signals held back, and one that comes after the old handlers are back gets the
    // old handling, now that nothing of the run is left.
    sigset_t ending, previous;
    sigemptyset(&ending);
    for (int sig : ending_signals)
        sigaddset(&ending, sig);
    sigprocmask(SIG_BLOCK, &ending, &previous);
    if (outcome.abandon_status == 0)
        outcome.abandon_status = take_recorded_signal();
    watching.restore();
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    return outcome;
}
