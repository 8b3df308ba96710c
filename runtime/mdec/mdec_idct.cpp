/*
 * Turns 8 x 8 coefficient blocks into signed samples and mixes luma with chroma into 24-bit
 * pixels. Each job has a plain version and a faster one that must give the same bytes. The fast
 * transform leaves out rows that are all zero and hands a block with a lone first coefficient to
 * the DC-only routine. The self-check feeds generated data to both versions and compares the
 * results. The generator's seed is the only state kept between calls.
 */
#include <cstring>

#include "mdec/mdec_internal.h"

namespace {

inline int32_t clamp8(int32_t v) { return v < -128 ? -128 : (v > 127 ? 127 : v); }
// Sums wrap in 32 bits, as the hardware's accumulators do.
inline int32_t wrap_mul_add(int32_t acc, int32_t a, int32_t b) { return (int32_t)((uint32_t)acc + (uint32_t)(a * b)); }
// Shifting left by 8 drops the top byte, so the rounded result wraps to nine signed bits before
// the clamp. A sum of 0x4000 gives 1, 0x3FFF gives 0, and 0x800000 wraps to -256 and clamps to
// -128.
inline int32_t pass2(int32_t sum) { return clamp8((int32_t)(((uint32_t)sum << 8) + 0x400000u) >> 23); }
// Keeps nine bits as a signed value: 300 becomes 300 - 512 = -212.
inline int32_t wrap9(int32_t v) { return ((v & 0x1FF) ^ 0x100) - 0x100; }

// A fixed seed makes the first self-check of a run use the same data each time; a second one
// carries on from where it stopped.
uint32_t s_seed = 0x12345678;
uint32_t next_rand() {
    s_seed = s_seed * 1664525u + 1013904223u;
    return s_seed >> 8;
}

}  // namespace

void mdec_idct_block_scalar(const int16_t* b, const int16_t* s, int8_t* out) {
    int16_t t[64];
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j) {
            int32_t sum = 0;
            for (int k = 0; k < 8; ++k) sum = wrap_mul_add(sum, s[j * 8 + k], b[i * 8 + k]);
            // Row i of the coefficients lands in column i of t. This transposition lets the second
            // pass use the same row-by-row sum for the other direction.
            t[j * 8 + i] = (int16_t)(((int32_t)((uint32_t)sum + 0x4000u)) >> 15);
        }
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j) {
            int32_t sum = 0;
            for (int k = 0; k < 8; ++k) sum = wrap_mul_add(sum, s[j * 8 + k], t[i * 8 + k]);
            out[i * 8 + j] = (int8_t)pass2(sum);
        }
}

void mdec_idct_block_dc_only(int16_t dc, const int16_t* s, int8_t* out) {
    int16_t col[8];
    // The first pass with only k = 0 left: col[i] is what the full transform would put in t[i *
    // 8], with the same rounding.
    for (int i = 0; i < 8; ++i) col[i] = (int16_t)(((int32_t)((uint32_t)(s[i * 8] * dc) + 0x4000u)) >> 15);
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j) out[i * 8 + j] = (int8_t)pass2(s[j * 8] * col[i]);
}

void mdec_idct_block(const int16_t* b, const int16_t* s, int8_t* out) {
    uint64_t rows = 0;  // bit i: coefficient row i has a nonzero value
    for (int i = 0; i < 8; ++i) {
        // Two words cover the eight coefficients of a row. Only zero or nonzero matters, so byte
        // order plays no part.
        uint64_t w0, w1;
        std::memcpy(&w0, b + i * 8, 8);
        std::memcpy(&w1, b + i * 8 + 4, 8);
        if (w0 | w1) rows |= 1u << i;
    }
    // A zero sum rounds to 0 in both passes, so the shortcut equals the full result.
    if (rows == 0) {
        std::memset(out, 0, 64);
        return;
    }
    // Only row 0 has values here, but b[1] to b[7] may still be set, so they are checked too.
    if (rows == 1) {
        bool dc_only = true;
        for (int k = 1; k < 8; ++k) dc_only = dc_only && b[k] == 0;
        if (dc_only) {
            mdec_idct_block_dc_only(b[0], s, out);
            return;
        }
    }
    int16_t t[64];
    for (int i = 0; i < 8; ++i) {
        if (!(rows & (1u << i))) {
            // t starts uninitialised, so the skipped column has to be written.
            for (int j = 0; j < 8; ++j) t[j * 8 + i] = 0;
            continue;
        }
        const int16_t* br = b + i * 8;
        for (int j = 0; j < 8; ++j) {
            const int16_t* sr = s + j * 8;
            int32_t sum = 0;
            for (int k = 0; k < 8; ++k) sum = wrap_mul_add(sum, sr[k], br[k]);
            t[j * 8 + i] = (int16_t)(((int32_t)((uint32_t)sum + 0x4000u)) >> 15);
        }
    }
    for (int i = 0; i < 8; ++i) {
        const int16_t* tr = t + i * 8;
        uint64_t w0, w1;
        std::memcpy(&w0, tr, 8);
        std::memcpy(&w1, tr + 4, 8);
        if (!(w0 | w1)) {
            std::memset(out + i * 8, 0, 8);
            continue;
        }
        for (int j = 0; j < 8; ++j) {
            const int16_t* sr = s + j * 8;
            int32_t sum = 0;
            for (int k = 0; k < 8; ++k) sum = wrap_mul_add(sum, sr[k], tr[k]);
            out[i * 8 + j] = (int8_t)pass2(sum);
        }
    }
}

// The wrap comes before the clamp, so a large overflow turns dark: y = 100, cr = 127 gives 100 +
// 178 = 278, wraps to -234 and clamps to -128.
int32_t mdec_color_r(int32_t y, int32_t cr) { return clamp8(wrap9(y + ((359 * cr + 128) >> 8))); }
int32_t mdec_color_g(int32_t y, int32_t cb, int32_t cr) {
    // The mask rounds the blue term down to a multiple of 32 before red is added: cb = 1 gives
    // -88, then -96.
    return clamp8(wrap9(y + ((((-88 * cb) & ~31) - 183 * cr + 128) >> 8)));
}
int32_t mdec_color_b(int32_t y, int32_t cb) { return clamp8(wrap9(y + ((454 * cb + 128) >> 8))); }

void mdec_rgb24_row8_scalar(const int8_t* y, const int8_t* cr, const int8_t* cb, bool signed_out, uint8_t* out) {
    // Adding 128 gives 0..255; flipping the top bit turns that back into a two's complement byte.
    const uint8_t flip = signed_out ? 0x80 : 0;
    for (int x = 0; x < 8; ++x) {
        out[x * 3 + 0] = (uint8_t)((mdec_color_r(y[x], cr[x / 2]) + 128) ^ flip);
        out[x * 3 + 1] = (uint8_t)((mdec_color_g(y[x], cb[x / 2], cr[x / 2]) + 128) ^ flip);
        out[x * 3 + 2] = (uint8_t)((mdec_color_b(y[x], cb[x / 2]) + 128) ^ flip);
    }
}

void mdec_rgb24_row8(const int8_t* y, const int8_t* cr, const int8_t* cb, bool signed_out, uint8_t* out) {
    // The chroma terms are shared by pixel pairs: compute them once per pair.
    const uint8_t flip = signed_out ? 0x80 : 0;
    for (int p = 0; p < 4; ++p) {
        int32_t c_r = cr[p], c_b = cb[p];
        int32_t dr = (359 * c_r + 128) >> 8;
        int32_t dg = (((-88 * c_b) & ~31) - 183 * c_r + 128) >> 8;
        int32_t db = (454 * c_b + 128) >> 8;
        for (int h = 0; h < 2; ++h) {
            int32_t yy = y[p * 2 + h];
            uint8_t* o = out + (p * 2 + h) * 3;
            o[0] = (uint8_t)((clamp8(wrap9(yy + dr)) + 128) ^ flip);
            o[1] = (uint8_t)((clamp8(wrap9(yy + dg)) + 128) ^ flip);
            o[2] = (uint8_t)((clamp8(wrap9(yy + db)) + 128) ^ flip);
        }
    }
}

bool mdec_self_check(void) {
    int16_t scale[64];
    for (int i = 0; i < 64; ++i) scale[i] = (int16_t)((int32_t)(next_rand() & 0xFFFF) >> 3);
    for (int n = 0; n < 512; ++n) {
        int16_t block[64] = {};
        int kind = n % 4;
        for (int i = 0; i < 64; ++i) {
            // Four block shapes in turn: first coefficient only, about one in eight, rows 0, 3 and
            // 6, and all 64. Together they reach the shortcuts as well as the full sums.
            bool keep = kind == 0 ? i == 0 : (kind == 1 ? (next_rand() % 8) == 0 : (kind == 2 ? (i / 8) % 3 == 0 : true));
            if (keep) block[i] = (int16_t)((int32_t)(next_rand() % 0x8000) - 0x4000);
        }
        int8_t a[64], b[64];
        mdec_idct_block(block, scale, a);
        mdec_idct_block_scalar(block, scale, b);
        if (std::memcmp(a, b, 64) != 0) return false;
    }
    for (int n = 0; n < 320; ++n) {
        int8_t y[8], cr[4], cb[4];
        for (auto& v : y) v = (int8_t)next_rand();
        for (auto& v : cr) v = (int8_t)next_rand();
        for (auto& v : cb) v = (int8_t)next_rand();
        uint8_t a[24], b[24];
        mdec_rgb24_row8(y, cr, cb, n & 1, a);
        mdec_rgb24_row8_scalar(y, cr, cb, n & 1, b);
        if (std::memcmp(a, b, 24) != 0) return false;
    }
    return true;
}
