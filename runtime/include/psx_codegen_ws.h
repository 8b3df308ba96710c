/* What generated code calls at the widescreen sites its game configuration
 * names: the runtime's widescreen value and site functions (in an overlay
 * shard, definitions that go through the loader's callback table), and the
 * margin formulas of the comparison sites. The formulas take the margin m
 * (psx_ws_x_margin()) as their first argument; the interpreter's site
 * rules are these same functions, so a site gives one value whichever way
 * its code runs. */
#ifndef PSX_CODEGEN_WS_H
#define PSX_CODEGEN_WS_H

#include <stdint.h>

#include "psx_gte_controls.h"
#include "psx_ws.h"
#include "psx_ws_cull.h"

/* x in the high half of rs, the screen width in the high half of rt:
 * 0 <= x < width, widened by the margin. */
static inline int psx_gen_ws_packed_x(uint32_t rs, uint32_t rt) {
    const int m = psx_ws_x_margin();
    if (m > 0 && rt >= 1u && rt <= 0x0400FFFFu && !(rs & 0xFFFFu) && !(rt & 0xFFFFu)) {
        const int x = (int32_t)rs >> 16;
        return -m <= x && x < (int)(rt >> 16) + m;
    }
    return rs < rt;
}

static inline int psx_ws_rule_s16(uint32_t v) { return (int16_t)(v & 0xFFFFu); }

/* The activation margin: the margin and the configured guard, or 0. */
static inline int psx_ws_rule_activation(int m, int guard) { return m > 0 ? m + guard : 0; }

/* BLTZ at a screen-x site (a 16.16 x), at a bltz site, at a bgez site. */
static inline int psx_ws_rule_bltz_hi(int m, int v) { return v < -(int32_t)((uint32_t)(m > 0 ? m : 0) << 16); }
static inline int psx_ws_rule_bltz(int m, int v) { return v < -m; }
static inline int psx_ws_rule_bgez(int m, int v) { return v >= -(m > 0 ? m : 0); }

/* SLTI against the right edge (imm unsigned), against the left (imm signed). */
static inline int psx_ws_rule_slti(int m, int v, int imm) { return v < imm + m; }
static inline int psx_ws_rule_slti_lower(int m, int v, uint32_t word) { return v < psx_ws_rule_s16(word) - m; }

/* SLTIU at a screen-x site: the band -m <= x < imm + m. */
static inline int psx_ws_rule_sltiu(int m, int v, int imm) {
    return (uint32_t)(psx_ws_rule_s16((uint32_t)v) + m) < (uint32_t)(imm + 2 * m);
}

/* SLTU at a screen-x site: the lower edge moves by four margins. */
static inline int psx_ws_rule_sltu_band(int m, uint32_t v, uint32_t bound) {
    if (m <= 0) return v < bound;
    const int x = psx_ws_rule_s16(v);
    return -4 * m <= x && (int64_t)x < (int64_t)(int32_t)bound;
}

/* SLTIU at a vertex-range site. */
static inline int psx_ws_rule_vxrange(int m, int v, uint32_t word) {
    return (uint32_t)(((uint32_t)v + (uint32_t)m) & 0xFFFFu) < (uint32_t)(psx_ws_rule_s16(word) + 2 * m);
}

/* LUI at a screen-x site: the 16.16 bound moved out by the margin. */
static inline int psx_ws_rule_lui_hi(int m, uint32_t word) {
    const int s = psx_ws_rule_s16(word);
    if (m <= 0) return (int32_t)((uint32_t)s << 16);
    if (s > 0) return (int32_t)((uint32_t)(s + m) << 16);
    if (s < 0) return (int32_t)((uint32_t)(s - m) << 16);
    return 0;
}

/* A clip edge loaded at 0 or at the screen width moves out by the margin. */
static inline int psx_ws_rule_clip_edge_x(int m, int v, int edge) {
    if (m <= 0) return v;
    if (v == 0) return -m;
    if (v == edge) return edge + m;
    return v;
}

/* The AND of packed screen positions: a vertex inside the left margin
 * keeps the fold from saying that every x lies left of the screen. */
static inline uint32_t psx_ws_rule_sxy_and(int m, uint32_t other, uint32_t vertex) {
    uint32_t r = other & vertex;
    if (m > 0 && psx_ws_rule_s16(r) < 0 && psx_ws_rule_s16(vertex) >= -m) r &= ~0x8000u;
    return r;
}

/* A branch at a normal-clip sign site decided by the exact sign of the
 * last normal clip (kind: 6 BLEZ, 7 BGTZ, 0 BLTZ, 1 BGEZ). */
static inline int psx_ws_rule_nclip_exact(int kind, int value, uint32_t site) {
    const int s = gte_nclip_exact_sign(value, site);
    return kind == 6 ? s <= 0 : kind == 7 ? s > 0 : kind == 1 ? s >= 0 : s < 0;
}

#endif
