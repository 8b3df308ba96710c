/*
 * Finds where a guest program's code lies by loading the whole ELF file and searching its section
 * headers for .text. Each table is checked against the file size before the unchecked readers
 * touch it.
 */
#include "elf_text.h"

#include <cstring>

#include "platform/atomic_file.h"
#include "platform/regular_file.h"

namespace psx_codegen {

namespace {
uint32_t rd32(const std::string& b, size_t o) {
    uint32_t v;
    // memcpy because file offsets may be unaligned; the caller must ensure o + 4 fits.
    std::memcpy(&v, b.data() + o, 4);
    return v;
}
uint16_t rd16(const std::string& b, size_t o) {
    uint16_t v;
    std::memcpy(&v, b.data() + o, 2);
    return v;
}
}  // namespace

// lo and hi are written only on success, error only on failure.
bool elf_text_bounds(const std::string& path, uint32_t& lo, uint32_t& hi, std::string& error) {
    std::string b;
    std::string why;
    if (!psx::read_regular_file(path, b, uint64_t(64) << 20, &why)) {
        error = "cannot read " + path + " (" + why + ")";
        return false;
    }
    if (b.size() < 52 || std::memcmp(b.data(), "\x7f" "ELF", 4) != 0 || b[4] != 1 || b[5] != 1) {
        error = path + ": not a little-endian ELF32 file";
        return false;
    }
    const uint32_t shoff = rd32(b, 32);
    const uint16_t shentsize = rd16(b, 46), shnum = rd16(b, 48), shstrndx = rd16(b, 50);
    // The 64-bit sum cannot wrap past the check; shstrndx >= shnum also rejects an empty table.
    if (shentsize < 40 || shstrndx >= shnum || shoff + uint64_t(shentsize) * shnum > b.size()) {
        error = path + ": section headers past the end of the file";
        return false;
    }
    const size_t strs = shoff + size_t(shentsize) * shstrndx;
    const uint32_t str_off = rd32(b, strs + 16), str_size = rd32(b, strs + 20);
    if (uint64_t(str_off) + str_size > b.size()) {
        error = path + ": section names past the end of the file";
        return false;
    }
    for (uint16_t i = 0; i < shnum; ++i) {
        const size_t sh = shoff + size_t(shentsize) * i;
        const uint32_t name = rd32(b, sh);
        // Six bytes include the terminating NUL, so ".text.hot" does not match.
        if (name + 6 > str_size || std::memcmp(b.data() + str_off + name, ".text", 6) != 0) continue;
        lo = rd32(b, sh + 12);
        // hi is exclusive: address 0x80010000 with size 0x2000 gives 0x80012000.
        hi = lo + rd32(b, sh + 20);
        return true;
    }
    error = path + ": no .text section";
    return false;
}

}  // namespace psx_codegen
