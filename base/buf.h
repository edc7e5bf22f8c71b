// The response buffer: a growable text that every JSON document and every tool run is built in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

// A growable NUL-terminated text. Capacities run 1,024 * 2^k up to 64 MiB; a failed append
// leaves it exactly as it was. It owns its block and releases it when it goes out of scope.
struct buf {
    char* data = nullptr;
    std::uint64_t length = 0;
    std::uint64_t capacity = 0;
    bool failed = false;  // an append was refused, so the text lacks a piece

    buf() = default;
    buf(const buf&) = delete;
    buf& operator=(const buf&) = delete;
    ~buf();

    std::string_view view() const { return {data ? data : "", static_cast<std::size_t>(length)}; }
};

constexpr std::uint64_t buf_first_capacity = 1024;
constexpr std::uint64_t buf_max_capacity = 64ull * 1024 * 1024;

// Each appender returns 1 on success and 0 when memory or the ceiling runs out.

// Appends count bytes after growing the block; buf_add's way when there is no room yet.
int buf_add_growing(buf& b, const void* bytes, std::size_t count);

// Appends count bytes. Inline because every writer and the encoder end here, once per piece,
// and the room is nearly always there already.
inline int buf_add(buf& b, const void* bytes, std::size_t count)
{
    if (bytes == nullptr || count == 0)
        return 1;
    if (count >= b.capacity - b.length)  // no room for the bytes and the terminator
        return buf_add_growing(b, bytes, count);
    std::memcpy(b.data + b.length, bytes, count);
    b.length += count;
    b.data[b.length] = '\0';
    return 1;
}
int buf_adds(buf& b, const char* text);
int buf_addf(buf& b, const char* format, ...) __attribute__((format(printf, 2, 3)));
