/*
 * Escapes text for JSON in one pass over its bytes, without checking that they are valid UTF-8.
 */
#include "platform/json_text.h"

#include <cstdio>

namespace psx {

std::string json_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // Unsigned, as bytes from 0x80 up could otherwise be negative and be escaped as control
    // characters.
    for (const unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += char(c);
        }
    }
    return out;
}

std::string json_quote(std::string_view text) { return '"' + json_escape(text) + '"'; }

}  // namespace psx
