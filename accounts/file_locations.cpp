// File locations from the settings the front read, and reading files whole or in pieces.
#include "accounts/file_locations.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "base/diagnostics.h"
#include "base/memory.h"
#include "base/text_copy.h"
#include "platform/platform.h"

namespace {

constexpr const char* accounts_file_name = "antigravity_accounts.json";
constexpr const char* selected_file_name = "selected_account.txt";

// Null and empty both count as unset.
bool is_set(const char* value) { return value != nullptr && value[0] != '\0'; }

}  // namespace

void accounts_path_from(const char* accounts_file, const char* creds_path, const char* profile_dir,
                        std::span<char> out)
{
    // accounts_file wins over creds_path; the first set one is copied as given, cut to fit out.
    for (const char* value : {accounts_file, creds_path}) {
        if (is_set(value)) {
            copy_text(out, value);
            return;
        }
    }
    if (!is_set(profile_dir)) {
        copy_text(out, accounts_file_name);
        return;
    }
    // With profile_dir /p and a / separator this gives
    // /p/.config/google-accounts/antigravity_accounts.json; snprintf cuts it to out.size() - 1
    // bytes and terminates it.
    char s = platform_path_separator();
    std::snprintf(out.data(), out.size(), "%s%c.config%cgoogle-accounts%c%s", profile_dir, s, s, s,
                  accounts_file_name);
}

void selected_path_from(const char* selected_file, const char* accounts_path, std::span<char> out)
{
    if (is_set(selected_file)) {
        copy_text(out, selected_file);
        return;
    }
    const char* file_name = platform_after_directory(accounts_path);
    // With no directory part, the selected file is looked for by its bare name.
    if (file_name == nullptr) {
        copy_text(out, selected_file_name);
        return;
    }
    // Keeps the bytes of accounts_path before its file name, then appends the selected file name
    // after them, so both files share a directory.
    std::size_t directory = copy_text(
        out, std::string_view(accounts_path, static_cast<std::size_t>(file_name - accounts_path)));
    copy_text(out.subspan(directory), selected_file_name);
}

namespace {

file_outcome outcome_of(const file_opened& opened)
{
    // Denied and failed both become unreadable with their error number; not_regular keeps none.
    switch (opened.status) {
    case file_open_status::opened: break;
    case file_open_status::missing: return {file_status::missing, opened.err};
    case file_open_status::denied:
    case file_open_status::failed: return {file_status::unreadable, opened.err};
    case file_open_status::link_loop: return {file_status::link_loop, opened.err};
    case file_open_status::not_regular: return {file_status::not_regular, 0};
    }
    // Only an opened file reaches the size test: above 4 MiB is too_large, exactly 4 MiB is still
    // read.
    if (opened.size > static_cast<std::uint64_t>(file_read_max))
        return {file_status::too_large, 0};
    return {file_status::read, 0};
}

// Opens the file and checks it against the size limit.
file_outcome open_for_reading(const char* path, platform_file& file, std::size_t& size)
{
    // A null or empty path reads as missing, which report_file_outcome leaves silent.
    if (path == nullptr || path[0] == '\0')
        return {file_status::missing, 0};
    file_opened opened = platform_open_regular(path, file);
    file_outcome outcome = outcome_of(opened);
    size = static_cast<std::size_t>(opened.size);
    return outcome;
}

}  // namespace

file_text read_file(const char* path, file_outcome* outcome)
{
    file_outcome ignored;
    // Without an outcome pointer, results go to a local that is dropped.
    file_outcome& result = outcome ? *outcome : ignored;
    platform_file file;
    std::size_t size = 0;
    result = open_for_reading(path, file, size);
    if (result.status != file_status::read)
        return nullptr;
    // One byte more for the terminator: an empty file gives a one-byte buffer holding an empty
    // string. A failed allocation reports as unreadable with ENOMEM.
    file_text text(static_cast<char*>(mem_alloc(size + 1)));
    if (!text) {
        result = {file_status::unreadable, ENOMEM};
        return nullptr;
    }
    // A file that grew since it was opened is read as far as its size then.
    std::size_t got = 0;
    while (got < size) {
        // A read may return fewer bytes than asked, so it repeats; zero ends the loop.
        std::size_t n = platform_read_some(file, {text.get() + got, size - got});
        if (n == 0)
            break;
        got += n;
    }
    if (got < size) {
        // Fewer bytes than the size at open discards everything read.
        result = {file_status::shrank, 0};
        return nullptr;
    }
    // Readers that stop at a NUL end at the file's first NUL byte or here.
    text.get()[size] = '\0';
    return text;
}

file_outcome read_file_pieces(const char* path, std::span<char> buffer,
                              const std::function<bool(std::string_view)>& on_piece)
{
    platform_file file;
    std::size_t size = 0;
    file_outcome outcome = open_for_reading(path, file, size);
    if (outcome.status != file_status::read)
        return outcome;
    // left counts down from the size at open, so bytes appended later are not read. A 150 KiB file
    // through a 64 KiB buffer gives pieces of 64, 64 and 22 KiB.
    for (std::size_t left = size; left > 0;) {
        // Each piece fills the buffer when it can, so the walk gets whole blocks.
        std::size_t want = left < buffer.size() ? left : buffer.size();
        std::size_t got = 0;
        while (got < want) {
            std::size_t n = platform_read_some(file, buffer.subspan(got, want - got));
            if (n == 0)
                return {file_status::shrank, 0};
            got += n;
        }
        left -= got;
        // A false from on_piece stops reading without changing the outcome, which stays read.
        if (!on_piece(std::string_view(buffer.data(), got)))
            break;
    }
    return outcome;
}

void report_file_outcome(const char* what, const char* path, const file_outcome& outcome)
{
    // Missing is normal, so only the other statuses print one line each.
    switch (outcome.status) {
    case file_status::read:
    case file_status::missing: return;
    case file_status::unreadable:
    case file_status::link_loop:
        diag_line("%s %s cannot be read: %s", what, path, platform_error_text(outcome.err));
        return;
    case file_status::too_large:
        diag_line("%s %s is larger than %ld bytes and is not read", what, path, file_read_max);
        return;
    case file_status::not_regular:
        diag_line("%s %s is not a regular file and is not read", what, path);
        return;
    case file_status::shrank:
        diag_line("%s %s became shorter while it was read; it reads as absent", what, path);
        return;
    }
}
