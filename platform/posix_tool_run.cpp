// Starting the quota tool on POSIX: found on PATH, started without a shell, several runs
// watched side by side in one poll loop until each ends or its deadline passes, and nothing
// any of them started left behind.
#include "platform/platform.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/posix_fd.h"
#include "platform/tool_job_deadline.h"

namespace {

// The first executable regular file of that name in a directory of PATH, into found: where a
// bare tool name is started from.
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

const char* platform_tool_refusal(const char*) { return nullptr; }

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

// One running program and its pipes, one of several watched side by side; nothing reaps a
// process that no run started.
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

// One job while its program runs.
struct running_job {
    tool_job& job;
    tool_child child;
    std::int64_t started_ms = 0;
    bool deadline_is_request = false;

    explicit running_job(tool_job& j) : job(j) {}
};

using running_set = std::vector<std::unique_ptr<running_job>>;

// The children of this process the kernel lists, other than the runs still tracked: a process
// that came here as the reaper of its descendants belongs to no run that can be named.
std::vector<pid_t> untracked_children(const running_set& running)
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
    auto tracked = [&](long pid) {
        for (const auto& run : running)
            if (run->child.pid == pid)
                return true;
        return false;
    };
    for (const char* p = text.c_str(); *p;) {
        char* end;
        long pid = std::strtol(p, &end, 10);
        if (end == p)
            break;
        if (pid > 0 && !tracked(pid))
            found.push_back(static_cast<pid_t>(pid));
        p = end;
    }
    return found;
}

// Ends every untracked child of this process with its own group, and reaps it, until none is
// left or the limit passes. A process is listed as this one's child before it can be reaped,
// and reaped only once its own children have come here, so an empty list means nothing is
// left. A tracked run's process is never signalled or reaped here.
void end_untracked(const running_set& running, std::int64_t limit)
{
    for (;;) {
        std::vector<pid_t> leftovers = untracked_children(running);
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

enum class run_end { running, finished, timed_out, abandoned };

// Ends a run: its process group, then (when the run was cut off, or no other run is left that
// an orphan might still belong to) every untracked child of this process; reaps it and fills
// its job's outcome. The run stays in the set until it is reaped.
void finish_run(running_set& running, running_job& run, run_end end, int abandon_status)
{
    tool_child& child = run.child;
    kill(-child.pid, SIGKILL);
    kill(child.pid, SIGKILL);
    std::int64_t limit = platform_monotonic_ms() + leftovers_limit_ms;
    await_end(child, limit);
    if (end != run_end::finished || running.size() == 1)
        end_untracked(running, limit);
    drain_error(child, run.job.sinks);
    reap(child);
    tool_outcome& outcome = run.job.outcome;
    outcome = {true, end == run_end::timed_out, -1, abandon_status};
    if (end == run_end::finished)
        outcome.status = child.status;
    run.job.request_deadline = end == run_end::timed_out && run.deadline_is_request;
    run.job.run_ms = platform_monotonic_ms() - run.started_ms;
}

// Starts the job, or settles it at once: not started when the request's deadline has passed or
// the program cannot be started, the "not found" status when there is no such program.
void start_job(running_set& running, tool_job& job, std::int64_t request_deadline_ms)
{
    std::int64_t now = platform_monotonic_ms();
    if (now >= request_deadline_ms) {
        job.outcome = {false, true, -1, 0};
        job.request_deadline = true;
        return;
    }
    auto run = std::make_unique<running_job>(job);
    job_deadline deadline = deadline_of(job, now, request_deadline_ms);
    run->started_ms = now;
    run->child.deadline_ms = deadline.at_ms;
    run->deadline_is_request = deadline.request;
    start_result started = start_child(run->child, job.launch);
    if (started == start_result::started) {
        running.push_back(std::move(run));
        return;
    }
    job.outcome = {started == start_result::not_found, false, -1, 0};
    if (started == start_result::not_found) {
        job.outcome.status = 127 << 8;  // what a shell reports for a name it cannot find
        job.run_ms = platform_monotonic_ms() - now;
    }
}

// Where a run's descriptors sit in the poll set, or not_polled.
constexpr std::size_t not_polled = SIZE_MAX;
struct run_fds {
    std::size_t out = not_polled, err = not_polled, ended = not_polled;
};

// Waits once for any run's output, end or deadline, or for the request to be abandoned (a
// recorded signal, or nobody left to read standard output), and hands over what was read.
// Returns the exit status of an abandoned request, else 0.
int wait_once(running_set& running, std::vector<pollfd>& fds, std::vector<run_fds>& at)
{
    fds.assign({{setup().signal_pipe[0], POLLIN, 0},
                {STDOUT_FILENO, 0, 0}});  // only errors and hang-ups: the reader has gone
    at.assign(running.size(), {});
    std::int64_t now = platform_monotonic_ms();
    std::int64_t wait_ms = INT_MAX;
    for (std::size_t i = 0; i < running.size(); ++i) {
        tool_child& child = running[i]->child;
        if (child.out >= 0)
            at[i].out = fds.size(), fds.push_back({child.out, POLLIN, 0});
        if (child.err >= 0)
            at[i].err = fds.size(), fds.push_back({child.err, POLLIN, 0});
        if (!child.ended && child.pidfd >= 0)
            at[i].ended = fds.size(), fds.push_back({child.pidfd, POLLIN, 0});
        else if (!child.ended)
            wait_ms = std::min<std::int64_t>(wait_ms, exit_look_ms);
        wait_ms = std::clamp<std::int64_t>(child.deadline_ms - now, 0, wait_ms);
    }
    if (poll(fds.data(), fds.size(), static_cast<int>(wait_ms)) < 0 && errno != EINTR)
        poll(nullptr, 0, exit_look_ms);  // nothing to learn now; the deadlines still hold
    if (fds[0].revents & POLLIN) {
        if (int status = take_recorded_signal())
            return status;
    }
    if (fds[1].revents & (POLLERR | POLLHUP))
        return signal_exit_base + SIGPIPE;
    char area[8192];
    std::string_view piece;
    for (std::size_t i = 0; i < running.size(); ++i) {
        tool_child& child = running[i]->child;
        const tool_sinks& sinks = running[i]->job.sinks;
        if (at[i].out != not_polled && fds[at[i].out].revents != 0 &&
            (!read_piece(child.out, piece, area) || (!piece.empty() && !sinks.output(piece))))
            tool_child::close_fd(child.out);
        if (at[i].err != not_polled && fds[at[i].err].revents != 0) {
            if (!read_piece(child.err, piece, area))
                tool_child::close_fd(child.err);
            else if (!piece.empty() && sinks.error)
                sinks.error(piece);
        }
        // Noted once, so that a program that ended while something it started keeps its output
        // open is not polled for again and again.
        if (at[i].ended != not_polled && fds[at[i].ended].revents != 0)
            (void)has_ended(child);
    }
    return 0;
}

// Finishes the runs that have ended and closed their output, or passed their deadline.
void finish_ended(running_set& running)
{
    std::int64_t now = platform_monotonic_ms();
    for (std::size_t i = 0; i < running.size();) {
        tool_child& child = running[i]->child;
        run_end end = child.out < 0 && has_ended(child) ? run_end::finished
                      : now >= child.deadline_ms        ? run_end::timed_out
                                                        : run_end::running;
        if (end == run_end::running) {
            ++i;
            continue;
        }
        finish_run(running, *running[i], end, 0);
        running.erase(running.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

// Ends every run after the request was abandoned.
void abandon_all(running_set& running, int status)
{
    while (!running.empty()) {
        finish_run(running, *running.back(), run_end::abandoned, status);
        running.pop_back();
    }
}

}  // namespace

int platform_run_tools(std::span<tool_job> jobs, int max_parallel, std::int64_t request_deadline_ms)
{
    setup();
    signal_watch watching;
    running_set running;
    std::vector<pollfd> fds;
    std::vector<run_fds> at;
    std::size_t next = 0;
    std::size_t parallel = static_cast<std::size_t>(std::max(max_parallel, 1));
    int abandon_status = 0;
    while (abandon_status == 0) {
        while (next < jobs.size() && running.size() < parallel)
            start_job(running, jobs[next++], request_deadline_ms);
        if (running.empty())
            break;
        abandon_status = wait_once(running, fds, at);
        if (abandon_status == 0)
            finish_ended(running);
    }
    abandon_all(running, abandon_status);
    // Whatever came here from runs that ended meanwhile goes now.
    end_untracked(running, platform_monotonic_ms() + leftovers_limit_ms);
    // A signal that came after the watch still ends the request: it is looked for with the
    // ending signals held back, and one that comes after the old handlers are back gets the
    // old handling, now that nothing of the runs is left.
    sigset_t ending, previous;
    sigemptyset(&ending);
    for (int sig : ending_signals)
        sigaddset(&ending, sig);
    sigprocmask(SIG_BLOCK, &ending, &previous);
    if (abandon_status == 0)
        abandon_status = take_recorded_signal();
    watching.restore();
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    for (std::size_t i = next; i < jobs.size() && abandon_status != 0; ++i)
        jobs[i].outcome = {false, false, -1, abandon_status};
    return abandon_status;
}

tool_outcome platform_run_tool(const tool_launch& launch, std::int64_t deadline_ms,
                               const tool_sinks& sinks)
{
    tool_job job{launch, std::max<std::int64_t>(deadline_ms - platform_monotonic_ms(), 0), sinks};
    int abandon_status = platform_run_tools({&job, 1}, 1, deadline_ms);
    if (abandon_status != 0)
        job.outcome.abandon_status = abandon_status;
    return job.outcome;
}
