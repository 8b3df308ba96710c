// A 512 KiB ROM image that boots a PS-X EXE: a stub at the reset vector
// copies the EXE's text (kept in the ROM from 0x1000 on) to its load address,
// sets the stack and jumps to its entry. The game programs run it as their
// BIOS, so a test guest program runs inside a whole session.
#pragma once
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/file_bytes.h"

namespace host_test {

inline std::vector<uint8_t> rom_from_exe(const std::string& exe_path) {
    const std::string bytes = psx_test::file_bytes(exe_path);
    const std::vector<uint8_t> exe(bytes.begin(), bytes.end());
    std::vector<uint8_t> rom(512 * 1024, 0);
    if (exe.size() <= 0x800) return rom;
    auto word = [&](size_t at) { return uint32_t(exe[at]) | uint32_t(exe[at + 1]) << 8 | uint32_t(exe[at + 2]) << 16 | uint32_t(exe[at + 3]) << 24; };
    const uint32_t pc = word(0x10), dst = word(0x18);
    const uint32_t size = uint32_t(std::min<size_t>(word(0x1C), exe.size() - 0x800));
    std::memcpy(rom.data() + 0x1000, exe.data() + 0x800, std::min<size_t>(size, rom.size() - 0x1000));
    const uint32_t end = dst + ((size + 3) & ~3u);
    auto hi = [](uint32_t v) { return v >> 16; };
    auto lo = [](uint32_t v) { return v & 0xFFFF; };
    const uint32_t code[] = {
        0x3C080000u | hi(0xBFC01000u), 0x35080000u | lo(0xBFC01000u),  // t0 = source
        0x3C090000u | hi(dst), 0x35290000u | lo(dst),                  // t1 = destination
        0x3C0A0000u | hi(end), 0x354A0000u | lo(end),                  // t2 = end
        0x8D0B0000u,                                                    // 1: lw t3, 0(t0)
        0x25080004u,                                                    // addiu t0, t0, 4
        0xAD2B0000u,                                                    // sw t3, 0(t1)
        0x25290004u,                                                    // addiu t1, t1, 4
        0x152AFFFBu,                                                    // bne t1, t2, 1b
        0x00000000u,
        0x3C1D801Fu, 0x37BDFF00u,                                       // sp
        0x3C0C0000u | hi(pc), 0x358C0000u | lo(pc),                    // t4 = entry
        0x0180F809u, 0x00000000u,                                       // jalr t4 (a call, as a BIOS makes it)
    };
    std::memcpy(rom.data(), code, sizeof code);
    std::memcpy(rom.data() + 0x100, "WINDOW TEST", 11);
    return rom;
}

}  // namespace host_test
