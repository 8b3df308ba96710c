// 512 KiB ROM images for the start-up tests: a few instructions at the reset
// vector that store a marker word in RAM, set a stack and return to 0, which
// ends the run. Each kind differs in its filler, so each has its own CRC-32.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

namespace host_test {

enum class BiosKind { Bundled, Retail, Unknown };

constexpr uint32_t kMarkerAddress = 0x80010000u;
constexpr uint32_t kMarkerValue = 0x00004B45u;

inline std::vector<uint8_t> synthetic_bios(BiosKind kind) {
    std::vector<uint8_t> rom(512 * 1024, 0);
    const uint32_t code[] = {
        0x3C088001u,                  // lui  t0, 0x8001
        0x34090000u | kMarkerValue,   // ori  t1, zero, marker
        0xAD090000u,                  // sw   t1, 0(t0)
        0x3C1D801Fu,                  // lui  sp, 0x801F
        0x37BDFF00u,                  // ori  sp, sp, 0xFF00
        0x03E00008u,                  // jr   ra (0: the run ends)
        0x00000000u,                  // nop
    };
    std::memcpy(rom.data(), code, sizeof code);
    const char* tag = kind == BiosKind::Bundled ? "ZAZERAZI TEST" : kind == BiosKind::Retail ? "RETAIL TEST" : "UNKNOWN";
    std::memcpy(rom.data() + 0x100, tag, std::strlen(tag));
    return rom;
}

}  // namespace host_test
