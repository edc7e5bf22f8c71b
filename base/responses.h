// The fixed texts a response starts with, and the two ways a JSON response is written.
#pragma once

#include <cstddef>
#include <string_view>

#include "base/buf.h"

// Every header block comes from this table: the CGI status line (none means the host's
// default 200), the content type, and whether the nosniff line follows. The password refusal
// is a fixed text of its own and the one block without the nosniff line.
enum class header_kind { json, page, refusal, oom, metrics };

struct header_row {
    std::string_view status;
    std::string_view content_type;
    bool nosniff;
};

inline constexpr std::string_view json_content_type = "application/json; charset=utf-8";

inline constexpr header_row header_rows[] = {
    {"", json_content_type, true},                           // header_kind::json
    {"", "text/html; charset=utf-8", true},                  // header_kind::page
    {"401 Unauthorized", json_content_type, false},          // header_kind::refusal
    {"500 Internal Server Error", json_content_type, true},  // header_kind::oom
    // The metrics text format's own type, with the version of the format it follows.
    {"", "text/plain; version=0.0.4; charset=utf-8", true},  // header_kind::metrics
};

// A header block and an optional fixed body, joined at compile time.
struct fixed_response {
    static constexpr std::size_t room = 256;
    char bytes[room];
    std::size_t size;

    constexpr void append(std::string_view text)
    {
        for (char c : text)
            bytes[size++] = c;  // past the room: not a constant expression, so no build
    }
    constexpr std::string_view view() const { return {bytes, size}; }
};

constexpr fixed_response make_response(header_kind kind, std::string_view body = {})
{
    const header_row& row = header_rows[static_cast<std::size_t>(kind)];
    fixed_response out{};
    if (!row.status.empty()) {
        out.append("Status: ");
        out.append(row.status);
        out.append("\r\n");
    }
    out.append("Content-Type: ");
    out.append(row.content_type);
    out.append("\r\nCache-Control: no-store\r\n");
    if (row.nosniff)
        out.append("X-Content-Type-Options: nosniff\r\n");
    out.append("\r\n");
    out.append(body);
    return out;
}

inline constexpr fixed_response json_header_text = make_response(header_kind::json);
inline constexpr fixed_response page_header_text = make_response(header_kind::page);
inline constexpr fixed_response metrics_header_text = make_response(header_kind::metrics);
inline constexpr fixed_response password_refusal_text =
    make_response(header_kind::refusal, "{\"ok\":false,\"error\":\"invalid node password\"}\n");
// Written when even an envelope cannot be built: it needs no memory of its own.
inline constexpr fixed_response oom_envelope_text = make_response(
    header_kind::oom, "{\"ok\":false,\"error\":\"oom\",\"detail\":\"out of memory\"}\n");

inline constexpr std::string_view json_header_block = json_header_text.view();
inline constexpr std::string_view page_header_block = page_header_text.view();
inline constexpr std::string_view metrics_header_block = metrics_header_text.view();
inline constexpr std::string_view password_refusal = password_refusal_text.view();
inline constexpr std::string_view oom_envelope = oom_envelope_text.view();

// Writes the header block, then the document in one write, and returns 0. A document that lost
// a piece to exhausted memory is answered with the "oom" envelope instead: 1.
[[nodiscard]] int emit_document(std::string_view header_block, const buf& document);
[[nodiscard]] inline int emit_json_document(const buf& document)
{
    return emit_document(json_header_block, document);
}
// Writes a whole error response: status line, JSON header block and the envelope; the "oom"
// envelope when memory runs out while it is built.
void emit_error(int status, const char* reason, const char* code, const char* detail);
