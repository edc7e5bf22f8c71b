// One line to standard error per call.
#include "base/diagnostics.h"

#include <cstdarg>
#include <cstdio>

namespace {

constexpr char diag_prefix[] = "plugin_brelvane: ";

}  // namespace

void diag_line(const char* format, ...)
{
    char line[diag_line_capacity];
    std::size_t start = sizeof diag_prefix - 1;
    for (std::size_t i = 0; i < start; ++i)
        line[i] = diag_prefix[i];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(line + start, sizeof line - start - 1, format, args);
    va_end(args);
    std::size_t end = start + (n < 0 ? 0 : static_cast<std::size_t>(n));
    if (end > sizeof line - 2)
        end = sizeof line - 2;  // cut: vsnprintf kept what fitted
    for (std::size_t i = start; i < end; ++i)
        if (static_cast<unsigned char>(line[i]) < 0x20 || line[i] == 0x7f)
            line[i] = ' ';
    line[end++] = '\n';
    // The error log cannot be told that it failed; nothing else is affected.
    (void)std::fwrite(line, 1, end, stderr);
    (void)std::fflush(stderr);
}
