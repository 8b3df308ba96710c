// Load/store shadow comparison: one side records its bus accesses, the other
// replays the same code against the recording.
#include "exec/ls_shadow.h"

#include <cstdio>
#include <cstring>

#include "exec/fntrace.h"
#include "exec_deps.h"
#include "psx_dispatch.h"

namespace {

// One bus access. A replay must repeat these in order with the same kind, size and address; only
// then is the value used.
struct LsRec {
    uint8_t kind;  // 0 read, 1 write
    uint8_t size;
    uint32_t addr;
    uint32_t value;
};
constexpr uint32_t kTrace = 65536;
LsRec s_ls_trace[kTrace];
uint32_t s_ls_trace_n = 0, s_ls_trace_idx = 0;
// Overflow and unreplayable spoil a recording. Replay-done means the replay asked for an access
// beyond the last recorded one, and mismatch that an access differed.
bool s_ls_overflow = false, s_ls_unreplayable = false, s_ls_replay_done = false, s_ls_mismatch = false;
uint32_t s_ls_m_kind = 0, s_ls_m_pc = 0, s_ls_m_addr = 0, s_ls_m_exp = 0, s_ls_m_act = 0;
uint32_t s_ls_cur_pc = 0;
// 0 is free, 1 recording and 2 replaying through the ls_shadow calls; the function and block
// comparisons keep their own flags.
int s_ls_shadow_owner = 0;
bool s_ls_shadow_saw_exception = false;

// Per-function comparison.
uint32_t s_lsf_frame_lo = 0, s_lsf_frame_hi = 0;
// Active spans enter to exit, while recording starts later, at the first leader reached in
// between.
int s_lsf_record_only = 0, s_lsf_active = 0, s_lsf_recording = 0, s_lsf_saw_irq = 0;
uint32_t s_lsf_dispatch_entry = 0, s_lsf_entry = 0, s_lsf_frame = 0;
CPUState s_lsf_R0;
// The first difference found. Interp holds the replay's value and compiled the recorded or live
// one; kind indexes kFuncKinds.
struct FuncDiv {
    int found;
    uint32_t kind, frame, entry, pc, addr, interp, compiled;
    int reg;
    uint32_t recorded, replayed, steps;
} s_lsf_div = {};
uint64_t s_lsf_checked = 0, s_lsf_skip_irq = 0, s_lsf_skip_overflow = 0, s_lsf_skip_unhandled = 0,
         s_lsf_skip_conflict = 0, s_lsf_skip_disabled = 0;
LsRec s_lsf_div_trace[48];
uint32_t s_lsf_div_trace_n = 0;
int s_lsf_div_idx = -1;

// Per-block comparison.
uint32_t s_ls_frame_lo = 0, s_ls_frame_hi = 0;
int s_ls_record_only = 0, s_ls_prev_valid = 0;
uint32_t s_ls_block = 0;
CPUState s_ls_R0;
struct BlockDiv {
    int found;
    uint32_t kind, frame, block, pc, addr, interp, compiled;
    uint64_t blocks_checked;
} s_ls_div = {};
LsRec s_ls_div_trace[48];
uint32_t s_ls_div_trace_n = 0;
int s_ls_div_idx = -1;

const char* const kFuncKinds[] = {"none",      "gpr",        "hi",       "lo",          "pc",         "write-val",
                                  "read-addr", "write-addr", "trace-exhausted", "trace-leftover", "path-cap",
                                  "unsupported"};
const char* const kBlockKinds[] = {"none",       "reg",        "hi",
                                   "lo",         "write-val",  "read-addr",
                                   "write-addr", "trace-exhausted", "compiled-extra-ops",
                                   "path-cap"};

void clear_trace() {
    s_ls_trace_n = s_ls_trace_idx = 0;
    s_ls_overflow = s_ls_unreplayable = s_ls_replay_done = false;
    s_ls_mismatch = false;
    s_ls_m_kind = s_ls_m_pc = s_ls_m_addr = s_ls_m_exp = s_ls_m_act = 0;
}

// Keeps the first mismatch alone, since the ones after it may just follow from it. Expected is the
// replay's side and actual the recorded one.
void latch(uint32_t kind, uint32_t addr, uint32_t exp, uint32_t act) {
    if (s_ls_mismatch) return;
    s_ls_mismatch = true;
    s_ls_m_kind = kind;
    s_ls_m_pc = s_ls_cur_pc;
    s_ls_m_addr = addr;
    s_ls_m_exp = exp;
    s_ls_m_act = act;
}

// Accesses made by exception handlers, DMA or the host are left out, because a replay of the guest
// code alone would not make them and the records after them would be out of step.
bool recording_allowed() {
    return g_ls_suppress_record <= 0 && !psx_get_in_exception() && g_dma_exec_depth == 0 && g_host_store_depth == 0;
}

// All three users share one trace buffer, so a shadow recording or replay must not start while any
// of them holds it.
bool busy() {
    return s_ls_shadow_owner != 0 || g_ls_mode != 0 || g_ls_replay_active || s_lsf_active || s_ls_prev_valid;
}

// Copies at most the first 48 records; idx is the position in the full trace and can lie beyond
// them.
void copy_trace(LsRec* out, uint32_t& n, int& idx, uint32_t at) {
    n = s_ls_trace_n < 48 ? s_ls_trace_n : 48;
    std::memcpy(out, s_ls_trace, n * sizeof(LsRec));
    idx = int(at);
}

// Steps a private copy of the registers through the interpreter against the
// recorded trace. Returns the step count; *refused on an unsupported word.
uint32_t replay(CPUState& c, uint32_t start, uint32_t end, uint32_t cap, bool straight_only, bool* refused,
                bool* path_cap) {
    // Stepping writes g_unsupported_seen and may change the other two; all three are put back at
    // the end so that a replay does not show in the live state.
    const uint32_t saved_store_pc = g_debug_last_store_pc;
    const uint32_t saved_func = g_debug_current_func_addr;
    const uint8_t saved_unsup = g_unsupported_seen;
    g_ls_replay_active = 1;
    g_ls_mode = 2;
    uint32_t pc = start, steps = 0;
    *refused = false;
    *path_cap = false;
    PsxLdDelayRecord ld;
    // The live pending load is set aside and the replay starts with none. At the end its own last
    // load is flushed into the copied registers first, then the live one returns; the other way
    // round would flush the live load into the copy.
    dirty_ram_ld_delay_save(&ld);
    dirty_ram_ld_delay_discard();
    for (;;) {
        // The top three address bits are ignored, so 0x80010000 and 0x00010000 count as equal. A
        // function replay may pass the end address early, as in a loop, and stops there only once
        // the whole trace is used up.
        if (end != 0 && ((pc ^ end) & 0x1FFFFFFFu) == 0 && (straight_only || s_ls_trace_idx == s_ls_trace_n)) break;
        if (steps >= cap) {
            *path_cap = true;
            break;
        }
        if (s_ls_mismatch || s_ls_replay_done) break;
        s_ls_cur_pc = pc;
        g_unsupported_seen = 0;
        uint32_t next = 0;
        const int st = exec_one_fetched(&c, pc, fetch_word(pc), &next);
        ++steps;
        if (g_unsupported_seen) {
            *refused = true;
            break;
        }
        // A nonzero status means the step left its next address in c.pc; a block replay ends
        // there, a function replay goes on from it.
        if (st != 0) {
            if (straight_only) break;
            pc = c.pc;
        } else {
            pc = next;
        }
    }
    dirty_ram_ld_delay_flush(c.r);
    dirty_ram_ld_delay_restore(&ld);
    c.pc = pc;
    g_ls_mode = 0;
    g_ls_replay_active = 0;
    g_unsupported_seen = saved_unsup;
    g_debug_last_store_pc = saved_store_pc;
    g_debug_current_func_addr = saved_func;
    return steps;
}

}  // namespace

extern "C" {

// Recording notes the value and passes it on; replay answers with the recorded value instead, so
// the second run sees the same inputs even if memory or a device has changed since.
uint32_t ls_read_hook(uint32_t address, uint32_t size, uint32_t value) {
    if (g_ls_mode == 1) {
        if (!recording_allowed()) return value;
        if (s_ls_trace_n >= kTrace) {
            s_ls_overflow = true;
            return value;
        }
        s_ls_trace[s_ls_trace_n++] = LsRec{0, uint8_t(size), address, value};
        return value;
    }
    if (g_ls_mode == 2) {
        if (s_ls_trace_idx >= s_ls_trace_n) {
            s_ls_replay_done = true;
            return 0;
        }
        const LsRec& r = s_ls_trace[s_ls_trace_idx];
        if (r.kind == 0 && r.size == size && r.addr == address) {
            ++s_ls_trace_idx;
            return r.value;
        }
        // The index stays on the record that did not fit, so the report points at it.
        latch(1, address, address, r.addr);
        return 0;
    }
    return value;
}

void ls_write_hook(uint32_t address, uint32_t size, uint32_t value) {
    if (g_ls_mode == 1) {
        if (!recording_allowed()) return;
        if (s_ls_trace_n >= kTrace) {
            s_ls_overflow = true;
            return;
        }
        s_ls_trace[s_ls_trace_n++] = LsRec{1, uint8_t(size), address, value};
        return;
    }
    if (g_ls_mode == 2) {
        if (s_ls_trace_idx >= s_ls_trace_n) {
            s_ls_replay_done = true;
            return;
        }
        const LsRec& r = s_ls_trace[s_ls_trace_idx];
        if (r.kind == 1 && r.size == size && r.addr == address) {
            // The address fits, so the record is used up even when the value differs: the reported
            // index is then one past it.
            if (r.value != value) latch(3, address, value, r.value);
            ++s_ls_trace_idx;
            return;
        }
        latch(2, address, address, r.addr);
    }
}

void ls_shadow_record_unreplayable(void) {
    if (s_ls_shadow_owner == 1) s_ls_unreplayable = true;
}

void ls_note_exception_entry(void) {
    if (s_lsf_active) s_lsf_saw_irq = 1;
    if (s_ls_shadow_owner == 1) s_ls_shadow_saw_exception = true;
}

void ls_suppress_begin(void) { ++g_ls_suppress_record; }
void ls_suppress_end(void) {
    // An end without a begin leaves the depth at zero; below zero it would swallow a later begin.
    if (g_ls_suppress_record > 0) --g_ls_suppress_record;
}

int ls_shadow_record_begin(void) {
    if (busy()) return 0;
    clear_trace();
    s_ls_shadow_saw_exception = false;
    s_ls_shadow_owner = 1;
    g_ls_mode = 1;
    return 1;
}

// The outputs are filled even when the recording cannot be used; 0 comes back then, and also when
// no recording was open, with the outputs untouched.
int ls_shadow_record_end(uint32_t* count, uint32_t* saw_exception) {
    if (s_ls_shadow_owner != 1) return 0;
    g_ls_mode = 0;
    s_ls_shadow_owner = 0;
    if (count) *count = s_ls_trace_n;
    if (saw_exception) *saw_exception = s_ls_shadow_saw_exception ? 1 : 0;
    return (!s_ls_overflow && !s_ls_unreplayable) ? 1 : 0;
}

// Starts at the front of whatever trace was recorded last; clearing it here would leave nothing to
// compare.
int ls_shadow_replay_begin(void) {
    if (busy() || s_ls_overflow || s_ls_unreplayable) return 0;
    s_ls_trace_idx = 0;
    s_ls_mismatch = false;
    s_ls_replay_done = false;
    s_ls_m_kind = 0;
    s_ls_shadow_owner = 2;
    g_ls_replay_active = 1;
    g_ls_mode = 2;
    return 1;
}

int ls_shadow_replay_end(uint32_t* consumed, uint32_t* kind, uint32_t* pc, uint32_t* address, uint32_t* expected,
                         uint32_t* actual) {
    if (s_ls_shadow_owner != 2) return 0;
    g_ls_mode = 0;
    g_ls_replay_active = 0;
    s_ls_shadow_owner = 0;
    if (consumed) *consumed = s_ls_trace_idx;
    if (kind) *kind = s_ls_m_kind;
    if (pc) *pc = s_ls_m_pc;
    if (address) *address = s_ls_m_addr;
    if (expected) *expected = s_ls_m_exp;
    if (actual) *actual = s_ls_m_act;
    // Full agreement needs every record used: 9 of 10 consumed gives 0 even without a mismatch.
    return (!s_ls_mismatch && !s_ls_replay_done && s_ls_trace_idx == s_ls_trace_n) ? 1 : 0;
}

void ls_shadow_abort(void) {
    g_ls_mode = 0;
    g_ls_replay_active = 0;
    s_ls_shadow_owner = 0;
    s_ls_shadow_saw_exception = false;
}

void ls_set_window(uint32_t lo, uint32_t hi) {
    s_ls_frame_lo = lo;
    s_ls_frame_hi = hi;
}
void ls_set_record_only(int on) { s_ls_record_only = on ? 1 : 0; }
void ls_func_set_window(uint32_t lo, uint32_t hi) {
    s_lsf_frame_lo = lo;
    s_lsf_frame_hi = hi;
}
void ls_func_set_record_only(int on) { s_lsf_record_only = on ? 1 : 0; }

// Opens a segment but does not record yet; ls_at_leader starts that once it has registers to copy.
// A nested call while a segment is open counts as a conflict and leaves the outer one active.
void ls_func_enter(uint32_t pc, int flag) {
    if (!flag || s_lsf_frame_hi == 0 || s_lsf_div.found) return;
    if (g_ls_mode != 0 || g_ls_replay_active || s_lsf_active) {
        ++s_lsf_skip_conflict;
        return;
    }
    if (psx_get_in_exception()) {
        ++s_lsf_skip_irq;
        return;
    }
    const uint32_t f = g_psx_exec_frame;
    if (f < s_lsf_frame_lo || f > s_lsf_frame_hi) {
        ++s_lsf_skip_disabled;
        return;
    }
    const uint32_t phys = pc & 0x1FFFFFFFu;
    // Skips the low 64 KB, which the BIOS kernel uses, and addresses past RAM; these are not
    // counted.
    if (phys < 0x10000 || phys >= g_psx_ram_size) return;
    s_lsf_dispatch_entry = s_lsf_entry = pc;
    s_lsf_frame = f;
    s_lsf_saw_irq = 0;
    s_lsf_recording = 0;
    s_lsf_active = 1;
}

void ls_func_exit(uint32_t pc, CPUState* ctx, int ran) {
    if (!s_lsf_active) return;
    // Recording is switched off before any test, so no early return leaves the hooks writing to
    // the trace.
    if (s_lsf_recording) g_ls_mode = 0;
    s_lsf_active = 0;
    if (pc != s_lsf_dispatch_entry) {
        ++s_lsf_skip_conflict;
        s_lsf_recording = 0;
        return;
    }
    const int recorded = s_lsf_recording;
    s_lsf_recording = 0;
    if (!recorded || !ran) {
        ++s_lsf_skip_unhandled;
        return;
    }
    if (s_lsf_saw_irq) {
        ++s_lsf_skip_irq;
        return;
    }
    if (s_ls_overflow) {
        ++s_lsf_skip_overflow;
        return;
    }
    if (s_lsf_record_only) {
        ++s_lsf_checked;
        return;
    }
    lsf_replay_and_compare(ctx, s_lsf_frame, s_lsf_entry);
}

void lsf_replay_and_compare(CPUState* ctx, uint32_t frame, uint32_t entry) {
    CPUState c = s_lsf_R0;
    c.pc = entry;
    s_ls_trace_idx = 0;
    s_ls_mismatch = false;
    s_ls_replay_done = false;
    // The live registers hold the state after the compiled run, so its pc is where the replay
    // should arrive.
    const uint32_t end = ctx->pc;
    bool refused = false, cap = false;
    const uint32_t steps = replay(c, entry, end, 250000, false, &refused, &cap);
    ++s_lsf_checked;
    if (s_lsf_div.found) return;
    FuncDiv d = {};
    d.frame = frame;
    d.entry = entry;
    d.recorded = s_ls_trace_n;
    d.replayed = s_ls_trace_idx;
    d.steps = steps;
    d.reg = -1;
    // Bus differences come first: once the accesses part, the registers no longer say where it
    // began. Registers are compared only after the whole trace and the end address agree.
    if (s_ls_mismatch) {
        // Hook kinds 1, 2 and 3 become 6, 7 and 5, the places of read-addr, write-addr and
        // write-val in kFuncKinds.
        d.kind = s_ls_m_kind == 1 ? 6 : s_ls_m_kind == 2 ? 7 : 5;
        d.pc = s_ls_m_pc;
        d.addr = s_ls_m_addr;
        d.interp = s_ls_m_exp;
        d.compiled = s_ls_m_act;
    } else if (s_ls_replay_done) {
        d.kind = 8;
        d.pc = s_ls_cur_pc;
    } else if (cap) {
        d.kind = 10;
    } else if (refused) {
        d.kind = 11;
        d.pc = s_ls_cur_pc;
    } else if (s_ls_trace_idx != s_ls_trace_n) {
        d.kind = 9;
    } else if (((c.pc ^ end) & 0x1FFFFFFFu) != 0) {
        d.kind = 4;
        d.interp = c.pc;
        d.compiled = end;
    } else {
        for (int r = 0; r < 32; ++r)
            if (c.r[r] != ctx->r[r]) {
                d.kind = 1;
                d.reg = r;
                d.interp = c.r[r];
                d.compiled = ctx->r[r];
                break;
            }
        if (d.kind == 0 && c.hi != ctx->hi) {
            d.kind = 2;
            d.interp = c.hi;
            d.compiled = ctx->hi;
        } else if (d.kind == 0 && c.lo != ctx->lo) {
            d.kind = 3;
            d.interp = c.lo;
            d.compiled = ctx->lo;
        }
    }
    if (d.kind != 0) {
        d.found = 1;
        s_lsf_div = d;
        copy_trace(s_lsf_div_trace, s_lsf_div_trace_n, s_lsf_div_idx, s_ls_trace_idx);
    }
}

// An open function segment takes precedence: its first leader copies the registers and starts
// recording, and later ones change nothing. Otherwise a leader inside the window closes the block
// recorded since the previous one, replays it from its saved registers, and opens the next.
void ls_at_leader(uint32_t pc, const CPUState* regs) {
    if (s_lsf_active) {
        if (!s_lsf_recording && !s_lsf_div.found && g_ls_mode == 0 && !g_ls_replay_active) {
            s_lsf_R0 = *regs;
            // Puts the address in the cached segment, 0x00010000 becoming 0x80010000.
            s_lsf_entry = pc | 0x80000000u;
            clear_trace();
            s_lsf_recording = 1;
            g_ls_mode = 1;
        }
        return;
    }
    if (s_ls_frame_hi == 0 || g_ls_replay_active || s_ls_div.found || s_ls_shadow_owner) return;
    const uint32_t f = g_psx_exec_frame;
    if (f < s_ls_frame_lo || f > s_ls_frame_hi) {
        // Outside the window the unfinished block is thrown away, since its recording would run on
        // into later code.
        if (g_ls_mode == 1) g_ls_mode = 0;
        s_ls_prev_valid = 0;
        return;
    }
    if (g_ls_mode == 1 && s_ls_prev_valid) {
        g_ls_mode = 0;
        s_ls_prev_valid = 0;
        if (s_ls_record_only) {
            ++s_ls_div.blocks_checked;
        } else {
            CPUState c = s_ls_R0;
            s_ls_trace_idx = 0;
            s_ls_mismatch = false;
            s_ls_replay_done = false;
            bool refused = false, cap = false;
            replay(c, s_ls_block | 0x80000000u, pc | 0x80000000u, 512, true, &refused, &cap);
            ++s_ls_div.blocks_checked;
            if (s_ls_mismatch || s_ls_replay_done) {
                s_ls_div.found = 1;
                // Hook kinds 1, 2 and 3 become 5, 6 and 4; running out of records is 7.
                s_ls_div.kind = s_ls_mismatch ? (s_ls_m_kind == 1 ? 5 : s_ls_m_kind == 2 ? 6 : 4) : 7;
                s_ls_div.frame = f;
                s_ls_div.block = s_ls_block;
                s_ls_div.pc = s_ls_m_pc;
                s_ls_div.addr = s_ls_m_addr;
                s_ls_div.interp = s_ls_m_exp;
                s_ls_div.compiled = s_ls_m_act;
                copy_trace(s_ls_div_trace, s_ls_div_trace_n, s_ls_div_idx, s_ls_trace_idx);
                return;
            }
        }
    }
    const uint32_t phys = pc & 0x1FFFFFFFu;
    if (phys < 0x10000 || phys >= g_psx_ram_size) return;
    // Registers are copied before recording begins, so that they and the first record belong to
    // the same point.
    s_ls_R0 = *regs;
    s_ls_block = pc;
    clear_trace();
    s_ls_prev_valid = 1;
    g_ls_mode = 1;
}

static int trace_json(char* buf, int size, int n, const LsRec* t, uint32_t count) {
    // The margin of 48 holds one entry, such as "W4:80010000=00000005" with its comma, and the
    // closing brackets, so the list ends early instead of being cut inside an entry.
    for (uint32_t i = 0; i < count && n < size - 48; ++i)
        n += std::snprintf(buf + n, size_t(size - n), "%s\"%c%d:%08X=%08X\"", i ? "," : "", t[i].kind ? 'W' : 'R',
                           t[i].size, t[i].addr, t[i].value);
    if (n < size) n += std::snprintf(buf + n, size_t(size - n), "]}");
    return n < size ? n : size - 1;
}

int ls_get_func_json(char* buf, int size) {
    if (!buf || size <= 0) return 0;
    const FuncDiv& d = s_lsf_div;
    const char* kind = d.kind < 12 ? kFuncKinds[d.kind] : "none";
    int n = std::snprintf(
        buf, size_t(size),
        "{\"found\":%d,\"kind\":\"%s\",\"frame\":%u,\"entry\":\"0x%08X\",\"pc\":\"0x%08X\",\"addr\":\"0x%08X\","
        "\"interp_expected\":\"0x%08X\",\"compiled_actual\":\"0x%08X\",\"reg\":%d,\"segments_checked\":%llu,"
        "\"skipped_irq\":%llu,\"skipped_overflow\":%llu,\"skipped_unhandled\":%llu,\"skipped_conflict\":%llu,"
        "\"skipped_disabled\":%llu,\"window\":[%u,%u],\"trace_ops\":%u,\"replay_ops\":%u,\"steps\":%u,"
        "\"div_idx\":%d,\"trace\":[",
        d.found, kind, d.frame, d.entry, d.pc, d.addr, d.interp, d.compiled, d.reg, (unsigned long long)s_lsf_checked,
        (unsigned long long)s_lsf_skip_irq, (unsigned long long)s_lsf_skip_overflow,
        (unsigned long long)s_lsf_skip_unhandled, (unsigned long long)s_lsf_skip_conflict,
        (unsigned long long)s_lsf_skip_disabled, s_lsf_frame_lo, s_lsf_frame_hi, d.recorded, d.replayed, d.steps,
        s_lsf_div_idx);
    // With the header already cut, n would point past the buffer for the trace.
    if (n >= size) return size - 1;
    return trace_json(buf, size, n, s_lsf_div_trace, s_lsf_div_trace_n);
}

int ls_get_diverge_json(char* buf, int size) {
    if (!buf || size <= 0) return 0;
    const BlockDiv& d = s_ls_div;
    const char* kind = d.kind < 10 ? kBlockKinds[d.kind] : "none";
    int n = std::snprintf(buf, size_t(size),
                          "{\"found\":%d,\"kind\":\"%s\",\"frame\":%u,\"block\":\"0x%08X\",\"pc\":\"0x%08X\","
                          "\"addr\":\"0x%08X\",\"interp_expected\":\"0x%08X\",\"compiled_actual\":\"0x%08X\","
                          "\"reg\":%d,\"blocks_checked\":%llu,\"window\":[%u,%u],\"div_idx\":%d,\"trace\":[",
                          d.found, kind, d.frame, d.block, d.pc, d.addr, d.interp, d.compiled, 0,
                          (unsigned long long)d.blocks_checked, s_ls_frame_lo, s_ls_frame_hi, s_ls_div_idx);
    if (n >= size) return size - 1;
    return trace_json(buf, size, n, s_ls_div_trace, s_ls_div_trace_n);
}

}  // extern "C"
