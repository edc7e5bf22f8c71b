// What one tool run leaves behind: its standard output, collected under the output limit, and
// the last lines of its standard error.
#pragma once

#include <cstddef>
#include <string_view>

struct buf;

// The most bytes of a tool's standard output that are read, whatever they are.
constexpr std::size_t quota_output_max = 524288;
// Standard output is cut into pieces of at most this many bytes less one, each ending at a line
// feed or where the area is full, as a line reader would return them.
constexpr std::size_t output_piece_capacity = 2048;
// The most bytes of a tool's standard error that are kept for the error log.
constexpr std::size_t error_tail_capacity = 1024;

// Collects standard output into a buf. Each piece is kept up to its first NUL; every byte read
// counts against the limit, NUL bytes too, and the byte that crosses it ends the collection,
// its piece dropped.
struct output_collector {
    buf& output;
    char piece[output_piece_capacity];
    std::size_t piece_length = 0;
    std::size_t bytes_read = 0;

    explicit output_collector(buf& into) : output(into) {}
};
// Takes the next bytes of the stream; false once the limit is crossed and no more is wanted.
bool collector_take(output_collector& collector, std::string_view bytes);
// Keeps the last piece when the stream ended without a line feed.
void collector_finish(output_collector& collector);

// The last whole lines a tool wrote to standard error, at most error_tail_capacity bytes (a
// line longer than that keeps its end).
struct error_tail {
    char bytes[error_tail_capacity];
    std::size_t length = 0;
};
void error_tail_add(error_tail& tail, std::string_view bytes);
// The next line that is not empty from position at (0 for the first), without its line end;
// empty when there is none.
std::string_view error_tail_line(const error_tail& tail, std::size_t& at);
