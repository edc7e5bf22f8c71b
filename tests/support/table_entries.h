// An account table as comparable values, for tests that compare tables.
#pragma once

#include <string>
#include <vector>

#include "accounts/account_list.h"

struct table_entry {
    std::string email;
    int has_refresh;
    int selected;
    bool operator==(const table_entry&) const = default;
};

inline std::vector<table_entry> table_entries(const account (&table)[accounts_max], int count)
{
    std::vector<table_entry> entries;
    for (int i = 0; i < count; ++i)
        entries.push_back({table[i].email, table[i].has_refresh, table[i].selected});
    return entries;
}
