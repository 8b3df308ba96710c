// Shadow comparison: a candidate call runs in the interpreter on the real
// state, which the guest keeps, while its memory accesses are recorded; the
// shard then runs from the same start on a copy of the CPU state, its loads
// answered and its stores checked from the recording, its cycles, cache
// timing and GTE side tables replayed, so that no device sees an access
// twice. A candidate that agrees 32 times is trusted; one that differs is
// interpreted from then on, and the difference recorded.
//
// A call being compared can leave by a jump (a thread switch, a state load):
// everything the comparison changed is module state, put back by the
// clean-up the jump's landing site calls; nothing with a destructor lives
// across it.
#include <cstdio>
#include <cstring>

#include "exec/dirty_ram_exec.h"
#include "exec/exception_frames.h"
#include "exec/ls_shadow.h"
#include "overlay_internal.h"
#include "psx_bus.h"
#include "psx_cycles.h"
#include "psx_dispatch.h"
#include "psx_exceptions.h"
#include "psx_gte_controls.h"
#include "psx_icache.h"
#include "psx_mmio.h"
#include "psx_overlay_direct.h"

namespace overlay {

namespace {

int s_diff_mode = 0;
uint32_t s_diff_addr = 0;

int s_shadow_row = -1;  // the row whose native run is in progress (-1: none)
uint64_t s_shadow_epoch = 0;
bool s_shadow_scheduler_bail = false;
// Replays open in the native run, closed by the run or by the clean-up.
bool s_cycle_replay = false, s_gte_replay = false;

// What the comparison switches, put back on every way out.
struct Saved {
    int native_exec;
    int32_t suppress;
    uint64_t mmio_watch;
    uint32_t current_func;
    uint32_t callcount;
    uint64_t suppressed;
};
Saved s_saved;

// The start state and the two results.
CPUState s_start, s_interp, s_native;

uint64_t s_calls = 0, s_divs = 0, s_skipped_dev = 0, s_gate_interp = 0;
uint32_t s_escapes = 0, s_escapes_native = 0;

enum Kind {
    kReplay = 16,
    kPc = 1,
    kReg = 2,
    kHi = 3,
    kLo = 4,
    kCop0 = 5,
    kCop2d = 6,
    kCop2c = 7,
    kMuldiv = 8,
    kGte = 9,
    kLdShadow = 10,
    kLdAbsorb = 11,
    kLdLast = 12,
    kLdPending = 13,
    kLdPendingLen = 14,
    kCycles = 15,
    kSwitch = 18,
};

struct Replay {
    uint32_t ops, kind, pc, addr, expected, actual;
};

struct Divergence {
    uint64_t seq;
    uint32_t addr;
    int32_t kind, index;
    uint64_t cycle_native, cycle_interp;
    uint32_t trace_ops;
    Replay replay;
    int32_t reg;
    uint32_t reg_native, reg_interp;
    int32_t hi, lo;
};
constexpr int kMaxRecords = 512, kMaxPerEntry = 16;
Divergence s_sdiv[kMaxRecords];
int s_sdiv_n = 0;

struct Detail {
    uint32_t addr;
    uint32_t native[32], interp[32];
    uint32_t native_hi, interp_hi, native_lo, interp_lo;
};
Detail s_detail;
bool s_detail_captured = false;

const char* const kRegNames[32] = {"zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2",
                                   "t3",   "t4", "t5", "t6", "t7", "s0", "s1", "s2", "s3", "s4", "s5",
                                   "s6",   "s7", "t8", "t9", "k0", "k1", "gp", "sp", "fp", "ra"};

bool ranges_overlap(const Candidate& a, const Candidate& b) {
    for (int i = 0; i < a.nranges; ++i)
        for (int j = 0; j < b.nranges; ++j)
            if (a.starts[i] < b.starts[j] + b.lens[j] && b.starts[j] < a.starts[i] + a.lens[i]) return true;
    return false;
}

// A row relates to the restricting address when it is the entry, holds it,
// or shares code with a row of that entry.
bool relates_to_diff_addr(const Candidate& c) {
    const uint32_t d = s_diff_addr & 0x1FFFFFFFu;
    if (c.addr == d || in_ranges(c, d)) return true;
    const Loader& l = L();
    for (int r = index_first(d); r >= 0; r = l.cand[size_t(r)].next)
        if (l.cand[size_t(r)].addr == d && ranges_overlap(l.cand[size_t(r)], c)) return true;
    return false;
}

uint64_t now_cycles() {
    psx_cyc_batch_flush();
    return psx_cycle_count;
}

void switches_save_and_set() {
    Loader& l = L();
    s_saved = Saved{l.native_exec,   g_irq_gate.suppress,  g_shadow_mmio_watch,
                    g_debug_current_func_addr, g_irq_gate.callcount, g_irq_gate.suppressed};
    // Calls made while comparing are interpreted, and the interrupt checks
    // of shard code are suppressed.
    l.native_exec = 0;
    g_irq_gate.suppress = 1;
    g_shadow_mmio_watch = 1;
}

void switches_restore() {
    L().native_exec = s_saved.native_exec;
    g_irq_gate.suppress = s_saved.suppress;
    g_shadow_mmio_watch = s_saved.mmio_watch;
}

// Checks suppressed while comparing do not count.
void counts_restore() {
    g_irq_gate.callcount = s_saved.callcount;
    g_irq_gate.suppressed = s_saved.suppressed;
}

// The clean-up when a jump leaves a comparison. The landing site owns the
// dispatcher's phase and bail flag (the run loop resets them, a handler
// frame puts back its own), so they are left to it.
void escape_cleanup() {
    Loader& l = L();
    const bool native_ran = s_shadow_row >= 0;
    if (native_ran && size_t(s_shadow_row) < l.cand.size()) {
        Candidate& c = l.cand[size_t(s_shadow_row)];
        c.diff_passes = 0;
        c.device_touch = 1;
    }
    if (s_gte_replay) gte_replay_side_effects_end();
    if (s_cycle_replay) psx_cycle_replay_end();
    s_gte_replay = s_cycle_replay = false;
    psx_icache_shadow_abort();
    ls_shadow_abort();
    ++s_escapes;
    if (native_ran) {
        ++s_escapes_native;
        gte_precision_speculative_end();
    }
    g_diff_running = 0;
    s_shadow_row = -1;
    switches_restore();
    counts_restore();
    g_debug_current_func_addr = s_saved.current_func;
}

// The shard's run on the copy: from the call's start through the
// dispatcher, which runs this row's code natively (its entry and the rows
// that resume inside it) and everything else in the interpreter, until the
// call returns.
//
// The run is speculative for the GTE's precision side tables: they neither
// record nor answer, and an invalidation it asks for waits for its end (the
// clean-up ends the scope when a jump leaves the run).
void native_run(uint32_t pc, int row, uint32_t ret) {
    s_shadow_row = row;
    const int32_t phase = g_exec_phase;
    g_exec_phase = 3;
    gte_precision_speculative_begin();
    psx_dispatch_call(&s_native, pc, ret);
    gte_precision_speculative_end();
    g_exec_phase = phase;
    s_shadow_row = -1;
}

int first_difference(const uint32_t* a, const uint32_t* b) {
    for (int k = 0; k < 32; ++k)
        if (a[k] != b[k]) return k;
    return -1;
}

// The first field in which the native result differs, in the order of the
// kinds; 0 when none does.
int compare(const CPUState& n, const CPUState& i, uint32_t ret, uint64_t cn, uint64_t ci, int& index) {
    index = -1;
    // A return to the caller leaves the return address in the interpreter's
    // pc and 0 in the dispatcher's.
    if ((n.pc == ret ? 0 : n.pc) != (i.pc == ret ? 0 : i.pc)) return kPc;
    if ((index = first_difference(n.r, i.r)) >= 0) return kReg;
    if (n.hi != i.hi) return kHi;
    if (n.lo != i.lo) return kLo;
    if ((index = first_difference(n.cop0, i.cop0)) >= 0) return kCop0;
    if ((index = first_difference(n.cop2d, i.cop2d)) >= 0) return kCop2d;
    if ((index = first_difference(n.cop2c, i.cop2c)) >= 0) return kCop2c;
    if (n.muldiv_ready != i.muldiv_ready) return kMuldiv;
    if (n.gte_ready != i.gte_ready) return kGte;
    for (int k = 0; k < 33; ++k)
        if (n.ld_shadow[k] != i.ld_shadow[k]) return index = k, kLdShadow;
    if (n.ld_absorb != i.ld_absorb) return kLdAbsorb;
    if (n.ld_last != i.ld_last) return kLdLast;
    if (n.ld_pending != i.ld_pending) return kLdPending;
    if (n.ld_pending_len != i.ld_pending_len) return kLdPendingLen;
    if (cn != ci) return kCycles;
    return 0;
}

// The differing values of a record (low 32 bits of the wider fields).
void record_values(Divergence& d, const CPUState& n, const CPUState& i) {
    auto set = [&](uint64_t a, uint64_t b) {
        d.reg_native = uint32_t(a);
        d.reg_interp = uint32_t(b);
    };
    const int k = d.index;
    switch (d.kind) {
    case kPc: set(n.pc, i.pc); break;
    case kReg: d.reg = k, set(n.r[k], i.r[k]); break;
    case kHi: d.hi = 1, set(n.hi, i.hi); break;
    case kLo: d.lo = 1, set(n.lo, i.lo); break;
    case kCop0: set(n.cop0[k], i.cop0[k]); break;
    case kCop2d: set(n.cop2d[k], i.cop2d[k]); break;
    case kCop2c: set(n.cop2c[k], i.cop2c[k]); break;
    case kMuldiv: set(n.muldiv_ready, i.muldiv_ready); break;
    case kGte: set(n.gte_ready, i.gte_ready); break;
    case kLdShadow: set(n.ld_shadow[k], i.ld_shadow[k]); break;
    case kLdAbsorb: set(n.ld_absorb, i.ld_absorb); break;
    case kLdLast: set(n.ld_last, i.ld_last); break;
    case kLdPending: set(n.ld_pending, i.ld_pending); break;
    case kLdPendingLen: set(n.ld_pending_len, i.ld_pending_len); break;
    case kCycles: set(d.cycle_native, d.cycle_interp); break;
    default: break;
    }
}

void note_divergence(Candidate& c, int kind, int index, uint64_t cycle_native, uint64_t cycle_interp,
                     uint32_t trace_ops, const Replay& replay) {
    Loader& l = L();
    c.diff_passes = 0;
    c.device_touch = 1;
    ++s_divs;
    if ((kind == kSwitch || s_shadow_scheduler_bail) && c.state != 2) {
        if (c.state == 0 && l.valid_count > 0) --l.valid_count;
        c.state = 2;
        loader_log("blacklist shadow scheduler divergence 0x%08X", c.addr);
    }
    if (!s_detail_captured) {
        s_detail_captured = true;
        s_detail.addr = c.addr;
        std::memcpy(s_detail.native, s_native.r, sizeof s_detail.native);
        std::memcpy(s_detail.interp, s_interp.r, sizeof s_detail.interp);
        s_detail.native_hi = s_native.hi, s_detail.interp_hi = s_interp.hi;
        s_detail.native_lo = s_native.lo, s_detail.interp_lo = s_interp.lo;
    }
    if (s_sdiv_n >= kMaxRecords) return;
    int same = 0;
    for (int k = 0; k < s_sdiv_n; ++k) same += s_sdiv[k].addr == c.addr;
    if (same >= kMaxPerEntry) return;
    Divergence& d = s_sdiv[s_sdiv_n++];
    d = Divergence{};
    d.seq = s_calls;
    d.addr = c.addr;
    d.kind = kind;
    d.index = kind == kReg || kind == kCop0 || kind == kCop2d || kind == kCop2c || kind == kLdShadow ? index : -1;
    d.cycle_native = cycle_native;
    d.cycle_interp = cycle_interp;
    d.trace_ops = trace_ops;
    d.replay = replay;
    d.reg = -1;
    if (kind != kReplay && kind != kSwitch) record_values(d, s_native, s_interp);
}

}  // namespace

bool diff_mode_on() { return s_diff_mode != 0; }

bool shadow_native_row(int row) {
    if (s_shadow_row < 0) return false;
    if (row == s_shadow_row) return true;
    const Loader& l = L();
    const Candidate &r = l.cand[size_t(s_shadow_row)], &c = l.cand[size_t(row)];
    return c.dll == r.dll && c.seg == r.seg && in_ranges(r, c.addr);
}

void shadow_set_diff_addr(uint32_t addr) { s_diff_addr = addr; }
uint32_t shadow_diff_addr() { return s_diff_addr; }

bool shadow_subject(int row, uint32_t phys) {
    if (!s_diff_mode || phys < 0x10000u) return false;
    const Candidate* c = &L().cand[size_t(row)];
    if (continuation(*c)) {
        // It follows its function: compared (and so interpreted) while that is.
        const int owner = overlay_find_by_range(c->seg, c->starts[0]);
        if (owner < 0) return false;
        c = &L().cand[size_t(owner)];
    }
    if (!s_diff_addr) return c->diff_passes <= 31;
    return relates_to_diff_addr(*c);
}

void shadow_note_gated() { ++s_gate_interp; }

int shadow_compare(CPUState* ctx, uint32_t pc, int row) {
    Loader& l = L();
    // A comparison never spans a handler frame: a jump out of the handler
    // could not tell it had left it. And it runs the function until it
    // returns: entered with its own entry as the return address (a call to
    // the next instruction, to learn the pc), it would run until execution
    // next came back there.
    if (psx_get_in_exception() || psx_exec_in_handler_frame() || ctx->r[31] == pc) {
        ++s_gate_interp;
        return interpret(pc);
    }
    g_diff_running = 1;
    s_shadow_epoch = g_exc_setjmp_epoch;
    switches_save_and_set();
    s_shadow_scheduler_bail = false;
    s_start = *ctx;
    const uint32_t ret = s_start.r[31];
    const uint64_t c0 = now_cycles();

    // The interpreter's run: the one the guest keeps. A recording that
    // saw an exception cannot be replayed, nor one that changed code (the
    // replay performs no store, so the shard would run the old code).
    uint32_t trace_ops = 0, exception = 0;
    const uint32_t code_gen = g_overlay_watch_gen;
    const bool recording = psx_icache_shadow_record_begin() && ls_shadow_record_begin();
    const int ran = dirty_ram_dispatch(ctx, pc, ret);
    bool usable = recording && ls_shadow_record_end(&trace_ops, &exception);
    usable = usable && !exception && g_overlay_watch_gen == code_gen;
    s_interp = *ctx;
    const uint64_t ci = now_cycles();
    if (!ran || !usable) {
        psx_icache_shadow_abort();
        switches_restore();
        counts_restore();
        g_diff_running = 0;
        if (!ran) return interpret(pc);  // nothing ran: the caller interprets the call
        ++s_calls;
        ++s_skipped_dev;
        if ((pc & 0xE0000000u) != 0x80000000u) ++l.segment_native;
        return 1;
    }
    ++s_calls;

    // The shard's run on a copy, against the replay; it leaves nothing
    // behind but its result.
    s_native = s_start;
    const int32_t bail = g_psx_call_bail;
    const uint32_t current_func = g_debug_current_func_addr;
    const bool began = ls_shadow_replay_begin() && psx_icache_shadow_replay_begin() &&
                       (s_cycle_replay = psx_cycle_replay_begin(c0)) && (s_gte_replay = gte_replay_side_effects_begin());
    if (began) native_run(pc, row, ret);
    if (s_gte_replay) gte_replay_side_effects_end();
    uint64_t cn = c0;
    if (s_cycle_replay) {
        psx_cyc_batch_flush();
        cn = psx_cycle_replay_end();
    }
    s_gte_replay = s_cycle_replay = false;
    psx_icache_shadow_replay_end();
    Replay replay{};
    const bool replayed =
        ls_shadow_replay_end(&replay.ops, &replay.kind, &replay.pc, &replay.addr, &replay.expected, &replay.actual) &&
        began;
    psx_icache_shadow_abort();
    counts_restore();
    g_debug_current_func_addr = current_func;
    g_psx_call_bail = bail;

    int index = -1;
    const int kind = !replayed ? int(kReplay) : compare(s_native, s_interp, ret, cn - c0, ci - c0, index);
    Candidate& c = l.cand[size_t(row)];
    if (kind == 0 && !s_shadow_scheduler_bail) {
        if (c.diff_passes <= 31) ++c.diff_passes;
    } else {
        note_divergence(c, kind ? kind : int(kSwitch), index, cn - c0, ci - c0, trace_ops, replay);
    }
    switches_restore();
    g_diff_running = 0;
    if ((pc & 0xE0000000u) != 0x80000000u) ++l.segment_native;
    return 1;
}

void shadow_reset() {
    s_diff_mode = 0;
    s_diff_addr = 0;
    s_calls = s_divs = s_skipped_dev = s_gate_interp = 0;
    s_escapes = s_escapes_native = 0;
    s_sdiv_n = 0;
    s_detail_captured = false;
}

}  // namespace overlay

using namespace overlay;

extern "C" {

int overlay_loader_set_diff_mode(int on) {
    s_diff_mode = on != 0;
    direct_refresh();
    return s_diff_mode;
}

int overlay_loader_shadow_native_thread_switch_bail(void) {
    if (!g_diff_running || s_shadow_row < 0) return 0;
    s_shadow_scheduler_bail = true;
    g_psx_call_bail = 1;
    return 1;
}

void overlay_loader_shadow_escape_fixup(uint64_t epoch) {
    if (void (*flush)(void) = g_overlay_flush_pending_cycles) {
        g_overlay_flush_pending_cycles = nullptr;
        flush();
    }
    if (g_diff_running && epoch <= s_shadow_epoch) escape_cleanup();
}

void overlay_loader_shadow_scheduler_escape_fixup(void) {
    if (void (*flush)(void) = g_overlay_flush_pending_cycles) {
        g_overlay_flush_pending_cycles = nullptr;
        flush();
    }
    if (g_diff_running) escape_cleanup();
}

void overlay_loader_get_shadow_summary(uint64_t* calls, uint64_t* divergences, uint32_t* detail_addr) {
    if (calls) *calls = s_calls;
    if (divergences) *divergences = s_divs;
    if (detail_addr) *detail_addr = s_detail_captured ? s_detail.addr : 0;
}

int overlay_loader_dump_shadow(char* buf, int size) {
    if (!buf || size <= 0) return 0;
    int n = std::snprintf(buf, size_t(size),
                          "{\"diff_mode\":%d,\"shadow_calls\":%llu,\"divergences\":%llu,\"skipped_device\":%llu,"
                          "\"interior_gated\":%llu,\"in_shadow\":%d,\"native_exec\":%d,\"escapes\":%u,"
                          "\"escapes_native\":%u,\"records\":[",
                          s_diff_mode, static_cast<unsigned long long>(s_calls), static_cast<unsigned long long>(s_divs),
                          static_cast<unsigned long long>(s_skipped_dev), static_cast<unsigned long long>(s_gate_interp),
                          g_diff_running, L().native_exec, s_escapes, s_escapes_native);
    for (int k = 0; k < s_sdiv_n && n < size - 200; ++k) {
        const Divergence& d = s_sdiv[k];
        n += std::snprintf(
            buf + n, size_t(size - n),
            "%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"kind\":%d,\"index\":%d,\"reg\":%d,\"reg_native\":\"0x%08X\","
            "\"reg_interp\":\"0x%08X\",\"hi\":%d,\"lo\":%d,\"ram_off\":%lld,\"ram_native\":\"0x%08X\","
            "\"ram_interp\":\"0x%08X\",\"cycle_native\":%llu,\"cycle_interp\":%llu,\"trace_ops\":%u,\"replay_ops\":%u,"
            "\"trace_kind\":%d,\"trace_pc\":\"0x%08X\",\"trace_addr\":\"0x%08X\",\"trace_expected\":\"0x%08X\","
            "\"trace_actual\":\"0x%08X\"}",
            k ? "," : "", static_cast<unsigned long long>(d.seq), d.addr, d.kind, d.index, d.reg, d.reg_native,
            d.reg_interp, d.hi, d.lo, -1ll, 0u, 0u, static_cast<unsigned long long>(d.cycle_native),
            static_cast<unsigned long long>(d.cycle_interp), d.trace_ops, d.replay.ops, int(d.replay.kind), d.replay.pc,
            d.replay.addr, d.replay.expected, d.replay.actual);
    }
    if (n < size) n += std::snprintf(buf + n, size_t(size - n), "]}");
    return n;
}

int overlay_loader_dump_shadow_detail(char* buf, int size) {
    if (!buf || size <= 0) return 0;
    const Detail& d = s_detail;
    int n = std::snprintf(buf, size_t(size), "{\"captured\":%d,\"addr\":\"0x%08X\",\"regs\":[", s_detail_captured,
                          s_detail_captured ? d.addr : 0u);
    bool first = true;
    for (int r = 0; s_detail_captured && r < 32 && n < size; ++r) {
        if (d.native[r] == d.interp[r]) continue;
        n += std::snprintf(buf + n, size_t(size - n), "%s{\"r\":%d,\"name\":\"%s\",\"native\":\"0x%08X\",\"interp\":\"0x%08X\"}",
                           first ? "" : ",", r, kRegNames[r], d.native[r], d.interp[r]);
        first = false;
    }
    if (n < size)
        n += std::snprintf(buf + n, size_t(size - n),
                           "],\"hi\":{\"native\":\"0x%08X\",\"interp\":\"0x%08X\"},\"lo\":{\"native\":\"0x%08X\","
                           "\"interp\":\"0x%08X\"}}",
                           d.native_hi, d.interp_hi, d.native_lo, d.interp_lo);
    return n;
}

}  // extern "C"
