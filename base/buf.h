// The response buffer: a growable text that every JSON document and every tool run is built in.
#pragma once

#include <cstddef>
#include <cstdint>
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
int buf_add(buf& b, const void* bytes, std::size_t count);
int buf_adds(buf& b, const char* text);
int buf_addf(buf& b, const char* format, ...) __attribute__((format(printf, 2, 3)));
