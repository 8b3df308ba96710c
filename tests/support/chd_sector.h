// Raw CD sectors as a disc image holds them, for the fixtures and benchmarks
// that build images: sync, EDC and ECC written over a header and user data
// (the ECC by the reader's own code, which rebuilds it in stripped sectors).
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "chd/cd_ecc.h"

namespace psx_test {

// EDC step: reflected CRC with polynomial 0x8001801B, no inversion.
inline uint32_t edc_update(uint32_t edc, const uint8_t* data, size_t len) {
    static const auto table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t e = i;
            for (int k = 0; k < 8; ++k) e = (e >> 1) ^ ((e & 1) ? 0xD8018001u : 0u);
            t[i] = e;
        }
        return t;
    }();
    while (len--) edc = (edc >> 8) ^ table[(edc ^ *data++) & 0xFF];
    return edc;
}

inline void put_sector_le32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// Finishes a raw sector whose bytes 12..15 (header) and user data are set:
// writes the sync pattern, the EDC and the ECC. Mode 1 (byte 15 = 1) covers
// bytes 0..2063; Mode 2 Form 1 (subheader submode bit 5 clear) bytes 16..2071;
// Mode 2 Form 2 writes only the EDC over bytes 16..2347.
inline void finish_sector(uint8_t* s) {
    std::memcpy(s, psx::cd::kSyncPattern, 12);
    if (s[15] == 1) {
        put_sector_le32(s + 2064, edc_update(0, s, 2064));
        std::memset(s + 2068, 0, 8);
        psx::cd::ecc_generate(s);
    } else if (s[15] == 2) {
        if (s[18] & 0x20) {
            put_sector_le32(s + 2348, edc_update(0, s + 16, 2332));
        } else {
            put_sector_le32(s + 2072, edc_update(0, s + 16, 2056));
            psx::cd::ecc_generate(s);
        }
    }
}

}  // namespace psx_test
