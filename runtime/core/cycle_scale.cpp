// Guest cycle scale (CPU charges advance the clock by 1/k) with its mod and
// guest-RAM gates, and the cycle replay windows of the shadow-diff mode.
#include "psx_cycles.h"

extern "C" {
// Keeps a configured divisor k for CPU charges and publishes its reciprocal as a 16.16 factor, in
// which 0x10000 means no scaling. The live divisor drops to 1 while an enabled mod gate is shut,
// or while registered RAM predicates are not known to hold together. Changes to the setting or to
// a gate pass through recompute(), which picks the live value, and the vblank call re-evaluates
// the predicates. Separately, a replay window swaps the guest clock for a start value given by the
// caller and puts the live clock back when it ends.
uint32_t g_psx_gcs_frac = 0;
int g_psx_gcs_batch = 0;
// Nonzero while the caller runs in a host-output scope of the mod runtime.
int (*g_psx_mod_host_output_scope)(void) = nullptr;
}

namespace {
struct RamPredicate {
    uint32_t addr, size, mask, value;
};
uint32_t s_psx_gcs_cfg = 1;
uint32_t s_psx_gcs_live = 1;
int s_psx_gcs_gated = 0;
int s_psx_gcs_open = 0;
RamPredicate s_psx_gcs_ram[8];
uint32_t s_psx_gcs_ram_n = 0;
int s_psx_gcs_ram_open = 0;
uint32_t (*s_psx_gcs_ram_read)(uint32_t, uint32_t) = nullptr;
uint8_t s_cycle_replay_active = 0;
uint64_t s_cycle_replay_live = 0;

void set_live(uint32_t live) {
    // An unchanged divisor returns early so that the carried fraction survives; only a real change
    // clears it.
    if (live == s_psx_gcs_live) return;
    s_psx_gcs_live = live;
    uint32_t l = live > 64 ? 64 : live;
    // Rounds to the nearest factor: 3 gives (65536 + 1) / 3 = 21845, and 64 gives 1024.
    g_psx_gcs_recip_q16 = l < 2 ? 0x10000u : (0x10000u + l / 2) / l;
    g_psx_gcs_frac = 0;
}

void recompute() {
    uint32_t live;
    if (s_psx_gcs_gated && !s_psx_gcs_open)
        live = 1;
    else if (s_psx_gcs_ram_n && !s_psx_gcs_ram_open)
        live = 1;
    else
        live = s_psx_gcs_cfg;
    set_live(live);
}
}  // namespace

namespace psx_core {
void gcs_get_gates(int* open, int* ram_open) {
    *open = s_psx_gcs_open;
    *ram_open = s_psx_gcs_ram_open;
}
void gcs_set_gates_and_recompute(int open, int ram_open) {
    s_psx_gcs_open = open;
    s_psx_gcs_ram_open = ram_open;
    recompute();
}
int cycle_replay_window_open() { return s_cycle_replay_active; }
}  // namespace psx_core

extern "C" void psx_guest_cycle_scale_set(uint32_t k) {
    s_psx_gcs_cfg = k == 0 ? 1 : (k > 64 ? 64 : k);
    recompute();
}

extern "C" void psx_guest_cycle_scale_set_gated(int g) {
    s_psx_gcs_gated = g != 0;
    recompute();
}

extern "C" void psx_guest_cycle_scale_gate_open(int open) {
    s_psx_gcs_open = open != 0;
    recompute();
}

extern "C" int psx_mod_set_guest_cycle_scale_gate(int open) {
    if (g_psx_mod_host_output_scope) {
        int scope = g_psx_mod_host_output_scope();
        // A nonzero scope becomes the caller's result, and the gate is left as it was.
        if (scope) return scope;
    }
    psx_guest_cycle_scale_gate_open(open);
    return 0;
}

extern "C" void psx_guest_cycle_scale_set_ram_reader(uint32_t (*reader)(uint32_t addr, uint32_t size)) {
    s_psx_gcs_ram_read = reader;
}

extern "C" int psx_guest_cycle_scale_ram_gate_add(uint32_t addr, uint32_t size, uint32_t mask, uint32_t value) {
    if (s_psx_gcs_ram_n >= 8) return 0;
    if (size != 1 && size != 2 && size != 4) return 0;
    if (addr % size) return 0;
    // Dropping the top three bits folds the mirrored segments together: 0x80010000 and 0xA0010000
    // both become 0x00010000.
    const uint32_t phys = addr & 0x1FFFFFFFu;
    if (phys >= 0x800000u) return 0;
    // Size 4 takes the mask whole because a shift by 32 would be undefined; size 1 keeps 0xFF of
    // it. The value is masked too, since a bit outside the mask could never match.
    const uint32_t m = size == 4 ? mask : (mask & ((1u << (8 * size)) - 1));
    s_psx_gcs_ram[s_psx_gcs_ram_n++] = {phys, size, m, m & value};
    // The new predicate has not been tested yet, so the gate shuts and the scale is 1 until a
    // vblank finds all of them true.
    s_psx_gcs_ram_open = 0;
    if (s_psx_gcs_live != 1) {
        s_psx_gcs_live = 1;
        g_psx_gcs_recip_q16 = 0x10000;
        g_psx_gcs_frac = 0;
    }
    return 1;
}

extern "C" void psx_guest_cycle_scale_ram_gate_clear(void) {
    s_psx_gcs_ram_n = 0;
    s_psx_gcs_ram_open = 0;
    recompute();
}

extern "C" void psx_guest_cycle_scale_vblank(void) {
    if (!s_psx_gcs_ram_n || !s_psx_gcs_ram_read) return;
    int open = 1;
    for (uint32_t i = 0; i < s_psx_gcs_ram_n; ++i) {
        const RamPredicate& p = s_psx_gcs_ram[i];
        if ((s_psx_gcs_ram_read(p.addr, p.size) & p.mask) != p.value) {
            open = 0;
            break;
        }
    }
    if (open == s_psx_gcs_ram_open) return;
    s_psx_gcs_ram_open = open;
    recompute();
}

extern "C" uint32_t psx_mod_guest_cycle_scale(void) { return s_psx_gcs_live; }
extern "C" uint32_t psx_guest_cycle_scale_config(void) { return s_psx_gcs_cfg; }

extern "C" void psx_guest_cycle_scale_snapshot(uint32_t out[3]) {
    out[0] = g_psx_gcs_frac;
    out[1] = (uint32_t)s_psx_gcs_open;
    out[2] = (uint32_t)s_psx_gcs_ram_open;
}

extern "C" void psx_guest_cycle_scale_restore(const uint32_t in[3]) {
    s_psx_gcs_open = in[1] != 0;
    s_psx_gcs_ram_open = in[2] != 0;
    recompute();
    // This has to follow recompute(), which zeroes the fraction when the divisor changes. An
    // unscaled clock carries no fraction.
    g_psx_gcs_frac = g_psx_gcs_recip_q16 != 0x10000u ? (in[0] & 0xFFFFu) : 0;
}

extern "C" int psx_cycle_replay_begin(uint64_t start) {
    if (!g_ls_replay_active || s_cycle_replay_active) return 0;
    s_cycle_replay_live = psx_cycle_count;
    psx_cycle_count = start;
    s_cycle_replay_active = 1;
    return 1;
}

extern "C" uint64_t psx_cycle_replay_end(void) {
    uint64_t c = psx_cycle_count;
    // With no window open the current count is returned and the clock is left alone.
    if (s_cycle_replay_active) {
        psx_cycle_count = s_cycle_replay_live;
        s_cycle_replay_active = 0;
    }
    return c;
}
