// The temporary files of a replacement: one pattern, so a later replacement finds what an
// earlier one left and takes nothing else.
#include "platform/temporary_names.h"

namespace {

constexpr std::string_view temporary_suffix = ".tmp";

// Skips ".<digits>" at the front of rest; false when it is not there.
bool skip_dot_number(std::string_view& rest)
{
    if (rest.size() < 2 || rest[0] != '.' || rest[1] < '0' || rest[1] > '9')
        return false;
    std::size_t n = 1;
    while (n < rest.size() && rest[n] >= '0' && rest[n] <= '9')
        ++n;
    rest.remove_prefix(n);
    return true;
}

}  // namespace

std::string temporary_name(const char* target, long process_id, int attempt)
{
    std::string name = target;
    name += '.';
    name += std::to_string(process_id);
    name += '.';
    name += std::to_string(attempt);
    name += temporary_suffix;
    return name;
}

bool is_temporary_name_of(std::string_view file_name, std::string_view target_name)
{
    if (!file_name.starts_with(target_name))
        return false;
    std::string_view rest = file_name.substr(target_name.size());
    return skip_dot_number(rest) && skip_dot_number(rest) && rest == temporary_suffix;
}
