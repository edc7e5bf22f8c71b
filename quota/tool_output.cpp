// Collecting a tool's standard output under the output limit, and keeping its last lines of
// standard error.
#include "quota/tool_output.h"

#include <algorithm>
#include <cstring>

#include "base/buf.h"

namespace {

// Ends the piece being read: kept up to its first NUL, as a reader measuring it with strlen
// would.
void finish_piece(output_collector& c)
{
    std::size_t kept = strnlen(c.piece, c.piece_length);
    c.piece_length = 0;
    (void)buf_add(c.output, c.piece, kept);  // a piece memory cannot hold is lost
}

}  // namespace

bool collector_take(output_collector& c, std::string_view bytes)
{
    if (c.bytes_read > quota_output_max)
        return false;
    while (!bytes.empty()) {
        // The next stretch that stays within one piece: up to a line feed or a full area.
        std::size_t take = std::min(bytes.size(), output_piece_capacity - 1 - c.piece_length);
        const void* line_feed = std::memchr(bytes.data(), '\n', take);
        if (line_feed != nullptr)
            take = static_cast<std::size_t>(static_cast<const char*>(line_feed) - bytes.data()) + 1;
        if (take > quota_output_max - c.bytes_read) {
            // The byte that crosses the limit is read, and its piece is not kept.
            c.bytes_read = quota_output_max + 1;
            c.piece_length = 0;
            return false;
        }
        std::memcpy(c.piece + c.piece_length, bytes.data(), take);
        c.piece_length += take;
        c.bytes_read += take;
        bytes.remove_prefix(take);
        if (line_feed != nullptr || c.piece_length == output_piece_capacity - 1)
            finish_piece(c);
    }
    return true;
}

void collector_finish(output_collector& c)
{
    if (c.piece_length > 0)
        finish_piece(c);
}

void error_tail_add(error_tail& tail, std::string_view bytes)
{
    bool cut = false;
    if (bytes.size() > error_tail_capacity) {
        // Only the end of so much can stay.
        bytes = bytes.substr(bytes.size() - error_tail_capacity);
        tail.length = 0;
        cut = true;
    }
    if (tail.length + bytes.size() > error_tail_capacity) {
        std::size_t drop = tail.length + bytes.size() - error_tail_capacity;
        std::memmove(tail.bytes, tail.bytes + drop, tail.length - drop);
        tail.length -= drop;
        cut = true;
    }
    std::memcpy(tail.bytes + tail.length, bytes.data(), bytes.size());
    tail.length += bytes.size();
    if (!cut)
        return;
    // The oldest line lost its start: drop the rest of it, unless it is the only line there.
    const char* start = tail.bytes;
    const char* end = start + tail.length;
    const char* line_feed = std::find(start, end - 1, '\n');
    if (line_feed < end - 1) {
        std::size_t drop = static_cast<std::size_t>(line_feed + 1 - start);
        std::memmove(tail.bytes, line_feed + 1, tail.length - drop);
        tail.length -= drop;
    }
}

std::string_view error_tail_line(const error_tail& tail, std::size_t& at)
{
    std::string_view all(tail.bytes, tail.length);
    while (at < all.size()) {
        std::size_t end = all.find('\n', at);
        if (end == std::string_view::npos)
            end = all.size();
        std::string_view line = all.substr(at, end - at);
        at = end + 1;
        while (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (!line.empty())
            return line;
    }
    return {};
}
