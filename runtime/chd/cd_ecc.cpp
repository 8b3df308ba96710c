#include "chd/cd_ecc.h"

#include <cstring>

namespace psx::cd {

const uint8_t kSyncPattern[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

uint32_t user_data_offset(const uint8_t* sector) {
    return sector[15] == 1 && std::memcmp(sector, kSyncPattern, sizeof kSyncPattern) == 0 ? 16 : 24;
}

namespace {

struct Tables {
    uint8_t f[256];  // multiply by alpha in GF(2^8), polynomial 0x11D
    uint8_t b[256];  // inverse of (x ^ f[x])
    Tables() {
        for (uint32_t i = 0; i < 256; ++i) {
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

// P parity: 86 code words of 24 bytes, column m taking bytes m + 86k of the
// 2064 bytes from the header on. Q parity: 52 code words of 43 bytes taken
// along diagonals (stride 88, wrapping at 2236) over the header, data and P.
// The words are independent, so each row is done for all of them at once.
// Multiplies eight GF(2^8) elements packed in a word by alpha.
inline uint64_t mul_alpha8(uint64_t x) {
    const uint64_t hi = (x >> 7) & 0x0101010101010101ull;
    return ((x & 0x7F7F7F7F7F7F7F7Full) << 1) ^ (hi * 0x1D);
}

void parity_p(const uint8_t* src, uint8_t* dest) {
    const Tables& t = tables();
    // 86 columns as eleven 8-byte lanes; the last lane's two spare bytes read
    // the next row and are ignored.
    uint64_t a[11] = {}, b[11] = {};
    for (int k = 0; k < 24; ++k) {
        const uint8_t* row = src + 86 * k;
        for (int l = 0; l < 11; ++l) {
            uint64_t v;
            std::memcpy(&v, row + 8 * l, 8);
            b[l] ^= v;
            a[l] = mul_alpha8(a[l] ^ v);
        }
    }
    uint8_t ab[88], bb[88];
    std::memcpy(ab, a, 88);
    std::memcpy(bb, b, 88);
    for (int m = 0; m < 86; ++m) {
        const uint8_t x = t.b[t.f[ab[m]] ^ bb[m]];
        dest[m] = x;
        dest[m + 86] = x ^ bb[m];
    }
}

void parity_q(const uint8_t* src, uint8_t* dest) {
    const Tables& t = tables();
    // Words 2j and 2j+1 read adjacent bytes, so they run as 16-bit pairs.
    uint32_t a[26] = {}, b[26] = {};
    uint32_t idx[26];
    for (int j = 0; j < 26; ++j) idx[j] = uint32_t(j * 86);
    for (int k = 0; k < 43; ++k) {
        for (int j = 0; j < 26; ++j) {
            const uint32_t v = uint32_t(src[idx[j]]) | (uint32_t(src[idx[j] + 1]) << 8);
            idx[j] += 88;
            if (idx[j] >= 2236) idx[j] -= 2236;
            b[j] ^= v;
            const uint32_t x = a[j] ^ v;
            a[j] = ((x & 0x7F7F) << 1) ^ (((x >> 7) & 0x0101) * 0x1D);
        }
    }
    for (int j = 0; j < 26; ++j)
        for (int h = 0; h < 2; ++h) {
            const uint8_t av = uint8_t(a[j] >> (8 * h)), bv = uint8_t(b[j] >> (8 * h));
            const uint8_t x = t.b[t.f[av] ^ bv];
            dest[2 * j + h] = x;
            dest[2 * j + h + 52] = x ^ bv;
        }
}

// Computes into p and q; Mode 2 is coded with its header read as zeros.
void parity(uint8_t* sector, uint8_t* p, uint8_t* q) {
    uint8_t saved[4];
    const bool mode2 = sector[15] == 2;
    if (mode2) {
        std::memcpy(saved, sector + 12, 4);
        std::memset(sector + 12, 0, 4);
    }
    uint8_t* area = sector + 12;
    uint8_t old_p[172];
    std::memcpy(old_p, sector + 0x81C, 172);
    parity_p(area, sector + 0x81C);  // Q covers the new P
    parity_q(area, q);
    std::memcpy(p, sector + 0x81C, 172);
    std::memcpy(sector + 0x81C, old_p, 172);
    if (mode2) std::memcpy(sector + 12, saved, 4);
}

}  // namespace

void ecc_generate(uint8_t* sector) {
    uint8_t saved[4];
    const bool mode2 = sector[15] == 2;
    if (mode2) {
        std::memcpy(saved, sector + 12, 4);
        std::memset(sector + 12, 0, 4);
    }
    parity_p(sector + 12, sector + 0x81C);
    parity_q(sector + 12, sector + 0x8C8);
    if (mode2) std::memcpy(sector + 12, saved, 4);
}

}  // namespace psx::cd
