// The lock file on POSIX: flock on a descriptor of its own, polled until the deadline.
#include <cerrno>
#include <ctime>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/platform.h"
#include "platform/posix_fd.h"

namespace {

// Short enough that a lock let go is taken at once, long enough not to spin.
constexpr long lock_poll_ns = 5'000'000;

}  // namespace

platform_lock::~platform_lock()
{
    // Closing the last descriptor of the open file lets the lock go.
    if (handle >= 0)
        close(static_cast<int>(handle));
}

lock_result platform_lock_file(const char* path, std::int64_t deadline_ms, platform_lock& lock)
{
    // A FIFO put in the lock file's place must not hold the request: O_NONBLOCK opens it at once.
    fd_owner fd(open(path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666));
    if (fd.fd < 0)
        return {lock_status::failed, errno};
    for (;;) {
        if (flock(fd.fd, LOCK_EX | LOCK_NB) == 0)
            break;
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK)
            return {lock_status::failed, errno};
        if (platform_monotonic_ms() >= deadline_ms)
            return {lock_status::busy, 0};
        timespec pause{0, lock_poll_ns};
        nanosleep(&pause, nullptr);
    }
    lock.handle = fd.fd;
    fd.fd = -1;
    return {lock_status::held, 0};
}
