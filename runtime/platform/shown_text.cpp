/*
 * Works byte by byte against one fixed ASCII range, so the results do not depend on the locale.
 */
#include "platform/shown_text.h"

namespace psx {

namespace {

bool printable(char c) { return static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) <= 0x7E; }

}  // namespace

bool printable_ascii(std::string_view bytes) {
    for (char c : bytes)
        if (!printable(c)) return false;
    return true;
}

std::string shown_bytes(std::string_view bytes) {
    std::string out(bytes);
    for (char& c : out)
        if (!printable(c)) c = '?';
    return out;
}

std::string hex_bytes(std::string_view bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (char c : bytes) {
        // Taken as unsigned, since a negative char would index before digits; 0xFF gives 15 and
        // 15, so "FF".
        const unsigned char b = static_cast<unsigned char>(c);
        if (!out.empty()) out += ' ';
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

}  // namespace psx
