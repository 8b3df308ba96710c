// Automatic recognition of backdrop scroll code: a game that scrolls a
// full-screen backdrop divides the camera x by ten (multiplying by the
// reciprocal 0x66666667 and shifting the high word right by 5) and adds
// two constants to the quotient, one for each bound of the preloaded
// strip. Once recognised, the two additions are widened so that the strip
// covers the wider picture. The interpreter asks per pc; the code
// generator scans the whole text once, for the sites it compiles.
#include <algorithm>
#include <cstdint>

#include "psx_ws_cull.h"

namespace {

uint32_t OP(uint32_t w) { return w >> 26; }
uint32_t RS(uint32_t w) { return (w >> 21) & 31; }
uint32_t RT(uint32_t w) { return (w >> 16) & 31; }
uint32_t RD(uint32_t w) { return (w >> 11) & 31; }
uint32_t SA(uint32_t w) { return (w >> 6) & 31; }
uint32_t FN(uint32_t w) { return w & 63; }
int32_t SIMM(uint32_t w) { return int16_t(w & 0xFFFF); }

bool is_special(uint32_t w, uint32_t fn) { return OP(w) == 0 && FN(w) == fn; }
bool is_cond_branch(uint32_t w) { return OP(w) == 1 || (OP(w) >= 4 && OP(w) <= 7); }
// Calls, branches and register jumps (not J).
bool leaves(uint32_t w) { return OP(w) == 3 || is_cond_branch(w) || is_special(w, 8) || is_special(w, 9); }
// ADDU or OR with at most one nonzero source: that source (0 for none).
bool is_move(uint32_t w, uint32_t* src) {
    if (!is_special(w, 0x21) && !is_special(w, 0x25)) return false;
    if (RS(w) && RT(w)) return false;
    *src = RS(w) ? RS(w) : RT(w);
    return true;
}

bool writes(uint32_t w, uint32_t reg) {
    const uint32_t op = OP(w);
    if (op == 0) {
        const uint32_t fn = FN(w);
        return RD(w) == reg && (fn <= 0x07 || fn == 0x09 || fn == 0x10 || fn == 0x12 || (fn >= 0x20 && fn <= 0x2B));
    }
    if ((op >= 8 && op <= 15) || (op >= 0x20 && op <= 0x26)) return RT(w) == reg;
    if (op == 0x10 || op == 0x12) return RS(w) <= 2 && RT(w) == reg;
    return false;
}

// The index of the word that last wrote reg before word i, or -1. A J's
// delay slot is not fallen into: the walk goes on from the one branch
// that reaches the word after it, at one depth less.
int writer(const uint32_t* w, int i, int floor, uint32_t reg, int* depth) {
    for (int j = i - 1; j >= floor; --j) {
        if (j - 1 >= 0 && OP(w[j - 1]) == 2) {
            const int target = j + 1;
            int found = -1, count = 0;
            for (int b = j - 2; b >= floor; --b)
                if (is_cond_branch(w[b]) && b + 1 + SIMM(w[b]) == target) found = b, ++count;
            if (count != 1 || --*depth <= 0) return -1;
            j = found + 2;  // the loop steps to the branch's delay slot
            continue;
        }
        if ((OP(w[j]) == 3 || is_special(w[j], 9)) && !(reg >= 16 && reg <= 23)) return -1;
        if (writes(w[j], reg)) return j;
    }
    return -1;
}

}  // namespace

extern "C" {

int psx_ws_bd_constant(const uint32_t* w, int i, int floor, int reg, int depth, uint32_t* out) {
    if (reg == 0) {
        *out = 0;
        return 1;
    }
    if (depth <= 0) return 0;
    const int j = writer(w, i, floor, uint32_t(reg), &depth);
    if (j < 0) return 0;
    const uint32_t x = w[j];
    uint32_t c = 0, src = 0;
    switch (OP(x)) {
        case 0x0F: *out = (x & 0xFFFF) << 16; return 1;
        case 0x0D:
            if (!psx_ws_bd_constant(w, j, floor, int(RS(x)), depth - 1, &c)) return 0;
            *out = c | (x & 0xFFFF);
            return 1;
        case 0x09:
            if (!psx_ws_bd_constant(w, j, floor, int(RS(x)), depth - 1, &c)) return 0;
            *out = c + uint32_t(SIMM(x));
            return 1;
        default:
            if (!is_move(x, &src)) return 0;
            return psx_ws_bd_constant(w, j, floor, int(src), depth - 1, out);
    }
}

int psx_ws_bd_camera(const uint32_t* w, int i, int floor, int reg, int depth) {
    if (reg == 0 || depth <= 0) return 0;
    const int j = writer(w, i, floor, uint32_t(reg), &depth);
    if (j < 0) return 0;
    const uint32_t x = w[j];
    uint32_t c = 0, src = 0;
    switch (OP(x)) {
        case 0x21:
        case 0x25:
            return psx_ws_bd_constant(w, j, floor, int(RS(x)), 4, &c) && c + uint32_t(SIMM(x)) == 0x1F800176;
        case 0x08:
        case 0x09: return psx_ws_bd_camera(w, j, floor, int(RS(x)), depth - 1);
        default: break;
    }
    if (is_special(x, 0x21) && RS(x) && RT(x))
        return psx_ws_bd_camera(w, j, floor, int(RS(x)), depth - 1) ||
               psx_ws_bd_camera(w, j, floor, int(RT(x)), depth - 1);
    if (is_move(x, &src)) return psx_ws_bd_camera(w, j, floor, int(src), depth - 1);
    if (is_special(x, 0x23)) return psx_ws_bd_camera(w, j, floor, int(RS(x)), depth - 1);
    return 0;
}

}  // extern "C"

namespace {

// One try at the multiply at word i: the two bound additions, or false.
bool scroll_try(const uint32_t* w, int n, int i, uint32_t div, uint32_t cam, PsxWsBackdropSite* out) {
    const int floor = std::max(i - 48, 0);
    uint32_t c = 0;
    if (!psx_ws_bd_constant(w, i, floor, int(div), 4, &c) || c != 0x66666667u) return false;
    if (!psx_ws_bd_camera(w, i, floor, int(cam), 8)) return false;
    // The quotient: MFHI H ... SRA Q, H, 5.
    int h = -1, s = -1;
    uint32_t q = 0;
    for (int j = i + 1; j < std::min(i + 17, n); ++j) {
        const uint32_t x = w[j];
        if (OP(x) == 2 || leaves(x)) return false;
        if (is_special(x, 0x10)) {
            h = int(RD(x));
        } else if (is_special(x, 0x03) && SA(x) == 5 && h >= 0 && RT(x) == uint32_t(h)) {
            s = j, q = RD(x);
            break;
        }
    }
    if (s < 0) return false;
    // The two additions to the quotient.
    int d = -1, a = 0, b = 0, kf = -1, ks = -1;
    int e = std::min(s + 9, n);
    if (s + 1 >= e) return false;
    for (int k = s + 1; k < e; ++k) {
        if (kf >= 0 && ks >= 0) break;
        const uint32_t x = w[k];
        uint32_t src = 0;
        if (OP(x) == 2) {
            e = std::min(e, k + 2);
            continue;
        }
        if (leaves(x)) break;
        if (is_move(x, &src) && src == q && src != 0) {
            if (RD(x) == q) break;
            if (kf < 0) {
                const uint32_t m = RD(x);
                const uint32_t sll = q << 16 | q << 11 | 16u << 6, bgez = 1u << 26 | q << 21 | 1u << 16 | 3u;
                if (k + 6 < n && w[k + 1] == sll && w[k + 2] == bgez && OP(w[k + 3]) == 9 && RS(w[k + 3]) == m &&
                    RT(w[k + 3]) == q && w[k + 4] == (m << 11 | 0x21u) && w[k + 5] == w[k + 3]) {
                    e = std::min(k + 14, n);
                    k += 5;
                    continue;
                }
                d = int(m), a = 0, kf = k;
            } else if (RD(x) != uint32_t(d)) {
                b = 0, ks = k;
            }
            continue;
        }
        if (((is_special(x, 0x21) && RS(x) && RT(x)) || is_special(x, 0x23)) && (RS(x) == q || RT(x) == q)) {
            if (kf >= 0) break;
            q = RD(x);
            continue;
        }
        if ((OP(x) == 8 || OP(x) == 9) && RS(x) == q && !(kf >= 0 && RT(x) == uint32_t(d))) {
            if (kf < 0) {
                if (RT(x) == q) return false;
                a = SIMM(x), d = int(RT(x)), kf = k;
            } else {
                b = SIMM(x), ks = k;
            }
            continue;
        }
        const bool special_hit = OP(x) == 0 && (RD(x) == q || int(RD(x)) == d);
        const bool imm_hit = OP(x) >= 8 && OP(x) <= 15 && (RT(x) == q || int(RT(x)) == d);
        if (special_hit || imm_hit) break;
    }
    if (kf < 0 || ks < 0 || a == b) return false;
    const uint32_t value = uint32_t(a > b ? a - b : b - a);
    out[0] = PsxWsBackdropSite{uint32_t(kf), a < b ? 1 : 2, value};
    out[1] = PsxWsBackdropSite{uint32_t(ks), a < b ? 2 : 1, value};
    return true;
}

}  // namespace

extern "C" int psx_ws_backdrop_scan(const uint32_t* w, int n, uint32_t base, PsxWsBackdropSite* sites, int cap) {
    int count = 0;
    auto add = [&](const PsxWsBackdropSite& s) {
        const uint32_t addr = base + 4 * s.address;
        for (int i = 0; i < count; ++i)
            if (sites[i].address == addr) return;
        if (count < cap) sites[count++] = PsxWsBackdropSite{addr, s.kind, s.value};
    };
    for (int i = 0; i < n; ++i) {
        if (!is_special(w[i], 0x18) || RS(w[i]) == RT(w[i])) continue;
        PsxWsBackdropSite found[2];
        if (scroll_try(w, n, i, RS(w[i]), RT(w[i]), found) || scroll_try(w, n, i, RT(w[i]), RS(w[i]), found)) {
            add(found[0]);
            add(found[1]);
        }
    }
    return count;
}
