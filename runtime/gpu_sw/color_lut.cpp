/*
 * Converts 15-bit colour words to 8-bit RGB or 32-bit ARGB, either by plain channel scaling or
 * through a table that models a television screen. color_lut_create does the costly work once: it
 * takes all 32768 colours from screen gamma through a primaries matrix to sRGB-encoded bytes, so
 * later conversions are lookups. A null model pointer selects the plain conversion in the colour15
 * functions, and a raw table stores those same plain values. colour15_argb_run converts whole
 * runs; its vector paths serve the plain case alone and must agree bit for bit with colour15_argb,
 * which also finishes their tails.
 */
#include "gpu_sw/color_lut.h"

#include <immintrin.h>

#include <cmath>
#include <cstring>
#include <new>

struct ColorLut {
    uint8_t rgb[32768 * 3];
    // 1 when the entries equal the plain conversion, 0 when a screen was modelled.
    uint8_t passthrough;
};
// Byte members need no padding, so the size is 32768 * 3 + 1.
static_assert(sizeof(ColorLut) == 98305);

namespace {
using Mat = double[3][3];

struct Primaries {
    double rx, ry, gx, gy, bx, by, wx, wy;
};

// RGB-to-XYZ matrix from chromaticities (columns scaled to sum to white).
void rgb_to_xyz(const Primaries& p, Mat m) {
    const double xs[3] = {p.rx, p.gx, p.bx}, ys[3] = {p.ry, p.gy, p.by};
    double P[3][3];
    for (int c = 0; c < 3; ++c) {
        // Each column is the primary's XYZ at luminance 1: X = x / y and Z = (1 - x - y) / y. A y
        // of zero would divide by zero.
        P[0][c] = xs[c] / ys[c];
        P[1][c] = 1.0;
        P[2][c] = (1.0 - xs[c] - ys[c]) / ys[c];
    }
    const double W[3] = {p.wx / p.wy, 1.0, (1.0 - p.wx - p.wy) / p.wy};
    // Solve P * s = W by Cramer's rule.
    auto det3 = [](const double a[3][3]) {
        return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
               a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    };
    const double d = det3(P);
    double s[3];
    for (int c = 0; c < 3; ++c) {
        double t[3][3];
        std::memcpy(t, P, sizeof t);
        // Cramer's rule: the determinant with column c replaced by the white point, over d, gives
        // the scale of primary c.
        for (int r = 0; r < 3; ++r) t[r][c] = W[r];
        s[c] = det3(t) / d;
    }
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) m[r][c] = P[r][c] * s[c];
}

void invert(const Mat a, Mat out) {
    // The inverse is the adjugate over the determinant. out must not be the same array as a,
    // because entries of a are still read after the first ones of out are written; a singular
    // matrix would divide by zero.
    const double d = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
                     a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                     a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    out[0][0] = (a[1][1] * a[2][2] - a[1][2] * a[2][1]) / d;
    out[0][1] = (a[0][2] * a[2][1] - a[0][1] * a[2][2]) / d;
    out[0][2] = (a[0][1] * a[1][2] - a[0][2] * a[1][1]) / d;
    out[1][0] = (a[1][2] * a[2][0] - a[1][0] * a[2][2]) / d;
    out[1][1] = (a[0][0] * a[2][2] - a[0][2] * a[2][0]) / d;
    out[1][2] = (a[0][2] * a[1][0] - a[0][0] * a[1][2]) / d;
    out[2][0] = (a[1][0] * a[2][1] - a[1][1] * a[2][0]) / d;
    out[2][1] = (a[0][1] * a[2][0] - a[0][0] * a[2][1]) / d;
    out[2][2] = (a[0][0] * a[1][1] - a[0][1] * a[1][0]) / d;
}

// Expects linear light in 0..1. Near black the curve is a straight line: 0.002 gives 0.02584,
// which ends up as byte 7.
double srgb_encode(double v) { return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055; }
}  // namespace

int screen_kind_from_name(const char* name, int* kind) {
    // The match is exact and case-sensitive, and the position in names is the kind number. *kind
    // is written only when 1 is returned.
    if (!name || !kind) return 0;
    static const char* const names[] = {"raw", "crt", "composite", "trinitron"};
    for (int i = 0; i < 4; ++i)
        if (std::strcmp(name, names[i]) == 0) {
            *kind = i;
            return 1;
        }
    return 0;
}

ColorLut* color_lut_create(const ColorLutParams* params) {
    // The memory is not zeroed, so both paths below must fill every entry and set the flag.
    auto* t = new (std::nothrow) ColorLut;
    if (!t) return nullptr;
    // Null params mean raw as well; strength and gamut play no part in this case.
    if (!params || params->kind == 0) {
        for (int i = 0; i < 32768; ++i) colour15_rgb(nullptr, uint16_t(i), &t->rgb[3 * i], &t->rgb[3 * i + 1], &t->rgb[3 * i + 2]);
        t->passthrough = 1;
        return t;
    }
    const int kind = params->kind;
    const double s = params->strength;
    Primaries in{};
    double gain, black, gamma;
    // Kind 3 has a fixed gamma and ignores strength. Any other non-zero kind takes the branch
    // below, where kinds besides 1 get the composite values.
    if (kind == 3) {
        in = {0.625, 0.34, 0.28, 0.595, 0.155, 0.07, 0.3127, 0.329};
        gain = 0.95, black = 0.002, gamma = 2.35;
    } else {
        in = {0.63, 0.34, 0.31, 0.595, 0.155, 0.07, 0.3127, 0.329};
        // A negative strength picks the default, 0 for crt and 0.25 otherwise, and values above 1
        // count as 1. Gamma therefore runs from 2.4 to 2.8; the composite default gives 2.5.
        const double st = s < 0 ? (kind == 1 ? 0.0 : 0.25) : std::fmin(s, 1.0);
        gamma = 2.4 + 0.4 * st;
        gain = kind == 1 ? 0.92 : 0.9;
        black = kind == 1 ? 0.004 : 0.012;
    }
    const Primaries out = params->gamut == 1 ? Primaries{0.68, 0.32, 0.265, 0.69, 0.15, 0.06, 0.3127, 0.329}
                                             : Primaries{0.64, 0.33, 0.30, 0.60, 0.15, 0.06, 0.3127, 0.329};
    Mat S, T, Ti, C;
    rgb_to_xyz(in, S);
    rgb_to_xyz(out, T);
    invert(T, Ti);
    // C takes linear screen RGB through XYZ to linear output RGB. Both sets of primaries share one
    // white point, so equal channels stay equal and greys gain no tint.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) C[r][c] = Ti[r][0] * S[0][c] + Ti[r][1] * S[1][c] + Ti[r][2] * S[2][c];
    double lin[32];
    // With only 32 levels per channel, the power is computed 32 times rather than for each table
    // entry. Level 31 yields the gain itself, such as 0.92 for crt.
    for (int c = 0; c < 32; ++c) lin[c] = std::fmin(1.0, gain * std::pow(c / 31.0, gamma));
    for (int i = 0; i < 32768; ++i) {
        // Red sits in the low five bits, the same order in which color_lut_map555 indexes the
        // table.
        const double l[3] = {lin[i & 31], lin[(i >> 5) & 31], lin[(i >> 10) & 31]};
        for (int r = 0; r < 3; ++r) {
            double v = C[r][0] * l[0] + C[r][1] * l[1] + C[r][2] * l[2];
            // Colours outside the output gamut leave the matrix below 0 or above 1, and are
            // clipped before the black lift.
            v = std::fmin(std::fmax(v, 0.0), 1.0);
            // Lifts black without moving white: 0 becomes black and 1 stays 1.
            v = v * (1.0 - black) + black;
            v = srgb_encode(v);
            t->rgb[3 * i + r] = uint8_t(std::trunc(std::fmin(v, 1.0) * 255.0 + 0.5));
        }
    }
    t->passthrough = 0;
    return t;
}

void color_lut_destroy(ColorLut* table) { delete table; }

int color_lut_is_passthrough(const ColorLut* table) { return table ? table->passthrough : 0; }

// table must not be null here; colour15_rgb tests for that first. Masking bit 15 keeps the index
// within the 32768 entries, so 0x8001 reads entry 1.
void color_lut_map555(const ColorLut* table, uint16_t colour, uint8_t* r, uint8_t* g, uint8_t* b) {
    const uint8_t* e = table->rgb + 3 * (colour & 0x7FFF);
    *r = e[0];
    *g = e[1];
    *b = e[2];
}

void colour15_rgb(const ColorLut* model, uint16_t colour, uint8_t* r, uint8_t* g, uint8_t* b) {
    if (model) {
        color_lut_map555(model, colour, r, g, b);
        return;
    }
    *r = uint8_t((colour & 31) << 3);
    *g = uint8_t(((colour >> 5) & 31) << 3);
    *b = uint8_t(((colour >> 10) & 31) << 3);
}

// Packs alpha, red, green, blue from the top byte down; 0x7FFF without a model gives 0xFFF8F8F8.
uint32_t colour15_argb(const ColorLut* model, uint16_t colour) {
    uint8_t r, g, b;
    colour15_rgb(model, colour, &r, &g, &b);
    return 0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | b;
}

namespace {
// Eight words at a time: in each 16-bit lane the low half of the pixel is
// G8 << 8 | B8 = (w << 6 & 0xF800) | (w >> 7 & 0xF8), the high half
// 0xFF00 | R8 = 0xFF00 | (w << 3 & 0xF8), the same bits colour15_argb gives.
void plain_run_sse2(uint32_t* o, const uint16_t* src, int n) {
    const __m128i top = _mm_set1_epi16(int16_t(0xFF00)), g_bits = _mm_set1_epi16(int16_t(0xF800)),
                  low_bits = _mm_set1_epi16(0x00F8);
    int j = 0;
    for (; j + 8 <= n; j += 8) {
        const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + j));
        const __m128i lo = _mm_or_si128(_mm_and_si128(_mm_slli_epi16(w, 6), g_bits),
                                        _mm_and_si128(_mm_srli_epi16(w, 7), low_bits));
        const __m128i hi = _mm_or_si128(top, _mm_and_si128(_mm_slli_epi16(w, 3), low_bits));
        // Interleaving puts lo in the low half of each pixel and hi in the high half, pixels 0-3
        // here and 4-7 in the next store.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + j), _mm_unpacklo_epi16(lo, hi));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + j + 4), _mm_unpackhi_epi16(lo, hi));
    }
    for (; j < n; ++j) o[j] = colour15_argb(nullptr, src[j]);
}

// The same sixteen at a time, where the CPU has AVX2. Its unpacks work
// within each 128-bit half, so the words go in as 0-3, 8-11 | 4-7, 12-15.
__attribute__((target("avx2"))) void plain_run_avx2(uint32_t* o, const uint16_t* src, int n) {
    const __m256i top = _mm256_set1_epi16(int16_t(0xFF00)), g_bits = _mm256_set1_epi16(int16_t(0xF800)),
                  low_bits = _mm256_set1_epi16(0x00F8);
    int j = 0;
    for (; j + 16 <= n; j += 16) {
        const __m256i w =
            _mm256_permute4x64_epi64(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + j)), 0xD8);
        const __m256i lo = _mm256_or_si256(_mm256_and_si256(_mm256_slli_epi16(w, 6), g_bits),
                                           _mm256_and_si256(_mm256_srli_epi16(w, 7), low_bits));
        const __m256i hi = _mm256_or_si256(top, _mm256_and_si256(_mm256_slli_epi16(w, 3), low_bits));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + j), _mm256_unpacklo_epi16(lo, hi));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + j + 8), _mm256_unpackhi_epi16(lo, hi));
    }
    // Up to 15 words remain. A run of 29 goes as 16 here, then 8 and 5 single words in the SSE2
    // routine.
    plain_run_sse2(o + j, src + j, n - j);
}
}  // namespace

void colour15_argb_run(const ColorLut* model, uint32_t* out, const uint16_t* words, int n) {
    if (model) {
        for (int j = 0; j < n; ++j) out[j] = colour15_argb(model, words[j]);
        return;
    }
    // Tested once per process. plain_run_avx2 is compiled for AVX2 whatever the build targets, so
    // it may be entered only behind this test.
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2)
        plain_run_avx2(out, words, n);
    else
        plain_run_sse2(out, words, n);
}
