// File locations from the settings the front read, and whole-file reads.
#include "accounts/file_locations.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "base/memory.h"
#include "base/text_copy.h"
#include "platform/platform.h"

namespace {

constexpr const char* accounts_file_name = "antigravity_accounts.json";
constexpr const char* selected_file_name = "selected_account.txt";

bool is_set(const char* value) { return value != nullptr && value[0] != '\0'; }

struct file_closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

void accounts_path_from(const char* accounts_file, const char* creds_path, const char* profile_dir,
                        std::span<char> out)
{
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
    if (file_name == nullptr) {
        copy_text(out, selected_file_name);
        return;
    }
    std::size_t directory = copy_text(
        out, std::string_view(accounts_path, static_cast<std::size_t>(file_name - accounts_path)));
    copy_text(out.subspan(directory), selected_file_name);
}

file_text read_file(const char* path)
{
    if (path == nullptr || path[0] == '\0')
        return nullptr;
    if (!platform_is_regular_file(path))
        return nullptr;
    std::unique_ptr<std::FILE, file_closer> file(platform_open_read(path));
    if (!file || std::fseek(file.get(), 0, SEEK_END) != 0)
        return nullptr;
    long size = std::ftell(file.get());
    if (size < 0 || size > file_read_max)
        return nullptr;
    std::rewind(file.get());
    file_text text(static_cast<char*>(mem_alloc(static_cast<std::size_t>(size) + 1)));
    if (!text)
        return nullptr;
    std::size_t n = static_cast<std::size_t>(size);
    if (n > 0 && std::fread(text.get(), 1, n, file.get()) != n)
        return nullptr;
    text.get()[n] = '\0';
    return text;
}
