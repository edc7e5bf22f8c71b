// A child process for the platform tests: waits, prints or leaves a file, as told.
//
//   platform_probe after MS FILE     wait MS milliseconds, then create FILE
//   platform_probe print N MS TEXT   print TEXT N times, waiting MS milliseconds between
//   platform_probe fill N            print N bytes of "x" in large writes
//   platform_probe exit N            end with exit code N
//   platform_probe env NAME...       print "NAME=value;" or "NAME unset;" for each
//   platform_probe stdin             print how many bytes standard input holds
//   platform_probe stderr TEXT       print TEXT and a line feed on standard error
//   platform_probe peers DIR NAME MS mark NAME as running in DIR, wait MS milliseconds, print
//                                    how many runs are marked there, take the mark away
//
// Exit code 0 when all went out, 1 when a write failed (the reader went away), 2 for bad
// arguments. Only the standard library: it is the same program on every OS.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

namespace {

void wait_ms(long ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

bool print(const std::string& text)
{
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() &&
           std::fflush(stdout) == 0;
}

int after(long ms, const char* file)
{
    wait_ms(ms);
    std::FILE* f = std::fopen(file, "wb");
    if (f == nullptr)
        return 1;
    return std::fclose(f) == 0 ? 0 : 1;
}

int repeat(long times, long ms, const char* text)
{
    for (long i = 0; i < times; ++i) {
        if (i > 0)
            wait_ms(ms);
        if (!print(text))
            return 1;
    }
    return 0;
}

int fill(long bytes)
{
    const std::string block(65536, 'x');
    for (long left = bytes; left > 0; left -= static_cast<long>(block.size())) {
        if (!print(left < static_cast<long>(block.size()) ? block.substr(0, left) : block))
            return 1;
    }
    return 0;
}

int show_environment(int count, char** names)
{
    for (int i = 0; i < count; ++i) {
        const char* value = std::getenv(names[i]);
        std::string line = names[i];
        if (value != nullptr)
            line.append("=").append(value);
        else
            line.append(" unset");
        if (!print(line.append(";")))
            return 1;
    }
    return 0;
}

int count_stdin()
{
    long total = 0;
    char piece[4096];
    for (std::size_t n; (n = std::fread(piece, 1, sizeof piece, stdin)) > 0;)
        total += static_cast<long>(n);
    return print(std::to_string(total)) ? 0 : 1;
}

// Runs going on at once, as the marks of the runs in one folder show them.
int count_peers(const char* folder, const char* name, long ms)
{
    const std::filesystem::path mark = std::filesystem::path(folder) / name;
    std::FILE* f = std::fopen(mark.string().c_str(), "wb");
    if (f == nullptr || std::fclose(f) != 0)
        return 1;
    wait_ms(ms);
    long count = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        count += entry.is_regular_file(error) ? 1 : 0;
    std::filesystem::remove(mark, error);
    return print(std::to_string(count)) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "exit") == 0)
        return std::atoi(argv[2]);
    if (argc >= 2 && std::strcmp(argv[1], "env") == 0)
        return show_environment(argc - 2, argv + 2);
    if (argc == 2 && std::strcmp(argv[1], "stdin") == 0)
        return count_stdin();
    if (argc == 3 && std::strcmp(argv[1], "stderr") == 0)
        return std::fprintf(stderr, "%s\n", argv[2]) > 0 ? 0 : 1;
    if (argc == 4 && std::strcmp(argv[1], "after") == 0)
        return after(std::atol(argv[2]), argv[3]);
    if (argc == 5 && std::strcmp(argv[1], "print") == 0)
        return repeat(std::atol(argv[2]), std::atol(argv[3]), argv[4]);
    if (argc == 5 && std::strcmp(argv[1], "peers") == 0)
        return count_peers(argv[2], argv[3], std::atol(argv[4]));
    if (argc == 3 && std::strcmp(argv[1], "fill") == 0)
        return fill(std::atol(argv[2]));
    return 2;
}
