// A text written with snprintf into a caller's buffer: what fits is written,
// everything is counted, so a caller learns the size a full document needs.
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdio>

struct CountingText {
    char* buf;
    size_t size;
    size_t len = 0;
    void put(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
        va_list ap;
        va_start(ap, fmt);
        const size_t room = buf && len < size ? size - len : 0;
        const int n = std::vsnprintf(room ? buf + len : nullptr, room, fmt, ap);
        va_end(ap);
        if (n > 0) len += size_t(n);
    }
    size_t free_bytes() const { return len < size ? size - len : 0; }
    // Terminates what was written; answers the full length.
    int finish() {
        if (buf && size) buf[len < size ? len : size - 1] = 0;
        return int(len);
    }
};
