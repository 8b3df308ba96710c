// Helpers the command families share: a reply text of fixed capacity that
// drops a piece that does not fit, and key readers that tell a missing key
// from a given one.
#pragma once
#include <climits>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "psx_debug_server.h"

class CmdText {
public:
    CmdText() = default;
    CmdText(const CmdText&) = delete;
    CmdText& operator=(const CmdText&) = delete;
    ~CmdText() { std::free(buf_); }
    // False when the text cannot be allocated.
    bool alloc(size_t cap) {
        std::free(buf_);
        buf_ = static_cast<char*>(std::malloc(cap ? cap : 1));
        cap_ = buf_ ? cap : 0;
        len_ = 0;
        if (buf_) buf_[0] = 0;
        return buf_ != nullptr;
    }
    // Appends the formatted piece whole, or nothing when it does not fit.
    bool add(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        if (!buf_ || len_ + 1 >= cap_) return false;
        va_list ap;
        va_start(ap, format);
        const int n = std::vsnprintf(buf_ + len_, cap_ - len_, format, ap);
        va_end(ap);
        if (n < 0 || size_t(n) >= cap_ - len_) {
            buf_[len_] = 0;
            return false;
        }
        len_ += size_t(n);
        return true;
    }
    size_t len() const { return len_; }
    size_t cap() const { return cap_; }
    const char* c_str() const { return buf_ ? buf_ : ""; }
    char* tail() { return buf_ + len_; }
    size_t room() const { return cap_ > len_ ? cap_ - len_ : 0; }
    // After a producer wrote into tail(): takes its text as part of this one.
    void grew() {
        while (len_ + 1 < cap_ && buf_[len_]) ++len_;
        if (len_ < cap_) buf_[len_] = 0;
    }
    void send() const { debug_server_send_line(c_str()); }

private:
    char* buf_ = nullptr;
    size_t cap_ = 0, len_ = 0;
};

// The integer rule, telling whether the key was there with a number.
inline bool cmd_int(const char* line, const char* key, int* out) {
    const int a = json_get_int(line, key, INT_MIN);
    const int b = json_get_int(line, key, INT_MAX);
    if (a != b) return false;
    *out = a;
    return true;
}
// The integer rule clamped to lo..hi (the bounded keys: below 2 becomes 1).
inline int cmd_int_clamped(const char* line, const char* key, int fallback, int lo, int hi) {
    int v = json_get_int(line, key, fallback);
    if (v < lo) v = lo;
    if (v > hi) v = hi;
    return v;
}
inline bool cmd_has(const char* line, const char* key) {
    char v[4];
    return json_get_str(line, key, v, sizeof v) != nullptr;
}
inline const char* cmd_bool(int v) { return v ? "true" : "false"; }
