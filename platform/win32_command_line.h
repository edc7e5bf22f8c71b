// Command lines for the programs Windows starts. A program gets its arguments as one line and
// its runtime splits it again; a batch file gets its line from the command interpreter.
#pragma once

#include <span>
#include <string>
#include <string_view>

// Appends the argument to the line, after a space, quoted so that the runtime's argument parser
// (msvcrt's, and CommandLineToArgvW) gives it back as one argument, byte for byte.
void append_runtime_argument(std::string& line, std::string_view argument);
// The line of a program started directly: its name in quotes, which the parser reads up to the
// next quote without escapes (a file name holds no quote), then each argument.
std::string runtime_command_line(std::string_view program, std::span<const char* const> arguments);
// The interpreter's line that runs a batch file: no start-up commands (/d), no delayed expansion
// (/v:off), and /s, so that exactly the outer pair of quotes is stripped from what follows /c.
// Option words ("--json") go as they are, which a batch file compares as written; every other
// argument in double quotes. The interpreter still expands %NAME% inside quotes, so a batch
// file's path must hold no "%".
std::string interpreter_command_line(std::string_view interpreter, std::string_view batch_file,
                                     std::span<const char* const> arguments);
