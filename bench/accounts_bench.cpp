// Micro-benchmarks of the account table reader on the two 4 MiB accounts files: the one-pass
// walk fed in 64 KiB pieces as the plug-in reads the file, and the field readers' three walks
// per object that it replaced, for comparison.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "accounts/account_list.h"
#include "accounts/account_scan.h"
#include "bench/account_fixtures.h"
#include "tests/support/reference_accounts.h"

namespace {

constexpr std::size_t piece_size = 64 * 1024;

int walk_in_pieces(const std::string& text, account (&table)[accounts_max])
{
    table_builder builder{table, "user3@example.com"};
    account_scan scan;
    scan.sink = [&](const account_fields& object) { return table_take(builder, object); };
    std::string_view rest = text;
    while (!rest.empty()) {
        std::string_view piece = rest.substr(0, piece_size);
        rest.remove_prefix(piece.size());
        if (!account_scan_feed(scan, piece))
            break;
    }
    account_scan_finish(scan);
    return builder.count;
}

void run(benchmark::State& state, const std::string& text, bool one_pass)
{
    account table[accounts_max];
    for (auto _ : state) {
        int count = one_pass ? walk_in_pieces(text, table)
                             : reference_parse_accounts(text.c_str(), "user3@example.com", table);
        if (count != accounts_max)
            state.SkipWithError("the file should list 64 accounts");
        benchmark::DoNotOptimize(table);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(text.size()));
}

void OnePassAccountsFirst(benchmark::State& state)
{
    static const std::string text = bench_fixtures::accounts_first_file();
    run(state, text, true);
}
void OnePassPaddingFirst(benchmark::State& state)
{
    static const std::string text = bench_fixtures::padding_first_file();
    run(state, text, true);
}
void ThreeWalksAccountsFirst(benchmark::State& state)
{
    static const std::string text = bench_fixtures::accounts_first_file();
    run(state, text, false);
}
void ThreeWalksPaddingFirst(benchmark::State& state)
{
    static const std::string text = bench_fixtures::padding_first_file();
    run(state, text, false);
}

}  // namespace

BENCHMARK(OnePassAccountsFirst)->Unit(benchmark::kMicrosecond);
BENCHMARK(OnePassPaddingFirst)->Unit(benchmark::kMicrosecond);
BENCHMARK(ThreeWalksAccountsFirst)->Unit(benchmark::kMicrosecond);
BENCHMARK(ThreeWalksPaddingFirst)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
