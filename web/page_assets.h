// The dashboard page, joined at build time from the files beside this header: the template
// with the theme pre-load and theme bridge blocks in place of its two marker comments.
#pragma once

#include <string_view>

extern const std::string_view dashboard_page;
