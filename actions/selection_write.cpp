// The selected-account file's lock and its replacement, shared by the switch and the rotation.
#include "actions/selection_write.h"

#include <cstring>
#include <iterator>
#include <string_view>

#include "actions/request.h"
#include "base/diagnostics.h"
#include "base/email_address.h"
#include "base/responses.h"
#include "base/text_copy.h"
#include "platform/platform.h"

namespace {

constexpr std::string_view lock_suffix = ".lock";

constexpr const char* lock_busy_detail =
    "another request kept the selection locked; the selection is unchanged";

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

}  // namespace

const char* lock_selection(const request& req, platform_lock& lock)
{
    char lock_path[path_capacity + lock_suffix.size()];
    std::size_t length = copy_text(lock_path, req.selected_path);
    copy_text(std::span<char>(lock_path).subspan(length), lock_suffix);
    lock_result taken =
        platform_lock_file(lock_path, platform_monotonic_ms() + selection_lock_wait_ms, lock);
    if (taken.status == lock_status::held)
        return nullptr;
    const char* detail =
        taken.status == lock_status::busy ? lock_busy_detail : platform_error_text(taken.err);
    diag_line("selection lock %s not taken: %s", lock_path, detail);
    return detail;
}

const char* write_selection(const request& req, const char* account)
{
    // One address would take the place of every account and its refresh token.
    if (platform_same_file(req.selected_path, req.accounts_path))
        return same_file_detail;
    // The new content replaces the old at once, so no reader ever sees an empty selection.
    char content[email_capacity + 1];
    std::size_t length = copy_text(content, account);
    content[length++] = '\n';
    replace_result written =
        platform_replace_file(req.selected_path, std::string_view(content, length));
    if (written.ok)
        return nullptr;
    // The answer carries only the system's text, which a held file shares with others.
    if (written.in_use)
        diag_line("selected-account file %s: held open by another process for over a second; "
                  "the selection is unchanged",
                  req.selected_path);
    return written.err != 0 ? platform_error_text(written.err) : refusal_detail(written.kind);
}

int report_write_failed(const request& req, const char* account, const char* detail)
{
    diag_line("switch to %s: %s not replaced: %s", account, req.selected_path, detail);
    emit_error(500, "Internal Server Error", "write_failed", detail);
    return 1;
}
