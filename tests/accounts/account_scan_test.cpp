// The one-pass walk of the accounts file against the field readers' three walks per object: the
// same table for tricky texts, whole or cut into pieces anywhere, and for random ones.
#include "accounts/account_scan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "accounts/account_list.h"
#include "bench/account_fixtures.h"
#include "tests/support/reference_accounts.h"
#include "tests/support/table_entries.h"

namespace {

using entry = table_entry;

std::vector<entry> reference(const std::string& text, const char* selected)
{
    account table[accounts_max];
    return table_entries(table, reference_parse_accounts(text.c_str(), selected, table));
}

// The walk fed in pieces of the given sizes, the last one taking what is left.
std::vector<entry> walked(const std::string& text, const char* selected,
                          const std::vector<std::size_t>& cuts = {})
{
    account table[accounts_max];
    table_builder builder{table, selected};
    account_scan scan;
    scan.sink = [&](const account_fields& object) { return table_take(builder, object); };
    std::string_view rest = text;
    bool wanted = true;
    for (std::size_t cut : cuts) {
        std::size_t n = std::min(cut, rest.size());
        // Each piece in a buffer of its own, so a walk that reads past a piece is caught.
        std::vector<char> piece(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(n));
        wanted = account_scan_feed(scan, {piece.data(), piece.size()});
        rest.remove_prefix(n);
        if (!wanted)
            break;
    }
    if (wanted) {
        std::vector<char> piece(rest.begin(), rest.end());
        (void)account_scan_feed(scan, {piece.data(), piece.size()});
    }
    account_scan_finish(scan);
    return table_entries(table, builder.count);
}

struct text_case {
    const char* name;
    std::string text;
};

std::string accounts(int count, int first = 0)
{
    std::string text = "[";
    for (int i = first; i < first + count; ++i)
        text += "{\"email\":\"u" + std::to_string(i) + "@x\",\"refresh_token\":\"t\"},";
    return text + "]";
}

std::string long_string(char fill, std::size_t n) { return std::string(n, fill); }

const std::vector<text_case>& tricky_texts()
{
    static const std::vector<text_case> cases = {
        {"plain", R"([{"email":"a@x","refresh_token":"t"},{"email":"b@x"}])"},
        {"nested objects are not accounts",
         R"([{"profile":{"email":"n@x"},"email":"a@x","events":[{"email":"e@x"}]}])"},
        {"nested refresh token", R"([{"email":"a@x","p":{"refresh_token":"t"}}])"},
        {"braces and quotes in strings",
         R"([{"note":"{\"email\":\"fake@x\"}","email":"a@x"},{"x":"}]{[","email":"b@x"}])"},
        {"escaped names", R"([{"\email":"a@x","refresh\_token":"t"},{"em\u0061il":"b@x"}])"},
        {"escapes in values", R"([{"email":"a\@x"},{"email":"b\n@x"},{"email":"c\\@x"}])"},
        {"escaped slash and quote runs", R"([{"email":"a@x","t":"\\\\\"}","refresh_token":"\/"}])"},
        {"first member decides", R"([{"email":null,"email":"a@x"},{"email":"b@x","email":"c@x"}])"},
        {"duplicates merge refresh", R"([{"email":"a@x"},{"email":"a@x","refresh_token":"t"}])"},
        {"refresh token shapes",
         R"([{"email":"a@x","refresh_token":""},{"email":"b@x","refresh_token":null},
             {"email":"c@x","refresh_token":42},{"email":"d@x","refresh_token":true},
             {"email":"e@x","refresh_token":{"x":1}},{"email":"f@x","refresh_token":[]},
             {"email":"g@x","refresh_token":,"x":1},{"email":"h@x","refresh_token":}
             {"email":"i@x","refresh_token":"\""},{"email":"j@x","refresh_token":nope}])"},
        {"raw addresses", "[{\"email\": a@x ,\"x\":1},{\"email\":b@x\t\n},{\"email\":c@x]"},
        {"raw address into next member", R"([{"email": a@x "refresh_token": "t"}])"},
        {"name without colon is a value", R"([{"x":"email","email" "y","email":"a@x"}])"},
        {"no colon, no member", R"([{"x":"email","a@x"},{"email" "b@x"},{"email" , "c@x"}])"},
        {"value spelling a name", R"([{"email":"refresh_token":"t"},{"email":"a@x"}])"},
        {"space around colon", "[{\"email\"  \r\n:\t \"a@x\" , \"refresh_token\" : \"t\"}]"},
        {"strings between objects", R"(["{", {"email":"a@x"}, "}", {"email":"b@x"}])"},
        {"wrapper object", R"({"accounts":[{"email":"a@x"}]})"},
        {"wrapper with its own email", R"({"email":"w@x","accounts":[{"email":"a@x"}]})"},
        {"mismatched brackets", R"([{"email":"a@x"],{"email":"b@x"}}, {"email":"c@x"]])"},
        {"unclosed object", R"([{"email":"a@x","refresh_token":"t")"},
        {"unclosed string value", R"([{"email":"b@x","refresh_token":"t)"},
        {"unclosed email", R"([{"email":"a@)"},
        {"backslash before the end", "[{\"email\":\"a@x\\"},
        {"name before the end", R"([{"email")"},
        {"colon before the end", R"([{"email": )"},
        {"refresh quote before the end", R"([{"email":"a@x","refresh_token":")"},
        {"raw address before the end", R"([{"email":a@x)"},
        {"nul ends the text", std::string("[{\"email\":\"a@x\"},{\"email\":\"b@", 28) +
                                  std::string(1, '\0') + "x\"},{\"email\":\"c@x\"}]"},
        {"nul inside an object",
         std::string("[{\"email\":\"a@x\"", 15) + std::string(1, '\0') + "}]"},
        {"long address cut", "[{\"email\":\"u@" + long_string('d', 300) + "\"}]"},
        {"long raw address cut", "[{\"email\":u@" + long_string('d', 300) + "}]"},
        {"long address cut mid escape", "[{\"email\":\"u@" + long_string('d', 252) + "\\n\"}]"},
        {"long names", "[{\"" + long_string('e', 200) + "\":1,\"email\":\"a@x\"}]"},
        {"long token", "[{\"email\":\"a@x\",\"refresh_token\":\"" + long_string('t', 5000) +
                           "\"},{\"email\":\"b@x\"}]"},
        {"deep nesting", "[{\"email\":\"a@x\",\"d\":" + long_string('[', 300) +
                             long_string(']', 300) + "},{\"email\":\"b@x\"}]"},
        {"seventy accounts", accounts(70)},
        {"sixty-four then a duplicate",
         accounts(64) + R"([{"email":"u0@x","refresh_token":"late"}])"},
        {"empty", ""},
        {"only brackets", "}{]["},
        {"selected and case", R"([{"email":"A@x"},{"email":"a@x"}])"},
    };
    return cases;
}

}  // namespace

TEST(AccountScan, SameTableAsTheFieldReadersWholeOrInPieces)
{
    for (const text_case& c : tricky_texts()) {
        SCOPED_TRACE(c.name);
        std::vector<entry> expected = reference(c.text, "a@x");
        EXPECT_EQ(walked(c.text, "a@x"), expected);
        // One cut anywhere, and pieces of every small size: readers resume across each.
        for (std::size_t at = 0; at <= c.text.size() && at < 400; ++at)
            ASSERT_EQ(walked(c.text, "a@x", {at}), expected) << "cut at " << at;
        for (std::size_t size : {1, 2, 3, 7, 63, 64, 65}) {
            std::vector<std::size_t> cuts(c.text.size() / size + 1, size);
            ASSERT_EQ(walked(c.text, "a@x", cuts), expected) << "pieces of " << size;
        }
    }
}

TEST(AccountScan, SameTableForTheLargeFiles)
{
    using namespace bench_fixtures;
    for (const std::string& text :
         {accounts_first_file(), padding_first_file(), flat_records_first_file()}) {
        std::vector<entry> expected = reference(text, "user3@example.com");
        ASSERT_EQ(expected.size(), 64u);
        EXPECT_EQ(walked(text, "user3@example.com"), expected);
        EXPECT_EQ(walked(text, "user3@example.com", std::vector<std::size_t>(80, 65536)), expected);
        EXPECT_EQ(walked(text, "user3@example.com", std::vector<std::size_t>(4000, 1000)),
                  expected);
    }
}

// Random texts from pieces that matter to the walk, fed in random pieces.
TEST(AccountScan, SameTableForRandomTexts)
{
    static const char* const tokens[] = {"{",
                                         "}",
                                         "[",
                                         "]",
                                         "\"",
                                         ",",
                                         ":",
                                         " ",
                                         "\n",
                                         "\\",
                                         "\\\"",
                                         "\\\\",
                                         "\"email\"",
                                         "\"refresh_token\"",
                                         "a@x",
                                         "b@x",
                                         "\"a@x\"",
                                         "\"b@x\"",
                                         "null",
                                         "n",
                                         "\"\"",
                                         "1",
                                         "email",
                                         "\"em",
                                         "ail\"",
                                         "{\"email\":\"c@x\"}",
                                         "\"refresh_token\":\"t\"",
                                         "x",
                                         "\"x\":",
                                         "@",
                                         "\t",
                                         "\\n",
                                         "\"email\":",
                                         "}]"};
    std::mt19937 random(20240601);
    for (int round = 0; round < 4000; ++round) {
        std::string text;
        int length = std::uniform_int_distribution<int>(0, round % 7 == 0 ? 400 : 40)(random);
        for (int i = 0; i < length; ++i)
            text += tokens[std::uniform_int_distribution<std::size_t>(0, std::size(tokens) -
                                                                             1)(random)];
        if (round % 5 == 0)  // long stretches cross whole blocks
            text.insert(std::uniform_int_distribution<std::size_t>(0, text.size())(random),
                        std::string(std::uniform_int_distribution<std::size_t>(60, 300)(random),
                                    round % 2 ? ' ' : 'q'));
        std::vector<std::size_t> cuts;
        for (std::size_t left = text.size(); left > 0;) {
            std::size_t n = std::uniform_int_distribution<std::size_t>(1, 130)(random);
            cuts.push_back(n);
            left -= std::min(n, left);
        }
        SCOPED_TRACE(text);
        std::vector<entry> expected = reference(text, "a@x");
        ASSERT_EQ(walked(text, "a@x"), expected);
        ASSERT_EQ(walked(text, "a@x", cuts), expected);
    }
}

TEST(AccountScan, StopsReadingOnceTheSinkIsFull)
{
    std::string text = accounts(3) + "{\"email\":\"late@x\"}";
    std::vector<std::string> seen;
    account_scan scan;
    scan.sink = [&](const account_fields& object) {
        seen.emplace_back(object.email);
        return seen.size() < 2;
    };
    EXPECT_FALSE(account_scan_feed(scan, text));
    EXPECT_FALSE(account_scan_feed(scan, "{\"email\":\"more@x\"}"));
    account_scan_finish(scan);
    EXPECT_EQ(seen, (std::vector<std::string>{"u0@x", "u1@x"}));
}
