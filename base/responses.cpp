// The two ways a response leaves the process: a document after its header block, or an error
// envelope.
#include "base/responses.h"

#include "base/json_encode.h"
#include "platform/platform.h"

int emit_document(std::string_view header_block, const buf& document)
{
    // A document that lost a piece would be reported as a success; say what happened instead.
    if (document.failed) {
        (void)platform_write_stdout(oom_envelope);
        return 1;
    }
    // A client that went away cannot be told anything more; the exit status stands.
    (void)(platform_write_stdout(header_block) && platform_write_stdout(document.view()));
    return 0;
}

void emit_error(int status, const char* reason, const char* code, const char* detail)
{
    buf envelope;
    buf_addf(envelope, "Status: %d %s\r\n", status, reason);
    buf_add(envelope, json_header_block.data(), json_header_block.size());
    buf_adds(envelope, "{\"ok\":false,\"error\":");
    buf_json(envelope, code);
    if (detail != nullptr && detail[0] != '\0') {
        buf_adds(envelope, ",\"detail\":");
        buf_json(envelope, detail);
    }
    buf_adds(envelope, "}\n");
    (void)platform_write_stdout(envelope.failed ? oom_envelope : envelope.view());
}
