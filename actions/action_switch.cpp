// The switch action: validates the account against the table and rewrites the selection file.
#include "actions/action_switch.h"

#include <cstring>
#include <iterator>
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

// What stands at the selected-account file's path when it is no file the switch may replace.
struct refused_kind {
    file_kind kind;
    const char* detail;
};

constexpr refused_kind refused_kinds[] = {
    {file_kind::directory, "the selected-account file is a directory, not a regular file"},
    {file_kind::fifo, "the selected-account file is a FIFO, not a regular file"},
    {file_kind::socket, "the selected-account file is a socket, not a regular file"},
    {file_kind::device, "the selected-account file is a device, not a regular file"},
    {file_kind::other, "the selected-account file is not a regular file"},
};

constexpr const char* same_file_detail = "the selected-account file is the accounts file";

const char* refusal_detail(file_kind kind)
{
    for (const refused_kind& row : refused_kinds)
        if (row.kind == kind)
            return row.detail;
    return refused_kinds[std::size(refused_kinds) - 1].detail;
}

int report_write_failed(const request& req, const char* account, const char* detail)
{
    diag_line("switch to %s: %s not replaced: %s", account, req.selected_path, detail);
    emit_error(500, "Internal Server Error", "write_failed", detail);
    return 1;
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
    // One address would take the place of every account and its refresh token.
    if (platform_same_file(req.selected_path, req.accounts_path))
        return report_write_failed(req, account, same_file_detail);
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
        return report_write_failed(req, account,
                                   written.err != 0 ? platform_error_text(written.err)
                                                    : refusal_detail(written.kind));
    }
    return emit_json_document(doc);
}
