// The capture file the overlay loader writes ("kestrune overlay capture
// v3" objects, one per run of executed pages) cut into compile units: the
// region's bytes and the entries calls reached in it, in the generator's
// own unit form ("KOC1": base, size, entry count, entries, bytes, all
// little-endian), named by region and by a CRC of the unit.
#include "codegen_host/overlay_compile.h"

#include <cstdio>
#include <cstring>

#include "psx_checksum.h"

namespace codegen_host {

namespace {

// Lowest byte first on any host: 0x80010000 is appended as 00 00 01 80.
void put32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s += char(uint8_t(v >> (8 * i)));
}

int b64_value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Strict decoder: the length must be a multiple of four, and blanks or line breaks inside the text
// are refused. '=' is accepted only as the third or fourth character of the last group, and
// nothing but '=' may follow it. "TWE=" gives the values 19, 22, 4, 0, so w is 0x4D6100, and with
// one pad the two bytes "Ma" come out.
bool b64_decode(const std::string& in, std::string& out) {
    out.clear();
    if (in.size() % 4) return false;
    for (size_t i = 0; i < in.size(); i += 4) {
        int v[4];
        int pad = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = in[i + size_t(k)];
            if (c == '=' && i + 4 == in.size() && k >= 2) {
                v[k] = 0;
                ++pad;
            } else if (pad || (v[k] = b64_value(c)) < 0) {
                return false;
            }
        }
        const uint32_t w = uint32_t(v[0]) << 18 | uint32_t(v[1]) << 12 | uint32_t(v[2]) << 6 | uint32_t(v[3]);
        out += char(w >> 16);
        if (pad < 2) out += char(w >> 8);
        if (pad < 1) out += char(w);
    }
    return true;
}

// The text of field `key` in obj: after its colon, blanks skipped.
const char* field(const std::string& obj, const char* key) {
    // The quotes are part of the search, so "size" does not match inside a longer key. The result
    // points into obj and is valid only while obj lives.
    const std::string k = std::string("\"") + key + "\"";
    const size_t at = obj.find(k);
    if (at == std::string::npos) return nullptr;
    const char* p = obj.c_str() + at + k.size();
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') ++p;
    if (*p != ':') return nullptr;
    ++p;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') ++p;
    return p;
}

// Reads a quoted "0x..." value of at most eight digits, which is what fits in 32 bits. p moves
// past the closing quote only on success, which lets pc_list call it repeatedly on one list.
bool hex_string(const char*& p, uint32_t& v) {
    if (std::strncmp(p, "\"0x", 3) != 0) return false;
    p += 3;
    char* end = nullptr;
    const unsigned long x = std::strtoul(p, &end, 16);
    if (end == p || *end != '"' || end - p > 8) return false;
    v = uint32_t(x);
    p = end + 1;
    return true;
}

// Takes the null that field returns for a missing key and reports it as failure. The bound is
// tested on the unsigned long, before the value is narrowed.
bool number(const char* p, uint32_t& v) {
    if (!p || *p < '0' || *p > '9') return false;
    char* end = nullptr;
    const unsigned long x = std::strtoul(p, &end, 10);
    if (x > 0x800000ul) return false;
    v = uint32_t(x);
    return true;
}

// Commas count as blanks between values. The cap of 65536 entries bounds what one object can make
// the list grow to.
bool pc_list(const char* p, std::vector<uint32_t>& out) {
    if (!p || *p != '[') return false;
    ++p;
    for (;;) {
        while (*p == ' ' || *p == ',' || *p == '\n' || *p == '\t' || *p == '\r') ++p;
        if (*p == ']') return true;
        uint32_t v = 0;
        if (!hex_string(p, v) || out.size() >= 65536) return false;
        out.push_back(v);
    }
}

}  // namespace

bool overlay_capture_units(const std::string& text, std::vector<OverlayCaptureUnit>& out, std::string* error) {
    out.clear();
    const std::string marker = "\"schema\"";
    // An object's text runs from its "schema" key to the next one, or to the end of the text. Text
    // without the marker yields no units and still succeeds.
    for (size_t at = text.find(marker); at != std::string::npos;) {
        const size_t next = text.find(marker, at + marker.size());
        const std::string obj = text.substr(at, next == std::string::npos ? std::string::npos : next - at);
        // Advanced before parsing, so that the `continue` for an object without entries still
        // moves on.
        at = next;
        uint32_t base = 0, size = 0, guard = 0;
        const char* p = field(obj, "load_addr");
        const char* b = field(obj, "bytes_b64");
        std::vector<uint32_t> entries;
        std::string bytes;
        if (!p || !hex_string(p, base) || !number(field(obj, "size"), size) || !number(field(obj, "guard_bytes"), guard) ||
            !b || *b != '"' || !pc_list(field(obj, "dispatch_entry_pcs"), entries)) {
            if (error) *error = "damaged capture object";
            return false;
        }
        const char* e = std::strchr(b + 1, '"');
        // The decoded length must equal the declared size. The address bits below the top three
        // plus the size may reach 0x800000 but not pass it: base 0x807FF000 fits with size 0x1000
        // and fails with 0x2000. The sum is 64-bit, so it cannot wrap. guard <= size is needed by
        // the subtraction in the entry filter below.
        if (!e || !b64_decode(std::string(b + 1, e), bytes) || bytes.size() != size || (base & 3) || (size & 3) ||
            size == 0 || guard > size || (base & 0xE0000000u) != 0x80000000u ||
            (base & 0x1FFFFFFFu) + uint64_t(size) > 0x800000u) {
            if (error) *error = "damaged capture object";
            return false;
        }
        OverlayCaptureUnit u;
        u.base = base;
        // Keeps word-aligned entries ahead of the guard bytes at the end: with base 0x80010000,
        // size 0x1000 and guard 0x100, 0x80010EFC stays and 0x80010F00 is dropped.
        for (uint32_t pc : entries)
            if (pc >= base && pc - base < size - guard && !(pc & 3)) u.entries.push_back(pc);
        if (u.entries.empty()) continue;  // nothing was called there
        u.koc1 = "KOC1";
        put32(u.koc1, base);
        put32(u.koc1, size);
        put32(u.koc1, uint32_t(u.entries.size()));
        for (uint32_t pc : u.entries) put32(u.koc1, pc);
        u.koc1 += bytes;
        char stem[32];
        // The CRC skips the four-byte "KOC1" mark and covers the rest, entries included, so the
        // same bytes with other entries get another stem. The stem is always 8 + 1 + 8 = 17
        // characters, the length overlay_compile_capture demands.
        std::snprintf(stem, sizeof stem, "%08X_%08X", base,
                      ~crc32_update(0xFFFFFFFFu, u.koc1.data() + 4, u.koc1.size() - 4));
        u.stem = stem;
        out.push_back(std::move(u));
    }
    return true;
}

}  // namespace codegen_host
