// Whole-process cost of the plug-in's routes against a yardstick, and their peak memory.
//
// A case and its yardstick run in turn, run after run (yardstick, case, yardstick, case, ...),
// and each pair gives the ratio of their CPU times (user plus system, reaped children included),
// so a change in the machine's load weighs on both sides of a ratio alike. A round's ratio is the
// median of its pairs; the report gives the minimum, median and maximum over the rounds, and a
// case meets its target when the median round does. The yardstick is a trivial static program
// built in the same tree, or for the quota tool's runs the tool itself started directly.
// Last, the wall time of the all-accounts request with a tool that takes half a second per
// account, one run at a time and side by side.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench/account_fixtures.h"

extern char** environ;

using namespace bench_fixtures;

namespace {

constexpr int rounds_default = 9;
constexpr int pairs_default = 31;
constexpr long peak_limit_kib = 16 * 1024;
// The all-accounts quota request is timed with one account and with this many more.
constexpr int extra_accounts = 8;
// The slow tool of the side-by-side cases, and how often each of those is timed.
constexpr int slow_tool_ms = 500;
constexpr int wall_runs = 5;
constexpr int node_accounts_max = 64;

// A program with its whole environment, built once and run many times.
struct command {
    std::vector<std::string> argv;
    std::vector<std::string> env;  // NAME=value entries
};

// The benchmark's own environment with `overrides` (NAME=value) put in place of same-named entries.
command make_command(std::vector<std::string> argv, const std::vector<std::string>& overrides)
{
    command c{std::move(argv), {}};
    auto name_of = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    for (char** e = environ; *e != nullptr; ++e) {
        std::string entry = *e;
        bool replaced = std::any_of(overrides.begin(), overrides.end(), [&](const std::string& o) {
            return name_of(o) == name_of(entry);
        });
        if (!replaced)
            c.env.push_back(entry);
    }
    c.env.insert(c.env.end(), overrides.begin(), overrides.end());
    return c;
}

std::vector<char*> pointers(const std::vector<std::string>& texts)
{
    std::vector<char*> out;
    for (const std::string& t : texts)
        out.push_back(const_cast<char*>(t.c_str()));
    out.push_back(nullptr);
    return out;
}

[[noreturn]] void fail(const char* what, int error)
{
    std::fprintf(stderr, "process_bench: %s: %s\n", what, std::strerror(error));
    std::exit(2);
}

// Starts `argv` with the command's environment, standard output to /dev/null or to `out_fd`, and
// standard error to `err_fd` when that is not -1.
pid_t start(const std::vector<std::string>& argv, const command& c, int out_fd, int err_fd)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int rc = out_fd < 0 ? posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null",
                                                           O_WRONLY, 0)
                        : posix_spawn_file_actions_adddup2(&actions, out_fd, STDOUT_FILENO);
    if (rc == 0 && err_fd >= 0)
        rc = posix_spawn_file_actions_adddup2(&actions, err_fd, STDERR_FILENO);
    if (rc != 0)
        fail("posix_spawn_file_actions", rc);
    std::vector<char*> args = pointers(argv), envp = pointers(c.env);
    pid_t pid;
    rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        fail(args[0], rc);
    return pid;
}

rusage wait_for(pid_t pid)
{
    int status;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0)
        if (errno != EINTR)
            fail("wait4", errno);
    return usage;
}

double cpu_ms(const rusage& u)
{
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 +
           (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

// One run with standard output thrown away; returns its CPU time.
double run_once(const command& c) { return cpu_ms(wait_for(start(c.argv, c, -1, -1))); }

// Everything one run prints on its standard error (`from_stderr`) or its standard output.
std::string read_run(const std::vector<std::string>& argv, const command& c, bool from_stderr)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        fail("pipe", errno);
    pid_t pid = start(argv, c, from_stderr ? -1 : fds[1], from_stderr ? fds[1] : -1);
    close(fds[1]);
    std::string text;
    char chunk[4096];
    for (ssize_t n; (n = read(fds[0], chunk, sizeof chunk)) != 0;) {
        if (n < 0 && errno != EINTR)
            fail("read", errno);
        if (n > 0)
            text.append(chunk, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    wait_for(pid);
    return text;
}

// The command's peak memory, measured through the small static helper: a child's figure
// starts at its parent's size, and this benchmark is larger than what it measures.
long peak_kib(const std::string& helper, const command& c)
{
    std::vector<std::string> argv{helper};
    argv.insert(argv.end(), c.argv.begin(), c.argv.end());
    // The figure is the helper's last line; the command's own diagnostics may come before it.
    std::string text = read_run(argv, c, true);
    std::size_t last = text.find_last_of('\n', text.size() >= 2 ? text.size() - 2 : 0);
    const char* figure = text.c_str() + (last == std::string::npos ? 0 : last + 1);
    char* end;
    long kib = std::strtol(figure, &end, 10);
    return end == figure ? -1 : kib;
}

double median(std::vector<double> xs)
{
    std::size_t mid = xs.size() / 2;
    std::nth_element(xs.begin(), xs.begin() + static_cast<std::ptrdiff_t>(mid), xs.end());
    return xs[mid];
}

// One step of a comparison: the yardstick's CPU time and the case's, taken back to back.
struct step_cost {
    double yardstick_ms;
    double case_ms;
};

struct ratio_report {
    double yardstick_ms, case_ms;  // medians over every step
    double min, median, max;       // over the rounds' ratios
};

template <typename Step>
ratio_report compare(int rounds, int pairs, Step step)
{
    std::vector<double> round_ratios, yardstick, cases;
    step();  // a warm-up step: the first runs pay for cold caches
    for (int r = 0; r < rounds; ++r) {
        std::vector<double> ratios;
        for (int p = 0; p < pairs; ++p) {
            step_cost s = step();
            yardstick.push_back(s.yardstick_ms);
            cases.push_back(s.case_ms);
            // The accounting counts whole microseconds; a yardstick never reads as less.
            ratios.push_back(s.case_ms / std::max(s.yardstick_ms, 1e-3));
        }
        round_ratios.push_back(median(ratios));
    }
    auto [lo, hi] = std::minmax_element(round_ratios.begin(), round_ratios.end());
    return {median(yardstick), median(cases), *lo, median(round_ratios), *hi};
}

int failures = 0;

void report(const char* name, const ratio_report& r, double target, long peak)
{
    bool ok = r.median <= target && peak >= 0 && peak < peak_limit_kib;
    failures += !ok;
    std::printf("%-30s %8.3f %8.3f   %6.2f %6.2f %6.2f   %5.2f   %7ld   %s\n", name, r.yardstick_ms,
                r.case_ms, r.min, r.median, r.max, target, peak, ok ? "ok" : "OVER");
}

// A case that is the plug-in run once against the trivial program run once.
void report_route(const char* name, const command& yardstick, const command& route, double target,
                  int rounds, int pairs, const std::string& helper)
{
    ratio_report r = compare(rounds, pairs, [&] {
        return step_cost{run_once(yardstick), run_once(route)};
    });
    report(name, r, target, peak_kib(helper, route));
}

// Wall time of one run.
double wall_ms(const command& c)
{
    auto begin = std::chrono::steady_clock::now();
    wait_for(start(c.argv, c, -1, -1));
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin)
        .count();
}

// The wall time of a request whose tool runs take slow_tool_ms each, against a target in runs
// of the tool (0: no target, only the figure).
void report_wall(const char* name, const command& c, double target_runs)
{
    std::vector<double> times;
    for (int i = 0; i < wall_runs; ++i)
        times.push_back(wall_ms(c));
    auto [lo, hi] = std::minmax_element(times.begin(), times.end());
    double mid = median(times);
    double target_ms = target_runs * slow_tool_ms;
    bool ok = target_runs == 0 || mid <= target_ms;
    failures += !ok;
    std::printf("%-30s %8.0f %8.0f %8.0f   %8.0f   %s\n", name, *lo, mid, *hi, target_ms,
                target_runs == 0 ? "-"
                : ok             ? "ok"
                                 : "OVER");
}

// The benchmark's files, removed on every way out of main.
struct scratch_folder {
    std::filesystem::path path;
    ~scratch_folder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

void write_file(const std::string& path, const std::string& text)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        fail(path.c_str(), errno);
    bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    if (std::fclose(f) != 0 || !written)
        fail(path.c_str(), errno);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 5) {
        std::fprintf(
            stderr,
            "usage: %s <plugin> <baseline> <stand-in tool> <peak-rss helper> [rounds [pairs]]\n",
            argv[0]);
        return 2;
    }
    std::string plugin = argv[1], baseline = argv[2], standin = argv[3], helper = argv[4];
    int rounds = argc > 5 ? std::max(1, std::atoi(argv[5])) : rounds_default;
    int pairs = argc > 6 ? std::max(1, std::atoi(argv[6])) : pairs_default;
    scratch_folder scratch{std::filesystem::temp_directory_path() /
                           ("brelvane-bench-" + std::to_string(getpid()))};
    const std::filesystem::path& dir = scratch.path;
    std::filesystem::create_directories(dir);
    auto file = [&](const char* name) { return (dir / name).string(); };
    write_file(file("small.json"), accounts_file(2));
    write_file(file("accounts_first.json"), accounts_first_file());
    write_file(file("padding_first.json"), padding_first_file());
    write_file(file("one.json"), accounts_file(1));
    write_file(file("more.json"), accounts_file(1 + extra_accounts));
    write_file(file("selected_account.txt"), email_of(0) + "\n");
    for (int i = 0; i < 1 + extra_accounts; ++i)
        write_file(
            file((email_of(i) + ".json").c_str()),
            R"({"ok":true,"project":"p","buckets":[{"modelId":"gemini-2.5-pro","remainingFraction":0.5,"resetTime":"2030-01-01T00:00:00Z"}]})");
    // A tool that takes slow_tool_ms per account, for the side-by-side cases.
    std::filesystem::create_directories(dir / "slow");
    write_file(file("eight.json"), accounts_file(8));
    write_file(file("all.json"), accounts_file(node_accounts_max));
    for (int i = 0; i < node_accounts_max; ++i) {
        std::string answer = file(("slow/" + email_of(i)).c_str());
        write_file(answer + ".json",
                   R"({"ok":true,"buckets":[{"modelId":"gemini-x","remainingFraction":1}]})");
        write_file(answer + ".behave", "sleep_ms " + std::to_string(slow_tool_ms) + "\n");
    }
    std::vector<std::string> node{"GOOGLE_SELECTED_FILE=" + file("selected_account.txt"),
                                  "BRELVANE_BIN=" + standin,
                                  "BRELVANE_STANDIN_DIR=" + dir.string()};
    auto plugin_with = [&](const std::string& query, const std::string& accounts) {
        std::vector<std::string> env = node;
        env.push_back("QUERY_STRING=" + query);
        env.push_back("GOOGLE_ACCOUNTS_FILE=" + file(accounts.c_str()));
        return make_command({plugin}, env);
    };
    command yardstick = make_command({baseline}, node);
    command status_accounts_first = plugin_with("action=status", "accounts_first.json");
    command status_padding_first = plugin_with("action=status", "padding_first.json");
    command tool = make_command({standin, "--account", email_of(0), "--json"}, node);
    command quota_one = plugin_with("action=quota", "one.json");
    command quota_more = plugin_with("action=quota", "more.json");
    auto slow_quota = [&](const char* accounts, const char* jobs) {
        // The slow answers' folder in place of the node's: of two entries the tool reads the first.
        std::vector<std::string> env = node;
        env.back() = "BRELVANE_STANDIN_DIR=" + file("slow");
        env.push_back(std::string("BRELVANE_JOBS=") + jobs);
        env.push_back("QUERY_STRING=action=quota");
        env.push_back("GOOGLE_ACCOUNTS_FILE=" + file(accounts));
        return make_command({plugin}, env);
    };
    command eight_one_at_a_time = slow_quota("eight.json", "1");
    command eight_default_jobs = slow_quota("eight.json", "");
    command all_sixteen_jobs = slow_quota("all.json", "16");
    // Timing an error answer would flatter the plug-in: each large request must list every account.
    std::string more_count = "\"count\":" + std::to_string(1 + extra_accounts) + ",";
    for (auto [c, expected] : {std::pair{&status_accounts_first, std::string("\"count\":64,")},
                               std::pair{&status_padding_first, std::string("\"count\":64,")},
                               std::pair{&quota_more, more_count},
                               std::pair{&eight_default_jobs, std::string("\"count\":8,")},
                               std::pair{&all_sixteen_jobs, std::string("\"count\":64,")}}) {
        std::string answer = read_run(c->argv, *c, false);
        if (answer.find(expected) == std::string::npos ||
            answer.find("\"ok\":false") != std::string::npos) {
            std::fprintf(stderr, "process_bench: unexpected answer to %s\n", c->env.back().c_str());
            return 2;
        }
    }

    std::printf(
        "CPU time per run (user + system), against a yardstick run by run: %d rounds of %d pairs\n",
        rounds, pairs);
    std::printf("%-30s %8s %8s   %6s %6s %6s   %5s   %7s\n", "case", "yard ms", "case ms", "min",
                "median", "max", "target", "peak KiB");
    report_route("page", yardstick, plugin_with("", "small.json"), 1.5, rounds, pairs, helper);
    report_route("status, 2 accounts", yardstick, plugin_with("action=status", "small.json"), 1.5,
                 rounds, pairs, helper);
    report_route("status, 4 MiB, accounts first", yardstick, status_accounts_first, 2.0, rounds,
                 pairs, helper);
    report_route("status, 4 MiB, padding first", yardstick, status_padding_first, 3.0, rounds,
                 pairs, helper);

    // What each further account adds to the all-accounts quota request, against the tool's own run.
    ratio_report extra = compare(rounds, pairs, [&] {
        double tool_ms = run_once(tool);
        double one_ms = run_once(quota_one);
        return step_cost{tool_ms, (run_once(quota_more) - one_ms) / extra_accounts};
    });
    report("quota, each further account", extra, 1.15, peak_kib(helper, quota_more));
    std::printf(
        "(yardstick: the trivial program; for the quota tool's runs, the tool started directly)\n");

    std::printf("\nWall time of the all-accounts quota request, the tool taking %d ms per account "
                "(%d runs)\n",
                slow_tool_ms, wall_runs);
    std::printf("%-30s %8s %8s %8s   %8s\n", "case", "min ms", "median", "max", "target");
    report_wall("8 accounts, one at a time", eight_one_at_a_time, 0);
    report_wall("8 accounts, 4 jobs (default)", eight_default_jobs, 1.15 * 2);
    report_wall("64 accounts, 16 jobs", all_sixteen_jobs, 1.15 * 4);
    return failures == 0 ? 0 : 1;
}
