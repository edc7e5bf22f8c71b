// Fuzzes the account table with random accounts-file and selected-file bytes, and holds the
// one-pass walk, fed in pieces of random sizes, against the field readers' walks.
#include <fuzzer/FuzzedDataProvider.h>

#include <string>
#include <vector>

#include "accounts/account_list.h"
#include "accounts/account_scan.h"
#include "fuzz/fuzz_support.h"
#include "tests/support/reference_accounts.h"

namespace {

bool same_tables(const account (&a)[accounts_max], const account (&b)[accounts_max], int count)
{
    for (int i = 0; i < count; ++i)
        if (std::strcmp(a[i].email, b[i].email) != 0 || a[i].has_refresh != b[i].has_refresh ||
            a[i].selected != b[i].selected)
            return false;
    return true;
}

// The walk fed in pieces whose sizes come from the input, each piece an exact block.
int walk_in_pieces(const std::string& text, const std::vector<std::size_t>& sizes,
                   const char* selected, account (&table)[accounts_max])
{
    table_builder builder{table, selected};
    account_scan scan;
    scan.sink = [&](const account_fields& object) { return table_take(builder, object); };
    std::size_t at = 0;
    for (std::size_t i = 0; at < text.size(); ++i) {
        std::size_t n = std::min(i < sizes.size() ? sizes[i] : text.size(), text.size() - at);
        text_block piece = exact_text(std::string_view(text).substr(at, n));
        at += n;
        if (!account_scan_feed(scan, {piece.get(), n}))
            break;
    }
    account_scan_finish(scan);
    return builder.count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    std::size_t selected_length = in.ConsumeIntegralInRange<std::size_t>(0, 300);
    std::string selected_file = in.ConsumeBytesAsString(selected_length);
    std::vector<std::size_t> piece_sizes(in.ConsumeIntegralInRange<std::size_t>(0, 8));
    for (std::size_t& piece_size : piece_sizes)
        piece_size = in.ConsumeIntegralInRange<std::size_t>(1, 200);
    std::string accounts_file = in.ConsumeRemainingBytesAsString();

    // The files' content as read_file hands it over: the bytes and a NUL, in an exact block.
    text_block content = exact_text(selected_file);
    char selected[email_capacity];
    std::memset(selected, '\x5a', sizeof selected);
    parse_selected(content.get(), selected);
    FUZZ_CHECK(is_terminated(selected, sizeof selected));
    FUZZ_CHECK(selected[0] == '\0' || is_safe_email(selected));

    text_block text = exact_text(accounts_file);
    account table[accounts_max];
    std::memset(table, 0x5a, sizeof table);
    int count = parse_accounts({text.get(), accounts_file.size()}, selected, table);
    FUZZ_CHECK(count >= 0 && count <= accounts_max);
    account expected[accounts_max];
    FUZZ_CHECK(reference_parse_accounts(text.get(), selected, expected) == count);
    FUZZ_CHECK(same_tables(table, expected, count));
    account pieces[accounts_max];
    FUZZ_CHECK(walk_in_pieces(accounts_file, piece_sizes, selected, pieces) == count);
    FUZZ_CHECK(same_tables(pieces, expected, count));
    int marked = 0;
    for (int i = 0; i < count; ++i) {
        const account& entry = table[i];
        FUZZ_CHECK(is_terminated(entry.email, sizeof entry.email));
        FUZZ_CHECK(is_safe_email(entry.email));
        FUZZ_CHECK(entry.has_refresh == 0 || entry.has_refresh == 1);
        FUZZ_CHECK(entry.selected == 0 || entry.selected == 1);
        FUZZ_CHECK(entry.selected ==
                   (selected[0] != '\0' && std::strcmp(entry.email, selected) == 0 ? 1 : 0));
        // Every address is one the file spelled out somewhere (escapes aside, it is a byte run).
        FUZZ_CHECK(accounts_file.find(entry.email) != std::string::npos ||
                   accounts_file.find('\\') != std::string::npos);
        marked += entry.selected;
        for (int j = 0; j < i; ++j)
            FUZZ_CHECK(std::strcmp(table[j].email, entry.email) != 0);
    }
    FUZZ_CHECK(marked <= 1);
    // Without an accounts file the table is empty.
    FUZZ_CHECK(parse_accounts({}, selected, table) == 0);
    return 0;
}
