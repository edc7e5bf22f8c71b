// Collecting a tool's standard output under its limit, and the tail of its standard error.
#include "quota/tool_output.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/buf.h"

namespace {

// Tests output_collector, which gathers a tool's standard output into a buf under
// quota_output_max, and error_tail, which keeps the last whole lines of standard error. collect
// feeds a stream through collector_take in chunks until a take returns false, calls
// collector_finish only if more was still wanted, and reports the kept text, that flag and
// bytes_read. lines_of walks the tail with a cursor through error_tail_line until an empty line
// comes back, so a blank stderr line must never be handed out as an entry.
struct collected {
    std::string kept;
    bool wanted_more;
    std::size_t bytes_read;
};

// Feeds the stream in pieces of the given size (the whole stream at once for 0).
collected collect(const std::string& stream, std::size_t chunk = 0)
{
    buf out;
    output_collector collector(out);
    bool more = true;
    for (std::size_t at = 0; at < stream.size() && more;) {
        // A chunk of 0 means the whole stream in a single take; otherwise the last take is cut to
        // what remains.
        std::size_t n = chunk == 0 ? stream.size() : std::min(chunk, stream.size() - at);
        more = collector_take(collector, std::string_view(stream).substr(at, n));
        at += n;
    }
    if (more)
        collector_finish(collector);
    return {std::string(out.view()), more, collector.bytes_read};
}

std::vector<std::string> lines_of(const error_tail& tail)
{
    std::vector<std::string> lines;
    std::size_t at = 0;
    for (std::string_view line; !(line = error_tail_line(tail, at)).empty();)
        lines.emplace_back(line);
    return lines;
}

}  // namespace

TEST(OutputCollector, KeepsPiecesUpToTheirFirstNul)
{
    using namespace std::string_literals;
    struct row {
        const char* name;
        std::string stream;
        std::string kept;
    } rows[] = {
        {"lines", "log\n{\"ok\":true}\n", "log\n{\"ok\":true}\n"},
        {"last line without a line feed", "a\nb", "a\nb"},
        {"a NUL drops the rest of its line", "ab\0cd\nef\n"s, "abef\n"},
        {"a line longer than a piece", std::string(5000, 'x'), std::string(5000, 'x')},
        {"nothing", "", ""},
    };
    // Every row must give the same result for chunks of 0, 1, 7 and 4096 bytes, so a dropped line
    // and a line longer than a piece carry their state across takes; a NUL discards the rest of
    // its line including the line feed.
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        for (std::size_t chunk :
             {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{4096}}) {
            collected c = collect(r.stream, chunk);
            EXPECT_EQ(c.kept, r.kept) << "chunk " << chunk;
            EXPECT_TRUE(c.wanted_more);
        }
    }
}

TEST(OutputCollector, EveryByteReadCountsAgainstTheLimit)
{
    struct row {
        const char* name;
        std::string stream;
        bool wanted_more;
        std::size_t kept;
    } rows[] = {
        {"exactly the limit", std::string(quota_output_max, 'x'), true, quota_output_max},
        // The piece that crosses the limit is dropped: whole pieces of 2,047 bytes fit before.
        {"one byte over", std::string(quota_output_max + 1, 'x'), false,
         (quota_output_max + 1) / (output_piece_capacity - 1) * (output_piece_capacity - 1)},
        {"NUL bytes", std::string(quota_output_max + 1, '\0'), false, 0},
        {"NUL lines", std::string(2 * quota_output_max, '\n'), false, quota_output_max},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        collected c = collect(r.stream, 65536);
        EXPECT_EQ(c.wanted_more, r.wanted_more);
        EXPECT_EQ(c.kept.size(), r.kept);
        // Reading stops at most one byte past the limit, whatever the chunk size.
        EXPECT_LE(c.bytes_read, quota_output_max + 1);
    }
    // Once the limit is crossed nothing more is taken.
    buf out;
    output_collector collector(out);
    EXPECT_FALSE(collector_take(collector, std::string(quota_output_max + 1, '\0')));
    // After the limit has been crossed, further takes refuse input and finish adds nothing.
    EXPECT_FALSE(collector_take(collector, "{\"ok\":true}\n"));
    collector_finish(collector);
    EXPECT_EQ(out.length, 0u);
}

TEST(ErrorTail, KeepsTheLastWholeLines)
{
    std::string long_line(3000, 'l');
    struct row {
        const char* name;
        std::vector<std::string> writes;
        std::vector<std::string> lines;
    } rows[] = {
        {"a few lines", {"first\n", "second\r\n", "\n", "third"}, {"first", "second", "third"}},
        {"split writes", {"hal", "f a li", "ne\n"}, {"half a line"}},
        {"nothing", {}, {}},
        {"older lines go first",
         {std::string(600, 'a') + "\n", std::string(600, 'b') + "\n", "last\n"},
         {std::string(600, 'b'), "last"}},
        {"a cut line is dropped whole", {std::string(1022, 'a') + "\n", "end\n"}, {"end"}},
        {"one long line keeps its end", {long_line}, {std::string(error_tail_capacity, 'l')}},
        {"a long write keeps its last lines", {long_line + "\nlast words\n"}, {"last words"}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        error_tail tail;
        for (const std::string& write : r.writes)
            error_tail_add(tail, write);
        // The tail never grows past its capacity, however long the writes.
        EXPECT_LE(tail.length, error_tail_capacity);
        EXPECT_EQ(lines_of(tail), r.lines);
    }
}
