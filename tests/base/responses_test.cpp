// The header blocks and the two ways a JSON response is written, against literal bytes.
#include "base/responses.h"

#include <gtest/gtest.h>

#include <string>

#include "base/memory.h"

namespace {

// A plain function pointer, so only lambdas without captures can be passed. Whatever the callback
// prints to standard output is returned as a string.
std::string captured(void (*write)())
{
    ::testing::internal::CaptureStdout();
    write();
    return ::testing::internal::GetCapturedStdout();
}

}  // namespace

TEST(HeaderBlocks, AreTheFixedTexts)
{
    EXPECT_EQ(json_header_block, "Content-Type: application/json; charset=utf-8\r\n"
                                 "Cache-Control: no-store\r\n"
                                 "X-Content-Type-Options: nosniff\r\n\r\n");
    // 107 is the byte count of the three header lines, each ending in CR LF, plus the blank line's
    // CR LF.
    EXPECT_EQ(json_header_block.size(), 107u);
    EXPECT_EQ(page_header_block, "Content-Type: text/html; charset=utf-8\r\n"
                                 "Cache-Control: no-store\r\n"
                                 "X-Content-Type-Options: nosniff\r\n\r\n");
    // The refusal has no nosniff line, unlike the JSON header block. Its 145 bytes are checked
    // again by the password-gate test in the front suite.
    EXPECT_EQ(password_refusal, "Status: 401 Unauthorized\r\n"
                                "Content-Type: application/json; charset=utf-8\r\n"
                                "Cache-Control: no-store\r\n\r\n"
                                "{\"ok\":false,\"error\":\"invalid node password\"}\n");
    EXPECT_EQ(password_refusal.size(), 145u);
    EXPECT_EQ(oom_envelope, "Status: 500 Internal Server Error\r\n"
                            "Content-Type: application/json; charset=utf-8\r\n"
                            "Cache-Control: no-store\r\n"
                            "X-Content-Type-Options: nosniff\r\n\r\n"
                            "{\"ok\":false,\"error\":\"oom\",\"detail\":\"out of memory\"}\n");
}

TEST(EmitError, WritesStatusLineHeaderBlockAndEnvelope)
{
    // The detail is JSON-escaped, so the quote in a"b comes out as \".
    EXPECT_EQ(captured([] { emit_error(404, "Not Found", "unknown_action", "a\"b"); }),
              "Status: 404 Not Found\r\n"
              "Content-Type: application/json; charset=utf-8\r\n"
              "Cache-Control: no-store\r\n"
              "X-Content-Type-Options: nosniff\r\n\r\n"
              "{\"ok\":false,\"error\":\"unknown_action\",\"detail\":\"a\\\"b\"}\n");
    const std::string without_detail = "Status: 200 OK\r\n"
                                       "Content-Type: application/json; charset=utf-8\r\n"
                                       "Cache-Control: no-store\r\n"
                                       "X-Content-Type-Options: nosniff\r\n\r\n"
                                       "{\"ok\":false,\"error\":\"x\"}\n";
    // An empty detail and a null detail both leave out the detail member.
    EXPECT_EQ(captured([] { emit_error(200, "OK", "x", ""); }), without_detail);
    EXPECT_EQ(captured([] { emit_error(200, "OK", "x", nullptr); }), without_detail);
}

TEST(EmitError, OutOfMemoryGivesTheFixedEnvelope)
{
    std::string out = captured([] {
        // With allocation failure switched on through mem_fail_nth, emit_error writes the fixed
        // oom_envelope in place of the document it would build. The second call switches it back
        // inside the capture, so later tests allocate normally.
        mem_fail_nth(1, true);
        emit_error(404, "Not Found", "unknown_action", "x");
        mem_fail_nth(0, false);
    });
    EXPECT_EQ(out, oom_envelope);
}

TEST(EmitJsonDocument, WritesHeaderBlockAndBody)
{
    int status = -1;
    ::testing::internal::CaptureStdout();
    {
        buf doc;
        ASSERT_EQ(buf_adds(doc, "{\"ok\":true}\n"), 1);
        // emit_json_document writes the JSON header block followed by the buffer's contents and
        // returns 0.
        status = emit_json_document(doc);
    }
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Content-Type: application/json; charset=utf-8\r\n"
              "Cache-Control: no-store\r\n"
              "X-Content-Type-Options: nosniff\r\n\r\n"
              "{\"ok\":true}\n");
    EXPECT_EQ(status, 0);

    ::testing::internal::CaptureStdout();
    {
        buf doc;
        // A buffer marked failed gets oom_envelope in place of its contents, and the call returns
        // 1.
        doc.failed = true;
        status = emit_json_document(doc);
    }
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), oom_envelope);
    EXPECT_EQ(status, 1);
}
