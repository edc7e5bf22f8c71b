// Fuzzes the password gate with its three sources (the header, the "Bearer" credential and the
// query's pwd): it admits exactly when no password is set or one source carries it exactly.
#include <fuzzer/FuzzedDataProvider.h>

#include <string>

#include "front/password_gate.h"
#include "front/query_string.h"
#include "fuzz/fuzz_support.h"

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The credential of an Authorization value, by the gate's rule written plainly: spaces, "Bearer "
// in any letter case, spaces, then the rest.
bool bearer_of(const std::string& value, std::string& credential)
{
    std::size_t at = value.find_first_not_of(' ');
    if (at == std::string::npos || value.size() - at < 7)
        return false;
    for (std::size_t i = 0; i < 7; ++i)
        if (lower(value[at + i]) != "bearer "[i])
            return false;
    std::size_t rest = value.find_first_not_of(' ', at + 7);
    credential = rest == std::string::npos ? "" : value.substr(rest);
    return true;
}

std::string percent_encoded(const std::string& text)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        out += '%';
        out += hex[c >> 4];
        out += hex[c & 15];
    }
    return out;
}

// A source: absent, random bytes, or the password itself in the source's own form.
std::string source(FuzzedDataProvider& in, const std::string& password, int form, bool& present)
{
    int pick = in.ConsumeIntegralInRange(0, 3);
    present = pick != 0;
    if (pick == 3) {
        if (form == 1)
            return std::string(in.ConsumeIntegralInRange(0, 3), ' ') + "bEaReR " + password;
        if (form == 2)
            return "x=1&pwd=" + percent_encoded(password) + "&pwd=other";
        return password;
    }
    std::string text = in.ConsumeRandomLengthString(300);
    return text.substr(0, text.find('\0'));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    bool has_password = in.ConsumeBool();
    std::string password = in.ConsumeRandomLengthString(80);
    password = password.substr(0, password.find('\0'));
    bool has[3];
    std::string header = source(in, password, 0, has[0]);
    std::string authorization = source(in, password, 1, has[1]);
    std::string query = source(in, password, 2, has[2]);

    bool admitted =
        gate_admits(has_password ? password.c_str() : nullptr, has[0] ? header.c_str() : nullptr,
                    has[1] ? authorization.c_str() : nullptr, has[2] ? query.c_str() : nullptr);

    bool expected = !has_password || password.empty();
    expected = expected || (has[0] && header == password);
    std::string credential;
    expected =
        expected || (has[1] && bearer_of(authorization, credential) && credential == password);
    char from_query[256];
    expected = expected || (get_query_val(has[2] ? query.c_str() : nullptr, "pwd", from_query) &&
                            std::string(from_query) == password);
    FUZZ_CHECK(admitted == expected);

    // The comparison itself is plain equality.
    FUZZ_CHECK(secret_equals(password, header) == (password == header));
    return 0;
}
