// Dirty-RAM execution: the interpreter driver for guest code that has no
// usable compiled function, with calls out to compiled code under a
// call/return contract.
#include "diag/signal_format.h"
#include "exec/dirty_ram_exec.h"


#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "exec/exception_frames.h"
#include "exec/fntrace.h"
#include "exec/func_override.h"
#include "exec/game_rows.h"
#include "exec/ls_shadow.h"
#include "exec/precise_slice.h"
#include "exec/scheduler.h"
#include "exec_deps.h"
#include "psx_debug_overrides.h"
#include "psx_dispatch.h"
#include "exec/insn_watch.h"
#include "psx_fatal.h"
#include "psx_game_dispatch.h"

extern "C" {

// Set to 1 by dirty_ram_dispatch and put back to its previous value on the way out, since
// dispatches nest through compiled code. dirty_ram_interp_call tests it: at zero, a call is left
// to the interpreter instead of being handed to an override or compiled code.
int32_t g_dirty_interp_active = 0;
// 1 while dirty_ram_dispatch is in control, 3 while it has handed over to compiled code or the
// general dispatcher. Code that changes it saves the old value first, so nested calls unwind to
// the right phase.
int32_t g_exec_phase = 0;
// The pc at which the driver last left off. An interpreted entry at this same pc is a continuation
// rather than a fresh entry, so dispatch_without_row takes no CRC sample for it; the value is
// cleared once that test is made.
uint32_t g_dirty_interp_chain_target = 0;
uint32_t g_cosim_dirty_pump_site = 0;
int32_t g_mixed_depth = 0;
uint64_t g_dirty_ram_blocks_run = 0;
uint64_t g_dirty_ram_native_handoffs = 0;
uint64_t g_dirty_window_dispatches = 0;
uint64_t g_dirty_ram_unsupported_midblock = 0;
uint64_t g_dirty_ram_guard_yields = 0;
uint64_t g_dirty_pump_count = 0;
uint64_t g_dirty_pump_max_gap_insns = 0;
uint64_t g_async_rfe_fire_count = 0;
uint64_t g_sentinel_reach_dirty = 0;
uint64_t g_sentinel_reach_traps = 0;
uint64_t g_pczero_count = 0;
uint32_t g_dirty_ram_last_unsupported_entry = 0;
uint32_t g_dirty_ram_last_unsupported_entry_ra = 0;
uint32_t g_dirty_ram_last_unsupported_entry_sp = 0;
uint64_t g_dirty_ram_last_unsupported_insns = 0;
uint32_t g_dirty_ram_last_unsupported_pc = 0;
uint32_t g_dirty_ram_last_unsupported_insn = 0;
const char* g_dirty_ram_last_unsupported_reason = nullptr;
// Latch for the g_pczero_* values below: they keep the state of the first exit with pc 0, while
// g_pczero_count goes on counting later ones.
int g_pczero_latched = 0;
uint32_t g_pczero_addr = 0, g_pczero_ra = 0, g_pczero_in_exc = 0, g_pczero_async_rfe = 0, g_pczero_dirty_safe = 0;
// Half-open pc range of the jalr call sites to record. Equal bounds, as at start-up, mean that
// recording is off.
uint32_t g_callret_lo = 0, g_callret_hi = 0;
uint64_t g_callret_seq = 0;
uint32_t g_nl_exit_code = 0;
// Nonzero means that code is interpreted wherever holds_code allows: the dirty-page tests are
// skipped, and calls are not offered to compiled functions, though an override hook can still take
// them.
int g_dirty_ram_accept_all = 0;
void (*g_psx_exec_watch)(CPUState* ctx, uint32_t pc) = nullptr;
int (*g_overlay_loader_dispatch)(CPUState* ctx, uint32_t pc) = nullptr;
int (*g_overlay_loader_call_native)(CPUState* ctx, uint32_t target) = nullptr;
int (*g_overlay_loader_native_row)(uint32_t pc) = nullptr;
int (*g_overlay_loader_run_row)(CPUState* ctx, uint32_t pc, int row) = nullptr;
uint32_t (*g_overlay_resident_crc_at)(uint32_t phys, uint32_t* out) = nullptr;
int g_psx_mod_function_entry_hooks = 0;
int (*g_psx_mod_function_entry)(CPUState* ctx, uint32_t pc) = nullptr;
// A one-shot resume address: when the exception sentinel is reached outside an exception, it is
// moved into ctx->pc and cleared here.
uint32_t g_async_rfe_resume_pc = 0;

}  // extern "C"

namespace {

// Physical, half-open bounds of the span being run by dirty_ram_run_span. s_span_hi == 0 means no
// span, which leaves 0 usable as a lower bound.
uint32_t s_span_lo = 0, s_span_hi = 0;
DirtySpanFailure s_span_failure = {};
// Value of g_dirty_ram_insns_run at this driver's last interrupt check. leave_dispatch forces a
// check once 4096 or more instructions have run since then, so every place that makes a check has
// to update it.
uint64_t s_last_dirty_irq_pump_insns = 0;
uint32_t s_interp_entry_poll = 0;

// Per-pc entry statistics, open addressing; allocated on first use.
struct PcEntry {
    // 0 marks a free slot, which is why the table must come zeroed from calloc.
    uint32_t pc;
    uint64_t entries;
    uint64_t insns;
    uint64_t crc_samples;
    uint32_t last_crc;
    uint8_t crc_valid;
    uint32_t ra_at_sample;
};
constexpr uint32_t kPcTable = 262144;
PcEntry* g_dirty_ram_pc_table = nullptr;
// One bit for each 4-byte word of the 8 MB RAM window, set when an interpreted dispatch outside a
// span starts there. The segment bitmaps below hold the same bits split by address segment: top
// three pc bits 0, 4 and 5 map to rows 0, 1 and 2.
uint32_t g_dirty_ram_dispatch_pc_bitmap[0x800000 / 4 / 32];
uint32_t g_dirty_ram_dispatch_seg_bitmap[3][0x800000 / 4 / 32];

using CallRet = CallRetRecord;
CallRet g_callret_ring[64];

// Watched sites: entries per frame, with a short history.
struct SiteCounter {
    const char* name;
    uint32_t frame, count, max_per_frame;
    struct {
        uint32_t f, n;
        uint64_t cyc;
    } hist[32];
    uint32_t hist_n;
};
// Fixed positions: entry 0 is counted in interp_enter_compiled, entries 1 and 2 in
// dirty_ram_dispatch. Reordering the table means changing those indices too.
SiteCounter s_sites[3] = {{"reentry_interp_8001A954", 0, 0, 0, {}, 0},
                          {"dispatch_8001A954", 0, 0, 0, {}, 0},
                          {"dispatch_80046264", 0, 0, 0, {}, 0}};

// Closes a frame lazily: the finished count goes into the history when the site is next hit in
// another frame. With 3 hits in frame 10 and the next in frame 14, {10, 3} is stored then, and its
// cycle value is that of the frame 14 hit. Frames without hits leave no history entry.
void site_count(SiteCounter& s) {
    const uint32_t f = g_psx_exec_frame;
    if (f != s.frame) {
        if (s.count) {
            auto& h = s.hist[s.hist_n % 32];
            h.f = s.frame;
            h.n = s.count;
            h.cyc = psx_get_cycle_count();
            ++s.hist_n;
        }
        s.frame = f;
        s.count = 0;
    }
    ++s.count;
    if (s.count > s.max_per_frame) s.max_per_frame = s.count;
}

// Reads the environment once; the floor of 32 also keeps the result non-negative, so the -1 marker
// cannot come back and cause a second read. Unset or empty gives 256, while 10 or unparsable text
// gives 32.
int recursion_limit() {
    static int lim = -1;
    if (lim < 0) {
        const char* v = std::getenv("PSX_RECURSION_LIMIT");
        lim = (v && *v) ? std::atoi(v) : 256;
        if (lim < 33) lim = 32;
    }
    return lim;
}
bool s_rec_guard = false;

int entry_poll_enabled() {
    static int v = -1;
    if (v < 0) {
        const char* e = std::getenv("PSX_DIRTY_ENTRY_POLL");
        v = (e && e[0] == '0') ? 0 : 1;
    }
    return v;
}

int mixed_owner_enabled() {
    static int v = -1;
    if (v < 0) {
        const char* e = std::getenv("PSX_MIXED_OWNER");
        v = (e && e[0] == '0') ? 0 : 1;
    }
    return v;
}

// Host stack use, in KB, above which interp_enter_compiled stops nesting. 700 unless overridden,
// and at least 64; the floor also turns a negative or unparsable setting into a usable limit.
long mixed_stack_watermark_kb() {
    static long v = -1;
    if (v < 0) {
        const char* e = std::getenv("PSX_MIXED_STACK_KB");
        v = e ? std::atol(e) : 700;
        if (!e) v = 700;
        if (v < 65) v = 64;
    }
    return v;
}

// Bytes of host stack in use on the running stack (a BIOS thread's fiber or
// the thread's own); 0 when unknown.
size_t host_stack_used() {
    static thread_local uintptr_t t_lo = 0, t_hi = 0;
    const uintptr_t here = uintptr_t(__builtin_frame_address(0));
    uintptr_t lo, hi;
    if (psx_fiber_stack_bounds(&lo, &hi) && here >= lo && here < hi) return hi - here;
    if (!t_hi) {
        pthread_attr_t a;
        if (pthread_getattr_np(pthread_self(), &a) == 0) {
            void* addr = nullptr;
            size_t size = 0;
            pthread_attr_getstack(&a, &addr, &size);
            pthread_attr_destroy(&a);
            t_lo = uintptr_t(addr);
            t_hi = t_lo + size;
        }
    }
    return (here >= t_lo && here < t_hi) ? t_hi - here : 0;
}

// Drops the three segment bits, then folds RAM mirrors. With a RAM mask of 0x1FFFFF, 0x80246264
// becomes 0x00246264 and then 0x00046264, so aliases of one word compare equal. Addresses from
// 0x800000 up, such as ROM, keep their value.
inline uint32_t phys_of(uint32_t pc) {
    uint32_t p = pc & 0x1FFFFFFFu;
    if (p < 0x800000u) p &= g_psx_ram_mask;
    return p;
}

// Memory that can hold code: RAM (with its mirrors) and the BIOS ROM. I/O
// ports, the scratchpad and unmapped space never do, with or without rows.
inline bool holds_code(uint32_t phys) { return phys < 0x800000u || (phys & 0x1FF80000u) == 0x1FC00000u;
}

// Instruction words straight from RAM (the common case), else from the core.
inline uint32_t fetch(uint32_t pc) {
    const uint32_t phys = pc & 0x1FFFFFFFu;
    if (phys < 0x800000u) {
        uint32_t w;
        __builtin_memcpy(&w, g_psx_ram_base + (phys & g_psx_ram_mask & ~3u), 4);
        return w;
    }
    return fetch_word(pc);
}

inline bool in_span(uint32_t phys) { return s_span_hi != 0 && phys >= s_span_lo && phys < s_span_hi; }

// After a shard function ran: shard code exits at every call and return, so
// the next pc is usually another shard function. Run it here, as the
// dispatcher's loop would (watch, trace, the exception escape check), without
// the round trip through that loop and this driver. Stops wherever the loop
// would do anything else: the caller's return address, a bail, a hook that
// could take the pc, compiled game text, a span, or a pc no shard takes.
void chain_native(CPUState* ctx, uint32_t ret) {
    // Both callbacks are needed: one finds the row, the other runs it. Without them ctx->pc stays
    // as the shard left it and the dispatcher carries on from there.
    if (!g_overlay_loader_native_row || !g_overlay_loader_run_row) return;
    for (;;) {
        const uint32_t next = ctx->pc;
        if (next == 0 || next == ret || g_psx_call_bail || psx_return_to_lobby_requested()) return;
        if ((g_psx_mod_guest_functions && g_psx_mod_dispatch_guest_function) || g_psx_bios_hle_hook ||
            g_psx_func_override_hook || (g_psx_mod_function_entry_hooks && g_psx_mod_function_entry))
            return;
        if (in_span(phys_of(next)) || psx_game_address_in_text(next)) return;
        const int row = g_overlay_loader_native_row(next);
        if (row < 0) return;
        // Watch and trace come after the row lookup, so that a pc handed back for lack of a row is
        // not reported here and then again by the dispatcher's loop.
        if (g_psx_exec_watch) g_psx_exec_watch(ctx, next);
        fntrace_record(ctx, next);
        if (!g_overlay_loader_run_row(ctx, next, row)) {
            ctx->pc = next;  // the dispatcher's loop interprets it
            return;
        }
        psx_exec_rfe_escape_check(ctx);
    }
}

inline bool irq_pending_enabled(const CPUState* ctx) {
    // Three conditions must hold together: an unmasked request in the interrupt controller, the
    // global enable (bit 0) and the hardware interrupt line (bit 10) both set in the COP0 status
    // register, and no exception being handled.
    return (i_stat & i_mask) != 0 && (ctx->cop0[12] & 0x401u) == 0x401u && !psx_get_in_exception();
}

// The pc before which a straight-line run from h must stop so that the
// per-instruction checks of dirty_ram_dispatch (hand-over to compiled code,
// the return address, kernel patch ends, the page test) only ever act on its
// last instruction: the end of h's page, the next dispatch row when rows
// matter, the return address. h itself when every word needs the checks.
uint32_t straight_limit(uint32_t h, uint32_t hp, uint32_t ret, bool span, bool entry_text,
                        uint32_t known_dirty_page) {
    if (hp < 0x10000) return h;  // kernel patch ranges end at single words
    // Inside a span, or with every pc interpreted, the page test has nothing
    // to do: only the return address stops a run early (a run ends at the
    // end of its RAM mirror or ROM in any case).
    if (span || g_dirty_ram_accept_all) return ret > h ? ret : 0xFFFFFFFCu;
    // First address of the next 4 KiB page: 0x80012344 gives 0x80013000. In the last page of the
    // address space the sum wraps to 0, and returning h then falls back to single steps.
    uint32_t limit = (h | 0xFFFu) + 1;
    if (limit == 0) return h;
    bool rows = !span && entry_text;
    if (!span && !g_dirty_ram_accept_all && (hp >> 12) != known_dirty_page) {
        // Code goes on here because it is game text with no compiled entry;
        // that holds page-wide only when text pages are whole 4 KiB pages.
        if (!psx_game_address_in_text(h) || (psx_game_tables_current()->text_page_mask & 0xFFCu)) return h;
        rows = true;
    }
    if (rows) {
        if (limit - h > 256) limit = h + 256;  // a bounded look-ahead
        // The search starts after h because h itself is about to be interpreted; starting at h
        // could find its own row and give an empty run.
        limit = psx_game_next_row_pc(h + 4, limit);
    }
    // A return address behind h cannot be reached by falling through, so it does not shorten the
    // run.
    if (ret > h && ret < limit) limit = ret;
    return limit;
}

// Finds or claims the slot for pc by linear probing, at most 128 steps from the hashed position.
// Slots are not freed, so a probe can stop at the first empty one. The result is null when
// allocation fails or the neighbourhood is full; statistics are then skipped and execution goes
// on, so callers must test it.
PcEntry* pc_slot(uint32_t pc) {
    if (!g_dirty_ram_pc_table) {
        g_dirty_ram_pc_table = static_cast<PcEntry*>(std::calloc(kPcTable, sizeof(PcEntry)));
        if (!g_dirty_ram_pc_table) return nullptr;
    }
    const uint32_t h = (pc * 227761u) % kPcTable;
    for (uint32_t i = 0; i < 128; ++i) {
        PcEntry& e = g_dirty_ram_pc_table[(h + i) % kPcTable];
        if (e.pc == pc) return &e;
        if (e.pc == 0) {
            e.pc = pc;
            return &e;
        }
    }
    return nullptr;
}

// An interrupt check made by this driver at a given site.
void pump(CPUState* ctx, uint32_t safe_pc, uint32_t site) {
    const uint32_t saved_site = g_cosim_dirty_pump_site;
    const uint32_t saved_safe = g_dirty_safe_resume_pc;
    g_cosim_dirty_pump_site = site;
    g_dirty_safe_resume_pc = safe_pc;
    // A load still waiting in its delay slot must reach the register file before the check,
    // because an interrupt taken here works on ctx->r directly.
    dirty_ram_ld_delay_flush(ctx->r);
    s_last_dirty_irq_pump_insns = g_dirty_ram_insns_run;
    psx_check_interrupts(ctx);
    // The site and safe pc are restored, not cleared: this check may sit inside an outer one that
    // still relies on its own values.
    g_dirty_safe_resume_pc = saved_safe;
    g_cosim_dirty_pump_site = saved_site;
}


// Runs the compiled function at pc. The run loop passes the row that
// psx_game_native_row has just passed: nothing between that check and the
// call writes guest memory, so it is not made again. Without a row the
// dispatch makes its own check, and the result says whether it ran.
int run_compiled(CPUState* ctx, uint32_t pc, const PsxGameDispatchRow* row) {
    ++g_mixed_depth;
    ls_func_enter(pc, 1);
    const int32_t phase = g_exec_phase;
    g_exec_phase = 3;
    int ran = 1;
    if (row)
        psx_dispatch_game_row(ctx, pc, row);
    else
        ran = psx_dispatch_game_compiled(ctx, pc);
    g_exec_phase = phase;
    ls_func_exit(pc, ctx, ran);
    --g_mixed_depth;
    return ran;
}

// Completes a call that has come back to ret: makes the interrupt check due there, unless one was
// already made at this cycle. Returns 0 with *next_pc = ret and ctx->pc as it was, so the
// interpreter goes on after the call. Returns 1 when a bail is pending or the check led elsewhere,
// with ctx->pc naming the place to continue.
int finish_return(CPUState* ctx, uint32_t ret, uint32_t* next_pc, uint32_t site) {
    const uint32_t saved = ctx->pc;
    ctx->pc = ret;
    if (!psx_interrupts_checked_at_current_cycle(ret)) {
        const uint32_t saved_site = g_cosim_dirty_pump_site;
        const uint32_t saved_safe = g_dirty_safe_resume_pc;
        g_cosim_dirty_pump_site = site;
        g_dirty_safe_resume_pc = ret;
        s_last_dirty_irq_pump_insns = g_dirty_ram_insns_run;
        psx_check_interrupts_at(ctx, ret);
        g_dirty_safe_resume_pc = saved_safe;
        g_cosim_dirty_pump_site = saved_site;
    }
    if (g_psx_call_bail) return 1;
    // A pc of 0 after the check means that no new address was set, so execution resumes at ret.
    if (ctx->pc == 0) {
        ctx->pc = ret;
        ++g_async_rfe_fire_count;
    }
    // Compared without the segment bits: 0x80012340 and 0xA0012340 differ only in bit 29 and count
    // as the same return point.
    if (((ctx->pc ^ ret) & 0x1FFFFFFFu) != 0) return 1;
    ctx->pc = saved;
    *next_pc = ret;
    return 0;
}

// The common exit of dirty_ram_dispatch. Out of line, with its inputs passed
// by value, so that the driver's loop keeps its counters in registers.
__attribute__((noinline)) int leave_dispatch(CPUState* ctx, uint32_t pc, PcEntry* slot, uint64_t n,
                                             int32_t saved_active, int32_t saved_phase) {
    // Taken before the check further down, which may move ctx->pc.
    g_dirty_interp_chain_target = ctx->pc;
    if (slot) slot->insns += n;
    dirty_ram_ld_delay_flush(ctx->r);
    if (ctx->pc == 0) {
        ++g_pczero_count;
        if (!g_pczero_latched) {
            g_pczero_latched = 1;
            g_pczero_addr = pc;
            g_pczero_ra = ctx->r[31];
            g_pczero_in_exc = uint32_t(psx_get_in_exception());
            g_pczero_async_rfe = g_async_rfe_resume_pc;
            g_pczero_dirty_safe = g_dirty_safe_resume_pc;
        }
    }
    // Catch-up check for long stretches without one. The result 1 tells the dispatcher that the pc
    // was handled, in contrast to the 0 of a refusal.
    const uint64_t gap = g_dirty_ram_insns_run - s_last_dirty_irq_pump_insns;
    if (gap >= 4096) {
        if (gap > g_dirty_pump_max_gap_insns) g_dirty_pump_max_gap_insns = gap;
        ++g_dirty_pump_count;
        const uint32_t cur = ctx->pc;
        pump(ctx, cur, 6);
        // Only a zero pc is replaced by the old one; a different nonzero pc is where the check
        // wants execution to go and is kept.
        if (ctx->pc == 0 && cur != 0) {
            ctx->pc = cur;
            ++g_async_rfe_fire_count;
        }
    }
    g_dirty_interp_active = saved_active;
    g_exec_phase = saved_phase;
    return 1;
}

}  // namespace

extern "C" {

// A plausibility filter by MIPS opcode, used before unmarked memory is run as code. 0x27BDFFE0 has
// opcode 0x09 (addiu) and passes; opcode 0x27 is not in the list and fails. A zero word is a nop
// and passes, so a yes does not prove that the word is code.
int dirty_ram_word_looks_decodable(uint32_t w) {
    if (w == 0xFFFFFFFFu || w == 0xFFFFFFFDu) return 0;
    const uint32_t op = w >> 26;
    if (op == 0) {
        const uint32_t f = w & 0x3F;
        return f == 0x00 || (f >= 0x02 && f <= 0x04) || (f >= 0x06 && f <= 0x09) || f == 0x0C || f == 0x0D ||
               (f >= 0x10 && f <= 0x13) || (f >= 0x18 && f <= 0x1B) || (f >= 0x20 && f <= 0x27) || f == 0x2A ||
               f == 0x2B;
    }
    if (op == 1) {
        const uint32_t rt = (w >> 16) & 0x1F;
        return rt == 0 || rt == 1 || rt == 16 || rt == 17;
    }
    return (op >= 0x02 && op <= 0x10) || op == 0x12 || (op >= 0x20 && op <= 0x26) || (op >= 0x28 && op <= 0x2B) ||
           op == 0x2E || op == 0x30 || op == 0x32 || op == 0x38 || op == 0x3A;
}

// The first 64 KB are excluded, so calls into the kernel area go through the general dispatcher
// instead of being followed in place, unless everything is interpreted.
int is_local_dirty_target(uint32_t address) {
    const uint32_t p = phys_of(address);
    return p > 0xFFFF && p < g_psx_ram_size && dirty_ram_is_dirty(p);
}

// Checks that a callee came back as a MIPS function should: stack pointer as before the call and
// r31 equal to the return address. Returns 0 when the caller may go on and 1 when it must unwind.
// For instance, with sp 0x801FFF00 before and 0x801FFEE0 after, the bail flag is raised and
// ctx->pc is set to r31.
int psx_call_contract(CPUState* ctx, uint32_t ret, uint32_t sp_before) {
    if (!g_psx_call_bail) {
        if (ctx->r[29] != sp_before || ctx->r[31] != ret) {
            g_psx_call_bail = 1;
            ++g_psx_bail_first;
            psx_bail_record(ret, sp_before, ctx->r[31], ctx->r[29]);
            ctx->pc = ctx->r[31];
            return 1;
        }
        return 0;
    }
    // A bail already in progress ends at the frame it was heading for: same return address and
    // same stack pointer. Both are needed, since recursive calls share a return address and differ
    // in sp. Clearing pc marks the call as normally returned.
    if (ctx->pc == ret && ctx->r[29] == sp_before) {
        ++g_psx_bail_resolved;
        g_psx_call_bail = 0;
        ctx->pc = 0;
        return 0;
    }
    return 1;
}

// Makes the call through the general dispatcher and leaves the reason in g_nl_exit_code: 11 for a
// bail, 12 for a callee that left a pc behind, 13 for a normal return. With 13 the result can
// still be 1, if the interrupt check at ret redirected execution.
int dispatch_nonlocal_call(CPUState* ctx, uint32_t target, uint32_t ret, uint32_t* next_pc) {
    ctx->pc = 0;
    const int32_t phase = g_exec_phase;
    g_exec_phase = 3;
    psx_dispatch_call(ctx, target, ret);
    g_exec_phase = phase;
    if (g_psx_call_bail) {
        g_nl_exit_code = 11;
        return 1;
    }
    if (ctx->pc != 0) {
        g_nl_exit_code = 12;
        return 1;
    }
    g_nl_exit_code = 13;
    if (finish_return(ctx, ret, next_pc, 5)) return 1;
    ctx->pc = 0;
    return 0;
}

// Interrupt check on leaving interpreted code at pc. Returns 0 if execution is still to continue
// at pc, and 1 if a bail is pending or the check moved it; ctx->pc holds the continuation in both
// cases.
int dirty_ram_pump_boundary(CPUState* ctx, uint32_t pc, uint32_t site) {
    ctx->pc = pc;
    if (!psx_interrupts_checked_at_current_cycle(pc)) {
        const uint32_t saved_site = g_cosim_dirty_pump_site;
        const uint32_t saved_safe = g_dirty_safe_resume_pc;
        g_cosim_dirty_pump_site = site;
        g_dirty_safe_resume_pc = pc;
        s_last_dirty_irq_pump_insns = g_dirty_ram_insns_run;
        psx_check_interrupts_at(ctx, pc);
        g_dirty_safe_resume_pc = saved_safe;
        g_cosim_dirty_pump_site = saved_site;
    }
    if (g_psx_call_bail) return 1;
    if (ctx->pc == 0) ctx->pc = pc;
    if (ctx->pc != pc) return 1;
    return 0;
}

int interp_enter_compiled(CPUState* ctx, uint32_t pc) {
    if (pc == 0x8001A954u) site_count(s_sites[0]);
    if (!psx_game_text_native_ok(pc)) return 0;
    // Interpreter and compiled frames nest on the host stack. Past the watermark the function is
    // not entered: its address is left in ctx->pc and the bail flag makes the outer frames unwind.
    // The result is 1 as if it had run, so callers must look at g_psx_call_bail before treating
    // the call as complete.
    if (mixed_owner_enabled() && host_stack_used() > size_t(mixed_stack_watermark_kb()) * 1024) {
        ctx->pc = pc;
        g_psx_call_bail = 1;
        return 1;
    }
    return run_compiled(ctx, pc, nullptr);
}

const CallRetRecord* callret_record(uint64_t seq) {
    // The ring keeps the last 64 records. With g_callret_seq at 100, numbers 36 to 99 can be read;
    // 35 has been overwritten and 100 is not yet written.
    if (seq >= g_callret_seq || g_callret_seq - seq > 64) return nullptr;
    return &g_callret_ring[seq & 63];
}

int callret_armed(void) { return g_callret_lo < g_callret_hi; }

int callret_begin(CPUState* ctx, uint32_t pc, uint32_t target) {
    if (!callret_armed() || pc < g_callret_lo || pc >= g_callret_hi) return -1;
    const int slot = int(g_callret_seq & 63);
    CallRet& r = g_callret_ring[slot];
    r = CallRet{};
    r.cycle = psx_get_cycle_count();
    r.frame = g_psx_exec_frame;
    r.caller = pc;
    r.target = target;
    r.r29 = ctx->r[29];
    r.r31 = ctx->r[31];
    r.r16 = ctx->r[16];
    r.r19 = ctx->r[19];
    // Holds the counter's starting value until callret_end replaces it with the difference. The
    // same goes for blocks_run, so a record whose call is still running shows raw counts.
    r.static_hits = uint32_t(g_dispatch_static_hits);
    r.blocks_run = uint32_t(g_dirty_ram_blocks_run);
    ++g_callret_seq;
    return slot;
}

void callret_end(int slot, CPUState* ctx, uint32_t code) {
    // A slot of -1 from callret_begin means the call is not recorded, which lets callers pass it
    // on without a test.
    if (slot < 0 || slot > 63) return;
    CallRet& r = g_callret_ring[slot];
    r.end_code = code;
    r.end_pc = ctx->pc;
    r.end_r31 = ctx->r[31];
    r.end_r29 = ctx->r[29];
    r.end_r16 = ctx->r[16];
    r.end_r19 = ctx->r[19];
    r.end_r2 = ctx->r[2];
    r.bail = uint32_t(g_psx_call_bail);
    r.in_exc = uint32_t(psx_get_in_exception());
    r.static_hits = uint32_t(g_dispatch_static_hits) - r.static_hits;
    r.blocks_run = uint32_t(g_dirty_ram_blocks_run) - r.blocks_run;
    r.current_func = g_debug_current_func_addr;
}

// Decides who runs a call made by interpreted code, in this order: override hook, compiled game
// function, overlay loader, interpretation in place, general dispatcher. A result of 0 means that
// the callee has finished and *next_pc is the return address. A result of 1 means that the
// interpreter must stop following this path and use ctx->pc, which is the target itself when the
// call is to be interpreted.
int dirty_ram_interp_call(CPUState* ctx, uint32_t call_pc, uint32_t target, uint32_t ret, int is_jalr,
                          uint32_t* next_pc) {
    const uint32_t call_phys = phys_of(call_pc);
    // A guest function the interpreter calls is handed its texts as one the
    // dispatcher calls: translation sees its arguments too.
    if (g_psx_text_xlate_on_dispatch) g_psx_text_xlate_on_dispatch(ctx, target);
    // So does the mod runtime's RAM plan, which waits for its trigger call.
    if (g_psx_mod_on_dispatch) g_psx_mod_on_dispatch(target);
    // Outside this driver (a bare interpreter loop), with no compiled code,
    // override or watched window (an all-interpreted run), inside a span, a
    // replay or a slice, the call is interpreted.
    if (!g_dirty_interp_active ||
        (g_dirty_ram_accept_all && !g_psx_func_override_hook && !(is_jalr && callret_armed())) ||
        in_span(call_phys) || g_ls_replay_active || g_precise_mode) {
        ctx->pc = target;
        return 1;
    }
    const int slot = is_jalr ? callret_begin(ctx, call_pc, target) : -1;
    // Taken before a callee can run, because psx_call_contract compares it with the stack pointer
    // afterwards.
    const uint32_t sp_before = ctx->r[29];
    int native = 0;
    uint32_t code_base = 0;
    if (g_psx_func_override_hook) {
        ctx->pc = 0;
        native = g_psx_func_override_hook(ctx, target & 0x1FFFFFFCu);
        code_base = 6;
        if (native) ctx->pc = 0;  // the override "returned": continue at r31
    }
    // With no compiled code anywhere, only overrides can take a call.
    if (!native && !g_dirty_ram_accept_all) {
        native = interp_enter_compiled(ctx, target);
        code_base = 2;
        if (!native && g_overlay_loader_call_native) {
            // Cleared so that a nonzero pc after the call can only come from the callee: that is
            // how the test below tells a normal return from an exit elsewhere.
            ctx->pc = 0;
            native = g_overlay_loader_call_native(ctx, target);
            code_base = 7;
        }
    }
    if (native) {
        int status;
        uint32_t code;
        // The outcome is added to the base code. Compiled code gives 2 for a bail, 3 for a
        // leftover pc, 4 for a broken contract and 5 for a return; the overlay loader gives 7 to
        // 10 in the same order. Overrides stay at 6. A return redirected by its interrupt check
        // sets bit 8, so 5 becomes 0x105.
        if (g_psx_call_bail) {
            status = 1;
            code = code_base == 6 ? 6 : code_base;  // bailed
        } else if (ctx->pc != 0) {
            // A leftover pc is tested before the contract, which would overwrite ctx->pc with r31
            // on a mismatch and lose the address.
            status = 1;
            code = code_base == 6 ? 6 : code_base + 1;  // left a pc
        } else if (psx_call_contract(ctx, ret, sp_before)) {
            status = 1;
            code = code_base == 6 ? 6 : code_base + 2;  // broke the contract
        } else {
            status = finish_return(ctx, ret, next_pc, 5);
            code = (code_base == 6 ? 6 : code_base + 3) | (uint32_t(status) << 8);
        }
        callret_end(slot, ctx, code);
        return status;
    }
    if (g_dirty_ram_accept_all ||
        (is_local_dirty_target(target) && (is_jalr || dirty_ram_word_looks_decodable(fetch_word(target & ~3u))))) {
        ctx->pc = target;
        callret_end(slot, ctx, 14);
        return 1;
    }
    const int status = dispatch_nonlocal_call(ctx, target, ret, next_pc);
    callret_end(slot, ctx, g_nl_exit_code | (g_nl_exit_code == 13 ? uint32_t(status) << 8 : 0));
    return status;
}

int dirty_ram_interp_is_active(void) { return g_dirty_interp_active; }
int psx_exec_phase(void) { return g_exec_phase; }

void dirty_ram_irq_ambient_resync_after_restore(void) {
    // The gap is an unsigned difference. If the restored instruction count is lower than the old
    // mark, the subtraction would wrap to a huge gap, so the mark is moved to the current count.
    s_last_dirty_irq_pump_insns = g_dirty_ram_insns_run;
    s_interp_entry_poll = 0;
}

void dirty_ram_span_get(uint32_t* lo, uint32_t* hi) {
    if (lo) *lo = s_span_lo;
    if (hi) *hi = s_span_hi;
}
void dirty_ram_span_set(uint32_t lo, uint32_t hi) {
    s_span_lo = lo;
    s_span_hi = hi;
}
void dirty_ram_span_last_failure(void* out32) {
    if (out32) std::memcpy(out32, &s_span_failure, sizeof(s_span_failure));
}

// Writes one JSON member per site, each with a trailing comma and no enclosing braces, so the
// caller has to supply the surrounding object. The result is the text length, limited to size - 1
// when the output did not fit.
int dirty_ram_re954_json(char* buf, int size) {
    if (!buf || size <= 0) return 0;
    int n = 0;
    buf[0] = 0;
    for (const SiteCounter& s : s_sites) {
        if (n >= size) break;
        n += psx_sig_format(buf + n, size_t(size - n),
                           "  \"%s\": {\"max_per_frame\":%u,\"cur_frame\":%u,\"cur_count\":%u,\"history\":[", s.name,
                           s.max_per_frame, s.frame, s.count);
        const uint32_t cnt = s.hist_n < 32 ? s.hist_n : 32;
        // Oldest entry first: with hist_n at 40, the 32 kept entries start at index 8 and wrap
        // round to 7. The loop stops 96 bytes short of the end to leave room for a whole entry and
        // the closing text.
        for (uint32_t i = 0; i < cnt && n < size - 96; ++i) {
            const auto& h = s.hist[(s.hist_n - cnt + i) % 32];
            n += psx_sig_format(buf + n, size_t(size - n), "%s{\"f\":%u,\"n\":%u,\"cyc\":%llu}", i ? "," : "", h.f, h.n,
                               static_cast<unsigned long long>(h.cyc));
        }
        if (n < size) n += psx_sig_format(buf + n, size_t(size - n), "]},\n");
    }
    return n < size ? n : size - 1;
}

namespace {

// Everything past a compiled row: the sentinel, shards, interpretation. A
// pc outside spans other than the sentinel has no row here (the caller
// asked).
__attribute__((noinline)) int dispatch_without_row(CPUState* ctx, uint32_t pc, uint32_t ret, uint32_t phys,
                                                   int32_t saved_active, int32_t saved_phase) {
    uint64_t n = 0;
    PcEntry* slot = nullptr;
    const bool span = in_span(phys);
    const bool entry_low = phys < 0x10000;
    const bool entry_text = psx_game_address_in_text(pc) != 0;

    auto common_exit = [&]() -> int { return leave_dispatch(ctx, pc, slot, n, saved_active, saved_phase); };
    // Declines the pc with 0, after undoing the flags set by dirty_ram_dispatch. It is used where
    // no instruction has completed, so the dispatcher can still treat the pc in another way.
    auto refuse = [&]() -> int {
        g_dirty_interp_active = saved_active;
        g_exec_phase = saved_phase;
        return 0;
    };

    if (pc == PSX_EXCEPTION_SENTINEL) {
        ++g_sentinel_reach_dirty;
        if (!psx_get_in_exception()) ++g_sentinel_reach_traps;
        ctx->pc = 0;
        if (psx_get_in_exception()) {
            // The long jump does not come back through leave_dispatch, so the saved flags have to
            // be restored by hand before it.
            g_dirty_interp_active = saved_active;
            g_exec_phase = saved_phase;
            psx_exec_exception_longjmp();
        }
        if (g_async_rfe_resume_pc) {
            ctx->pc = g_async_rfe_resume_pc;
            g_async_rfe_resume_pc = 0;
            ++g_async_rfe_fire_count;
        }
        return common_exit();
    }

    if (!span) {
        if (entry_text) psx_segment_miss_note(pc, psx_game_is_function_entry, ctx->r[31], ctx->r[29], g_psx_exec_frame);
        if (g_overlay_loader_dispatch && g_overlay_loader_dispatch(ctx, pc)) {
            chain_native(ctx, ret);
            return common_exit();
        }
    }

    // Runnable test.
    if (!span && g_dirty_ram_accept_all && !holds_code(phys)) return refuse();
    // Clean memory outside the game text is accepted only in the overlay region or between 0x10000
    // and the start of the text image, and only if its first word decodes. Other addresses are
    // refused instead of having data run as code.
    if (!span && !g_dirty_ram_accept_all && !dirty_ram_is_dirty(phys) && !entry_text) {
        const bool window = phys < g_psx_ram_size &&
                            (phys >= g_overlay_region_floor || (phys >= 0x10000 && phys < g_text_image_lo));
        if (!window || !dirty_ram_word_looks_decodable(fetch_word(pc & ~3u))) return refuse();
        dirty_ram_mark_executable_range(phys, 4);
    }

    if (!span) {
        if (phys < 0x10000 || phys >= g_overlay_region_floor || dirty_ram_is_dirty(phys)) ++g_dirty_window_dispatches;
        g_unsupported_seen = 0;
        if (g_psx_mod_function_entry_hooks && g_psx_mod_function_entry && g_psx_mod_function_entry(ctx, pc))
            return common_exit();
        slot = pc_slot(pc);
        if (slot) ++slot->entries;
        if (phys < 0x800000u) {
            const uint32_t w = phys >> 2;
            // For pc 0x8001A954 the physical address is 0x1A954 and the word index 0x6A55: element
            // 0x352, bit 21. The top three pc bits are 4, so the same bit is set in segment row 1.
            g_dirty_ram_dispatch_pc_bitmap[w >> 5] |= 1u << (w & 31);
            const uint32_t seg = pc >> 29;
            const int si = seg == 0 ? 0 : seg == 4 ? 1 : seg == 5 ? 2 : -1;
            if (si >= 0) g_dirty_ram_dispatch_seg_bitmap[si][w >> 5] |= 1u << (w & 31);
        }
        if (slot && pc != g_dirty_interp_chain_target) {
            // Without overlay shards nothing has been hashed: CRC 0.
            uint32_t valid = 0;
            slot->last_crc = g_overlay_resident_crc_at ? g_overlay_resident_crc_at(phys, &valid) : 0;
            slot->crc_valid = uint8_t(valid != 0);
            slot->ra_at_sample = ctx->r[31];
            ++slot->crc_samples;
        }
    } else {
        g_unsupported_seen = 0;
    }
    g_dirty_interp_chain_target = 0;

    if (entry_poll_enabled()) {
        // A deliverable interrupt is taken at once; otherwise one entry in 64 makes the full
        // check. If it moves the pc, no instruction of this entry has run yet, and the new pc goes
        // back to the dispatcher.
        if (irq_pending_enabled(ctx) || (++s_interp_entry_poll & 63) == 0) {
            ctx->pc = pc;
            psx_check_interrupts_at(ctx, pc);
            if (ctx->pc != 0 && ctx->pc != pc) {
                ++g_dirty_ram_blocks_run;
                return common_exit();
            }
            ctx->pc = 0;
        }
    }

    // Spans and low-RAM entries return to the caller at every transfer;
    // game text hands over to compiled rows where it can.
    const bool leave_at_transfer = span || entry_low;
    const bool enter_rows = !span && entry_text;
    uint32_t h = pc;
    uint32_t hp = phys;  // phys_of(h), kept with h
    // Page of the last successful dirty test, saving a lookup per instruction. The start value
    // cannot match, as a page number has at most 20 bits.
    uint32_t known_dirty_page = 0xFFFFFFFFu;
    for (;;) {
        // Straight-line code runs without leaving the interpreter up to the
        // first pc where one of the checks below could act; the checks then
        // run for the last instruction exactly as for a single step.
        PsxStraightRun run;
        // The budget is what is left of the one million instructions this entry may run; n is
        // below that at the top of the loop, so it is at least 1.
        psx_interp_run_straight(ctx, h, straight_limit(h, hp, ret, span, entry_text, known_dirty_page),
                                uint32_t(1000000 - n), &run);
        h = run.pc;
        const uint32_t word = run.word, next = run.next, count = run.count;
        const int status = run.status;
        if (g_unsupported_seen) {
            // The count includes the instruction that could not be run, hence the minus one. If
            // nothing had completed, the pc can still be refused; otherwise guest state has
            // changed, and the details are kept for diagnosis.
            n += count - 1;
            g_dirty_ram_insns_run += count - 1;
            if (n == 0) {
                g_unsupported_seen = 0;
                return refuse();
            }
            ++g_dirty_ram_unsupported_midblock;
            g_dirty_ram_last_unsupported_entry = pc;
            g_dirty_ram_last_unsupported_entry_ra = ctx->r[31];
            g_dirty_ram_last_unsupported_entry_sp = ctx->r[29];
            g_dirty_ram_last_unsupported_insns = n;
            g_dirty_ram_last_unsupported_pc = g_unsupported_pc;
            g_dirty_ram_last_unsupported_insn = g_unsupported_insn;
            g_dirty_ram_last_unsupported_reason = g_unsupported_reason;
            ctx->pc = 0;
            return common_exit();
        }
        g_dirty_ram_insns_run += count;
        n += count;
        // Matches a COP0 register write (mtc0) to register 12 or 13, status or cause, because the
        // mask ignores the lowest register bit. Such a write can make a software interrupt (bits 8
        // and 9) deliverable, and it is then checked right after the instruction instead of at the
        // next transfer.
        if ((word & 0xFFE0F000u) == 0x40806000u && (ctx->cop0[12] & ctx->cop0[13] & 0x300u) &&
            (ctx->cop0[12] & 1u)) {
            // The resume address is the next word after straight-line code, or the target after a
            // transfer. The interrupt check needs it in ctx->pc, so the old value is put back if
            // execution was not redirected.
            const uint32_t at = status == 0 ? next : ctx->pc;
            const uint32_t resume = at ? at : h + 4;
            const uint32_t saved_pc = ctx->pc;
            ctx->pc = resume;
            pump(ctx, resume, 1);
            if (ctx->pc != resume && ctx->pc != 0) {
                ++g_dirty_ram_blocks_run;
                return common_exit();
            }
            ctx->pc = saved_pc;
        }

        if (status == 0) {
            h = next;
            // Tested before the return address and the page test, so falling through into a
            // function with a usable compiled entry switches to it even inside a dirty page.
            if (enter_rows && psx_game_text_native_ok_full(h) && interp_enter_compiled(ctx, h)) {
                ++g_dirty_ram_native_handoffs;
                return common_exit();
            }
            // Reached by falling through to the caller's return address. A ret of 0 means the
            // caller gave none.
            if (ret != 0 && h == ret) {
                ctx->pc = ret;
                if (!psx_interrupts_checked_at_current_cycle(ret)) {
                    pump(ctx, ret, 2);
                    if (ctx->pc == 0) {
                        ctx->pc = ret;
                        ++g_async_rfe_fire_count;
                    }
                }
                return common_exit();
            }
            hp = phys_of(h);
            if (hp < 0x10000 && psx_kernel_patch_range_ends_at(hp) && psx_kernel_bless_dispatchable(hp)) {
                ctx->pc = h;
                ++g_dirty_ram_native_handoffs;
                return common_exit();
            }
            const uint32_t page = hp >> 12;
            // The cheap tests come first; the dirty lookup and the text test are made only when
            // these do not decide. Clean game text goes on being interpreted as long as it has no
            // usable compiled entry at h.
            bool go_on = span || page == known_dirty_page || (g_dirty_ram_accept_all && holds_code(hp));
            if (!go_on && dirty_ram_is_dirty(hp)) {
                known_dirty_page = page;
                go_on = true;
            }
            if (!go_on && psx_game_address_in_text(h) && !psx_game_text_native_ok(h)) go_on = true;
            if (!go_on) {
                // The result is not needed: ctx->pc holds either h or the address the check moved
                // to, and the dispatcher continues from there.
                dirty_ram_pump_boundary(ctx, h, 3);
                ++g_dirty_ram_blocks_run;
                return common_exit();
            }
        } else {
            // One test for the two rare cases at a transfer.
            if (__builtin_expect(g_psx_call_bail | g_rfe_escape_pending, 0)) {
                if (g_psx_call_bail) return common_exit();
                psx_exec_rfe_escape_check(ctx);
            }
            h = ctx->pc;
            if (h == 0) return common_exit();
            if (g_psx_exec_watch) g_psx_exec_watch(ctx, h);
            if (!psx_interrupts_checked_at_current_cycle(h)) {
                pump(ctx, h, 1);
                if (g_psx_call_bail) return common_exit();
                const uint32_t after = ctx->pc;
                if (after != 0 && after != h) {
                    ++g_dirty_ram_blocks_run;
                    return common_exit();
                }
            }
            // The check may have left 0, meaning no change. The exits below hand ctx->pc to the
            // dispatcher as the next address, so it must be h again.
            ctx->pc = h;
            hp = phys_of(h);
            // Kernel addresses, spans and low entries go back to the caller here.
            // dirty_ram_run_span depends on this: it regains control after each transfer and can
            // look at calls that leave the span.
            if (h == ret || leave_at_transfer || hp < 0x10000) {
                ++g_dirty_ram_blocks_run;
                return common_exit();
            }
            if (g_dirty_ram_accept_all ? !holds_code(hp)
                                       : (hp >> 12) != known_dirty_page && !dirty_ram_is_dirty(hp) &&
                                             !(psx_game_address_in_text(h) && !psx_game_text_native_ok(h))) {
                ++g_dirty_ram_blocks_run;
                return common_exit();
            }
            if (g_overlay_loader_dispatch && g_overlay_loader_dispatch(ctx, h)) {
                ++g_dirty_ram_native_handoffs;
                chain_native(ctx, ret);
                return common_exit();
            }
            if (enter_rows && interp_enter_compiled(ctx, h)) {
                ++g_dirty_ram_native_handoffs;
                return common_exit();
            }
            if (g_psx_mod_function_entry_hooks && g_psx_mod_function_entry && g_psx_mod_function_entry(ctx, h))
                return common_exit();
            // Interpretation continues at h; zero keeps a stale pc from being taken for a transfer
            // target.
            ctx->pc = 0;
        }
        // Ends a guest loop that would otherwise keep the driver here without end. The dispatcher
        // gets h back and may enter again at once.
        if (n >= 1000000) {
            ++g_dirty_ram_guard_yields;
            ++g_dirty_ram_blocks_run;
            g_dirty_ram_last_unsupported_pc = h;
            g_dirty_ram_last_unsupported_insn = fetch_word(h);
            g_dirty_ram_last_unsupported_reason = "instruction guard";
            ctx->pc = h;
            if (g_dirty_ram_insns_run - s_last_dirty_irq_pump_insns >= 4096) {
                pump(ctx, h, 4);
                if (ctx->pc == 0) ctx->pc = h;
            }
            // The instructions are credited here and n is cleared, so leave_dispatch does not add
            // them a second time.
            if (slot) slot->insns += 1000000;
            n = 0;
            const int r = common_exit();
            // Set again because leave_dispatch records the pc before its own check; a check that
            // moved it would make the next entry look fresh.
            g_dirty_interp_chain_target = ctx->pc;
            return r;
        }
    }
}

}  // namespace

// Entry point for one guest pc. Returns 1 when it was handled, with the next pc in ctx->pc, and 0
// when nothing here can run it. ret is where the caller expects the code to come back, and
// interpretation stops there.
int dirty_ram_dispatch(CPUState* ctx, uint32_t pc, uint32_t ret) {
    const uint32_t phys = phys_of(pc);
    if (g_psx_dispatch_depth > recursion_limit() && !s_rec_guard) {
        // Latched so that a dispatch made while the halt is being handled does not trip the guard
        // again.
        s_rec_guard = true;
        psx_fatal_halt(
            "dispatch recursion guard tripped \xE2\x80\x94 runaway self-call (see dispatch_depth + dirty_block cycle "
            "for the recursing PC)");
    }
    fntrace_maybe_mark_game_started(ctx, pc);
    if (g_insn_freeze_addr) insn_freeze_note(phys);  // every dispatch passes here: test inline
    if (g_debug_dirty_break_armed) debug_server_dirty_break_maybe_pause(pc, ctx);
    if (pc == 0x80046264u) site_count(s_sites[2]);
    if (pc == 0x8001A954u) site_count(s_sites[1]);

    const int32_t saved_active = g_dirty_interp_active;
    const int32_t saved_phase = g_exec_phase;
    g_dirty_interp_active = 1;
    g_exec_phase = 1;

    // The common case, compiled game code, without the set-up of the rest.
    if (pc != PSX_EXCEPTION_SENTINEL && !in_span(phys)) {
        if (const PsxGameDispatchRow* row = psx_game_native_row(pc)) {
            run_compiled(ctx, pc, row);
            return leave_dispatch(ctx, pc, nullptr, 0, saved_active, saved_phase);
        }
    }
    return dispatch_without_row(ctx, pc, ret, phys, saved_active, saved_phase);
}

// Interprets [start, end) until the pc equals end, while calls that leave the range go to the
// dispatcher and must come back. Returns 1 on success. On 0, dirty_ram_span_last_failure gives the
// details: 1 pc became zero, 2 left other than by a call, 3 bail, 4 budget used up, 5 refused, 6
// bad arguments, 7 callee came back elsewhere.
int dirty_ram_run_span(CPUState* ctx, uint32_t start, uint32_t end, uint64_t max_insns) {
    auto fail = [&](uint32_t code, uint32_t pc, uint32_t ra, uint32_t after, uint64_t insns) {
        s_span_failure = DirtySpanFailure{code, pc, start, end, ra, after, insns};
        return 0;
    };
    // Spans do not nest, both ends must be word-aligned and in the same segment, and the range
    // must not be empty. 0x80010000 with 0xA0010100 differs in bit 29 and is rejected, since the
    // end is later matched against the full pc. Failing here leaves an outer span's bounds
    // untouched.
    if (!ctx || s_span_hi != 0 || (start ^ end) > 0x1FFFFFFFu || (start & 3) || (end & 3) ||
        phys_of(start) >= phys_of(end)) {
        s_span_failure = DirtySpanFailure{6, start, start, end, 0, 0, 0};
        return 0;
    }
    s_span_lo = phys_of(start);
    s_span_hi = phys_of(end);
    ctx->pc = start;
    uint32_t ra = ctx->r[31];
    uint32_t e = start;
    const uint64_t insns0 = g_dirty_ram_insns_run;
    int result = 1;
    for (;;) {
        if (e == end) break;
        if (e == 0) {
            result = fail(1, e, ra, 0, g_dirty_ram_insns_run - insns0);
            break;
        }
        if (g_psx_call_bail) {
            result = fail(3, e, ra, 0, g_dirty_ram_insns_run - insns0);
            break;
        }
        if (in_span(phys_of(e))) {
            // Tested between dispatches, so a run can exceed max_insns by what its last dispatch
            // executed.
            if (g_dirty_ram_insns_run - insns0 > max_insns) {
                result = fail(4, e, ra, 0, g_dirty_ram_insns_run - insns0);
                break;
            }
            if (!dirty_ram_dispatch(ctx, e, end)) {
                result = fail(5, e, ra, 0, g_dirty_ram_insns_run - insns0);
                break;
            }
            e = ctx->pc;
            ra = ctx->r[31];
            continue;
        }
        // jal and jalr link to the word after their delay slot, so the call sits 8 bytes before
        // r31: 0x80012348 points back to 0x80012340. Opcode 3 is jal; opcode 0 with function 9 is
        // jalr. That word must lie in the span, which tells a real call from a jump out with an
        // old r31.
        const uint32_t call = ra - 8;
        const uint32_t cw = fetch_word(call);
        const bool is_call = (cw >> 26) == 3 || ((cw >> 26) == 0 && (cw & 0x3F) == 9);
        if (!in_span(phys_of(call)) || !(ra == end || in_span(phys_of(ra))) || !is_call) {
            result = fail(2, e, ra, 0, g_dirty_ram_insns_run - insns0);
            break;
        }
        ctx->pc = 0;
        psx_dispatch_call(ctx, e, ra);
        if (g_psx_call_bail) {
            result = fail(3, e, ra, 0, g_dirty_ram_insns_run - insns0);
            break;
        }
        // Both 0 and the return address count as a normal return; another pc means that the callee
        // went astray.
        if (ctx->pc != 0 && ctx->pc != ra) {
            result = fail(7, e, ra, ctx->pc, g_dirty_ram_insns_run - insns0);
            break;
        }
        ctx->pc = ra;
        e = ra;
        ra = ctx->r[31];
    }
    // The loop's failures break out instead of returning, so that the span is closed here on those
    // paths too. Left open, it would make later dispatches avoid compiled code and later spans
    // fail.
    s_span_lo = s_span_hi = 0;
    dirty_ram_ld_delay_flush(ctx->r);
    return result;
}

}  // extern "C"

// Lets a caller walk the raw table by index. An empty slot gives 0 just like an index past the
// end, and entries are scattered by hash, so a scan must not stop at the first 0.
extern "C" int dirty_ram_pc_record(uint32_t i, DirtyPcRecord* out) {
    if (!g_dirty_ram_pc_table || i >= kPcTable || !out) return 0;
    const PcEntry& e = g_dirty_ram_pc_table[i];
    if (!e.pc) return 0;
    *out = DirtyPcRecord{e.pc, e.entries, e.insns, e.crc_samples, e.last_crc, e.crc_valid, e.ra_at_sample};
    return 1;
}
