// The VSync-query shortcut: one configured game function performed in host
// code with its own cycle charges, plus a clock jump during CD loads.
#include "exec/vsync_shortcut.h"

#include <cstdio>

#include "exec/precise_slice.h"
#include "exec/vsync_shortcut_internal.h"
#include "exec_deps.h"

extern "C" {
// Stands in for one configured guest function when it is called with a0 = -1: registers, stack
// slots and cycle charges are replayed in host code, and v0 receives the word at the counter
// address. The entry point first tests its switch, the argument, precise mode and two pointer
// words; when it declines it returns 0 without setting a register, so the caller can still run the
// guest code. Before the replay it may move the clock to a coming event, if a CD load is running
// and the return address qualifies. Settings, site lists and counters are plain globals without
// locking.
int (*g_psx_cdrom_load_in_progress)(void) = nullptr;
}

namespace psx_vsync_hle {
uint32_t s_cfg_func = 0, s_cfg_counter = 0, s_cfg_gpustat_ptr = 0, s_cfg_timer1_ptr = 0, s_cfg_timer1_cache = 0;
int s_enabled = 1, s_horizon_enabled = 1, s_extra_horizon_enabled = 1, s_horizon_any = 0;
uint32_t s_horizon_n = 0, s_extra_horizon_n = 0;
// Each entry adds one to s_calls and one to exactly one outcome, handled or one of the three
// fallbacks, so the outcomes sum to the calls.
uint64_t s_calls = 0, s_handled = 0, s_fallback_mode = 0, s_fallback_diagnostic = 0, s_fallback_layout = 0;
uint64_t s_horizon_hits = 0, s_horizon_cycles = 0, s_extra_horizon_hits = 0, s_extra_horizon_cycles = 0;
}  // namespace psx_vsync_hle

using namespace psx_vsync_hle;

namespace {

uint32_t s_horizon_sites[48], s_extra_horizon_sites[48];

bool listed(const uint32_t* sites, uint32_t n, uint32_t ra) {
    for (uint32_t i = 0; i < n; ++i)
        if (sites[i] == ra) return true;
    return false;
}

// Zero, an address already in the list and anything beyond 48 entries are dropped without a
// report.
void add_site(uint32_t* sites, uint32_t& n, uint32_t ra) {
    if (ra == 0 || listed(sites, n, ra) || n >= 48) return;
    sites[n++] = ra;
}

// One instruction of the replaced function: fetch at func + off, step.
inline void step(CPUState* ctx, uint32_t func, uint32_t off, uint32_t mask) {
    // The fetch is charged once per 16 bytes of code: offsets 16, 32 and 320 fetch, while 8, 12,
    // 20 and 36 only step. The mask has one bit per register the instruction reads, so sw ra,
    // 24(sp) passes bits 29 and 31.
    if ((off & 15) == 0 || off == 0) psx_icache_fetch(ctx, func + off);
    psx_cyc_step(ctx, mask);
}

}  // namespace

extern "C" {

void psx_vsync_query_hle_configure(uint32_t func, uint32_t counter, uint32_t gpustat_ptr, uint32_t timer1_ptr,
                                   uint32_t timer1_cache) {
    s_cfg_func = func;
    s_cfg_counter = counter;
    s_cfg_gpustat_ptr = gpustat_ptr;
    s_cfg_timer1_ptr = timer1_ptr;
    s_cfg_timer1_cache = timer1_cache;
}

int psx_vsync_query_hle_try(CPUState* ctx, uint32_t pc) {
    // A function address of 0 means nothing is configured, so even pc = 0 is declined.
    if (s_cfg_func == 0 || pc != s_cfg_func) return 0;
    return psx_vsync_query_hle_enter(ctx, s_cfg_func, s_cfg_counter, s_cfg_gpustat_ptr, s_cfg_timer1_ptr,
                                     s_cfg_timer1_cache);
}

int psx_vsync_query_hle_enter(CPUState* ctx, uint32_t func, uint32_t counter, uint32_t gpustat_ptr,
                              uint32_t timer1_ptr, uint32_t timer1_cache) {
    ++s_calls;
    if (!s_enabled || ctx->r[4] != 0xFFFFFFFFu) {
        ++s_fallback_mode;
        return 0;
    }
    if (g_precise_mode) {
        ++s_fallback_diagnostic;
        return 0;
    }
    // The replay is valid only if both pointer words hold the expected register addresses. They
    // are read here just for the test and loaded again below with their cycle charges.
    const uint32_t gpustat = ctx->read_word(gpustat_ptr);
    const uint32_t t1 = ctx->read_word(timer1_ptr);
    if (gpustat != 0x1F801814u || t1 != 0x1F801110u) {
        ++s_fallback_layout;
        return 0;
    }
    ++s_handled;
    const uint32_t ra = ctx->r[31];
    const bool site = listed(s_horizon_sites, s_horizon_n, ra);
    // The main list wins when an address is in both, so a jump is credited to one pair of totals
    // only.
    const bool extra = !site && s_extra_horizon_enabled && listed(s_extra_horizon_sites, s_extra_horizon_n, ra);
    if (s_horizon_enabled && g_psx_cdrom_load_in_progress && g_psx_cdrom_load_in_progress() &&
        (site || s_horizon_any || extra)) {
        uint32_t d = cycles_to_next_event();
        const PsxDeviceRow* cd = psx_mmio_device(PSX_DEV_CDROM);
        // With the nearest event at most 64 cycles away, the drive's own distance is tried
        // instead: 40 cycles to the next event and 30000 to the drive's gives d = 30000. An answer
        // of 0xFFFFFFFF is not taken as a distance.
        if (d <= 64 && cd->cycles_to_event) {
            const uint32_t c = cd->cycles_to_event(i_mask);
            if (c >= 65 && c <= 0xFFFFFFFEu) d = c;
        }
        // This range also applies to the drive's answer: 2000000 cycles passes the test above but
        // causes no jump here.
        if (d >= 65 && d <= 1200000) {
            psx_advance_cycles(d);
            if (extra && !site && !s_horizon_any) {
                ++s_extra_horizon_hits;
                s_extra_horizon_cycles += d;
            } else {
                ++s_horizon_hits;
                s_horizon_cycles += d;
            }
        }
    }
    // The function's a0 = -1 path, instruction by instruction.
    psx_icache_fetch(ctx, func);  // lw v0, gpustat_ptr (the load steps itself)
    ctx->r[2] = psx_cyc_load_word(ctx, gpustat_ptr, 2, 0);
    ctx->r[3] = psx_cyc_load_word(ctx, timer1_ptr, 3, 0);  // lw v1, timer1_ptr
    step(ctx, func, 8, (1u << 29));                                // addiu sp, sp, -32
    ctx->r[29] -= 32;
    step(ctx, func, 12, (1u << 29) | (1u << 31));                  // sw ra, 24(sp)
    // The saves go to real guest memory, because the epilogue below reloads ra, s1 and s0 from
    // these slots after the interrupt checks.
    ctx->write_word(ctx->r[29] + 24, ra);
    step(ctx, func, 16, (1u << 29) | (1u << 17));                  // sw s1, 20(sp)
    ctx->write_word(ctx->r[29] + 20, ctx->r[17]);
    step(ctx, func, 20, (1u << 29) | (1u << 16));                  // sw s0, 16(sp)
    ctx->write_word(ctx->r[29] + 16, ctx->r[16]);
    psx_cyc_load_word_timing_only(ctx, ctx->r[2], 2, 1u << 2);     // GPU status, timing only
    psx_cyc_load_word_timing_only(ctx, ctx->r[3], 3, 1u << 3);     // root counter 1, timing only
    // With v0 at 0 the subtraction negates the cached word: 0x10 gives v0 = 0xFFFFFFF0 and s1 =
    // 0xFFF0. Neither reaches the caller, since v0 is replaced by the counter and s1 is reloaded
    // from the stack.
    ctx->r[2] = 0;
    ctx->r[3] = psx_cyc_load_word(ctx, timer1_cache, 3, 0);
    step(ctx, func, 32, (1u << 2) | (1u << 3));                    // subu v0, v0, v1
    ctx->r[2] -= ctx->r[3];
    step(ctx, func, 36, (1u << 2) | (1u << 17));                   // andi s1, v0, 0xFFFF
    ctx->r[17] = ctx->r[2] & 0xFFFF;
    // Each interrupt check in this function follows a flush, so the batched cycles are accounted
    // for before the check runs.
    psx_cyc_batch_flush();
    psx_check_interrupts_at(ctx, func + 64);
    ctx->r[2] = psx_cyc_load_word(ctx, counter, 2, 0);
    psx_cyc_batch_flush();
    psx_check_interrupts_at(ctx, func + 304);
    ctx->r[31] = psx_cyc_load_word(ctx, ctx->r[29] + 24, 31, 1u << 29);
    ctx->r[17] = psx_cyc_load_word(ctx, ctx->r[29] + 20, 17, 1u << 29);
    ctx->r[16] = psx_cyc_load_word(ctx, ctx->r[29] + 16, 16, 1u << 29);
    step(ctx, func, 320, 1u << 29);  // addiu sp, sp, 32
    ctx->r[29] += 32;
    psx_cyc_batch_flush();
    psx_check_interrupts_at(ctx, ra);
    // The return goes to the ra captured on entry; a result of 1 tells the caller that pc is
    // already set.
    ctx->pc = ra;
    return 1;
}

int psx_vsync_query_hle_set_enabled(int on) { return s_enabled = on ? 1 : 0; }
int psx_vsync_query_hle_set_horizon_enabled(int on) { return s_horizon_enabled = on ? 1 : 0; }
int psx_vsync_query_hle_set_extra_horizon_enabled(int on) { return s_extra_horizon_enabled = on ? 1 : 0; }
int psx_vsync_query_hle_set_horizon_any(int on) { return s_horizon_any = on ? 1 : 0; }
void psx_vsync_query_hle_horizon_totals(uint64_t* hits, uint64_t* cycles) {
    if (hits) *hits = s_horizon_hits + s_extra_horizon_hits;
    if (cycles) *cycles = s_horizon_cycles + s_extra_horizon_cycles;
}
void psx_vsync_query_hle_add_event_horizon_site(uint32_t ra) { add_site(s_horizon_sites, s_horizon_n, ra); }
void psx_vsync_query_hle_add_extra_event_horizon_site(uint32_t ra) {
    add_site(s_extra_horizon_sites, s_extra_horizon_n, ra);
}

int psx_vsync_query_hle_stats_json(char* buf, int size) {
    if (!buf || size <= 0) return 0;
    // The output is a run of key and value pairs without enclosing braces, so the caller has to
    // supply the object around it.
    const int n = std::snprintf(
        buf, size_t(size),
        "\"enabled\":%d,\"horizon_enabled\":%d,\"extra_horizon_enabled\":%d,\"horizon_any\":%d,\"calls\":%llu,"
        "\"handled\":%llu,\"fallback_mode\":%llu,\"fallback_diagnostic\":%llu,\"fallback_layout\":%llu,"
        "\"horizon_sites\":%u,\"horizon_hits\":%llu,\"horizon_cycles\":%llu,\"extra_horizon_sites\":%u,"
        "\"extra_horizon_hits\":%llu,\"extra_horizon_cycles\":%llu",
        s_enabled, s_horizon_enabled, s_extra_horizon_enabled, s_horizon_any, (unsigned long long)s_calls,
        (unsigned long long)s_handled, (unsigned long long)s_fallback_mode, (unsigned long long)s_fallback_diagnostic,
        (unsigned long long)s_fallback_layout, s_horizon_n, (unsigned long long)s_horizon_hits,
        (unsigned long long)s_horizon_cycles, s_extra_horizon_n, (unsigned long long)s_extra_horizon_hits,
        (unsigned long long)s_extra_horizon_cycles);
    // snprintf reports the length it wanted, so a cut text is reported as size - 1, the characters
    // really stored.
    return n < size ? n : size - 1;
}

}  // extern "C"
