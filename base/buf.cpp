// The response buffer: growth by doubling under a ceiling, and the three appenders.
#include "base/buf.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/memory.h"

buf::~buf() { std::free(data); }

namespace {

// Room for count more bytes and the terminator; false when memory or the ceiling runs out.
bool buf_reserve(buf& b, std::size_t count)
{
    if (count >= buf_max_capacity)
        return false;
    // The extra byte is the terminator.
    std::uint64_t need = b.length + count + 1;
    if (need <= b.capacity)
        return true;
    // Growth starts at 1,024 and doubles: length 1,000 plus 100 bytes needs 1,101, so the capacity
    // becomes 2,048.
    std::uint64_t capacity = b.capacity ? b.capacity : buf_first_capacity;
    while (capacity < need) {
        // A 32 MiB block may still double to 64 MiB, but a need beyond 64 MiB fails here.
        if (capacity > buf_max_capacity / 2)
            return false;
        capacity *= 2;
    }
    // When realloc fails the old block stays in place, so the text is unchanged.
    void* grown = mem_realloc(b.data, static_cast<std::size_t>(capacity));
    if (grown == nullptr)
        return false;
    b.data = static_cast<char*>(grown);
    b.capacity = capacity;
    return true;
}

}  // namespace

int buf_add_growing(buf& b, const void* bytes, std::size_t count)
{
    if (!buf_reserve(b, count)) {
        b.failed = true;
        return 0;
    }
    std::memcpy(b.data + b.length, bytes, count);
    b.length += count;
    b.data[b.length] = '\0';
    return 1;
}

// A null text appends nothing and counts as success.
int buf_adds(buf& b, const char* text) { return buf_add(b, text, text ? std::strlen(text) : 0); }

int buf_addf(buf& b, const char* format, ...)
{
    char area[2048];
    va_list args;
    va_start(args, format);
    va_list again;
    // The first vsnprintf consumes args, so a copy is kept for a second pass.
    va_copy(again, args);
    int n = std::vsnprintf(area, sizeof area, format, args);
    va_end(args);
    int result = 0;
    if (n >= 0 && static_cast<std::size_t>(n) < sizeof area) {
        result = buf_add(b, area, static_cast<std::size_t>(n));
    } else if (n >= 0) {
        char* whole = static_cast<char*>(mem_alloc(static_cast<std::size_t>(n) + 1));
        if (whole != nullptr) {
            std::vsnprintf(whole, static_cast<std::size_t>(n) + 1, format, again);
            result = buf_add(b, whole, static_cast<std::size_t>(n));
            std::free(whole);
        }
    }
    va_end(again);
    // A formatting error or a failed heap block also marks the buffer as failed.
    if (!result)
        b.failed = true;
    return result;
}
