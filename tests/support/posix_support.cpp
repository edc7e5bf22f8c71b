// Processes by their marker, marked sleeps and socket files for the POSIX-only suites.
#include "tests/support/posix_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace fs = std::filesystem;

// Each /proc entry's cmdline file is read whole. Entries that are not processes have no such file
// and read as "<missing>", so they drop out. Any command line that mentions "gtest" is skipped, so
// test runners are not counted.
int processes_mentioning(const std::string& marker)
{
    int found = 0;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::string cmdline = read_text((entry.path() / "cmdline").string());
        if (cmdline != "<missing>" && cmdline.find(marker) != std::string::npos &&
            cmdline.find("gtest") == std::string::npos)
            ++found;
    }
    return found;
}

// Polls every 50 ms for at most 100 rounds, about five seconds, and stops as soon as the count
// reaches zero; a nonzero result is the count at the last check.
int survivors(const std::string& marker)
{
    int left = processes_mentioning(marker);
    for (int i = 0; i < 100 && left > 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        left = processes_mentioning(marker);
    }
    return left;
}

// Must be built while a test runs, since the test name comes from the current test info. The
// process id and the test name keep markers apart across concurrent test processes and tests.
marked_sleep::marked_sleep()
    : marker(std::string("brelvane-lingers-") + std::to_string(getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name()),
      path(dir.file(marker))
{
    fs::create_symlink("/bin/sleep", path);
}

// The path plus its NUL must fit in sun_path. Closing the descriptor right after bind leaves the
// socket file in place, which is all this needs.
void make_unix_socket(const std::string& path)
{
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    int bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    close(fd);
    ASSERT_EQ(bound, 0) << path;
}
