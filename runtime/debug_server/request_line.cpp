#include "debug_server/request_line.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "psx_debug_server.h"

namespace {

// Position just after the quoted key and the blanks and colons after it.
const char* find_value(const char* json, const char* key) {
    if (!json || !key) return nullptr;
    char pattern[80];
    const int n = std::snprintf(pattern, sizeof pattern, "\"%s\"", key);
    if (n <= 0 || size_t(n) >= sizeof pattern) return nullptr;
    const char* p = std::strstr(json, pattern);
    if (!p) return nullptr;
    p += n;
    while (*p == ' ' || *p == ':') ++p;
    return p;
}

}  // namespace

extern "C" char* json_get_str(const char* json, const char* key, char* out, unsigned out_size) {
    const char* p = find_value(json, key);
    if (!p || !out || out_size == 0) return nullptr;
    unsigned n = 0;
    if (*p == '"') {
        ++p;
        while (p[n] && p[n] != '"' && n + 1 < out_size) out[n] = p[n], ++n;
        out[n] = 0;
        return out;
    }
    while (p[n] && p[n] != ' ' && p[n] != ',' && p[n] != '}' && n + 1 < out_size) out[n] = p[n], ++n;
    out[n] = 0;
    bool digits = n > 0;
    for (unsigned i = 0; i < n; ++i) digits = digits && std::isdigit(static_cast<unsigned char>(out[i]));
    if (digits) {
        // Unquoted decimal numbers reach handlers as hexadecimal text.
        const unsigned long long v = std::strtoull(out, nullptr, 10);
        char hex[24];
        std::snprintf(hex, sizeof hex, "0x%llX", v);
        std::snprintf(out, out_size, "%s", hex);
    }
    return out;
}

extern "C" char* json_get_raw(const char* json, const char* key, char* out, unsigned out_size) {
    const char* p = find_value(json, key);
    if (!p || !out || out_size == 0) return nullptr;
    unsigned n = 0;
    if (*p == '"') {
        // The string with its quotes, escapes as written.
        for (const char* q = p; *q && n + 1 < out_size; ++q) {
            out[n++] = *q;
            if (*q == '\\' && q[1] && n + 1 < out_size) out[n++] = *++q;
            else if (*q == '"' && q != p) break;
        }
    } else {
        while (p[n] && p[n] != ' ' && p[n] != '\t' && p[n] != ',' && p[n] != '}' && n + 1 < out_size) out[n] = p[n], ++n;
    }
    out[n] = 0;
    return out;
}

extern "C" int json_get_int(const char* json, const char* key, int fallback) {
    const char* p = find_value(json, key);
    if (!p) return fallback;
    if (*p == '"') ++p;
    if (*p != '-' && !std::isdigit(static_cast<unsigned char>(*p))) return fallback;
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(p, &end, 0);
    if (end == p) return fallback;
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return int(v);
}

extern "C" uint32_t json_get_hex(const char* json, const char* key, uint32_t fallback) {
    char buf[32];
    if (!json_get_str(json, key, buf, sizeof buf)) return fallback;
    const char* p = buf;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) p += 2;
    return uint32_t(std::strtoul(p, nullptr, 16));
}

extern "C" size_t json_escape(const char* text, char* out, size_t cap) {
    if (!out || cap == 0) return 0;
    size_t o = 0;
    for (const char* p = text ? text : ""; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        char piece[8];
        size_t n;
        if (c == '"' || c == '\\') piece[0] = '\\', piece[1] = char(c), n = 2;
        else if (c < 0x20 || c == 0x7F) n = size_t(std::snprintf(piece, sizeof piece, "\\u%04X", c));
        else piece[0] = char(c), n = 1;
        if (o + n + 1 > cap) break;
        std::memcpy(out + o, piece, n);
        o += n;
    }
    out[o] = 0;
    return o;
}

size_t debug_request_cut(char* buf, size_t len) {
    const char* lf = static_cast<const char*>(std::memchr(buf, '\n', len));
    size_t n = lf ? size_t(lf - buf) : len;
    if (n > 0 && buf[n - 1] == '\r') --n;
    buf[n] = 0;
    return n;
}

bool debug_request_looks_http(const char* line) {
    static const char* const methods[] = {"GET ", "POST ", "PUT ", "HEAD ", "DELETE ", "OPTIONS ",
                                          "CONNECT ", "PATCH ", "TRACE ", "PRI "};
    while (*line == ' ' || *line == '\t') ++line;
    for (const char* m : methods)
        if (std::strncmp(line, m, std::strlen(m)) == 0) return true;
    return std::strstr(line, " HTTP/") != nullptr;
}

bool debug_request_token_ok(const char* line, const char* token) {
    if (!token || !*token) return false;
    char given[DEBUG_TOKEN_CHARS + 2];
    const char* p = find_value(line, "token");
    if (!p || *p != '"' || !json_get_str(line, "token", given, sizeof given)) return false;
    const size_t want = std::strlen(token);
    if (std::strlen(given) != want) return false;
    unsigned diff = 0;
    for (size_t i = 0; i < want; ++i) diff |= unsigned(given[i] ^ token[i]);
    return diff == 0;
}

void debug_request_word(const char* line, char* word, size_t cap) {
    if (cap == 0) return;
    const unsigned limit = cap < 64 ? unsigned(cap) : 64u;
    if (json_get_str(line, "cmd", word, limit)) return;
    size_t n = 0;
    while (line[n] && n + 1 < limit) word[n] = line[n], ++n;
    while (n > 0 && (word[n - 1] == ' ' || word[n - 1] == '\r')) --n;
    word[n] = 0;
}

int debug_request_id(const char* line) { return json_get_int(line, "id", 0); }
