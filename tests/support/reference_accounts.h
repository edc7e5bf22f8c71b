// The accounts file walked as the scanner's field readers walk it, object after object: three
// walks of each object (its end, then "email", then "refresh_token"). The one-pass walk must
// hand the table the same objects for every text; the unit tests, the fuzz target and the table
// benchmark hold it against this.
#pragma once

#include <cstring>

#include "accounts/account_list.h"
#include "base/json_scan.h"

// Hands take each object of the NUL-terminated text (null: none) until it returns false.
template <typename Take>
void reference_walk(const char* text, Take take)
{
    for (const char* p = text; p && *p;) {
        account_fields object{"", false};
        char refresh[8] = "";
        const char* start = std::strchr(p, '{');
        const char* end = json_skip_value(start);
        if (start == nullptr || end == nullptr || end <= start)
            return;
        p = end;
        json_str_field(start, end, "email", object.email);
        object.has_refresh =
            json_str_field(start, end, "refresh_token", refresh) && refresh[0] != '\0';
        if (!take(object))
            return;
    }
}

inline int reference_parse_accounts(const char* text, const char* selected,
                                    account (&table)[accounts_max])
{
    table_builder builder{table, selected};
    reference_walk(text, [&](const account_fields& object) { return table_take(builder, object); });
    return builder.count;
}
