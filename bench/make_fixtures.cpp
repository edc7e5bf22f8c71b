// Writes the benchmarks' accounts files into a folder, so a request can be timed by hand:
//   make_fixtures DIR
//   GOOGLE_ACCOUNTS_FILE=DIR/padding_first.json QUERY_STRING=action=status plugin_brelvane
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "bench/account_fixtures.h"

namespace {

// Writes text in binary mode and prints the path and byte count. It returns false, after printing
// why, when the file cannot be opened or fully written. fclose runs even after a short write, and
// its failure counts too, since buffered bytes are lost there.
bool write_file(const std::string& path, const std::string& text)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        std::fprintf(stderr, "make_fixtures: %s: %s\n", path.c_str(), std::strerror(errno));
        return false;
    }
    bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    if (std::fclose(f) != 0 || !written) {
        std::fprintf(stderr, "make_fixtures: %s: write failed\n", path.c_str());
        return false;
    }
    std::printf("%s (%zu bytes)\n", path.c_str(), text.size());
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    // Exits with 2 for wrong usage and 1 when any file fails.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    std::string dir = argv[1];
    using namespace bench_fixtures;
    // The && chain stops at the first failure, so later files are not written. The last file names
    // account 0's address.
    bool ok = write_file(dir + "/small.json", accounts_file(2)) &&
              write_file(dir + "/accounts_first.json", accounts_first_file()) &&
              write_file(dir + "/padding_first.json", padding_first_file()) &&
              write_file(dir + "/flat_first.json", flat_records_first_file()) &&
              write_file(dir + "/selected_account.txt", email_of(0) + "\n");
    return ok ? 0 : 1;
}
