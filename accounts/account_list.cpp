// The account table: addresses from the accounts file, de-duplicated, marked with the selection.
#include "accounts/account_list.h"

#include <cstring>

#include "accounts/file_locations.h"
#include "base/json_scan.h"
#include "base/text_copy.h"

namespace {

// Only whether a token is there matters; at most its first bytes pass through this area.
constexpr std::size_t refresh_probe_capacity = 8;

account* find_entry(account (&table)[accounts_max], int count, const char* email)
{
    for (int i = 0; i < count; ++i)
        if (std::strcmp(table[i].email, email) == 0)
            return &table[i];
    return nullptr;
}

}  // namespace

void parse_selected(char* content, std::span<char> selected)
{
    selected[0] = '\0';
    if (content == nullptr)
        return;
    trim_tail(content);
    if (is_safe_email(content))
        copy_text(selected, content);
}

int parse_accounts(const char* text, const char* selected, account (&table)[accounts_max])
{
    int count = 0;
    for (const char* p = text; p && *p && count < accounts_max;) {
        char email[email_capacity] = "";
        char refresh[refresh_probe_capacity] = "";
        const char* start = std::strchr(p, '{');
        const char* end = json_skip_value(start);
        if (start == nullptr || end == nullptr || end <= start)
            break;
        // The next search starts after this object, so nested objects are never visited.
        p = end;
        json_str_field(start, end, "email", email);
        bool has_refresh =
            json_str_field(start, end, "refresh_token", refresh) && refresh[0] != '\0';
        if (!is_safe_email(email))
            continue;
        if (account* known = find_entry(table, count, email)) {
            known->has_refresh |= has_refresh;
            continue;
        }
        account& entry = table[count++];
        copy_text(entry.email, email);
        entry.has_refresh = has_refresh;
        entry.selected = selected[0] != '\0' && std::strcmp(selected, email) == 0;
    }
    return count;
}

int load_accounts(const char* accounts_path, const char* selected_path,
                  account (&table)[accounts_max], std::span<char> selected)
{
    parse_selected(read_file(selected_path).get(), selected);
    return parse_accounts(read_file(accounts_path).get(), selected.data(), table);
}
