// Command lines for programs started directly and for batch files run by the interpreter.
#include "platform/win32_command_line.h"

#include <cstring>

#include "platform/platform.h"

namespace {

// The bytes the parser splits arguments at, and those a quoted argument must hold for its own
// sake (a quote, or an empty argument).
bool needs_quotes(std::string_view argument)
{
    return argument.empty() || argument.find_first_of(" \t\n\v\"") != std::string_view::npos;
}

// An option word ("--json") needs no quotes.
bool is_option_word(std::string_view argument)
{
    if (argument.size() < 3 || !argument.starts_with("--"))
        return false;
    for (char c : argument.substr(2))
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'))
            return false;
    return true;
}

// One argument in the interpreter's double quotes.
std::string interpreter_quoted(const char* argument)
{
    std::string area(std::strlen(argument) * 2 + 3, '\0');
    platform_quote_argument(argument, area);
    area.resize(std::strlen(area.c_str()));
    return area;
}

}  // namespace

void append_runtime_argument(std::string& line, std::string_view argument)
{
    line += ' ';
    if (!needs_quotes(argument)) {
        line += argument;
        return;
    }
    // Backslashes are plain bytes unless a quote follows them: before an escaped quote and
    // before the closing one each of them is doubled.
    line += '"';
    std::size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        line.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, '\\');
    line += '"';
}

std::string runtime_command_line(std::string_view program, std::span<const char* const> arguments)
{
    std::string line = "\"";
    line += program;
    line += '"';
    for (const char* argument : arguments)
        append_runtime_argument(line, argument);
    return line;
}

std::string interpreter_command_line(std::string_view interpreter, std::string_view batch_file,
                                     std::span<const char* const> arguments)
{
    std::string line = "\"";
    line += interpreter;
    line += "\" /d /v:off /s /c \"\"";
    line += batch_file;
    line += '"';
    for (const char* argument : arguments) {
        line += ' ';
        line += is_option_word(argument) ? std::string(argument) : interpreter_quoted(argument);
    }
    line += '"';
    return line;
}
