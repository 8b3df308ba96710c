// Wraps a little-endian MIPS ELF32 program as a PS-X EXE: a 2,048-byte
// header followed by the loadable bytes, padded to a whole 2,048-byte block.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Does no bounds check: the caller must know that o + 3 lies inside b. Widening each byte before
// the shift keeps a top byte of 0x80 or more out of a signed int's sign bit.
uint32_t rd32(const std::vector<uint8_t>& b, size_t o) {
    return uint32_t(b[o]) | uint32_t(b[o + 1]) << 8 | uint32_t(b[o + 2]) << 16 | uint32_t(b[o + 3]) << 24;
}
uint16_t rd16(const std::vector<uint8_t>& b, size_t o) { return uint16_t(b[o] | b[o + 1] << 8); }
void wr32(std::vector<uint8_t>& b, size_t o, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[o + i] = uint8_t(v >> (8 * i));
}

int fail(const char* msg) {
    std::fprintf(stderr, "mkpsxexe: %s\n", msg);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return fail("usage: mkpsxexe <in.elf> <out.exe>");
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) return fail("cannot open input");
    std::vector<uint8_t> elf((std::istreambuf_iterator<char>(in)), {});
    // 52 bytes is the whole ELF32 header, so the fixed-offset reads below stay in range. The
    // literal is split because E is a hex digit and would join the \x7f escape.
    if (elf.size() < 52 || std::memcmp(elf.data(), "\x7f" "ELF", 4) != 0 || elf[4] != 1 || elf[5] != 1)
        return fail("input is not a little-endian ELF32 file");
    const uint32_t entry = rd32(elf, 24), phoff = rd32(elf, 28);
    const uint16_t phentsize = rd16(elf, 42), phnum = rd16(elf, 44);
    // The sum is done in 64 bits so that a huge phoff cannot wrap round and pass.
    if (phoff + uint64_t(phentsize) * phnum > elf.size()) return fail("program headers past end of file");

    uint32_t lo = UINT32_MAX, file_hi = 0, mem_hi = 0;
    for (unsigned i = 0; i < phnum; ++i) {
        size_t ph = phoff + size_t(i) * phentsize;
        if (rd32(elf, ph) != 1 /* PT_LOAD */) continue;
        uint32_t off = rd32(elf, ph + 4), vaddr = rd32(elf, ph + 8), filesz = rd32(elf, ph + 16), memsz = rd32(elf, ph + 20);
        if (uint64_t(off) + filesz > elf.size()) return fail("segment past end of file");
        if (memsz == 0) continue;
        lo = std::min(lo, vaddr);
        // A segment with no file bytes counts towards lo and mem_hi only.
        if (filesz) file_hi = std::max(file_hi, vaddr + filesz);
        mem_hi = std::max(mem_hi, vaddr + memsz);
    }
    if (lo == UINT32_MAX) return fail("no loadable segment");
    // With only bss segments file_hi is still 0; raising it to lo gives a text size of 0.
    if (file_hi < lo) file_hi = lo;
    // Rounds up to whole blocks: 1 becomes 2048, 2048 stays, 2049 becomes 4096.
    uint32_t text_size = (file_hi - lo + 2047) & ~2047u;
    // The zero fill also supplies gaps between segments, the tail padding and unset header fields.
    std::vector<uint8_t> out(2048 + text_size, 0);
    for (unsigned i = 0; i < phnum; ++i) {
        size_t ph = phoff + size_t(i) * phentsize;
        if (rd32(elf, ph) != 1) continue;
        uint32_t off = rd32(elf, ph + 4), vaddr = rd32(elf, ph + 8), filesz = rd32(elf, ph + 16);
        // Placement follows the address, not the table order: vaddr lo + 0x100 lands at file
        // offset 0x900.
        if (filesz) std::memcpy(&out[2048 + (vaddr - lo)], &elf[off], filesz);
    }
    std::memcpy(out.data(), "PS-X EXE", 8);
    wr32(out, 0x10, entry);
    wr32(out, 0x14, 0);              // gp0
    wr32(out, 0x18, lo);             // text address
    wr32(out, 0x1C, text_size);      // text size
    // Starts at the unrounded file_hi, so bss may overlap the padding.
    if (mem_hi > file_hi) {          // bss, cleared by the loader
        wr32(out, 0x28, file_hi);
        wr32(out, 0x2C, mem_hi - file_hi);
    }
    wr32(out, 0x30, 0x801FFFF0);     // initial stack pointer
    const char* marker = "Sony Computer Entertainment Inc. for Europe area";
    std::memcpy(&out[0x4C], marker, std::strlen(marker));
    std::ofstream os(argv[2], std::ios::binary);
    os.write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
    if (!os) return fail("cannot write output");
    return 0;
}
