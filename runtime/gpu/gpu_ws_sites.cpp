// The interpreter's widescreen sites: after an instruction that can be a
// site has run, the hook replaces its result by the widened one where a
// site list or table names it (angle immediates, the aspect cone, screen
// bounds, cull tests, clip loads); before a branch runs its delay slot the
// branch hook decides the widened condition.
#include <cstdint>

#include "gpu/gpu_ws.h"
#include "gpu/gpu_ws_internal.h"
#include "psx_bus.h"
#include "psx_codegen_ws.h"
#include "psx_interp.h"
#include "psx_ws_cull.h"

using namespace gpu::ws;

namespace {

// Rewrites the results of guest instructions at known addresses so that the game's own visibility
// tests accept the wider picture. ws_site_hook_refresh installs two hooks. interp_site runs once
// an instruction has written its register: loads go through the width and clip rules, the rest
// through immediate_rules or register_rules, which return either a replacement or the original
// result t. branch_site receives the decision already made for a branch and hands it through its
// own rules. The rules find their sites by pc, some also by the instruction word.
constexpr uint32_t kRamBytes = 0x200000;

// Guest code reader for the packed-position detector: RAM words only.
uint32_t sxy_fold_word(uint32_t phys) {
    // The 2 MB of RAM repeats through the first 8 MB, so 0x00212340 reads the word at 0x80012340.
    // Beyond that the reader answers all ones instead of touching the bus.
    return phys < 0x800000 ? psx_read_word(0x80000000 | (phys & (kRamBytes - 1))) : 0xFFFFFFFFu;
}

int clip_edge_load(uint32_t pc, int v) {
    return psx_ws_is_cull_clip_edge_x_load_site(pc) ? psx_ws_clip_edge_x(v, psx_ws_clip_edge_width()) : v;
}

// A recognised backdrop bound addition: the widened bound, noted in the
// diagnostic ring with the display list the preload walks.
bool backdrop_site(CPUState* c, uint32_t pc, int operand, uint32_t* out) {
    if (!auto_backdrop_on_cfg || !psx_ws_backdrop_preload()) return false;
    uint32_t value = 0;
    const int kind = ws_backdrop_site_kind(pc, &value);
    if (!kind) return false;
    g_ws_bd_from_interp = 1;
    const int result = psx_ws_backdrop_value(operand, kind == 2, int(value));
    c->r[0] = 0;
    const int n = int16_t(c->r[23] & 0xFFFF);
    const int camera = int16_t(c->read_word(0x1F800174) >> 16);
    const uint32_t at = c->r[16] + 3;
    const int byte = int((c->read_word(at & ~3u) >> (8 * (at & 3))) & 0xFF);
    psx_ws_backdrop_ring_note(pc, kind, int(value), operand, result, n, camera, byte, c->r[20], c->r[16]);
    // The count n indexes a table at r20 whose entry is an offset from r20 itself; for n = 4 it is
    // the word at r20 + 16. An n outside 1 to 256 leaves the previous preload range in place,
    // though the bound is still replaced.
    if (n >= 1 && n <= 256) {
        g_ws_backdrop_lo = c->r[20];
        g_ws_backdrop_hi = c->r[20] + c->read_word(c->r[20] + 4 * uint32_t(n)) + 0x400;
    }
    *out = uint32_t(result);
    return true;
}

// The rules for instructions that write rt from an immediate.
uint32_t immediate_rules(CPUState* c, uint32_t pc, uint32_t w, uint32_t t) {
    // The first matching rule wins, so the order of the tests matters. Register rs holds the value
    // the instruction read, because interp_site has put the old destination back before calling.
    const uint32_t op = w >> 26, rs = (w >> 21) & 31, rt = (w >> 16) & 31;
    const int imm = int16_t(w & 0xFFFF), imm16 = int(w & 0xFFFF);
    const int32_t vs = int32_t(c->r[rs]);
    int out = 0;
    switch (op) {
        case 0x08:
        case 0x09:
            if (psx_ws_angle_site(pc, w, &out)) return uint32_t(out);
            if (op == 0x09 && rs == 0 && rt && psx_ws_is_signed_x_bound_site(pc, w))
                return uint32_t(psx_ws_screen_x_bound(imm));
            // A lower bound moves down and the other bias moves up. With vs = 100, imm = 16 and a
            // margin of 53, the two sites give 63 and 169.
            if (psx_ws_is_cull_bias_lower_site(pc)) return uint32_t(vs + imm - psx_ws_activation_margin());
            if (psx_ws_is_cull_bias_site(pc)) return uint32_t(vs + imm + psx_ws_activation_margin());
            if (uint32_t r = 0; backdrop_site(c, pc, vs + imm, &r)) return r;
            return t;
        case 0x0D:
            if (rs == 0 && psx_ws_is_signed_x_bound_site(pc, w)) return uint32_t(psx_ws_screen_x_bound(imm16));
            return t;
        case 0x0F:
            if (psx_ws_is_signed_x_bound_site(pc, w)) return uint32_t(psx_ws_player_x_bound(int(uint32_t(imm16) << 16)));
            if (psx_ws_is_cull_screen_x_site(pc)) return uint32_t(psx_ws_cull_lui_hi(w));
            return t;
        case 0x0A:
            if (psx_ws_aspect_cone_site(c, pc, w, int(t), &out)) return uint32_t(out);
            if (psx_ws_cull_keep_site(pc, w, int(t), &out)) return uint32_t(out);
            if (psx_ws_is_cull_depth_site(pc)) return vs < psx_ws_depth_bound(imm);
            // Comparing with zero is a sign test, so it uses the same rule as BLTZ in branch_site,
            // and must be caught before the general SLTI rules.
            if (imm16 == 0 && psx_ws_is_cull_screen_x_site(pc)) return uint32_t(psx_ws_cull_bltz_hi(vs));
            if (psx_ws_is_cull_slti_lower_site(pc)) return uint32_t(psx_ws_cull_slti_lower(vs, w));
            if (psx_ws_is_cull_slti_site(pc)) return uint32_t(psx_ws_cull_slti(vs, imm16));
            if (psx_ws_auto_cull_on() && psx_ws_is_cull_w_imm(uint32_t(imm16)) && ws_cull_site(pc))
                return uint32_t(psx_ws_cull_slti(vs, imm16));
            return t;
        case 0x0B:
            if (psx_ws_cull_keep_site(pc, w, int(t), &out)) return uint32_t(out);
            if (psx_ws_is_cull_depth_site(pc)) return uint32_t(vs) < uint32_t(psx_ws_depth_bound(imm));
            if (psx_ws_is_cull_vxrange_site(pc)) return uint32_t(psx_ws_cull_vxrange(vs, w));
            // The unsigned range grows by two margins because the bias site has already shifted
            // the value by one. With margin 53 and bound 320 the test is < 426: x = -53 arrives as
            // 0 and x = 372 as 425, both inside, while 373 arrives as 426 and fails.
            if (psx_ws_is_cull_range_site(pc)) return uint32_t(vs) < uint32_t(imm + 2 * psx_ws_activation_margin());
            if (psx_ws_is_cull_screen_x_site(pc)) return uint32_t(psx_ws_cull_sltiu(vs, imm16));
            if (psx_ws_auto_cull_on() && psx_ws_is_cull_w_imm(uint32_t(imm16)) && ws_cull_site(pc))
                return uint32_t(psx_ws_cull_sltiu(vs, imm16));
            return t;
        default: return t;
    }
}

// The rules for SPECIAL instructions that write rd.
uint32_t register_rules(CPUState* c, uint32_t pc, uint32_t w, uint32_t t) {
    const uint32_t fn = w & 0x3F, rs = (w >> 21) & 31, rt = (w >> 16) & 31;
    const uint32_t vs = c->r[rs], vt = c->r[rt];
    int out = 0;
    switch (fn) {
        case 0x2A:
            if (psx_ws_cull_scale_site(pc, w, int(vs), int(vt), &out)) return uint32_t(out);
            if (psx_ws_aspect_cone_site(c, pc, w, int(t), &out)) return uint32_t(out);
            if (psx_ws_cull_keep_site(pc, w, int(t), &out)) return uint32_t(out);
            return t;
        case 0x2B:
            if (psx_ws_cull_packed_x_site(pc, w, vs, vt, &out)) return uint32_t(out);
            if (psx_ws_cull_scale_site(pc, w, int(vs), int(vt), &out)) return uint32_t(out);
            if (psx_ws_cull_keep_site(pc, w, int(t), &out)) return uint32_t(out);
            if (psx_ws_is_cull_screen_x_site(pc)) return uint32_t(psx_ws_cull_sltu_band(vs, vt));
            return t;
        case 0x24:
            if (psx_ws_sxy_cull_site_count() > 0) {
                // The detector answers with the number of the register that holds the vertex, or 0
                // for no match. The operand that is not that register goes first, the vertex
                // second.
                const int v = psx_ws_sxy_cull_vertex_reg(pc, w, sxy_fold_word);
                if (v) return uint32_t(psx_ws_cull_sxy_and(uint32_t(v) == rs ? vt : vs, c->r[v]));
            }
            return t;
        case 0x21:
        case 0x25:
            // A register move is an ADDU or OR with register 0, so the operand is rt when that is
            // not register 0, and rs otherwise.
            if (uint32_t r = 0; backdrop_site(c, pc, int32_t(rt ? vt : vs), &r)) return r;
            return t;
        case 0x22:
        case 0x23:
            // Subtracting from register 0 is a negation: with vt = 160 and a margin of 53 the
            // bound becomes -213.
            if (rs == 0 && psx_ws_is_cull_negsub_site(pc)) return uint32_t(-(psx_ws_x_margin() + int32_t(vt)));
            return t;
        default: return t;
    }
}

void interp_site(CPUState* c, uint32_t pc, uint32_t w, uint32_t before) {
    const uint32_t op = w >> 26, rt = (w >> 16) & 31, rd = (w >> 11) & 31;
    const uint32_t dest = op == 0 ? rd : rt;
    if (!dest) return;
    const uint32_t t = c->r[dest];
    if (op == 0x23) {
        int v = int32_t(t);
        if (psx_ws_is_local_viewport_width_site(pc))
            v = psx_ws_local_viewport_width(v);
        else if (psx_ws_is_cull_plane_nx_site(pc))
            v = psx_ws_plane_nx(v);
        else if (psx_ws_is_cull_xclip_load_site(pc))
            v = psx_ws_xclip_bound(v);
        else
            v = clip_edge_load(pc, v);
        c->r[rt] = uint32_t(v);
        return;
    }
    if (op == 0x21 || op == 0x25) {
        c->r[rt] = uint32_t(clip_edge_load(pc, int32_t(t)));
        return;
    }
    // The operands as the instruction saw them (the destination may be one).
    c->r[dest] = before;
    // For ADDIU r4, r4, 16 the register already held the sum when the hook was called. With the
    // old r4 back in place, a bias rule adds 16 once, not twice.
    c->r[dest] = op == 0 ? register_rules(c, pc, w, t) : immediate_rules(c, pc, w, t);
}

// The decision passes from rule to rule, so a later one can overturn an earlier one. The masked
// reject and the normal clip rule come last and have the final say.
int branch_site(CPUState* c, uint32_t pc, uint32_t w, int taken) {
    const uint32_t op = w >> 26, rs = (w >> 21) & 31, k = (w >> 16) & 31;
    const int32_t v = int32_t(c->r[rs]);
    // A branch on a normal clip's sign takes the exact sign, as the code
    // translated with the same site list does.
    if ((op == 0x06 || op == 0x07 || (op == 0x01 && (k & 0x0E) == 0)) && psx_ws_is_cull_nclip_exact_site(pc))
        taken = psx_ws_rule_nclip_exact(op == 0x01 ? int(k & 1) : int(op), v, pc);
    if (op == 0x01 && k == 0) {
        if (psx_ws_is_cull_bltz_site(pc))
            taken = psx_ws_cull_bltz(v);
        else if (psx_ws_is_cull_screen_x_site(pc))
            taken = psx_ws_cull_bltz_hi(v);
        else if (psx_ws_auto_cull_on() && ws_cull_bltz_site(pc))
            taken = psx_ws_cull_bltz(v);
    } else if (op == 0x01 && k == 1 && psx_ws_is_cull_bgez_site(pc)) {
        taken = psx_ws_cull_bgez(v);
    }
    // The branch at such a site is suppressed while there is a margin; with a margin of 0 the
    // game's own decision stands.
    if (taken && psx_ws_is_cull_branch_keep_site(pc) && psx_ws_x_margin() > 0) taken = 0;
    if (op == 0x05 || op == 0x01) taken = psx_ws_masked_reject_site(pc, w, v, taken);
    if (op == 0x06 || op == 0x07 || op == 0x01) taken = psx_ws_nclip_branch(pc, w, v, taken);
    return taken;
}

}  // namespace

void gpu::ws::ws_site_hook_refresh() {
    g_psx_ws_site_fn = interp_site;
    g_psx_ws_branch_fn = branch_site;
    ws_install_store_hook();
    g_psx_ws_sites_live = ws_cone_sites_configured() || ws_cull_sites_configured() ||
                          ws_local_viewport_width_sites_configured() || ws_backdrop_sites_configured() ||
                          auto_backdrop_on_cfg;
}
