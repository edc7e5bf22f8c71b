// Helpers for the POSIX-only suites: processes found by a marker on their command line, a
// long sleep that carries one, and a Unix socket file.
#pragma once

#include <string>

#include "tests/support/test_support.h"

// Processes whose command line mentions the marker (test runners themselves left out).
int processes_mentioning(const std::string& marker);
// The same count after waiting, up to five seconds, for them to be gone.
int survivors(const std::string& marker);

// A long sleep whose command line names a marker unique to the running test: a link to
// /bin/sleep under the marker's name.
struct marked_sleep {
    scoped_temp_dir dir;
    std::string marker;
    std::string path;
    marked_sleep();
};

// Binds a Unix stream socket at the path, leaving the socket file there.
void make_unix_socket(const std::string& path);
