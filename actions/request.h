// The request as the actions see it: read once from the environment by the front, then passed
// down, so no action reads the environment itself.
#pragma once

#include <cstddef>
#include <span>

#include "accounts/file_locations.h"

// Any tool name that can name an existing file fits (the longest POSIX path).
constexpr std::size_t tool_name_capacity = 4096;

struct request {
    // Texts from the environment, null when absent. They point into the environment and hold
    // until it changes, which nothing does on POSIX; on Windows a quota tool's run applies the
    // tool's environment to the process, so the quota action reads none of them.
    const char* query;            // QUERY_STRING
    const char* password;         // BOT_PASSWORD, the node password
    const char* header_password;  // HTTP_X_BOT_PASSWORD
    const char* authorization;    // HTTP_AUTHORIZATION
    const char* content_length;   // CONTENT_LENGTH of a posted body, as text
    const char* body_file;        // POST_BODY_FILE, where the server saved a posted body
    // The whole environment, "NAME=value" entries, from which the quota tool's is built before
    // its first run; it holds as long as the texts above.
    std::span<const char* const> environment;

    // Worked out once from the environment; these are copies and hold for the whole request.
    char accounts_path[path_capacity];
    char selected_path[path_capacity];
    char tool[tool_name_capacity];  // the quota tool's name or path
    int tool_timeout_seconds;       // the limit of one tool run
    int tool_jobs;                  // tool runs side by side
    int deadline_seconds;           // the limit of all of the request's tool runs together
};
