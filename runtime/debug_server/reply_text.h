// A growing reply text for commands that build one line from many pieces.
#pragma once
#include <cstdarg>
#include <cstdio>
#include <string>

class ReplyText {
public:
    explicit ReplyText(size_t reserve = 4096) { text_.reserve(reserve); }
    void add(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        va_list ap;
        va_start(ap, format);
        char small[1024];
        va_list again;
        va_copy(again, ap);
        const int n = std::vsnprintf(small, sizeof small, format, ap);
        if (n >= 0 && size_t(n) < sizeof small) {
            text_.append(small, size_t(n));
        } else if (n > 0) {
            const size_t at = text_.size();
            text_.resize(at + size_t(n) + 1);
            std::vsnprintf(&text_[at], size_t(n) + 1, format, again);
            text_.resize(at + size_t(n));
        }
        va_end(again);
        va_end(ap);
    }
    // The separator before the next list member.
    const char* sep(bool& first) {
        const char* s = first ? "" : ",";
        first = false;
        return s;
    }
    size_t size() const { return text_.size(); }
    const char* c_str() const { return text_.c_str(); }

private:
    std::string text_;
};
