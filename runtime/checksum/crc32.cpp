#include "psx_checksum.h"

#include <zlib.h>

#include <cstring>
#include <mutex>

namespace {

uint32_t s_table[256];
uint32_t s_table8[8][256];
std::once_flag s_tables_once;

void build_tables() {
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        s_table[i] = c;
    }
    std::memcpy(s_table8[0], s_table, sizeof s_table);
    for (int k = 1; k < 8; ++k)
        for (int i = 0; i < 256; ++i)
            s_table8[k][i] = (s_table8[k - 1][i] >> 8) ^ s_table8[0][s_table8[k - 1][i] & 0xFF];
}

}  // namespace

// zlib's braided crc32_z is about twice as fast as slicing by 8 on long
// buffers but slower below a few hundred bytes, where its set-up dominates
// (bench/crc32 prints both at several lengths).
constexpr size_t kZlibFrom = 512;

extern "C" uint32_t crc32_update(uint32_t crc, const void* data, size_t len) {
    // zlib inverts at entry and exit; this interface does not.
    if (len >= kZlibFrom) return ~uint32_t(crc32_z(~crc & 0xFFFFFFFFul, static_cast<const Bytef*>(data), len));
    std::call_once(s_tables_once, build_tables);
    const uint8_t* p = static_cast<const uint8_t*>(data);
    while (len >= 8) {
        crc = s_table8[7][(p[0] ^ crc) & 0xFF] ^ s_table8[6][(p[1] ^ (crc >> 8)) & 0xFF] ^
              s_table8[5][(p[2] ^ (crc >> 16)) & 0xFF] ^ s_table8[4][p[3] ^ (crc >> 24)] ^
              s_table8[3][p[4]] ^ s_table8[2][p[5]] ^ s_table8[1][p[6]] ^ s_table8[0][p[7]];
        p += 8;
        len -= 8;
    }
    while (len--) crc = (crc >> 8) ^ s_table[(crc ^ *p++) & 0xFF];
    return crc;
}

extern "C" uint32_t crc32_compute(const void* data, size_t len) { return ~crc32_update(0xFFFFFFFFu, data, len); }
