#include "chd/cd_ecc.h"

#include <cstring>

namespace psx::cd {

const uint8_t kSyncPattern[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

namespace {

struct Tables {
    uint32_t edc[256];
    uint8_t f[256];  // multiply by alpha in GF(2^8), polynomial 0x11D
    uint8_t b[256];  // inverse of (x ^ f[x])
    Tables() {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t e = i;
            for (int k = 0; k < 8; ++k) e = (e >> 1) ^ ((e & 1) ? 0xD8018001u : 0u);
            edc[i] = e;
            uint32_t j = (i << 1) ^ ((i & 0x80) ? 0x11Du : 0u);
            f[i] = uint8_t(j);
            b[i ^ j] = uint8_t(i);
        }
    }
};

const Tables& tables() {
    static const Tables t;
    return t;
}

// One parity set: major_count code words of minor_count bytes each, walking
// the 2340-byte area (header onward) with the standard diagonal stride.
void compute_block(const uint8_t* src, uint32_t major_count, uint32_t minor_count, uint32_t major_mult,
                   uint32_t minor_inc, uint8_t* dest) {
    const Tables& t = tables();
    const uint32_t size = major_count * minor_count;
    for (uint32_t major = 0; major < major_count; ++major) {
        uint32_t index = (major >> 1) * major_mult + (major & 1);
        uint8_t a = 0, b = 0;
        for (uint32_t minor = 0; minor < minor_count; ++minor) {
            uint8_t v = src[index];
            index += minor_inc;
            if (index >= size) index -= size;
            a ^= v;
            b ^= v;
            a = t.f[a];
        }
        a = t.b[t.f[a] ^ b];
        dest[major] = a;
        dest[major + major_count] = a ^ b;
    }
}

void parity(const uint8_t* sector, uint8_t* p, uint8_t* q) {
    // P covers header + 2064 bytes; Q covers the same plus P. Work on a copy
    // so that Mode 2 can zero its header.
    uint8_t area[2340];
    std::memcpy(area, sector + 12, 2340);
    if (sector[15] == 2) std::memset(area, 0, 4);
    compute_block(area, 86, 24, 2, 86, area + 0x81C - 12);
    compute_block(area, 52, 43, 86, 88, area + 0x8C8 - 12);
    std::memcpy(p, area + 0x81C - 12, 172);
    std::memcpy(q, area + 0x8C8 - 12, 104);
}

}  // namespace

uint32_t edc_update(uint32_t edc, const uint8_t* data, size_t len) {
    const Tables& t = tables();
    while (len--) edc = (edc >> 8) ^ t.edc[(edc ^ *data++) & 0xFF];
    return edc;
}

void ecc_generate(uint8_t* sector) {
    uint8_t p[172], q[104];
    parity(sector, p, q);
    std::memcpy(sector + 0x81C, p, sizeof p);
    std::memcpy(sector + 0x8C8, q, sizeof q);
}

bool ecc_verify(const uint8_t* sector) {
    uint8_t p[172], q[104];
    parity(sector, p, q);
    return std::memcmp(sector + 0x81C, p, sizeof p) == 0 && std::memcmp(sector + 0x8C8, q, sizeof q) == 0;
}

static void put_le32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

void finish_sector(uint8_t* s) {
    std::memcpy(s, kSyncPattern, 12);
    if (s[15] == 1) {
        put_le32(s + 2064, edc_update(0, s, 2064));
        std::memset(s + 2068, 0, 8);
        ecc_generate(s);
    } else if (s[15] == 2) {
        if (s[18] & 0x20) {
            put_le32(s + 2348, edc_update(0, s + 16, 2332));
        } else {
            put_le32(s + 2072, edc_update(0, s + 16, 2056));
            ecc_generate(s);
        }
    }
}

}  // namespace psx::cd
