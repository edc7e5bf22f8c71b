// Fuzzes the posted-body reader with any CONTENT_LENGTH text, the body on standard input or in
// the file the server names: the account is what the body's first bytes give, never more than
// the stated length or 4,095 bytes of it.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <sys/mman.h>
#include <unistd.h>

#include "accounts/account_list.h"
#include "accounts/post_body.h"
#include "fuzz/fuzz_support.h"

namespace {

// A file in memory holding the bytes, as standard input for one call.
struct stdin_from {
    int saved = dup(STDIN_FILENO);
    explicit stdin_from(const std::string& bytes)
    {
        int fd = memfd_create("body", 0);
        FUZZ_CHECK(fd >= 0 &&
                   write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()));
        lseek(fd, 0, SEEK_SET);
        dup2(fd, STDIN_FILENO);
        close(fd);
    }
    ~stdin_from()
    {
        dup2(saved, STDIN_FILENO);
        close(saved);
    }
};

std::string account_of(const std::string& body)
{
    text_block copy = exact_text(body);
    char account[email_capacity] = "";
    account_from_body(copy.get(), body.size(), account);
    return account;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    std::string length_text;
    switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0: length_text = std::to_string(in.ConsumeIntegral<long long>()); break;
    case 1: length_text = std::to_string(in.ConsumeIntegralInRange(0, 5000)); break;
    case 2: length_text = in.ConsumeRandomLengthString(24); break;
    default: break;  // no CONTENT_LENGTH at all
    }
    length_text = length_text.substr(0, length_text.find('\0'));
    bool has_length = !length_text.empty() || in.ConsumeBool();
    bool use_file = in.ConsumeBool();
    std::string body = in.ConsumeRemainingBytesAsString();

    static const std::string body_file = "/tmp/brelvane-fuzz-body-" + std::to_string(getpid());
    if (use_file) {
        std::FILE* f = std::fopen(body_file.c_str(), "wb");
        FUZZ_CHECK(f != nullptr);
        std::fwrite(body.data(), 1, body.size(), f);
        std::fclose(f);
    }
    char account[email_capacity] = "";
    {
        stdin_from input(body);
        read_post_account(has_length ? length_text.c_str() : nullptr,
                          use_file ? body_file.c_str() : nullptr, account);
    }
    FUZZ_CHECK(is_terminated(account, sizeof account));

    long stated = has_length && !length_text.empty() ? std::atol(length_text.c_str()) : 0;
    std::string expected;
    if (stated >= 1 && stated <= static_cast<long>(post_body_max))
        expected = account_of(body.substr(0, static_cast<std::size_t>(stated)));
    else if (use_file)
        expected = account_of(body.substr(0, std::min(body.find('\0'), post_body_max)));
    FUZZ_CHECK(std::string(account) == expected);
    if (use_file)
        std::remove(body_file.c_str());
    return 0;
}
