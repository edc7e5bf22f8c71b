// The switch action: validates the account against the table and rewrites the selection file.
#include "actions/action_switch.h"

#include <cstring>
#include <string_view>

#include "accounts/account_list.h"
#include "actions/request.h"
#include "base/diagnostics.h"
#include "base/json_encode.h"
#include "base/responses.h"
#include "base/text_copy.h"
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
    // The new content replaces the old at once, so no reader ever sees an empty selection.
    char content[email_capacity + 1];
    std::size_t length = copy_text(content, account);
    content[length++] = '\n';
    replace_result written =
        platform_replace_file(req.selected_path, std::string_view(content, length));
    if (!written.ok) {
        // The answer carries only the system's text, which a held file shares with others.
        if (written.in_use)
            diag_line("selected-account file %s: held open by another process for over a second; "
                      "the selection is unchanged",
                      req.selected_path);
        emit_error(500, "Internal Server Error", "write_failed", platform_error_text(written.err));
        return 1;
    }
    return emit_json_document(doc);
}
