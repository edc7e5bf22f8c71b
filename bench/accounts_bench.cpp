// Micro-benchmarks of the account table reader on the 4 MiB accounts files: the one-pass
// walk fed in 64 KiB pieces as the plug-in reads the file, and the field readers' three walks
// per object that it replaced, for comparison. The file is in memory: reading it is not timed.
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

// Returns how many accounts the builder kept from text fed to the scanner in 64 KiB pieces, the
// last one shorter. The scanner hands each object to the sink, and table_take decides whether it
// enters the table. A feed that returns false ends the loop early, but account_scan_finish still
// runs.
int walk_in_pieces(const std::string& text, account (&table)[accounts_max])
{
    // The reference walk in ReadTable gets the same address, so both readers are timed on the same
    // task.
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

enum class shape { accounts_first, padding_first, flat_first };

// The three function-local statics are all built on the first call, whichever shape asks for them.
// That call pays for every file, outside the timed loop, and later calls reuse them.
const std::string& file_text(shape s)
{
    static const std::string accounts_first = bench_fixtures::accounts_first_file();
    static const std::string padding_first = bench_fixtures::padding_first_file();
    static const std::string flat_first = bench_fixtures::flat_records_first_file();
    switch (s) {
    case shape::accounts_first: return accounts_first;
    case shape::padding_first: return padding_first;
    // flat_first breaks to the return after the switch, so every path returns a file.
    case shape::flat_first: break;
    }
    return flat_first;
}

// Times one reader on one file, and marks the run as failed when it does not yield accounts_max
// rows. Throughput is iterations times file size; for example, 100 iterations of a 4,000,000-byte
// file count 400,000,000 bytes.
void ReadTable(benchmark::State& state, shape s, bool one_pass)
{
    const std::string& text = file_text(s);
    account table[accounts_max];
    for (auto _ : state) {
        int count = one_pass ? walk_in_pieces(text, table)
                             : reference_parse_accounts(text.c_str(), "user3@example.com", table);
        if (count != accounts_max)
            state.SkipWithError("the file should list 64 accounts");
        // Keeps the compiler from discarding the table writes as unused.
        benchmark::DoNotOptimize(table);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(text.size()));
}

}  // namespace

// The last argument picks the reader: true for the piecewise walk, false for the three walks per
// object.
BENCHMARK_CAPTURE(ReadTable, one_pass_accounts_first, shape::accounts_first, true)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(ReadTable, one_pass_padding_first, shape::padding_first, true)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(ReadTable, one_pass_flat_first, shape::flat_first, true)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(ReadTable, three_walks_accounts_first, shape::accounts_first, false)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(ReadTable, three_walks_padding_first, shape::padding_first, false)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(ReadTable, three_walks_flat_first, shape::flat_first, false)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
