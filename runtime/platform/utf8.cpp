/*
 * Decodes UTF-8 strictly into UTF-16, all or nothing: one bad sequence discards the whole result.
 * Both public functions measure their input by its NULs and share convert; the list version then
 * adds the closing NULs that are lacking, even after a failure.
 */
#include "platform/utf8.h"

#include <cstring>

namespace psx_win_utf8 {

namespace {

// Strict decoder: rejects overlong forms, surrogates and values past U+10FFFF.
bool convert(const unsigned char* s, size_t n, std::u16string& out) {
    out.clear();
    out.reserve(n);
    size_t i = 0;
    while (i < n) {
        unsigned c = s[i];
        unsigned need, cp;
        if (c < 0x80) { out.push_back(char16_t(c)); ++i; continue; }
        if (c >= 0xC2 && c <= 0xDF) { need = 1; cp = c & 0x1F; }
        else if (c >= 0xE0 && c <= 0xEF) { need = 2; cp = c & 0x0F; }
        else if (c >= 0xF0 && c <= 0xF4) { need = 3; cp = c & 0x07; }
        else return false;
        for (unsigned k = 1; k <= need; ++k) {
            // Comes before the read of s[i + k], so a sequence cut off by the end is refused
            // without reading past it.
            if (i + k >= n) return false;
            unsigned cc = s[i + k];
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        if ((need == 2 && cp < 0x800) || (need == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        if (cp >= 0x10000) {
            // U+1F600 leaves 0xF600, whose upper bits 0x3D and lower ten bits 0x200 give the pair
            // D83D DE00.
            cp -= 0x10000;
            out.push_back(char16_t(0xD800 + (cp >> 10)));
            out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(char16_t(cp));
        }
        i += need + 1;
    }
    return true;
}

}  // namespace

std::u16string from_utf8(const char* text) {
    std::u16string out;
    if (!text || !*text) return out;
    if (!convert(reinterpret_cast<const unsigned char*>(text), std::strlen(text), out)) out.clear();
    return out;
}

std::u16string multi_sz_from_utf8(const char* list) {
    if (!list) return std::u16string(2, u'\0');
    size_t len = 0;
    for (;;) {
        size_t part = std::strlen(list + len);
        // Counts each NUL, the closing one included: "a\0b\0\0" gives 5. Without an empty string
        // at the end the scan would run past the list.
        len += part + 1;
        if (part == 0) break;
    }
    std::u16string out;
    if (!convert(reinterpret_cast<const unsigned char*>(list), len, out)) out.clear();
    if (out.empty() || out.back() != u'\0') out.push_back(u'\0');
    if (out.size() < 2 || out[out.size() - 2] != u'\0') out.push_back(u'\0');
    return out;
}

}  // namespace psx_win_utf8
