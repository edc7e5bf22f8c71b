// A POSIX file descriptor that closes itself, for the platform files.
#pragma once

#include <unistd.h>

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
