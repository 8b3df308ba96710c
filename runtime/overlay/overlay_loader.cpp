// Overlay dispatch: a call into code the game loaded after boot runs its
// shard function when one matches the live RAM, else the caller interprets.
#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "exec/datashard.h"
#include "exec/dirty_ram_exec.h"
#include "exec/exception_frames.h"
#include "exec/scheduler.h"
#include "overlay_internal.h"
#include "psx_bus.h"
#include "psx_checksum.h"
#include "psx_code_integrity.h"
#include "psx_cycles.h"
#include "psx_exceptions.h"
#include "psx_overlay_diag.h"
#include "psx_overlay_direct.h"
#include "psx_overlay_status.h"

extern "C" {
uint32_t g_overlay_inprogress = 0;
uint32_t g_overlay_watch_gen = 1;
int32_t g_overlay_direct_off = 0;
int32_t g_overlay_active_rows[PSX_OVERLAY_ACTIVE_MAX];
int32_t g_overlay_active_depth = 0;
uint64_t g_overlay_direct_calls = 0;
}

namespace overlay {

int32_t s_bad_entry_owner = 0;
uint32_t s_bad_entry_pc = 0;
uint64_t s_bad_entry_count = 0;

namespace {

Loader s_loader;

struct IdxSlot {
    uint32_t phys;
    int32_t first;
};
IdxSlot s_idx[65536];

uint32_t s_native_block[64];
int s_native_block_n = 0;
uint64_t s_native_block_hits = 0;

// Remembered misses at watched addresses: {pc, code generation, watched
// generation, loader generation}.
struct Miss {
    uint32_t pc, dirty_gen, watch_gen, loader_gen;
};
Miss s_miss[16384];
uint32_t s_lazy_watch_gen = 1;  // every store into a watched word
uint32_t s_loader_gen = 1;

// The code generation: moves when a store may have changed a word of a
// valid row's code (and when what may run natively changes). Data
// that shares a page with code is written all the time; those stores keep
// rows and the shard's direct-call slots valid without a CRC. A watched
// store's note moves it at once; the write check that follows puts it back
// when the store touched no translated word. A note without a check (a RAM
// restore) keeps the move.
uint32_t& s_watch_gen = g_overlay_watch_gen;
uint32_t s_gen_before_note = 0;
bool s_note_unchecked = false;
// One bit per word of the code of rows found valid, folded onto 2 MiB (a
// fold only ever adds words).
uint32_t s_code_words[(0x200000u >> 2) / 32];

void code_words_mark(uint32_t start, uint32_t len) {
    for (uint64_t a = start & ~3u; a < uint64_t(start) + len; a += 4) {
        const uint32_t w = uint32_t(a & 0x1FFFFFu) >> 2;
        s_code_words[w >> 5] |= 1u << (w & 31);
    }
}

bool code_words_touched(uint32_t offset, uint32_t size) {
    if (!size) return false;
    for (uint64_t a = offset & ~3u; a < uint64_t(offset) + size; a += 4) {
        const uint32_t w = uint32_t(a & 0x1FFFFFu) >> 2;
        if (s_code_words[w >> 5] & (1u << (w & 31))) return true;
    }
    return false;
}

int32_t g_native_bad_entry = 0;

// The probe of calls that land inside a row's code rather than on an entry:
// what the range lookup chose at the last such call to the armed pc.
struct CpsProbe {
    uint32_t pc = 0;  // physical, 0 = off
    uint64_t count = 0;
    uint32_t found = 0;
    int32_t ci = -2, nrange = -1, matched = -1, outcome = -1;
    uint32_t in_range = 0;
};
CpsProbe s_cps_probe;

// Rows not blacklisted whose ranges hold phys.
uint32_t rows_holding(uint32_t phys) {
    uint32_t n = 0;
    for (const Candidate& c : L().cand) n += c.state != 2 && in_ranges(c, phys);
    return n;
}

// Records the range lookup's answer r for a probed call; the row, when there
// is one, has passed its validation inside the lookup.
void cps_probe_note(uint32_t phys, int r) {
    CpsProbe& p = s_cps_probe;
    if (!p.pc || p.pc != phys) return;
    ++p.count;
    p.ci = r;
    p.in_range = rows_holding(phys);
    const Candidate* c = r >= 0 ? &L().cand[size_t(r)] : nullptr;
    p.found = c ? c->addr : 0;
    p.nrange = c ? c->nranges : -1;
    p.matched = c ? 1 : -1;
    p.outcome = c ? -1 : OVERLAY_CPS_NO_ROW;
}

void cps_probe_outcome(uint32_t phys, int outcome) {
    if (s_cps_probe.pc && s_cps_probe.pc == phys) s_cps_probe.outcome = outcome;
}

const char* env_value(const char* name) {
    const char* v = std::getenv(name);
    return v && *v ? v : nullptr;
}

bool env_on(const char* name) {
    const char* v = env_value(name);
    return v && *v != '0';
}

// A switch's count: a whole number of at least lo (decimal, or hexadecimal
// after 0x). Anything else is said and ignored, as if the switch were unset.
bool switch_count(const char* name, const char* v, unsigned long lo, const char* unit, uint32_t& out) {
    char* end = nullptr;
    errno = 0;
    const unsigned long n = std::strtoul(v, &end, 0);
    if (*v == '-' || *v == '+' || end == v || *end || errno == ERANGE || n < lo || n > 0xFFFFFFFFul) {
        std::fprintf(stderr, "kestrune: %s=%s ignored (expected a whole number of %s, %lu or more)\n", name, v, unit,
                     lo);
        return false;
    }
    out = uint32_t(n);
    return true;
}

// The interrupt-check switches of shard code, in the order they are read.
void irq_switches_from_environment() {
    IrqGate& g = g_irq_gate;
    const bool suppress = env_on("PSX_OVERLAY_IRQ_SUPPRESS");
    if (suppress) {
        overlay_loader_set_irq_suppress(1, 0);
        loader_log("PSX_OVERLAY_IRQ_SUPPRESS set: native overlay IRQ checks suppressed from boot");
    }
    if (const char* v = env_value("PSX_OVERLAY_IRQ_RATELIMIT"); v && suppress) {
        // Suppression lets no check through, so a rate has nothing to thin.
        std::fprintf(stderr,
                     "kestrune: PSX_OVERLAY_IRQ_RATELIMIT=%s ignored: PSX_OVERLAY_IRQ_SUPPRESS=1 suppresses every native "
                     "overlay IRQ check\n",
                     v);
    } else if (uint32_t n = 0; v && switch_count("PSX_OVERLAY_IRQ_RATELIMIT", v, 1, "calls", n)) {
        overlay_loader_set_irq_suppress(1, n);
        loader_log("PSX_OVERLAY_IRQ_RATELIMIT set: native overlay IRQ checks every %u call(s)", n);
    }
    if (const char* v = env_value("PSX_OVERLAY_IRQ_BUDGET");
        v && switch_count("PSX_OVERLAY_IRQ_BUDGET", v, 0, "guest cycles", g.budget_cycles)) {
        g.last_check_cycle = ~0ull;
        loader_log("PSX_OVERLAY_IRQ_BUDGET set: native overlay IRQ checks every %u guest cycle(s)", g.budget_cycles);
    }
    if (env_on("PSX_OVERLAY_IRQ_NO_CDROM")) {
        g.suppress_cdrom_only = true;
        loader_log("PSX_OVERLAY_IRQ_NO_CDROM set: native overlay CDROM-only IRQ checks suppressed");
    }
    if (env_on("PSX_OVERLAY_IRQ_DEFER_CDROM")) {
        g.defer_cdrom = true;
        loader_log("PSX_OVERLAY_IRQ_DEFER_CDROM set: native overlay CDROM IRQ delivery deferred");
    }
    if (env_on("PSX_OVERLAY_IRQ_POST_PUMP")) {
        g.post_dispatch_pump = true;
        g.last_check_cycle = ~0ull;
        loader_log("PSX_OVERLAY_IRQ_POST_PUMP set: native overlay dispatch-return IRQ pump enabled");
    }
}

// What the host frames of native calls keep, for the jumps that discard
// them: a jump to the run loop leaves no native call in progress; a handler
// frame puts back the nesting it found.
void scheduler_escape() {
    overlay_loader_shadow_scheduler_escape_fixup();
    g_overlay_active_depth = 0;
    g_overlay_inprogress = 0;
    g_call_unit_depth = 0;
}

void nesting_save(ExecShardNesting* out) {
    *out = ExecShardNesting{g_overlay_active_depth, g_overlay_inprogress, g_call_unit_depth};
}

void nesting_restore(const ExecShardNesting* in) {
    g_overlay_active_depth = in->depth;
    g_overlay_inprogress = in->inprogress;
    g_call_unit_depth = in->call_units;
}

void escape_hooks_install(bool on) {
    for (auto*& hook : g_sched_escape_hooks)
        if (hook == scheduler_escape) hook = nullptr;
    if (on)
        for (auto*& hook : g_sched_escape_hooks)
            if (!hook) {
                hook = scheduler_escape;
                break;
            }
    g_sched_switch_refused = on ? overlay_loader_shadow_native_thread_switch_bail : nullptr;
    g_exec_shard_nesting_save = on ? nesting_save : nullptr;
    g_exec_shard_nesting_restore = on ? nesting_restore : nullptr;
    g_exec_shard_escape_fixup = on ? overlay_loader_shadow_escape_fixup : nullptr;
}

uint32_t slot_of(uint32_t phys) { return (phys * 31153u) & 0xFFFFu; }

bool watched(uint32_t phys) {
    return phys < 0x10000u || phys >= g_overlay_region_floor || dirty_ram_is_dirty(phys);
}

bool blocked(uint32_t phys) {
    for (int i = 0; i < s_native_block_n; ++i)
        if (s_native_block[i] == phys) return true;
    return false;
}

}  // namespace

Loader& L() { return s_loader; }

int interpret(uint32_t pc) {
    ++L().disp_interp;
    if ((pc & 0xE0000000u) != 0x80000000u) ++L().segment_alias_interp;
    return 0;
}

// Validates a row against live RAM: page generations first, the CRC only
// when a page changed.
bool row_matches(Candidate& c) {
    Loader& l = L();
    // No store into any row's code since it was last found valid.
    if (c.state == 0 && c.watch_seen == s_watch_gen) return true;
    c.watch_seen = 0;
    const uint32_t gen = ranges_pagegen(c.starts, c.lens, c.nranges);
    if (c.state == 1 && gen == c.val_gen) return false;
    if (c.state == 0 && gen == c.val_gen) {
        ++l.gen_fastpath;
        c.watch_seen = s_watch_gen;
        return true;
    }
    uint32_t crc = 0;
    const bool ok = ranges_crc(c.starts, c.lens, c.nranges, crc);
    ++l.rehashes;
    l.last_crc = ok ? crc : 0;
    c.val_gen = gen;
    if (ok && crc == c.crc && ranges_delay_slots_hashed(c.starts, c.lens, c.nranges)) {
        if (c.state != 0) {
            ++l.revalidations;
            ++l.valid_count;
        }
        // Only code found valid is tracked word by word: a record the
        // generator made of data past an overlay's code is written all the
        // time and never runs.
        for (int i = 0; i < c.nranges; ++i) code_words_mark(c.starts[i], c.lens[i]);
        c.state = 0;
        c.watch_seen = s_watch_gen;
        return true;
    }
    ++l.rehash_miss;
    if (c.state == 0) {
        ++l.invalidations;
        if (l.valid_count > 0) --l.valid_count;
    }
    c.state = 1;
    ++l.stale_blocked;
    return false;
}


void loader_log(const char* fmt, ...) {
    va_list ap, again;
    va_start(ap, fmt);
    va_copy(again, ap);
    const int n = std::vsnprintf(nullptr, 0, fmt, ap);
    va_end(ap);
    s_loader.last_msg.assign(n > 0 ? size_t(n) : 0, '\0');
    if (n > 0) std::vsnprintf(s_loader.last_msg.data(), size_t(n) + 1, fmt, again);
    va_end(again);
}

bool ranges_crc(const uint32_t* starts, const uint32_t* lens, int n, uint32_t& out) {
    uint32_t crc = 0xFFFFFFFFu;
    if (n <= 0) return out = 0, false;
    for (int i = 0; i < n; ++i) {
        const uint32_t p = starts[i] & 0x1FFFFFFFu;
        if (p > 0x7FFFFFu || lens[i] == 0) return out = 0, false;
        const uint32_t start = p & g_psx_ram_mask;
        if (lens[i] > g_psx_ram_size - start) return out = 0, false;
        crc = crc32_update(crc, g_psx_ram_base + start, lens[i]);
    }
    out = ~crc;
    return true;
}

uint32_t ranges_pagegen(const uint32_t* starts, const uint32_t* lens, int n) {
    uint32_t sum = 0;
    for (int i = 0; i < n; ++i) {
        const uint32_t p = starts[i] & 0x1FFFFFFFu;
        if (p > 0x7FFFFFu || lens[i] == 0) continue;
        const uint32_t start = p & g_psx_ram_mask;
        if (lens[i] <= g_psx_ram_size - start) sum += overlay_watch_pagegen_sum(start, lens[i]);
    }
    return sum;
}

void index_reset() {
    std::memset(s_idx, 0, sizeof s_idx);
}

int index_first(uint32_t phys) {
    uint32_t s = slot_of(phys);
    for (int probes = 0; probes < 65536 && s_idx[s].phys; ++probes, s = (s + 1) & 0xFFFFu)
        if (s_idx[s].phys == phys) return s_idx[s].first;
    return -1;
}

int cand_register(const Manifest& m, void (*fn)(CPUState*), int dll, int tier_rank) {
    Loader& l = L();
    if (int(l.cand.size()) >= kMaxCand) {
        ++l.cand_overflow;
        return -1;
    }
    if (!man_structurally_valid(m)) return -1;
    Candidate c;
    c.addr = m.entry & 0x1FFFFFFFu;
    c.seg = m.entry & 0xE0000000u;
    c.fn = fn;
    c.nranges = m.nranges;
    for (int i = 0; i < m.nranges; ++i) {
        c.starts[i] = m.starts[i] & 0x1FFFFFFFu;
        c.lens[i] = m.lens[i];
    }
    c.crc = m.crc;
    c.dll = dll;
    c.tier_rank = tier_rank;
    c.state = 1;  // proven by its first CRC
    c.val_gen = ranges_pagegen(c.starts, c.lens, c.nranges) ^ 0x80000000u;
    const int row = int(l.cand.size());
    for (int i = 0; i < c.nranges; ++i)
        if (c.starts[i] < 0x800000u && (c.starts[i] & g_psx_ram_mask) + uint64_t(c.lens[i]) <= g_psx_ram_size)
            overlay_watch_set_range(c.starts[i], c.lens[i]);
    uint32_t s = slot_of(c.addr);
    int probes = 0;
    while (s_idx[s].phys && s_idx[s].phys != c.addr && probes < 65536) s = (s + 1) & 0xFFFFu, ++probes;
    l.cand.push_back(c);
    if (probes < 65536) {
        if (!s_idx[s].phys) {
            s_idx[s].phys = c.addr;
            s_idx[s].first = -1;
        }
        // The chain runs in descending tier: after every row that outranks
        // this one, before the first it equals or outranks.
        int32_t* link = &s_idx[s].first;
        while (*link >= 0 && l.cand[size_t(*link)].tier_rank > tier_rank) link = &l.cand[size_t(*link)].next;
        l.cand[size_t(row)].next = *link;
        *link = row;
    }
    entry_bit_set(c.addr);
    range_index_add(row);
    return row;
}

int fast_row(uint32_t pc) {
    Loader& l = L();
    if (!l.active || !l.native_exec || g_diff_running || (pc & 3) || (pc & 0xE0000000u) != 0x80000000u) return -1;
    const uint32_t phys = pc & 0x1FFFFFFFu;
    for (int r = index_first(phys); r >= 0; r = l.cand[size_t(r)].next) {
        Candidate& c = l.cand[size_t(r)];
        if (c.seg != 0x80000000u || c.state == 2 || !row_matches(c)) continue;
        if (c.device_touch || shadow_subject(r, phys) || blocked(c.addr)) return -1;
        return r;
    }
    return -1;
}

void direct_refresh() {
    g_overlay_direct_off = !L().native_exec || diff_mode_on();
    overlay_loader_note_code_write();  // every slot marked live before is stale now
}

void run_shard_function(CPUState* ctx, int row) {
    Loader& l = L();
    const Candidate& c = l.cand[size_t(row)];
    const int32_t saved_phase = g_exec_phase;
    // A shard binds to the runtime's own cycle batch (it is linked against
    // the program's symbols), so its cycles never wait in a copy of their
    // own: the library's flush runs before and after the call, and no flush
    // stays pending while it runs, which would send every store of the
    // shard down the bus's slow path to flush nothing.
    void (*const saved_flush)(void) = g_overlay_flush_pending_cycles;
    if (saved_flush) saved_flush();
    void (*const flush)(void) = c.dll >= 0 && size_t(c.dll) < l.dll_flush.size() ? l.dll_flush[size_t(c.dll)] : nullptr;
    g_overlay_flush_pending_cycles = nullptr;
    g_exec_phase = 2;
    c.fn(ctx);
    if (flush) flush();
    g_overlay_flush_pending_cycles = saved_flush;
    g_exec_phase = saved_phase;
}

int shadow_native_step(CPUState* ctx, uint32_t pc, int row) {
    ctx->pc = pc;
    run_shard_function(ctx, row);
    g_native_bad_entry = 0;  // what the shard did stands: the comparison judges it
    return 1;
}

int native_call(CPUState* ctx, uint32_t pc, int row) {
    Loader& l = L();
    Candidate& c = l.cand[size_t(row)];
    const uint32_t saved_inprogress = g_overlay_inprogress;
    ++l.native_calls_total;
    const uint64_t ring = ring_push(pc, c.crc);
    g_overlay_inprogress = c.addr;
    // A longjmp out of a handler may skip the pops of calls inside this
    // one: the depth is put back, not counted down.
    const int32_t depth = g_overlay_active_depth;
    if (depth < PSX_OVERLAY_ACTIVE_MAX) g_overlay_active_rows[depth] = row;
    g_overlay_active_depth = depth + 1;
    if (c.live) *c.live = s_watch_gen;  // shard code may call it directly until watched code changes
    ++l.disp_native;
    // A bad entry is only safe to hand back to the interpreter while the
    // shard has run no guest instruction: every instruction charges cycles.
    psx_cyc_batch_flush();
    const uint64_t cycles_before = psx_cycle_count;
    ctx->pc = pc;
    run_shard_function(ctx, row);
    IrqGate& gate = g_irq_gate;
    if (gate.post_dispatch_pump && !g_diff_running) {
        if (irq_budget_pass()) {
            if (ctx->pc) psx_check_interrupts_at(ctx, ctx->pc);
            else psx_check_interrupts(ctx);
        } else {
            ++gate.suppressed;
        }
    }
    g_overlay_active_depth = depth;
    ring_returned(ring);
    g_overlay_inprogress = saved_inprogress;
    if (g_native_bad_entry) {
        g_native_bad_entry = 0;
        psx_cyc_batch_flush();
        if (psx_cycle_count == cycles_before) {
            --l.disp_native;
            ctx->pc = 0;
            return interpret(pc);
        }
        // The shard already ran guest code: running the function again from
        // pc would repeat its effects. Execution goes on where it stopped.
        loader_log("bad entry 0x%08X after guest effects: continuing at 0x%08X", pc, ctx->pc);
    }
    if ((pc & 0xE0000000u) != 0x80000000u) ++l.segment_native;
    return 1;
}

}  // namespace overlay

using namespace overlay;

extern "C" {

int overlay_loader_dispatch(CPUState* ctx, uint32_t pc) {
    Loader& l = L();
    if (!l.active) return 0;
    const uint32_t seg = pc & 0xE0000000u;
    if (seg != 0 && seg != 0x80000000u && seg != 0xA0000000u) return interpret(pc);
    if (pc & 3) return interpret(pc);
    const uint32_t phys = pc & 0x1FFFFFFFu;
    const bool w = watched(phys);
    Miss& m = s_miss[(pc >> 2) & 0x3FFFu];
    if (w && m.pc == pc && m.dirty_gen == g_dirty_ram_code_gen && m.watch_gen == s_lazy_watch_gen && m.loader_gen == s_loader_gen) {
        capture_note_miss(pc);
        return interpret(pc);
    }
    bool tried = false;
    for (int attempt = 0; attempt < 2; ++attempt) {
        bool exact = false;
        for (int r = index_first(phys); r >= 0; r = l.cand[size_t(r)].next) {
            Candidate& c = l.cand[size_t(r)];
            if (c.seg != seg) continue;
            exact = true;
            if (c.state == 2 || !row_matches(c)) continue;
            if (c.device_touch) return interpret(pc);
            if (g_diff_running && shadow_native_row(r)) return shadow_native_step(ctx, pc, r);
            if (!g_diff_running && shadow_subject(r, phys)) {
                // A point inside a function is compared only as part of it.
                if (continuation(c)) {
                    shadow_note_gated();
                    return interpret(pc);
                }
                return shadow_compare(ctx, pc, r);
            }
            if (!l.native_exec) {
                ++l.would_run_native;
                return interpret(pc);
            }
            if (blocked(c.addr)) {
                ++s_native_block_hits;
                ++l.would_run_native;
                return interpret(pc);
            }
            return native_call(ctx, pc, r);
        }
        if (!exact) {
            // Inside a valid row's code: a cache file naming this very
            // entry is loaded only when that row may not run natively.
            const int r = overlay_find_by_range(seg, phys);
            if (w) {
                const bool want = lazy_has_entry(pc) && (r < 0 || l.cand[size_t(r)].device_touch);
                if ((r < 0 || want) && attempt == 0) {
                    tried = true;
                    if (try_load_region(seg, phys)) continue;
                }
            }
            cps_probe_note(phys, r);
            if (r >= 0) {
                // A shard function knows only the pcs it was compiled to
                // resume at and runs from its entry at any other: a pc
                // inside a row is always interpreted.
                const Candidate& c = l.cand[size_t(r)];
                const bool shadow = !c.device_touch && shadow_subject(r, phys);
                if (shadow) shadow_note_gated();
                cps_probe_outcome(phys, c.device_touch                      ? OVERLAY_CPS_DEVICE_TOUCH
                                        : shadow                            ? OVERLAY_CPS_SHADOW
                                        : !l.native_exec || blocked(c.addr) ? OVERLAY_CPS_NATIVE_OFF
                                                                            : OVERLAY_CPS_NO_RESUME);
                ++l.range_interp;
                capture_note_miss(pc);
                return interpret(pc);
            }
        }
        if (attempt == 0 && w && !tried && try_load_region(seg, phys)) continue;
        break;
    }
    if (w) {
        m = Miss{pc, g_dirty_ram_code_gen, s_lazy_watch_gen, s_loader_gen};
        capture_note_miss(pc);
    }
    return interpret(pc);
}

int overlay_loader_call_native(CPUState* ctx, uint32_t pc) {
    Loader& l = L();
    if (!l.active || !l.native_exec) return 0;
    const uint32_t seg = pc & 0xE0000000u;
    if (seg != 0 && seg != 0x80000000u && seg != 0xA0000000u) return 0;
    if (index_first(pc & 0x1FFFFFFFu) < 0 && !lazy_has_entry(pc)) return 0;
    // A unit of native code the interpreter started: the depth is put back,
    // not counted down (a jump out of a handler inside may skip the calls
    // within).
    const int32_t units = g_call_unit_depth;
    if (overlay_unit_defer_enabled()) g_call_unit_depth = units + 1;
    const bool fp = overlay_fp_enabled();
    uint32_t snap[34];
    if (fp) overlay_regs_snap(snap, ctx);
    const int r = overlay_loader_dispatch(ctx, pc);
    if (r && fp) overlay_fp_log(pc, snap, ctx, 1);
    g_call_unit_depth = units;
    return r;
}

static int native_row_hook(uint32_t pc) { return fast_row(pc); }

int overlay_direct_check(int32_t row) {
    Loader& l = L();
    if (row < 0 || size_t(row) >= l.cand.size() || !l.active || !l.native_exec || g_diff_running) return 0;
    Candidate& c = l.cand[size_t(row)];
    if (c.state == 2 || !row_matches(c) || c.device_touch || shadow_subject(row, c.addr) || blocked(c.addr)) return 0;
    if (c.live) *c.live = s_watch_gen;
    return 1;
}
static int run_row_hook(CPUState* ctx, uint32_t pc, int row) { return native_call(ctx, pc, row); }

void psx_native_bad_entry(const void*, int32_t owner, uint32_t pc) {
    g_native_bad_entry = 1;
    s_bad_entry_owner = owner;
    s_bad_entry_pc = pc;
    ++s_bad_entry_count;
}

void overlay_loader_cps_probe_set(uint32_t pc) { s_cps_probe = CpsProbe{pc & 0x1FFFFFFFu}; }

void overlay_loader_cps_probe_get(uint32_t* pc, uint64_t* count, uint32_t* found, int32_t* ci, int32_t* nrange,
                                  int32_t* matched, int32_t* outcome, uint32_t* in_range) {
    const CpsProbe& p = s_cps_probe;
    if (pc) *pc = p.pc;
    if (count) *count = p.count;
    if (found) *found = p.found;
    if (ci) *ci = p.ci;
    if (nrange) *nrange = p.nrange;
    if (matched) *matched = p.matched;
    if (outcome) *outcome = p.outcome;
    if (in_range) *in_range = p.in_range;
}

int overlay_loader_set_native_exec(int on) {
    L().native_exec = on ? 1 : 0;
    direct_refresh();
    return L().native_exec;
}

int overlay_loader_native_block_add(uint32_t addr) {
    const uint32_t p = addr & 0x1FFFFFFFu;
    if (blocked(p)) return s_native_block_n;
    if (s_native_block_n >= 64) return -1;
    s_native_block[s_native_block_n++] = p;
    direct_refresh();
    return s_native_block_n;
}
void overlay_loader_native_block_clear(void) {
    s_native_block_n = 0;
    s_native_block_hits = 0;
}
int overlay_loader_native_block_list(uint32_t* out, int max) {
    for (int i = 0; i < s_native_block_n && i < max; ++i) out[i] = s_native_block[i];
    return s_native_block_n;
}
uint64_t overlay_loader_native_block_hits(void) { return s_native_block_hits; }

void overlay_loader_note_code_write(void) {
    if (++s_lazy_watch_gen == 0) {
        std::memset(s_miss, 0, sizeof s_miss);
        s_lazy_watch_gen = 1;
    }
    s_gen_before_note = s_watch_gen;
    s_note_unchecked = true;
    if (++s_watch_gen == 0) {
        s_note_unchecked = false;
        for (Candidate& c : L().cand) {
            c.watch_seen = 0;
            if (c.live) *c.live = 0;
        }
        s_watch_gen = 1;
    }
}

void overlay_loader_clear_lazy_miss(void) {
    if (++s_loader_gen == 0) {
        std::memset(s_miss, 0, sizeof s_miss);
        s_loader_gen = 1;
    }
    checked_regions_clear();
}

// A store into the code of a running native function: that function is
// never used again (its host code no longer describes the guest's).
static void active_write_check(uint32_t offset, uint32_t size) {
    Loader& l = L();
    if (s_note_unchecked && !code_words_touched(offset, size)) s_watch_gen = s_gen_before_note;
    s_note_unchecked = false;
    const uint32_t p = offset;
    for (int d = 0; d < g_overlay_active_depth && d < PSX_OVERLAY_ACTIVE_MAX; ++d) {
        if (size_t(g_overlay_active_rows[d]) >= l.cand.size()) continue;
        Candidate& c = l.cand[size_t(g_overlay_active_rows[d])];
        for (int i = 0; i < c.nranges; ++i) {
            const uint32_t s = c.starts[i] & 0x1FFFFFFFu & g_psx_ram_mask;
            if (!(s < p + size && p < s + c.lens[i])) continue;
            if (c.state != 2) {
                ++l.selfmod;
                if (c.state == 0 && l.valid_count > 0) --l.valid_count;
                c.state = 2;
                if (c.live) *c.live = 0;
                l.last_write_pc = g_debug_last_store_pc;
                l.last_write_addr = offset;
                l.last_write_size = size;
                loader_log("blacklist self-mod entry 0x%08X (write 0x%08X)", c.addr, offset);
            }
            break;
        }
    }
}

void overlay_loader_rewatch(void) {
    for (const Candidate& c : L().cand)
        for (int i = 0; i < c.nranges; ++i) overlay_watch_set_range(c.starts[i], c.lens[i]);
    overlay_loader_resync_validation_after_restore();
}

void overlay_loader_resync_validation_after_restore(void) {
    for (Candidate& c : L().cand) {
        c.val_gen ^= 0x80000000u;
        c.watch_seen = 0;
    }
    direct_refresh();
}

void overlay_loader_native_nesting(uint32_t* depth, uint32_t* inprogress) {
    if (depth) *depth = uint32_t(g_overlay_active_depth);
    if (inprogress) *inprogress = g_overlay_inprogress;
}

void overlay_loader_set_native_nesting(uint32_t depth, uint32_t inprogress) {
    if (depth <= PSX_OVERLAY_ACTIVE_MAX) g_overlay_active_depth = int32_t(depth);
    g_overlay_inprogress = inprogress;
}

const char* overlay_loader_arch_abi(void) { return PSX_OVERLAY_ARCH; }
const char* overlay_loader_last_msg(void) { return L().last_msg.c_str(); }
uint32_t overlay_loader_get_inprogress(void) { return g_overlay_inprogress; }

int overlay_loader_tag_dir(const char* tier, char* out, size_t size) {
    const Loader& l = L();
    const int n = std::snprintf(out, size, "%s/%s/%s/%s/cg%d_%08x_gc%08x_f%u", l.cache_dir.c_str(), l.game_id.c_str(), tier,
                                PSX_OVERLAY_ARCH, PSX_OVERLAY_CODEGEN_VERSION, PSX_OVERLAY_CODEGEN_HASH, l.config_hash, 0u);
    return n > 0 && size_t(n) < size;
}

void overlay_loader_init(const char* cache_dir, const char* game_id, uint32_t config_hash) {
    overlay_loader_shutdown();
    Loader& l = L();
    l.cache_dir = cache_dir ? std::string(cache_dir).substr(0, 511) : "";
    l.game_id = game_id ? std::string(game_id).substr(0, 63) : "";
    l.config_hash = config_hash;
    range_index_reset();
    // Data shards keep their files under the same cache folder and game id.
    ds_init(cache_dir, game_id);
    callbacks_fill();
    scan_cache_dir();
    load_bios_resident_shards();
    warm_start();
    if (const char* v = std::getenv("PSX_NATIVE_BLOCK")) {
        std::string list = v;
        for (char& ch : list)
            if (ch == ',' || ch == '\t') ch = ' ';
        const char* s = list.c_str();
        int added = 0;
        while (*s) {
            char* end = nullptr;
            const unsigned long x = std::strtoul(s, &end, 0);
            if (end == s) {
                ++s;
                continue;
            }
            if (x && overlay_loader_native_block_add(uint32_t(x)) > 0) ++added;
            s = end;
        }
        loader_log("PSX_NATIVE_BLOCK seeded %d native-block entr%s from '%s'", added, added == 1 ? "y" : "ies", v);
    }
    if (env_on("PSX_OVERLAY_NATIVE_OFF")) {
        l.native_exec = 0;
        loader_log("PSX_OVERLAY_NATIVE_OFF set: native overlay exec OFF from boot");
    }
    irq_switches_from_environment();
    if (env_on("PSX_OVERLAY_DIFF")) {
        overlay_loader_set_diff_mode(1);
        loader_log("PSX_OVERLAY_DIFF set: native/interp shadow diff ON from boot");
    }
    if (const char* v = env_value("PSX_OVERLAY_DIFF_ADDR")) {
        const uint32_t addr = uint32_t(std::strtoul(v, nullptr, 0));
        shadow_set_diff_addr(addr);
        loader_log("PSX_OVERLAY_DIFF_ADDR set: shadow diff restricted to 0x%08X", addr);
    }
    g_overlay_loader_dispatch = overlay_loader_dispatch;
    g_overlay_loader_call_native = overlay_loader_call_native;
    g_overlay_loader_native_row = native_row_hook;
    g_overlay_loader_run_row = run_row_hook;
    g_overlay_resident_crc_at = psx_overlay_resident_crc_at;
    g_overlay_loader_note_code_write = overlay_loader_note_code_write;
    g_overlay_loader_active_write_check = active_write_check;
    escape_hooks_install(true);
    l.active = true;
}

void overlay_loader_shutdown(void) {
    Loader& l = L();
    g_overlay_loader_dispatch = nullptr;
    g_overlay_loader_call_native = nullptr;
    g_overlay_loader_native_row = nullptr;
    g_overlay_loader_run_row = nullptr;
    g_overlay_resident_crc_at = nullptr;
    g_overlay_loader_note_code_write = nullptr;
    g_overlay_loader_active_write_check = nullptr;
    escape_hooks_install(false);
    warm_stop();
    unload_all();
    l.active = false;
    l.native_exec = 1;
    l.cand.clear();
    l.rows.clear();
    l.loaded_paths.clear();
    l.pairs.clear();
    l.canonical_root.clear();
    l.load_freeze = l.last_file_found = false;
    l.cand_overflow = 0;
    l.pair_aliases = 0;
    l.range_interp = 0;
    range_index_reset();
    lazy_reset();
    checked_regions_clear();
    l.disp_native = l.disp_interp = l.stale_blocked = l.would_run_native = l.native_calls_total = 0;
    l.segment_native = l.segment_alias_interp = l.gen_fastpath = 0;
    l.rehashes = l.rehash_miss = l.revalidations = l.invalidations = l.selfmod = l.last_crc = l.no_manifest = 0;
    l.valid_count = 0;
    l.last_write_pc = l.last_write_addr = l.last_write_size = 0;
    l.load_total_us = l.load_max_us = l.load_last_us = 0;
    l.last_msg.clear();
    diag_reset();
    index_reset();
    std::memset(s_miss, 0, sizeof s_miss);
    std::memset(s_code_words, 0, sizeof s_code_words);
    s_watch_gen = s_lazy_watch_gen = s_loader_gen = 1;
    s_note_unchecked = false;
    g_overlay_active_depth = 0;
    irq_gate_reset();
    g_overlay_direct_off = 0;
    g_overlay_direct_calls = 0;
    g_native_bad_entry = s_bad_entry_owner = 0;
    s_bad_entry_pc = 0;
    s_bad_entry_count = 0;
    s_cps_probe = CpsProbe{};
    overlay_loader_native_block_clear();
    shadow_reset();
    direct_refresh();
    overlay_capture_reset();
    g_overlay_inprogress = 0;
}

void overlay_loader_get_counters(int32_t* ndlls, uint32_t* invalidations, uint32_t* no_manifest, uint64_t* disp_native,
                                 uint64_t* disp_interp, uint64_t* stale_blocked, uint32_t* last_write_pc,
                                 uint32_t* last_write_addr, uint32_t* last_write_size, int32_t* ndlls_again,
                                 uint32_t* revalidations) {
    const Loader& l = L();
    if (ndlls) *ndlls = int32_t(l.dlls.size());
    if (invalidations) *invalidations = l.invalidations;
    if (no_manifest) *no_manifest = l.no_manifest;
    if (disp_native) *disp_native = l.disp_native;
    if (disp_interp) *disp_interp = l.disp_interp;
    if (stale_blocked) *stale_blocked = l.stale_blocked;
    if (last_write_pc) *last_write_pc = l.last_write_pc;
    if (last_write_addr) *last_write_addr = l.last_write_addr;
    if (last_write_size) *last_write_size = l.last_write_size;
    if (ndlls_again) *ndlls_again = int32_t(l.dlls.size());
    if (revalidations) *revalidations = l.revalidations;
}

int overlay_loader_registered_count(void) { return L().valid_count; }
int overlay_loader_range_link_count(void) { return range_link_count(); }
int overlay_loader_range_index_overflow(void) { return range_overflow(); }
int overlay_loader_lazy_manifest_count(void) { return lazy_row_count(); }
int overlay_loader_lazy_manifest_overflow(void) { return lazy_overflow(); }
uint64_t overlay_loader_candidate_overflow(void) { return L().cand_overflow; }
uint32_t overlay_loader_pair_aliases(void) { return L().pair_aliases; }

void overlay_loader_get_status(int* active, int32_t* valid_count, int* region_n, char* cache_dir, size_t cache_dir_size,
                               char* game_id, size_t game_id_size, uint32_t* regions, int regions_max,
                               int* regions_count, uint32_t* last_crc, int* last_file_found) {
    const Loader& l = L();
    const std::vector<uint32_t>& checked = checked_regions();
    if (active) *active = l.active;
    if (valid_count) *valid_count = l.valid_count;
    if (region_n) *region_n = int(checked.size());
    if (cache_dir && cache_dir_size) std::snprintf(cache_dir, cache_dir_size, "%s", l.cache_dir.c_str());
    if (game_id && game_id_size) std::snprintf(game_id, game_id_size, "%s", l.game_id.c_str());
    int n = 0;
    for (; regions && n < regions_max && size_t(n) < checked.size(); ++n) regions[n] = checked[size_t(n)];
    if (regions_count) *regions_count = n;
    if (last_crc) *last_crc = l.last_crc;
    if (last_file_found) *last_file_found = l.last_file_found;
}

int overlay_loader_dump_candidates(char* buf, int size) {
    if (!buf || size <= 0) return 0;
    int n = std::snprintf(buf, size_t(size), "[");
    bool first = true;
    for (Candidate& c : L().cand) {
        if (n > size - 160) break;
        uint32_t live = 0;
        const bool ok = ranges_crc(c.starts, c.lens, c.nranges, live);
        n += std::snprintf(buf + n, size_t(size - n),
                           "%s{\"addr\":\"0x%08X\",\"state\":%d,\"nranges\":%d,\"crc\":\"0x%08X\",\"live\":\"0x%08X\","
                           "\"match\":%d,\"val_gen\":%u,\"gen\":%u,\"dll\":%d,\"diff_passes\":%u}",
                           first ? "" : ",", c.addr, c.state, c.nranges, c.crc, live, ok && live == c.crc, c.val_gen,
                           ranges_pagegen(c.starts, c.lens, c.nranges), c.dll, c.diff_passes);
        first = false;
    }
    if (n < size - 1) n += std::snprintf(buf + n, size_t(size - n), "]");
    return n;
}

}  // extern "C"
