// Reading the request from the environment: the one place besides the platform layer that
// reads it.
#pragma once

struct request;

// Fills the whole request from the CGI environment and the plug-in's settings.
void read_request(request& req);
