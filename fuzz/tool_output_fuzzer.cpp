// Fuzzes the tool-output collector and its limit, and the standard-error tail: whatever the
// stream and however it is cut into reads, the collector keeps exactly the pieces a plain model
// keeps, never more than the limit, and the tail never more than its capacity.
#include <fuzzer/FuzzedDataProvider.h>

#include <string>
#include <vector>

#include "base/buf.h"
#include "fuzz/fuzz_support.h"
#include "quota/tool_output.h"

namespace {

// The model: the stream cut into pieces at each line feed or every 2,047 bytes; a piece that
// lies wholly within the first quota_output_max bytes is kept up to its first NUL.
std::string model_kept(const std::string& stream)
{
    std::string kept;
    std::string_view rest(stream);
    std::size_t read = 0;
    while (!rest.empty()) {
        std::size_t line_feed = rest.find('\n');
        std::size_t length = line_feed == std::string_view::npos ? rest.size() : line_feed + 1;
        length = std::min(length, output_piece_capacity - 1);
        read += length;
        if (read > quota_output_max)
            break;
        std::string_view piece = rest.substr(0, length);
        kept.append(piece.substr(0, piece.find('\0')));
        rest.remove_prefix(length);
    }
    return kept;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    // A short pattern repeated to a length that is small, or around the limit.
    std::size_t length = in.ConsumeBool()
                             ? in.ConsumeIntegralInRange<std::size_t>(0, 70000)
                             : quota_output_max - 4096 + in.ConsumeIntegralInRange(0, 8192);
    std::vector<std::size_t> reads;
    for (int i = in.ConsumeIntegralInRange(1, 8); i > 0; --i)
        reads.push_back(in.ConsumeIntegralInRange<std::size_t>(1, 70000));
    std::string pattern = in.ConsumeRemainingBytesAsString();
    if (pattern.empty())
        pattern = "\n";
    std::string stream = pattern;
    while (stream.size() < length)
        stream += stream;
    stream.resize(length);

    buf out;
    output_collector collector(out);
    bool wanted_more = true;
    for (std::size_t at = 0, r = 0; at < stream.size() && wanted_more; ++r) {
        std::size_t n = std::min(reads[r % reads.size()], stream.size() - at);
        wanted_more = collector_take(collector, std::string_view(stream).substr(at, n));
        at += n;
    }
    if (wanted_more)
        collector_finish(collector);

    FUZZ_CHECK(wanted_more == (stream.size() <= quota_output_max));
    FUZZ_CHECK(out.length <= quota_output_max);
    FUZZ_CHECK(out.view() == model_kept(stream));

    // The tail: whole lines from the end, never more than its capacity.
    error_tail tail;
    for (std::size_t at = 0, r = 0; at < std::min<std::size_t>(stream.size(), 20000); ++r) {
        std::size_t n = std::min(reads[r % reads.size()] % 3000 + 1, stream.size() - at);
        error_tail_add(tail, std::string_view(stream).substr(at, n));
        at += n;
    }
    FUZZ_CHECK(tail.length <= error_tail_capacity);
    std::size_t at = 0;
    for (std::string_view line; !(line = error_tail_line(tail, at)).empty();)
        FUZZ_CHECK(line.find('\n') == std::string_view::npos && line.back() != '\r');
    return 0;
}
