// Fuzzes the command interpreter's argument quoting: a value quoted for /bin/sh reaches a
// program unchanged, and a value cut to the area stays one quoted argument. (The POSIX runner
// starts the tool without a shell; the tests' command lines, and Windows batch tools, still
// quote.)
#include <fuzzer/FuzzedDataProvider.h>

#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/platform.h"

namespace {

// What /bin/sh hands printf for the quoted text.
std::string through_the_shell(const char* quoted)
{
    std::string line = std::string("printf '%s' ") + quoted;
    const char* arguments[] = {"-c", line.c_str()};
    std::string out;
    tool_outcome run =
        platform_run_tool({"/bin/sh", arguments, std::string_view("PATH=/usr/bin:/bin\0", 19)},
                          platform_monotonic_ms() + 10000,
                          {[&](std::string_view bytes) {
                               out.append(bytes);
                               return true;
                           },
                           {}});
    FUZZ_CHECK(run.started && run.status == 0);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    std::size_t capacity = in.ConsumeIntegralInRange<std::size_t>(3, 300);
    std::string value = in.ConsumeRemainingBytesAsString();
    value = value.substr(0, std::min(value.find('\0'), std::size_t{200}));

    text_block area = marked_area(capacity + 1);
    platform_quote_argument(value.c_str(), {area.get(), capacity});
    FUZZ_CHECK(area[capacity] == '\x5a');
    std::string quoted = area.get();
    FUZZ_CHECK(quoted.size() >= 2 && quoted.size() < capacity);
    FUZZ_CHECK(quoted.front() == '"' && quoted.back() == '"');

    // Whatever was kept of the value comes back, and it is the value's own beginning.
    std::string back = through_the_shell(quoted.c_str());
    FUZZ_CHECK(value.compare(0, back.size(), back) == 0);
    // Room for every byte twice and the quotes: nothing is cut.
    if (capacity >= 2 * value.size() + 3)
        FUZZ_CHECK(back == value);
    return 0;
}
