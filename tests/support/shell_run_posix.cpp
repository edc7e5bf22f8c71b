// Running a command line through /bin/sh for the tests, with the platform's own runner.
#include "tests/support/test_support.h"

#include "platform/platform.h"

run_output run_shell(const std::string& command, std::string_view input, int timeout_seconds)
{
    scoped_temp_dir dir;
    std::string input_file = dir.file("stdin");
    write_text(input_file, input);
    std::string line = command + " <" + shell_command({input_file}, false);
    const char* arguments[] = {"-c", line.c_str()};
    std::string environment = environment_block();
    run_output end;
    tool_sinks sinks{[&](std::string_view bytes) {
                         end.out.append(bytes);
                         return true;
                     },
                     [&](std::string_view bytes) { end.err.append(bytes); }};
    tool_outcome run =
        platform_run_tool({"/bin/sh", arguments, environment},
                          platform_monotonic_ms() + std::int64_t{timeout_seconds} * 1000, sinks);
    end.timed_out = run.timed_out;
    if (run.started && !run.timed_out && run.status >= 0) {
        // The shell reports a child ended by signal N as exit code 128 + N.
        int code = (run.status >> 8) & 0xff;
        if ((run.status & 0x7f) != 0)
            end.signal = run.status & 0x7f;
        else if (code > 128 && code < 128 + 65)
            end.signal = code - 128;
        else
            end.exit_code = code;
    }
    return end;
}
