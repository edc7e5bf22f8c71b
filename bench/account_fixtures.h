// Accounts files for the benchmarks: a small one, and three of about 4 MiB that put the 64
// accounts first, or after 2,472 nested records, or after 27,000 flat ones. Shared by the process
// benchmark, the table reader's micro-benchmark and bench/make_fixtures, which writes them for
// timing by hand.
#pragma once

#include <string>

namespace bench_fixtures {

inline std::string email_of(int i) { return "user" + std::to_string(i) + "@example.com"; }

inline std::string account_object(int i, const std::string& token)
{
    return "{\"email\":\"" + email_of(i) + "\",\"refresh_token\":\"" + token +
           "\",\"profile\":{\"email\":\"nested@x\"}}";
}

inline std::string accounts_file(int count)
{
    std::string text = "[";
    for (int i = 0; i < count; ++i) {
        text += i ? "," : "";
        text += account_object(i, "t");
    }
    return text + "]";
}

// 64 accounts whose objects carry long tokens, about 4 MiB in all.
inline std::string accounts_first_file()
{
    std::string token(63 * 1024, 't');  // the file stays just under the 4 MiB read limit
    std::string text = "[";
    for (int i = 0; i < 64; ++i) {
        text += i ? "," : "";
        text += account_object(i, token);
    }
    return text + "]";
}

// An indented record of past sign-ins with nested events, as a node's sign-in tool may keep
// ahead of the accounts: 2,472 objects without an address, then the 64 accounts, about 4 MiB.
inline std::string padding_first_file()
{
    std::string events;
    for (int e = 0; e < 8; ++e) {
        events += e ? ",\n" : "";
        events += "      {\n        \"type\": \"token_refresh\",\n        \"status\": 200,\n"
                  "        \"detail\": \"";
        events.append(100, 'd');
        events += "\"\n      }";
    }
    std::string record = "  {\n    \"kind\": \"sign_in\",\n    \"at\": \"2030-01-01T00:00:00Z\",\n"
                         "    \"events\": [\n" +
                         events + "\n    ]\n  },\n";
    std::string text = "[\n";
    for (int i = 0; i < 2472; ++i)
        text += record;
    for (int i = 0; i < 64; ++i) {
        text += "  ";
        text += account_object(i, "1//" + std::string(100, 't'));
        text += i < 63 ? ",\n" : "\n";
    }
    return text + "]\n";
}

// The same history kept flat, one short record a line: about 27,000 objects whose members are
// all at their own level, then the 64 accounts, about 4 MiB. Not a target of its own; it shows
// what a file of many small objects costs.
inline std::string flat_records_first_file()
{
    std::string text = "[\n";
    while (text.size() < 4000000)
        text += "  {\"kind\":\"sign_in\",\"at\":\"2030-01-01T00:00:00Z\",\"ip\":\"203.0.113.7\","
                "\"agent\":\"norvanta-login/2.1\",\"ok\":true,\"code\":200,\"note\":\"\","
                "\"tries\":[1,2,3]},\n";
    for (int i = 0; i < 64; ++i) {
        text += "  ";
        text += account_object(i, "1//" + std::string(100, 't'));
        text += i < 63 ? ",\n" : "\n";
    }
    return text + "]\n";
}

}  // namespace bench_fixtures
