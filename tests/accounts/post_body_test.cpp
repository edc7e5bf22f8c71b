// Taking the account out of a posted JSON body.
#include "accounts/post_body.h"

#include <gtest/gtest.h>

#include <string>

#include "base/email_address.h"
#include "tests/support/test_support.h"

TEST(AccountFromBody, PrefersAccountThenEmail)
{
    struct row {
        const char* body;
        const char* account;
    } rows[] = {
        {"{\"account\":\"a@x\",\"email\":\"b@x\"}", "a@x"},
        {"{\"account\":null,\"email\":\"b@x\"}", "b@x"},
        {"{\"email\":\"b@x\"}", "b@x"},
        {"{\r\n\"account\"\r\n:\r\n\"a@x\"\r\n}\r\n", "a@x"},
        {"{\"account\":\"\",\"email\":\"b@x\"}", ""},
        {"{\"account\":123}", "123"},
        {"account=a%40x", ""},
        {"{\"data\":{\"account\":\"a@x\"}}", ""},
        {"", ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.body);
        char account[email_capacity] = "";
        account_from_body(r.body, std::string(r.body).size(), account);
        EXPECT_STREQ(account, r.account);
    }
}

TEST(AccountFromBody, LooksOnlyAtTheGivenLength)
{
    std::string body = "{\"x\":1}{\"account\":\"a@x\"}";
    char account[email_capacity] = "";
    account_from_body(body.c_str(), 7, account);
    EXPECT_STREQ(account, "");
}

TEST(ReadPostAccount, UsesTheBodyFileWhenNoUsableLengthIsStated)
{
    scoped_temp_dir dir;
    std::string body_file = dir.file("body.json");
    write_text(body_file, "{\"account\":\"a@x\"}");
    struct row {
        const char* name;
        const char* content_length;
        std::string file;
        const char* account;
    } rows[] = {
        {"no length", nullptr, body_file, "a@x"},
        {"empty length", "", body_file, "a@x"},
        {"zero length", "0", body_file, "a@x"},
        {"length past the limit", "4096", body_file, "a@x"},
        {"not a number", "abc", body_file, "a@x"},
        {"missing file", nullptr, dir.file("none.json"), ""},
        {"empty file name", nullptr, "", ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        char account[email_capacity] = "";
        read_post_account(r.content_length, r.file.c_str(), account);
        EXPECT_STREQ(account, r.account);
    }
    char account[email_capacity] = "";
    read_post_account(nullptr, nullptr, account);
    EXPECT_STREQ(account, "");
}

TEST(ReadPostAccount, ReadsAtMostTheBodyLimitFromTheFile)
{
    scoped_temp_dir dir;
    std::string body_file = dir.file("body.json");
    // The address lies beyond the first 4095 bytes, so it is never seen.
    write_text(body_file, "{\"pad\":\"" + std::string(4090, ' ') + "\",\"account\":\"a@x\"}");
    char account[email_capacity] = "";
    read_post_account(nullptr, body_file.c_str(), account);
    EXPECT_STREQ(account, "");
}
