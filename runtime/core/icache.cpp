// Instruction-cache timing: 4 KiB direct-mapped, 256 lines of 4 words. Only
// charges refill cycles; instruction words come from elsewhere.
#include <cstdlib>
#include <cstring>

#include "psx_cycles.h"
#include "psx_icache.h"

namespace {
// 0 idle, 1 entry tags saved, 2 replaying on them with the live tags set aside.
int s_icache_shadow_state = 0;
uint32_t s_icache_shadow_entry[1024];
uint32_t s_icache_shadow_live[1024];
}  // namespace

extern "C" int psx_icache_enabled(void) {
    static int cached = -1;
    if (cached < 0) {
        const char* v = std::getenv("PSX_ICACHE");
        // On unless the value begins with 0; the result is kept, so later changes to the
        // environment have no effect.
        cached = (v && v[0] == '0') ? 0 : 1;
    }
    return cached;
}

extern "C" void psx_icache_reset(void) {
    g_psx_icache_active = psx_icache_enabled();
    // 1 never equals a word-aligned pc, so the first fetch of each word misses.
    for (uint32_t& e : g_psx_icache_tv) e = 1;
}

extern "C" void psx_icache_fetch_miss(CPUState* ctx, uint32_t pc) {
    if (g_ls_replay_active && s_icache_shadow_state != 2) return;
    if (g_psx_icache_active < 0) g_psx_icache_active = psx_icache_enabled();
    if (!g_psx_icache_active) return;
    uint32_t* e = &g_psx_icache_tv[(pc >> 2) & 0x3FF];
    if (*e == pc) return;
    // A miss ends the load shadow being absorbed, even when the cost below scales to zero.
    ctx->ld_shadow[ctx->ld_absorb] = 0;
    ctx->ld_absorb = 0;
    uint32_t cost;
    // From 0xA0000000 up the tags stay untouched, so repeated fetches are charged again.
    if (pc > 0x9FFFFFFFu) {
        cost = 4;
    } else {
        uint32_t* line = &g_psx_icache_tv[((pc >> 4) & 0xFF) * 4];
        const uint32_t base = pc & ~0xFu;
        const uint32_t w = (pc >> 2) & 3;
        // The refill starts at the missed word; bit 1 marks the earlier ones invalid, since no
        // aligned pc can match them. A miss at 0x80010008 has w = 2: the tags become 0x80010002,
        // 0x80010006, 0x80010008 and 0x8001000C, and the cost is 7 - 2 = 5.
        for (uint32_t k = 0; k < 4; ++k) line[k] = base + 4 * k + (k >= w ? 0 : 2);
        cost = 7 - w;
    }
    if (g_psx_gcs_recip_q16 != 0x10000u) {
        cost = psx_gcs_scale(cost);
        if (!cost) return;
    }
    psx_advance_cycles(cost);
}

extern "C" void psx_icache_fetch(CPUState* ctx, uint32_t pc) { psx_icache_fetch_miss(ctx, pc); }
extern "C" void psx_icache_fetch_fn(CPUState* ctx, uint32_t pc) { psx_icache_fetch_miss(ctx, pc); }

extern "C" void psx_icache_isc_store(uint32_t cache_ctrl, uint32_t addr, uint32_t value) {
    if (g_ls_replay_active && s_icache_shadow_state != 2) return;
    if (!(cache_ctrl & 7) || !(cache_ctrl & 0x800)) return;
    if (g_psx_icache_active < 0) g_psx_icache_active = psx_icache_enabled();
    if (!g_psx_icache_active) return;
    // With bit 2 set, the low four bits of the shifted value say which words become valid: 5 at a
    // line's start validates words 0 and 2. Without it the whole line is invalidated.
    const uint32_t v = (cache_ctrl & 4) ? value << (8 * (addr & 3)) : 0;
    const uint32_t base = addr & ~0xFu;
    uint32_t* line = &g_psx_icache_tv[(addr & 0xFF0) / 4];
    for (uint32_t k = 0; k < 4; ++k) line[k] = base + 4 * k + ((v >> k) & 1 ? 0 : 2);
}

extern "C" int psx_icache_shadow_record_begin(void) {
    if (s_icache_shadow_state != 0) return 0;
    std::memcpy(s_icache_shadow_entry, g_psx_icache_tv, sizeof g_psx_icache_tv);
    s_icache_shadow_state = 1;
    return 1;
}

extern "C" int psx_icache_shadow_replay_begin(void) {
    if (s_icache_shadow_state != 1) return 0;
    // The replay must see the tags the recording started from; the live ones wait here for its
    // end.
    std::memcpy(s_icache_shadow_live, g_psx_icache_tv, sizeof g_psx_icache_tv);
    std::memcpy(g_psx_icache_tv, s_icache_shadow_entry, sizeof g_psx_icache_tv);
    s_icache_shadow_state = 2;
    return 1;
}

extern "C" int psx_icache_shadow_replaying(void) { return s_icache_shadow_state == 2; }

extern "C" void psx_icache_shadow_replay_end(void) {
    if (s_icache_shadow_state != 2) return;
    std::memcpy(g_psx_icache_tv, s_icache_shadow_live, sizeof g_psx_icache_tv);
    s_icache_shadow_state = 0;
}

extern "C" void psx_icache_shadow_abort(void) {
    // Only a replay has swapped the tags, so abandoning a recording restores nothing.
    if (s_icache_shadow_state == 2) std::memcpy(g_psx_icache_tv, s_icache_shadow_live, sizeof g_psx_icache_tv);
    s_icache_shadow_state = 0;
}
