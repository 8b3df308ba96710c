// Bounded printing for the widescreen JSON fragments: keeps the sum of the
// lengths the prints reported, which exceeds the buffer when it was cut.
#pragma once
#include <cstdarg>
#include <cstdio>

namespace gpu::ws {

struct JsonOut {
    char* buf;
    int size, total = 0;
    int written() const { return total < size ? total : (size > 0 ? size - 1 : 0); }
    void print(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
        const int at = written();
        va_list ap;
        va_start(ap, fmt);
        const int n = std::vsnprintf(size > 0 ? buf + at : nullptr, size_t(size > 0 ? size - at : 0), fmt, ap);
        va_end(ap);
        if (n > 0) total += n;
    }
};

}  // namespace gpu::ws
