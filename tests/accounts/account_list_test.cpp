// The account table and the e-mail rule: what enters, in which order, marked how.
#include "accounts/account_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/table_entries.h"
#include "tests/support/test_support.h"

namespace {

using entry = table_entry;

// Parses into a fresh table of accounts_max slots; the count parse_accounts returns tells
// table_entries how many slots to turn into entries.
std::vector<entry> parse(const std::string& text, const char* selected = "")
{
    account table[accounts_max];
    return table_entries(table, parse_accounts(text, selected, table));
}

}  // namespace

TEST(ParseAccounts, KeepsFirstAppearanceAndMergesRefreshTokens)
{
    auto entries = parse(R"([
      {"email":"a@x","refresh_token":""},
      {"email":"b@x","refresh_token":"tok"},
      {"email":"a@x","refresh_token":"later"},
      {"email":"b@x"},
      {"email":"A@x","refresh_token":null},
      {"email":"c@x","refresh_token":42}
    ])",
                         "A@x");
    // Each entry is address, has_refresh, selected: "a@x" keeps its place and gains the later
    // token, "A@x" stays apart from "a@x" and alone matches the selection, and the number 42 still
    // counts as a token.
    std::vector<entry> expected = {{"a@x", 1, 0}, {"b@x", 1, 0}, {"A@x", 0, 1}, {"c@x", 1, 0}};
    EXPECT_EQ(entries, expected);
}

TEST(ParseAccounts, SkipsUnusableAddressesWithoutUsingPlaces)
{
    auto entries = parse(R"([{"email":null},{"x":1},{"email":""},{"email":"a b@x"},
      {"email":"a,b@x"},{"email":"ok@x","profile":{"email":"nested@x"}}])");
    // Null, missing, empty and space or comma addresses take no slot, and the nested profile
    // address is never read.
    std::vector<entry> expected = {{"ok@x", 0, 0}};
    EXPECT_EQ(entries, expected);
}

TEST(ParseAccounts, WrapperObjectHidesItsArray)
{
    // A top-level object is not searched for an array; only its own address, if any, enters.
    EXPECT_TRUE(parse(R"({"accounts":[{"email":"a@x"}]})").empty());
    auto entries = parse(R"({"email":"outer@x","accounts":[{"email":"a@x"}]})");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].email, "outer@x");
}

TEST(ParseAccounts, CutsLongAddressesAndStopsAtSixtyFour)
{
    std::string long_address = "u@" + std::string(298, 'd');
    auto cut = parse("[{\"email\":\"" + long_address + "\"}]");
    ASSERT_EQ(cut.size(), 1u);
    // A 300-byte address is cut to its first 255 bytes.
    EXPECT_EQ(cut[0].email, long_address.substr(0, 255));

    std::string text = "[";
    for (int i = 0; i < 70; ++i)
        text += "{\"email\":\"user" + std::to_string(i) + "@x\"},";
    // The 71st object repeats "user0@x" with a token, to show it is never merged once the table is
    // full.
    text += "{\"email\":\"user0@x\",\"refresh_token\":\"late\"}]";
    auto many = parse(text);
    ASSERT_EQ(many.size(), 64u);
    EXPECT_EQ(many.front().email, "user0@x");
    EXPECT_EQ(many.back().email, "user63@x");
    EXPECT_EQ(many.front().has_refresh, 0) << "objects after the 64th are not read";
}

TEST(ParseAccounts, ToleratesBrokenText)
{
    // Unclosed arrays, objects and strings must yield at most one entry and never fail.
    for (const char* text : {"", "[", "{", "[{\"email\":\"a@x\"", "}{", "[{\"email\":\"a@x\\"}) {
        SCOPED_TRACE(text);
        auto entries = parse(text);
        EXPECT_LE(entries.size(), 1u);
    }
    account table[accounts_max];
    EXPECT_EQ(parse_accounts({}, "", table), 0);
}

TEST(ParseSelected, TakesOneSafeAddressWithTrailingWhitespaceOnly)
{
    struct row {
        const char* content;
        const char* selected;
    } rows[] = {
        {"a@x\r\n", "a@x"},
        {"a@x", "a@x"},
        {" a@x", ""},
        {"\xef\xbb\xbf"
         "a@x",
         ""},
        {"a@x\nb@x\n", ""},
        {"", ""},
    };
    // Each row starts from "stale", so an empty expectation proves that the selection is cleared,
    // not just left alone.
    for (const row& r : rows) {
        SCOPED_TRACE(r.content);
        std::string content = r.content;
        char selected[email_capacity] = "stale";
        parse_selected(content.data(), selected);
        EXPECT_STREQ(selected, r.selected);
    }
}

TEST(LoadAccounts, ReadsBothFiles)
{
    scoped_temp_dir dir;
    std::string accounts = dir.file("accounts.json");
    std::string selected_file = dir.file("selected.txt");
    account table[accounts_max];
    char selected[email_capacity];
    auto load_accounts = [&](account(&into)[accounts_max], char(&text)[email_capacity]) {
        return ::load_accounts(accounts.c_str(), selected_file.c_str(), into, text);
    };

    write_text(selected_file, "b@x\n");
    // The selected file is read even when the accounts file is missing and the count is 0.
    EXPECT_EQ(load_accounts(table, selected), 0) << "no accounts file";
    EXPECT_STREQ(selected, "b@x");

    write_text(accounts, R"([{"email":"a@x"},{"email":"b@x","refresh_token":"t"}])");
    ASSERT_EQ(load_accounts(table, selected), 2);
    EXPECT_EQ(table[0].selected, 0);
    EXPECT_EQ(table[1].selected, 1);
    EXPECT_EQ(table[1].has_refresh, 1);

    write_text(selected_file, "missing@x\n");
    // An address that is in no entry is still returned as text, but it marks no entry.
    ASSERT_EQ(load_accounts(table, selected), 2);
    EXPECT_STREQ(selected, "missing@x");
    EXPECT_EQ(table[0].selected + table[1].selected, 0);
}
