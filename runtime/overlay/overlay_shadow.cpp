// Shadow comparison: a candidate runs once in the interpreter on the real
// state and once natively from the same start; the interpreter's result is
// kept. A candidate that agrees 32 times is trusted; one that differs is
// blacklisted. Device accesses are made by both runs (a debugging mode).
#include <cstdio>
#include <cstring>
#include <vector>

#include "exec/dirty_ram_exec.h"
#include "overlay_internal.h"
#include "psx_cycles.h"
#include "psx_exceptions.h"

namespace overlay {

namespace {

int s_diff_mode = 0;
uint32_t s_diff_addr = 0;
uint64_t s_diff_failures = 0, s_diff_calls = 0;
uint32_t s_first_divergence = 0;  // the entry of the first candidate that differed

bool in_ranges(const Candidate& c, uint32_t p) {
    for (int i = 0; i < c.nranges; ++i)
        if ((c.starts[i] & 0x1FFFFFFFu) <= p && p < (c.starts[i] & 0x1FFFFFFFu) + c.lens[i]) return true;
    return false;
}

uint64_t now_cycles() {
    psx_cyc_batch_flush();
    return psx_cycle_count;
}

}  // namespace

bool diff_mode_on() { return s_diff_mode != 0; }

bool shadow_subject(int row, uint32_t phys) {
    if (!s_diff_mode || phys < 0x10000u) return false;
    const Candidate& c = L().cand[size_t(row)];
    if (!s_diff_addr) return c.diff_passes <= 31;
    const uint32_t d = s_diff_addr & 0x1FFFFFFFu;
    return c.addr == d || in_ranges(c, d);
}

int shadow_compare(CPUState* ctx, uint32_t pc, int row) {
    if (psx_get_in_exception()) return 0;
    Loader& l = L();
    ++s_diff_calls;
    const uint32_t ram_size = g_psx_ram_size;
    const std::vector<uint8_t> ram_start(g_psx_ram_base, g_psx_ram_base + ram_size);
    const CPUState start = *ctx;
    const uint64_t c0 = now_cycles();
    const int native_was = l.native_exec;
    g_diff_running = 1;
    l.native_exec = 0;  // calls made while comparing are interpreted

    dirty_ram_dispatch(ctx, pc, start.r[31]);
    const CPUState interp = *ctx;
    const uint64_t ci = now_cycles();
    const std::vector<uint8_t> ram_interp(g_psx_ram_base, g_psx_ram_base + ram_size);

    std::memcpy(g_psx_ram_base, ram_start.data(), ram_size);
    *ctx = start;
    psx_cycle_count = c0;
    native_call(ctx, pc, row);
    const CPUState native = *ctx;
    const uint64_t cn = now_cycles();

    int kind = 0, index = -1;
    if (native.pc != interp.pc) kind = 1;
    for (int i = 0; !kind && i < 32; ++i)
        if (native.r[i] != interp.r[i]) kind = 2, index = i;
    if (!kind && native.hi != interp.hi) kind = 3;
    if (!kind && native.lo != interp.lo) kind = 4;
    if (!kind && cn - c0 != ci - c0) kind = 15;
    if (!kind && std::memcmp(g_psx_ram_base, ram_interp.data(), ram_size) != 0) {
        kind = 17;
        for (uint32_t i = 0; i < ram_size; ++i)
            if (g_psx_ram_base[i] != ram_interp[i]) {
                index = int(i);
                break;
            }
    }

    // The interpreter's run is what the guest keeps.
    std::memcpy(g_psx_ram_base, ram_interp.data(), ram_size);
    *ctx = interp;
    psx_cycle_count = ci;
    l.native_exec = native_was;
    g_diff_running = 0;
    --l.disp_native;  // the call was served by the interpreter
    ++l.disp_interp;

    Candidate& c = l.cand[size_t(row)];
    if (kind) {
        if (!s_diff_failures++) s_first_divergence = c.addr;
        if (c.state == 0 && l.valid_count > 0) --l.valid_count;
        c.state = 2;
        loader_log("shadow diff 0x%08X: kind %d index %d (native %llu cycles, interpreter %llu)", c.addr, kind, index,
                   static_cast<unsigned long long>(cn - c0), static_cast<unsigned long long>(ci - c0));
    } else {
        ++c.diff_passes;
    }
    return 1;
}

}  // namespace overlay

extern "C" {

void overlay_loader_set_diff(int on, uint32_t addr) {
    overlay::s_diff_mode = on != 0;
    overlay::s_diff_addr = addr;
    if (!on) overlay::s_diff_failures = overlay::s_diff_calls = 0, overlay::s_first_divergence = 0;
    overlay::direct_refresh();
}

uint64_t overlay_loader_diff_failures(void) { return overlay::s_diff_failures; }

void overlay_loader_get_shadow_summary(uint64_t* calls, uint64_t* divergences, uint32_t* detail_addr) {
    if (calls) *calls = overlay::s_diff_calls;
    if (divergences) *divergences = overlay::s_diff_failures;
    if (detail_addr) *detail_addr = overlay::s_first_divergence;
}


}  // extern "C"
