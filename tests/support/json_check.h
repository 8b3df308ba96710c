// A strict JSON syntax check for reports the runtime writes (no values kept).
#pragma once

#include <cctype>
#include <cstring>
#include <string>

namespace psx_test {

// Checks a text by recursive descent, with i as the read position that all the parsing steps share
// and move forward. valid lets value choose a parser by the next character, then requires i to
// stand at the end, so trailing text fails. Nested arrays and objects run through list, which
// comes back to value for their contents. A failure is final: no step restores i or depth, because
// false travels straight up to valid.
class JsonCheck {
public:
    // True when s is exactly one JSON value with optional surrounding blanks.
    static bool valid(const std::string& s) {
        JsonCheck j{s};
        j.ws();
        if (!j.value()) return false;
        j.ws();
        return j.i == s.size();
    }

private:
    explicit JsonCheck(const std::string& s) : s(s) {}
    const std::string& s;
    size_t i = 0;
    int depth = 0;

    bool at(char c) const { return i < s.size() && s[i] == c; }
    void ws() {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\n' || s[i] == '\r' || s[i] == '\t')) ++i;
    }
    bool lit(const char* w) {
        const size_t n = std::strlen(w);
        // i may equal the size here, which compare accepts as an empty rest.
        if (s.compare(i, n, w) != 0) return false;
        i += n;
        return true;
    }
    bool str() {
        if (!at('"')) return false;
        // The first step skips the opening quote; running out of text before a closing one fails
        // below.
        for (++i; i < s.size(); ++i) {
            const unsigned char c = static_cast<unsigned char>(s[i]);
            if (c == '"') return ++i, true;
            if (c < 0x20) return false;
            if (c == '\\') {
                if (++i >= s.size()) return false;
                if (s[i] == 'u') {
                    for (int k = 0; k < 4; ++k)
                        if (++i >= s.size() || !std::isxdigit(static_cast<unsigned char>(s[i]))) return false;
                } else if (!std::strchr("\"\\/bfnrt", s[i])) {
                    return false;
                }
            }
        }
        return false;
    }
    bool num() {
        const size_t b = i;
        if (at('-')) ++i;
        // Nothing more is taken after a leading 0, so in 01 the 1 stays unread and the caller
        // refuses it.
        if (at('0')) ++i;
        else if (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])))
            while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
        else return false;
        if (at('.')) {
            ++i;
            if (!(i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])))) return false;
            while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
        }
        return i > b;
    }
    template <class F>
    bool list(char close, F item) {
        ++i;
        ws();
        // Only here may a list close without an item. After a comma the loop demands another one,
        // so [1,] fails.
        if (at(close)) return ++i, true;
        for (;;) {
            ws();
            if (!item()) return false;
            ws();
            if (at(close)) return ++i, true;
            if (!at(',')) return false;
            ++i;
        }
    }
    bool value() {
        // Bounds the recursion: the 64th nested value is still accepted, the 65th is not.
        if (++depth > 64) return false;
        bool ok;
        if (at('{'))
            ok = list('}', [this] {
                if (!str()) return false;
                ws();
                if (!at(':')) return false;
                ++i;
                ws();
                return value();
            });
        else if (at('['))
            ok = list(']', [this] { return value(); });
        else if (at('"'))
            ok = str();
        else
            ok = lit("true") || lit("false") || lit("null") || num();
        --depth;
        return ok;
    }
};

}  // namespace psx_test
