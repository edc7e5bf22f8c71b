// The account table: addresses from the accounts file, de-duplicated, marked with the selection.
#include "accounts/account_list.h"

#include <cstring>

#include "accounts/account_scan.h"
#include "accounts/file_locations.h"
#include "base/json_scan.h"
#include "base/text_copy.h"

namespace {

// The accounts file is read through this much memory at a time, however large it is.
constexpr std::size_t read_piece_size = 64 * 1024;

// Linear search over the first count entries by exact byte comparison; null when none matches, so
// each new object costs up to 64 comparisons.
account* find_entry(account (&table)[accounts_max], int count, const char* email)
{
    for (int i = 0; i < count; ++i)
        if (std::strcmp(table[i].email, email) == 0)
            return &table[i];
    return nullptr;
}

account_scan table_scan(table_builder& builder)
{
    account_scan scan;
    // The sink holds builder by reference, so the builder must outlive every feed and finish on
    // this scan; each finished object goes to table_take, and its false ends the walk.
    scan.sink = [&builder](const account_fields& object) { return table_take(builder, object); };
    return scan;
}

}  // namespace

bool table_take(table_builder& b, const account_fields& object)
{
    // An object without a safe address is dropped uncounted and the walk goes on.
    if (!is_safe_email(object.email))
        return true;
    if (account* known = find_entry(b.table, b.count, object.email)) {
        // For a repeated address the first entry keeps its place and selection; a refresh token
        // can be gained, never lost.
        known->has_refresh |= object.has_refresh;
        return true;
    }
    account& entry = b.table[b.count++];
    copy_text(entry.email, object.email);
    entry.has_refresh = object.has_refresh;
    entry.selected = b.selected[0] != '\0' && std::strcmp(b.selected, object.email) == 0;
    // False once this entry fills the table: the 64th added makes count 64, so the walk stops
    // before a 65th could be written.
    return b.count < accounts_max;
}

void parse_selected(char* content, std::span<char> selected)
{
    // Cleared first, so a missing file or unsafe content leaves no selection.
    selected[0] = '\0';
    if (content == nullptr)
        return;
    trim_tail(content);
    if (is_safe_email(content))
        copy_text(selected, content);
}

int parse_accounts(std::string_view text, const char* selected, account (&table)[accounts_max])
{
    table_builder builder{table, selected};
    account_scan scan = table_scan(builder);
    (void)account_scan_feed(scan, text);
    // Ends an object cut off by the end of the text so it still reaches the table.
    account_scan_finish(scan);
    return builder.count;
}

void load_selected(const char* selected_path, std::span<char> selected)
{
    file_outcome outcome{};
    parse_selected(read_file(selected_path, &outcome).get(), selected);
    report_file_outcome("selected-account file", selected_path, outcome);
}

int load_accounts(const char* accounts_path, const char* selected_path,
                  account (&table)[accounts_max], std::span<char> selected)
{
    // Loaded first because table_take compares each added address with it.
    load_selected(selected_path, selected);

    table_builder builder{table, selected.data()};
    file_outcome outcome{};
    account_scan scan = table_scan(builder);
    char piece[read_piece_size];
    outcome = read_file_pieces(accounts_path, piece, [&scan](std::string_view text) {
        return account_scan_feed(scan, text);
    });
    report_file_outcome("accounts file", accounts_path, outcome);
    // A file that gave no text, or only part of what it held when opened, lists nothing.
    if (outcome.status != file_status::read)
        return 0;
    // Reached only after a full read; an early stop by the walk still leaves the status read.
    account_scan_finish(scan);
    return builder.count;
}
