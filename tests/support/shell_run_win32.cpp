// Running a command line through the command interpreter for the tests, with the runtime's
// own pipe to a child.
#include <cstdio>

#include "tests/support/test_support.h"

run_output run_shell(const std::string& command, std::string_view input, int timeout_seconds)
{
    (void)timeout_seconds;  // the test's own time limit ends a run that hangs
    scoped_temp_dir dir;
    std::string input_file = dir.file("stdin");
    std::string error_file = dir.file("stderr");
    write_text(input_file, input);
    // The interpreter strips the outer pair of quotes of a line that holds more than two.
    std::string line = "\"" + command + " <" + shell_command({input_file}, false) + " 2>" +
                       shell_command({error_file}, false) + "\"";
    run_output end;
    std::FILE* pipe = _popen(line.c_str(), "rb");
    if (pipe == nullptr)
        return end;
    char piece[4096];
    for (std::size_t n; (n = std::fread(piece, 1, sizeof piece, pipe)) > 0;)
        end.out.append(piece, n);
    end.exit_code = _pclose(pipe);
    end.err = read_text(error_file);
    return end;
}
