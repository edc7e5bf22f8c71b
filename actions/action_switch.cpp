// The switch action: validates the account against the table and rewrites the selection file.
#include "actions/action_switch.h"

#include <cstring>

#include "accounts/account_list.h"
#include "actions/request.h"
#include "actions/selection_write.h"
#include "base/json_encode.h"
#include "base/responses.h"
#include "platform/platform.h"

namespace {

bool is_listed(const request& req, const char* email)
{
    account table[accounts_max];
    char selected[email_capacity];
    int count = load_accounts(req.accounts_path, req.selected_path, table, selected);
    for (int i = 0; i < count; ++i)
        if (std::strcmp(table[i].email, email) == 0)
            return true;
    return false;
}

}  // namespace

int action_switch(const request& req, const char* account)
{
    if (account[0] == '\0') {
        emit_error(400, "Bad Request", "missing_account", "pass ?account=<email>");
        return 1;
    }
    if (!is_safe_email(account)) {
        emit_error(400, "Bad Request", "invalid_account", account);
        return 1;
    }
    if (!is_listed(req, account)) {
        emit_error(404, "Not Found", "unknown_account", account);
        return 1;
    }
    // The answer is built first, so a switch that is carried out can also be reported.
    buf doc;
    buf_adds(doc, "{\"ok\":true,\"selected\":");
    buf_json(doc, account);
    buf_adds(doc, "}\n");
    if (doc.failed)
        return emit_json_document(doc);
    // A rotation deciding meanwhile waits, and then finds the selection changed.
    platform_lock lock;
    const char* failure = lock_selection(req, lock);
    if (failure == nullptr)
        failure = write_selection(req, account);
    if (failure != nullptr)
        return report_write_failed(req, account, failure);
    return emit_json_document(doc);
}
