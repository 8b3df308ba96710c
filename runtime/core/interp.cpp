// The R3000A interpreter: one switch on the primary opcode, then on the
// function field. Instruction words come straight from guest RAM; RAM loads
// and stores take inline paths when no observer is active.
#include <cstring>

#include "core/bus_internal.h"
#include "psx_cycles.h"
#include "psx_exceptions.h"
#include "psx_gte.h"
#include "psx_pgxp.h"
#include "psx_icache.h"
#include "psx_interp.h"

extern "C" {
uint8_t g_unsupported_seen = 0;
uint32_t g_unsupported_pc = 0;
uint32_t g_unsupported_insn = 0;
const char* g_unsupported_reason = nullptr;
uint64_t g_dirty_ram_insns_run = 0;
uint64_t g_dirty_ram_aborts = 0;
uint32_t g_dirty_ram_exec_pc_bitmap[65536];
uint32_t g_dirty_ram_exec_page_bitmap[64];
uint32_t g_dirty_safe_resume_pc = 0;
uint32_t g_psx_exec_mark_from = 0xFFFFFFFFu;
int g_psx_mod_instruction_hooks = 0;
int g_psx_mod_immediate_live = 0;
void (*g_psx_mod_instruction_fn)(CPUState*, uint32_t, uint32_t) = nullptr;
uint32_t (*g_psx_mod_memory_address_fn)(CPUState*, uint32_t, uint32_t, uint32_t) = nullptr;
uint32_t (*g_psx_mod_immediate_patch_fn)(uint32_t, uint32_t) = nullptr;
int g_psx_draw_distance_clamp_live = 0;
void (*g_psx_draw_distance_clamp_fn)(CPUState*, uint32_t, uint32_t) = nullptr;
int g_psx_ws_sites_live = 0;
void (*g_psx_ws_site_fn)(CPUState*, uint32_t, uint32_t, uint32_t) = nullptr;
int (*g_psx_ws_branch_fn)(CPUState*, uint32_t, uint32_t, int) = nullptr;
int (*g_psx_ws_store_fn)(uint32_t, uint32_t, uint32_t) = nullptr;
uint32_t g_psx_exec_mark_pc = 0;
// Calls (JAL, and JALR linking r31) after their delay slot: the driver that
// runs the interpreter may run the callee natively and continue at the return.
int (*g_psx_interp_call_hook)(CPUState* c, uint32_t pc, uint32_t target, uint32_t ret, int is_jalr,
                              uint32_t* next_pc) = nullptr;
}

#define PSX_HOT static inline __attribute__((always_inline))

namespace {

int32_t s_ld_pend_armed = 0;
int32_t s_ld_pend_age = 0;
uint32_t s_ld_pend_rt = 0;
uint32_t s_ld_pend_val = 0;
// Set when the instruction just executed entered an exception vector.
int s_exc_taken = 0;
// The instruction word as fetched, for the mod memory-address hook.
uint32_t s_mod_fetched_word = 0;

// Effective address of a load or store; mods may redirect it.
template <bool kMod>
PSX_HOT uint32_t mem_addr(CPUState* c, uint32_t pc, uint32_t a) {
    if (kMod && g_psx_mod_instruction_hooks && g_psx_mod_memory_address_fn)
        return g_psx_mod_memory_address_fn(c, pc, s_mod_fetched_word, a);
    return a;
}

inline uint32_t RS(uint32_t w) { return (w >> 21) & 31; }
inline uint32_t RT(uint32_t w) { return (w >> 16) & 31; }
inline uint32_t RD(uint32_t w) { return (w >> 11) & 31; }
inline uint32_t SA(uint32_t w) { return (w >> 6) & 31; }
inline uint32_t IMMS(uint32_t w) { return (uint32_t)(int32_t)(int16_t)(w & 0xFFFF); }
inline uint32_t IMMU(uint32_t w) { return w & 0xFFFF; }

// Executed-word bitmap: one bit per RAM word, one per 4 KiB page.
inline void mark_words(uint32_t from, uint32_t to) {
    while (from <= to) {
        const uint32_t phys = from & 0x1FFFFFFFu;
        if ((from & 3) || phys >= g_psx_ram_size) return;
        // The words of one 32-word chunk in one step.
        const uint32_t chunk_end = from | 0x7Cu;
        const uint32_t last = to < chunk_end ? to : chunk_end;
        const uint32_t bits = (~0u >> (31 - ((last >> 2) & 31))) & (~0u << ((from >> 2) & 31));
        uint32_t& bw = g_dirty_ram_exec_pc_bitmap[phys >> 7];
        if ((bw & bits) != bits) {
            bw |= bits;
            g_dirty_ram_exec_page_bitmap[phys >> 17] |= 1u << ((from >> 12) & 31);
        }
        if (last == to) return;
        from = last + 4;
    }
}

PSX_HOT uint32_t fetch(uint32_t address) {
    const uint32_t phys = address & 0x1FFFFFFFu;
    uint32_t v = 0;
    if (phys < 0x800000u)
        std::memcpy(&v, psx_ram + (phys & g_psx_ram_mask & ~3u), 4);
    else if (phys >= 0x1FC00000u && phys < 0x1FC80000u)
        std::memcpy(&v, psx_bios_rom + ((phys - 0x1FC00000u) & ~3u), 4);
    return v;
}

// psx_cyc_charge with its most common case first: an open batch that stays
// below its limit grows in place (what psx_cyc_charge does then too, with or
// without the deferral of generated code); everything else goes the full way.
__attribute__((noinline)) void charge_full(uint32_t n) { psx_cyc_charge(n); }

PSX_HOT void charge(uint32_t n) {
    const uint32_t b = g_psx_cyc_batch, e = b + n;
    if (__builtin_expect(b != 0 && e < g_psx_cyc_batch_limit && g_psx_gcs_recip_q16 == 0x10000u &&
                             !(g_ls_replay_active | g_event_step_conservative | psx_in_device_service),
                         1)) {
        g_psx_cyc_batch = e;
        return;
    }
    charge_full(n);
}

PSX_HOT void absorb(CPUState* c) {
    uint8_t* s = &c->ld_shadow[c->ld_absorb];
    if (*s)
        --*s;
    else
        charge(1);
}

// Clears the load shadow of up to three registers (never r0's slot) and runs
// the per-instruction cycle step.
PSX_HOT void cyc_step3(CPUState* c, uint32_t a, uint32_t b, uint32_t d) {
    absorb(c);
    uint8_t* sh = c->ld_shadow;
    const uint8_t s0 = sh[0];
    sh[a] = 0;
    sh[b] = 0;
    sh[d] = 0;
    sh[0] = s0;
    psx_cyc_commit(c);
}

// The main loop marks executed words a straight-line run at a time; every
// path that can write RAM or leave the run lands the pending marks first.
// g_psx_exec_mark_from is the first unmarked word of the open run (all ones
// when none is open) and g_psx_exec_mark_pc the instruction executing now.
inline void flush_marks() {
    if (g_psx_exec_mark_from <= g_psx_exec_mark_pc) {
        mark_words(g_psx_exec_mark_from, g_psx_exec_mark_pc);
        g_psx_exec_mark_from = g_psx_exec_mark_pc + 4;
    }
}

void refuse(uint32_t pc, uint32_t word, const char* reason) {
    flush_marks();
    ++g_dirty_ram_aborts;
    g_unsupported_seen = 1;
    g_unsupported_pc = pc;
    g_unsupported_insn = word;
    g_unsupported_reason = reason;
}

int address_error(CPUState* c, uint32_t pc, uint32_t bad, uint32_t code) {
    flush_marks();
    c->cop0[PSX_COP0_BADVADDR] = bad;
    c->pc = psx_exception_enter(c, code, pc);
    s_exc_taken = 1;
    return 1;
}

bool is_control_transfer(uint32_t w) {
    const uint32_t op = w >> 26;
    if (op >= 1 && op <= 7) return true;
    if (op == 0) {
        const uint32_t f = w & 0x3F;
        return f == 8 || f == 9;
    }
    return false;
}

// Timed RAM loads: the header's timing (issue, commit, latency 7 or 5) with
// the base register's shadow cleared directly, and the value read from RAM.
PSX_HOT void load_issue(CPUState* c, uint32_t rt, uint32_t rs) {
    if (__builtin_expect(g_psx_load_delay < 0, 0)) psx_load_delay_enabled();
    if (!g_psx_load_delay) return;
    absorb(c);
    uint8_t* sh = c->ld_shadow;
    const uint8_t s0 = sh[0];
    sh[rs] = 0;
    sh[0] = s0;
    const uint8_t t = c->ld_pending;
    const bool same = rt == t;
    const uint8_t old_absorb = c->ld_absorb;
    sh[same ? 0 : t] = (uint8_t)c->ld_pending_len;
    c->ld_last = same ? 0 : t;
    sh[(same ? 0u : (t & 31u)) | old_absorb] = 0;
    c->ld_absorb = 0;
    c->ld_pending_len = 5;
    charge(c->ld_last == PSX_LD_NONE ? 7u : 5u);
    c->ld_pending = (uint8_t)rt;
}

PSX_HOT bool ram_load_ok(uint32_t addr) {
    return !(g_ls_mode | g_ds_recording) && (addr & 0x1FFFFFFFu) < 0x800000u;
}

PSX_HOT uint32_t load_word(CPUState* c, uint32_t addr, uint32_t rt, uint32_t rs) {
    // A read observer (the frame read recorder) sees word reads through the bus.
    if (__builtin_expect(!ram_load_ok(addr) || g_ram_read_watch, 0))
        return psx_cyc_load_word_slow(c, addr, rt, 1u << rs);
    load_issue(c, rt, rs);
    uint32_t v;
    std::memcpy(&v, psx_ram + (addr & 0x1FFFFFFFu & g_psx_ram_mask & ~3u), 4);
    return v;
}

PSX_HOT uint32_t load_half(CPUState* c, uint32_t addr, uint32_t rt, uint32_t rs) {
    if (__builtin_expect(!ram_load_ok(addr), 0)) return psx_cyc_load_half_slow(c, addr, rt, 1u << rs) & 0xFFFF;
    load_issue(c, rt, rs);
    uint16_t v;
    std::memcpy(&v, psx_ram + (addr & 0x1FFFFFFFu & g_psx_ram_mask & ~1u), 2);
    return v;
}

PSX_HOT uint32_t load_byte(CPUState* c, uint32_t addr, uint32_t rt, uint32_t rs) {
    if (__builtin_expect(!ram_load_ok(addr) || g_ram_read_watch || g_dma_exec_depth, 0))
        return psx_cyc_load_byte(c, addr, rt, 1u << rs);
    load_issue(c, rt, rs);
    return psx_ram[addr & 0x1FFFFFFFu & g_psx_ram_mask];
}

inline bool bus_is_default(const CPUState* c) { return c->write_word == psx_write_word; }

// Stores through the CPU's callbacks, with a short path for plain RAM.
PSX_HOT void store(CPUState* c, uint32_t pc, uint32_t addr, uint32_t v, uint32_t size) {
    g_debug_last_store_pc = pc;
    flush_marks();
    const uint32_t phys = addr & 0x1FFFFFFFu;
    if (phys < 0x800000u && addr < 0xC0000000u && bus_is_default(c) && psx_core::store_fast_ok()) {
        ++g_guest_store_count;
        if (g_psx_track_last_store) {
            g_guest_last_store_addr = size == 4 ? addr : 0xFFFFFFFFu;
            if (size == 4) g_guest_last_store_val = v;
        }
        const uint32_t off = phys & g_psx_ram_mask & ~(size - 1);
        if (psx_core::ram_store_prologue(off, v, size)) std::memcpy(psx_ram + off, &v, size);
        return;
    }
    if (size == 4)
        c->write_word(addr, v);
    else if (size == 2)
        c->write_half(addr, v & 0xFFFF);
    else
        c->write_byte(addr, v & 0xFF);
}

inline uint32_t read_word_cb(CPUState* c, uint32_t addr) {
    const uint32_t phys = addr & 0x1FFFFFFFu;
    if (phys < 0x800000u && addr < 0xC0000000u && c->read_word == psx_read_word && !(g_ls_mode | g_ds_recording) &&
        !g_ram_read_watch) {
        uint32_t v;
        std::memcpy(&v, psx_ram + (phys & g_psx_ram_mask & ~3u), 4);
        return v;
    }
    return c->read_word(addr);
}


int exec_one_outline(CPUState* c, uint32_t pc, uint32_t w, uint32_t* next_pc);

int branch(CPUState* c, uint32_t pc, bool taken, uint32_t target) {
    flush_marks();
    const uint32_t slot = fetch(pc + 4);
    if (is_control_transfer(slot)) {
        refuse(pc + 4, slot, "control-transfer in delay slot");
        c->pc = taken ? target : pc + 8;
        return 1;
    }
    s_exc_taken = 0;
    uint32_t slot_next;
    exec_one_outline(c, pc + 4, slot, &slot_next);
    ++g_dirty_ram_insns_run;
    if (s_exc_taken) {
        // The slot raised an exception: it wins, and EPC names the branch
        // with CAUSE.BD set so that the handler can re-run both.
        c->cop0[PSX_COP0_EPC] = pc;
        c->cop0[PSX_COP0_CAUSE] |= 0x80000000u;
        return 1;
    }
    c->pc = taken ? target : pc + 8;
    return 1;
}

// In the span loops a branch only records where control goes after its
// delay slot and returns kStSlot: the loop runs the slot itself, as the next
// instruction of its run (finish_slot), without the out-of-line round trip.
enum : int { kStSlot = 2 };
uint32_t s_branch_next = 0;

// In the span loops a call the driver ran natively returns kStCall with the
// pc to go on at (its return address) in s_call_next, so that the loops need
// not carry a next pc for every instruction.
enum : int { kStCall = 3 };
uint32_t s_call_next = 0;

__attribute__((noinline)) int call_hook_in_run(CPUState* c, uint32_t pc, uint32_t target, int is_jalr) {
    uint32_t next = pc + 4;
    const int st = g_psx_interp_call_hook(c, pc, target, pc + 8, is_jalr, &next);
    if (st != 0 || next == pc + 4) return st;
    s_call_next = next;
    return kStCall;
}

template <bool kRun>
PSX_HOT int take_branch(CPUState* c, uint32_t pc, bool taken, uint32_t target) {
    if (kRun) {
        s_branch_next = taken ? target : pc + 8;
        return kStSlot;
    }
    return branch(c, pc, taken, target);
}

template <bool kRun>
PSX_HOT int jump_reg(CPUState* c, uint32_t pc, uint32_t target, uint32_t link_reg) {
    if (target & 3) return address_error(c, pc, target, PSX_EXC_ADEL);
    if (link_reg) c->r[link_reg] = pc + 8;
    return take_branch<kRun>(c, pc, true, target);
}

int exec_cop0(CPUState* c, uint32_t pc, uint32_t w) {
    const uint32_t rs = RS(w), rt = RT(w), rd = RD(w);
    switch (rs) {
    case 0: case 2: {
        const uint32_t v = c->cop0[rd];
        cyc_step3(c, 0, 0, 0);
        c->r[rt] = v;
        c->r[0] = 0;
        c->ld_pending = (uint8_t)rt;
        c->ld_pending_len = 0;
        psx_cyc_note_coproc_pending(c);
        return 0;
    }
    case 4: case 6: {
        cyc_step3(c, 0, 0, 0);
        if (rd == PSX_COP0_CAUSE)
            c->cop0[13] = (c->cop0[13] & ~0x300u) | (c->r[rt] & 0x300u);
        else
            c->cop0[rd] = c->r[rt];
        if ((rd == 12 || rd == 13) && (c->cop0[12] & c->cop0[13] & 0x300u) && (c->cop0[12] & 1)) {
            c->pc = pc + 4;
            g_dirty_safe_resume_pc = pc + 4;
            flush_marks();
            psx_check_interrupts(c);
            g_dirty_safe_resume_pc = 0;
            return c->pc != pc + 4;
        }
        return 0;
    }
    case 16:
        cyc_step3(c, 0, 0, 0);
        if ((w & 0x3F) == 0x10) {
            uint32_t& sr = c->cop0[PSX_COP0_SR];
            sr = (sr & ~0x0Fu) | ((sr >> 2) & 0x0F);
            psx_rfe_mark_escape();
            return 0;
        }
        break;
    default:
        cyc_step3(c, 0, 0, 0);
        break;
    }
    refuse(pc, w, "COP0 op");
    return 1;
}

int exec_cop2(CPUState* c, uint32_t pc, uint32_t w) {
    const uint32_t rs = RS(w), rt = RT(w), rd = RD(w);
    cyc_step3(c, 0, 0, 0);
    if (rs >= 16) {
        gte_execute(c, w & 0x1FFFFFFu);
        return 0;
    }
    switch (rs) {
    case 0:
        psx_gte_read(c, rt);
        c->r[rt] = gte_read_data(c, rd);
        break;
    case 2:
        psx_gte_read(c, rt);
        c->r[rt] = gte_read_ctrl(c, rd);
        break;
    case 4:
        psx_gte_stall(c);
        gte_write_data(c, rd, c->r[rt]);
        break;
    case 6:
        psx_gte_stall(c);
        gte_write_ctrl(c, rd, c->r[rt]);
        break;
    default:
        refuse(pc, w, "COP2 op");
        return 1;
    }
    c->r[0] = 0;
    return 0;
}

// Precise-geometry reports for the instruction just executed; vs and vt are
// the rs and rt values it read.
__attribute__((noinline, cold)) void pgxp_report(CPUState* c, uint32_t w, uint32_t vs, uint32_t vt) {
    const uint32_t op = w >> 26, rt = RT(w), rd = RD(w);
    if (op == 0) {
        const uint32_t fn = w & 0x3F;
        if (fn <= 0x07) {
            psx_pgxp_alu(c, w, c->r[rd], vt, fn >= 4 ? vs : SA(w));
        } else if (fn >= 0x10 && fn <= 0x13) {
            const uint32_t moved = fn == 0x10 ? c->hi : fn == 0x12 ? c->lo : vs;
            psx_pgxp_alu(c, w, moved, moved, 0);
        } else if (fn >= 0x18 && fn <= 0x1B) {
            psx_pgxp_muldiv(c, w, c->hi, c->lo, vs, vt);
        } else if (fn >= 0x20 && fn <= 0x2B) {
            psx_pgxp_alu(c, w, c->r[rd], vs, vt);
        }
    } else if (op >= 0x08 && op <= 0x0F) {
        psx_pgxp_alu(c, w, c->r[rt], vs, IMMS(w));
    } else if (op >= 0x20 && op <= 0x26) {
        psx_pgxp_load(c, w, vs + IMMS(w), s_ld_pend_armed && s_ld_pend_rt == rt ? s_ld_pend_val : c->r[rt]);
    } else if (op >= 0x28 && op <= 0x2E) {
        psx_pgxp_store(c, w, vs + IMMS(w), vt);
    } else if (op == 0x12 && RS(w) < 8) {
        psx_pgxp_cop2(c, w, c->r[rt], 0);
    } else if (op == 0x32 || op == 0x3A) {
        const uint32_t addr = vs + IMMS(w);
        uint32_t value = 0;
        psx_peek_word(addr & ~3u, &value);
        psx_pgxp_cop2(c, w, value, addr);
    }
}

// kRun: called by the span loop, which marks executed words per run and
// decides the cache and delayed-load questions once per run (run_flags).
// kRunNoPending: no delayed load was pending when the run started and none
// can start in it (no delayed-load window), so no instruction need look.
enum : uint32_t { kRunICache = 1, kRunDelayedLoads = 2, kRunNoPending = 4 };

// The widescreen branch sites' condition (mod path only).
template <bool kMod>
PSX_HOT bool ws_branch(CPUState* c, uint32_t pc, uint32_t w, bool taken) {
    if (kMod && g_psx_ws_sites_live && g_psx_ws_branch_fn) return g_psx_ws_branch_fn(c, pc, w, taken) != 0;
    return taken;
}

template <bool kRun, bool kMod = false>
PSX_HOT int exec_inner(CPUState* c, uint32_t pc, uint32_t w, uint32_t* next_pc, uint32_t run_flags = 0) {
    const uint32_t phys = pc & 0x1FFFFFFFu;
    if (!kRun && !(pc & 3) && phys < g_psx_ram_size) {
        uint32_t& bw = g_dirty_ram_exec_pc_bitmap[phys >> 7];
        const uint32_t bit = 1u << ((pc >> 2) & 31);
        if (!(bw & bit)) {
            bw |= bit;
            g_dirty_ram_exec_page_bitmap[phys >> 17] |= 1u << ((pc >> 12) & 31);
        }
    }
    if (!kRun) *next_pc = pc + 4;
    if (kRun) {
        if ((run_flags & kRunICache) && g_psx_icache_tv[(pc >> 2) & 0x3FF] != pc) psx_icache_fetch_miss(c, pc);
    } else if (!g_ls_replay_active || psx_icache_shadow_replaying()) {
        psx_icache_fetch_inline(c, pc);
    }

    uint32_t* r = c->r;
    const uint32_t op = w >> 26;
    // The register fields are decoded inside each case, where they are
    // used, rather than all three before the switch.
    // SPECIAL functions share the one jump table (0x40 + function).
    const uint32_t sel = op ? op : (0x40u | (w & 0x3F));
    if (sel > 0x7F) __builtin_unreachable();
    switch (sel) {
    case 0x40: cyc_step3(c, RT(w), RD(w), 0); r[RD(w)] = r[RT(w)] << SA(w); break;
    case 0x42: cyc_step3(c, RT(w), RD(w), 0); r[RD(w)] = r[RT(w)] >> SA(w); break;
    case 0x43: cyc_step3(c, RT(w), RD(w), 0); r[RD(w)] = (uint32_t)((int32_t)r[RT(w)] >> SA(w)); break;
    case 0x44: cyc_step3(c, RS(w), RT(w), RD(w)); r[RD(w)] = r[RT(w)] << (r[RS(w)] & 31); break;
    case 0x46: cyc_step3(c, RS(w), RT(w), RD(w)); r[RD(w)] = r[RT(w)] >> (r[RS(w)] & 31); break;
    case 0x47: cyc_step3(c, RS(w), RT(w), RD(w)); r[RD(w)] = (uint32_t)((int32_t)r[RT(w)] >> (r[RS(w)] & 31)); break;
    case 0x48: {  // JR
        cyc_step3(c, RS(w), RD(w), 0);
        return jump_reg<kRun>(c, pc, r[RS(w)], 0);
    }
    case 0x49: {  // JALR
        cyc_step3(c, RS(w), RD(w), 0);
        const uint32_t t = r[RS(w)];
        // A call the driver may run natively: its hook follows the slot.
        if (!(RD(w) == 31 && g_psx_interp_call_hook)) return jump_reg<kRun>(c, pc, t, RD(w));
        const int st = jump_reg<false>(c, pc, t, RD(w));
        if (RD(w) == 31 && g_psx_interp_call_hook && !g_unsupported_seen && !(t & 3) && c->pc == t)
            return kRun ? call_hook_in_run(c, pc, t, 1) : g_psx_interp_call_hook(c, pc, t, pc + 8, 1, next_pc);
        return st;
    }
    case 0x4C:  // SYSCALL
        cyc_step3(c, 0, 0, 0);
        c->pc = pc;
        flush_marks();
        psx_syscall(c, (w >> 6) & 0xFFFFF);
        if (c->pc) {
            s_exc_taken = 1;
            return 1;
        }
        return 0;
    case 0x4D:  // BREAK
        cyc_step3(c, 0, 0, 0);
        flush_marks();
        psx_break(c, (w >> 6) & 0xFFFFF, pc);
    case 0x50: cyc_step3(c, RD(w), 0, 0); psx_muldiv_stall(c); r[RD(w)] = c->hi; break;
    case 0x51: cyc_step3(c, RS(w), 0, 0); c->hi = r[RS(w)]; break;
    case 0x52: cyc_step3(c, RD(w), 0, 0); psx_muldiv_stall(c); r[RD(w)] = c->lo; break;
    case 0x53: cyc_step3(c, RS(w), 0, 0); c->lo = r[RS(w)]; break;
    case 0x58: {
        cyc_step3(c, RS(w), RT(w), 0);
        const int64_t p = (int64_t)(int32_t)r[RS(w)] * (int64_t)(int32_t)r[RT(w)];
        c->hi = (uint32_t)((uint64_t)p >> 32);
        c->lo = (uint32_t)p;
        psx_muldiv_set(c, psx_mult_latency_s((int32_t)r[RS(w)]));
        break;
    }
    case 0x59: {
        cyc_step3(c, RS(w), RT(w), 0);
        const uint64_t p = (uint64_t)r[RS(w)] * r[RT(w)];
        c->hi = (uint32_t)(p >> 32);
        c->lo = (uint32_t)p;
        psx_muldiv_set(c, psx_mult_latency_u(r[RS(w)]));
        break;
    }
    case 0x5A: {
        cyc_step3(c, RS(w), RT(w), 0);
        const int32_t n = (int32_t)r[RS(w)], d = (int32_t)r[RT(w)];
        if (d == 0) {
            c->lo = n >= 0 ? 0xFFFFFFFFu : 1u;
            c->hi = (uint32_t)n;
        } else if ((uint32_t)n == 0x80000000u && d == -1) {
            c->lo = 0x80000000u;
            c->hi = 0;
        } else {
            c->lo = (uint32_t)(n / d);
            c->hi = (uint32_t)(n % d);
        }
        psx_muldiv_set(c, 37);
        break;
    }
    case 0x5B: {
        cyc_step3(c, RS(w), RT(w), 0);
        const uint32_t n = r[RS(w)], d = r[RT(w)];
        if (d == 0) {
            c->lo = 0xFFFFFFFFu;
            c->hi = n;
        } else {
            c->lo = n / d;
            c->hi = n % d;
        }
        psx_muldiv_set(c, 37);
        break;
    }
    case 0x60: case 0x61: cyc_step3(c, RS(w), RT(w), RD(w)); r[RD(w)] = r[RS(w)] + r[RT(w)]; break;
    case 0x62: case 0x63: cyc_step3(c, RS(w), RT(w), RD(w)); r[RD(w)] = r[RS(w)] - r[RT(w)]; break;
    case 0x64: cyc_step3(c, RS(w), RT(w), RD(w)); r[RD(w)] = r[RS(w)] & r[RT(w)]; break;
    case 0x65: cyc_step3(c, RS(w), RT(w), RD(w)); r[RD(w)] = r[RS(w)] | r[RT(w)]; break;
    case 0x66: cyc_step3(c, RS(w), RT(w), RD(w)); r[RD(w)] = r[RS(w)] ^ r[RT(w)]; break;
    case 0x67: cyc_step3(c, RS(w), RT(w), RD(w)); r[RD(w)] = ~(r[RS(w)] | r[RT(w)]); break;
    case 0x6A: cyc_step3(c, RS(w), RT(w), RD(w)); r[RD(w)] = (int32_t)r[RS(w)] < (int32_t)r[RT(w)]; break;
    case 0x6B: cyc_step3(c, RS(w), RT(w), RD(w)); r[RD(w)] = r[RS(w)] < r[RT(w)]; break;
    case 0x01: {
        const uint32_t k = RT(w);
        if (k != 0 && k != 1 && k != 16 && k != 17) {
            cyc_step3(c, RS(w), 0, 0);
            refuse(pc, w, "REGIMM rt");
            return 1;
        }
        cyc_step3(c, RS(w), (k & 16) ? 31 : 0, 0);
        const int32_t v = (int32_t)r[RS(w)];
        const bool taken = ws_branch<kMod>(c, pc, w, (k & 1) ? v >= 0 : v < 0);
        if (k & 16) r[31] = pc + 8;
        return take_branch<kRun>(c, pc, taken, pc + 4 + (IMMS(w) << 2));
    }
    case 0x02:
        cyc_step3(c, 0, 0, 0);
        return take_branch<kRun>(c, pc, true, ((pc + 4) & 0xF0000000u) | ((w & 0x03FFFFFFu) << 2));
    case 0x03: {
        cyc_step3(c, 31, 0, 0);
        r[31] = pc + 8;
        const uint32_t t = ((pc + 4) & 0xF0000000u) | ((w & 0x03FFFFFFu) << 2);
        if (!g_psx_interp_call_hook) return take_branch<kRun>(c, pc, true, t);
        const int st = branch(c, pc, true, t);
        if (g_psx_interp_call_hook && !g_unsupported_seen && c->pc == t)
            return kRun ? call_hook_in_run(c, pc, t, 0) : g_psx_interp_call_hook(c, pc, t, pc + 8, 0, next_pc);
        return st;
    }
    case 0x04: cyc_step3(c, RS(w), RT(w), 0); return take_branch<kRun>(c, pc, ws_branch<kMod>(c, pc, w, r[RS(w)] == r[RT(w)]), pc + 4 + (IMMS(w) << 2));
    case 0x05: cyc_step3(c, RS(w), RT(w), 0); return take_branch<kRun>(c, pc, ws_branch<kMod>(c, pc, w, r[RS(w)] != r[RT(w)]), pc + 4 + (IMMS(w) << 2));
    case 0x06: cyc_step3(c, RS(w), 0, 0); return take_branch<kRun>(c, pc, ws_branch<kMod>(c, pc, w, (int32_t)r[RS(w)] <= 0), pc + 4 + (IMMS(w) << 2));
    case 0x07: cyc_step3(c, RS(w), 0, 0); return take_branch<kRun>(c, pc, ws_branch<kMod>(c, pc, w, (int32_t)r[RS(w)] > 0), pc + 4 + (IMMS(w) << 2));
    case 0x08: case 0x09: cyc_step3(c, RS(w), RT(w), 0); r[RT(w)] = r[RS(w)] + IMMS(w); break;
    case 0x0A: cyc_step3(c, RS(w), RT(w), 0); r[RT(w)] = (int32_t)r[RS(w)] < (int32_t)IMMS(w); break;
    case 0x0B: cyc_step3(c, RS(w), RT(w), 0); r[RT(w)] = r[RS(w)] < IMMS(w); break;
    case 0x0C: cyc_step3(c, RS(w), RT(w), 0); r[RT(w)] = r[RS(w)] & IMMU(w); break;
    case 0x0D: cyc_step3(c, RS(w), RT(w), 0); r[RT(w)] = r[RS(w)] | IMMU(w); break;
    case 0x0E: cyc_step3(c, RS(w), RT(w), 0); r[RT(w)] = r[RS(w)] ^ IMMU(w); break;
    case 0x0F: cyc_step3(c, RT(w), 0, 0); r[RT(w)] = IMMU(w) << 16; break;
    case 0x10: return exec_cop0(c, pc, w);
    case 0x12: return exec_cop2(c, pc, w);
    case 0x20: {  // LB
        const uint32_t a = mem_addr<kMod>(c, pc, r[RS(w)] + IMMS(w));
        const uint32_t v = load_byte(c, a, RT(w), RS(w));
        r[RT(w)] = (uint32_t)(int32_t)(int8_t)v;
        break;
    }
    case 0x24: {  // LBU
        const uint32_t a = mem_addr<kMod>(c, pc, r[RS(w)] + IMMS(w));
        r[RT(w)] = load_byte(c, a, RT(w), RS(w)) & 0xFF;
        break;
    }
    case 0x21: case 0x25: {  // LH, LHU
        const uint32_t a = mem_addr<kMod>(c, pc, r[RS(w)] + IMMS(w));
        if (a & 1) {
            cyc_step3(c, RS(w), 0, 0);
            return address_error(c, pc, a, PSX_EXC_ADEL);
        }
        const uint16_t v = (uint16_t)load_half(c, a, RT(w), RS(w));
        r[RT(w)] = op == 0x21 ? (uint32_t)(int32_t)(int16_t)v : v;
        break;
    }
    case 0x23: {  // LW
        const uint32_t a = mem_addr<kMod>(c, pc, r[RS(w)] + IMMS(w));
        if (a & 3) {
            cyc_step3(c, RS(w), 0, 0);
            return address_error(c, pc, a, PSX_EXC_ADEL);
        }
        r[RT(w)] = load_word(c, a, RT(w), RS(w));
        break;
    }
    case 0x22: case 0x26: {  // LWL, LWR
        const uint32_t a = mem_addr<kMod>(c, pc, r[RS(w)] + IMMS(w));
        const uint32_t m = load_word(c, a & ~3u, RT(w), RS(w));
        const uint32_t o = r[RT(w)], k = a & 3;
        if (op == 0x22)
            r[RT(w)] = k == 3 ? m : (o & (0x00FFFFFFu >> (8 * k))) | (m << (8 * (3 - k)));
        else
            r[RT(w)] = k == 0 ? m : (o & (0xFFFFFF00u << (8 * (3 - k)))) | (m >> (8 * k));
        break;
    }
    case 0x28: {  // SB
        cyc_step3(c, RS(w), RT(w), 0);
        store(c, pc, mem_addr<kMod>(c, pc, r[RS(w)] + IMMS(w)), r[RT(w)] & 0xFF, 1);
        return 0;
    }
    case 0x29: {  // SH
        cyc_step3(c, RS(w), RT(w), 0);
        const uint32_t a = mem_addr<kMod>(c, pc, r[RS(w)] + IMMS(w));
        if (a & 1) return address_error(c, pc, a, PSX_EXC_ADES);
        store(c, pc, a, r[RT(w)] & 0xFFFF, 2);
        return 0;
    }
    case 0x2B: {  // SW
        cyc_step3(c, RS(w), RT(w), 0);
        const uint32_t a = mem_addr<kMod>(c, pc, r[RS(w)] + IMMS(w));
        if (a & 3) return address_error(c, pc, a, PSX_EXC_ADES);
        store(c, pc, a, r[RT(w)], 4);
        return 0;
    }
    case 0x2A: case 0x2E: {  // SWL, SWR
        cyc_step3(c, RS(w), RT(w), 0);
        const uint32_t a = mem_addr<kMod>(c, pc, r[RS(w)] + IMMS(w));
        const uint32_t m = read_word_cb(c, a & ~3u), v = r[RT(w)], k = a & 3;
        uint32_t out;
        if (op == 0x2A)
            out = k == 3 ? v : (m & (0xFFFFFF00u << (8 * k))) | (v >> (8 * (3 - k)));
        else
            out = k == 0 ? v : (m & (0x00FFFFFFu >> (8 * (3 - k)))) | (v << (8 * k));
        store(c, pc, a & ~3u, out, 4);
        return 0;
    }
    case 0x32: {  // LWC2
        cyc_step3(c, RS(w), 0, 0);
        const uint32_t a = mem_addr<kMod>(c, pc, r[RS(w)] + IMMS(w));
        psx_gte_stall(c);
        gte_write_data(c, RT(w), psx_cyc_lwc2_read(c, a));
        return 0;
    }
    case 0x3A: {  // SWC2
        cyc_step3(c, RS(w), 0, 0);
        const uint32_t a = mem_addr<kMod>(c, pc, r[RS(w)] + IMMS(w));
        psx_gte_stall(c);
        g_debug_last_store_pc = pc;
        flush_marks();
        c->write_word(a, gte_read_data(c, RT(w)));
        gte_precision_store_word(a, RT(w));
        return 0;
    }
    // SPECIAL function 0x3F has no row either; a case of its own for the
    // selector's last value lets the jump table cover every value without a
    // range check.
    case 0x7F: cyc_step3(c, 0, 0, 0); break;
    default:
        cyc_step3(c, 0, 0, 0);
        if (op == 0) break;  // SPECIAL functions without a row do nothing
        refuse(pc, w, "primary opcode");
        return 1;
    }
    r[0] = 0;
    return 0;
}

inline bool delayed_load_site(uint32_t pc, uint32_t w) {
    const uint32_t op = w >> 26;
    if (op < 0x20 || op > 0x26 || RT(w) == 0) return false;
    return (pc & 0x1FFF0000u) == 0 || (pc & 0x1FF80000u) == 0x1FC00000u;
}

inline void ld_writeback(CPUState* c) {
    if (s_ld_pend_rt) c->r[s_ld_pend_rt] = s_ld_pend_val;
    s_ld_pend_armed = 0;
    c->r[0] = 0;
}

// Instructions that can be widescreen sites: 1 writes rt (ADDI, ADDIU,
// SLTI, SLTIU, ORI, LUI, LH, LW, LHU), 2 writes rd (ADDU, SUB, SUBU, AND,
// OR, SLT, SLTU); 0 none.
inline int ws_site_kind(uint32_t w) {
    const uint32_t op = w >> 26;
    if ((op >= 0x08 && op <= 0x0B) || op == 0x0D || op == 0x0F || op == 0x21 || op == 0x23 || op == 0x25) return 1;
    if (op != 0) return 0;
    const uint32_t fn = w & 0x3F;
    return (fn >= 0x21 && fn <= 0x25) || fn == 0x2A || fn == 0x2B ? 2 : 0;
}

template <bool kRun, bool kMod = false>
PSX_HOT int exec_one(CPUState* c, uint32_t pc, uint32_t w, uint32_t* next_pc, uint32_t run_flags = 0) {
    if (!(kRun && (run_flags & kRunNoPending)) && __builtin_expect(s_ld_pend_armed, 0)) {
        if (s_ld_pend_age == 1) {
            ld_writeback(c);
        } else if ((w & 0xEC000000u) == 0x88000000u && RT(w) == s_ld_pend_rt) {
            ld_writeback(c);
        } else {
            s_ld_pend_age = 1;
        }
    }
    if (kMod) {
        if (g_psx_mod_instruction_hooks && g_psx_mod_instruction_fn) g_psx_mod_instruction_fn(c, pc, w);
        s_mod_fetched_word = w;
        if (g_psx_mod_immediate_live && g_psx_mod_immediate_patch_fn) w = g_psx_mod_immediate_patch_fn(pc, w);
        if (g_psx_draw_distance_clamp_live && g_psx_draw_distance_clamp_fn) g_psx_draw_distance_clamp_fn(c, pc, w);
    }
    if (kRun ? !(run_flags & kRunDelayedLoads) || !delayed_load_site(pc, w) : !delayed_load_site(pc, w)) {
        if (kMod && g_psx_ws_sites_live && g_psx_ws_store_fn && (w >> 26) == 0x29 && RT(w) && RT(w) != RS(w)) {
            // SH at a backdrop site: the widened halfword is stored.
            const uint32_t rt = RT(w), kept = c->r[rt];
            c->r[rt] = uint32_t(g_psx_ws_store_fn(pc, w, kept & 0xFFFF));
            const int st = exec_inner<kRun, kMod>(c, pc, w, next_pc, run_flags);
            c->r[rt] = kept;
            return st;
        }
        if (kMod && g_psx_ws_sites_live && g_psx_ws_site_fn && ws_site_kind(w)) {
            const uint32_t before = c->r[ws_site_kind(w) == 1 ? RT(w) : RD(w)];
            const int st = exec_inner<kRun, kMod>(c, pc, w, next_pc, run_flags);
            if (st == 0 && !g_unsupported_seen) g_psx_ws_site_fn(c, pc, w, before);
            return st;
        }
        return exec_inner<kRun, kMod>(c, pc, w, next_pc, run_flags);
    }
    const uint32_t rt = RT(w);
    const uint32_t old = c->r[rt];
    const int st = exec_inner<kRun, kMod>(c, pc, w, next_pc, run_flags);
    const uint32_t nv = c->r[rt];
    if (nv != old) {
        if (s_ld_pend_armed && s_ld_pend_rt != rt && s_ld_pend_rt) c->r[s_ld_pend_rt] = s_ld_pend_val;
        c->r[rt] = old;
        s_ld_pend_armed = 1;
        s_ld_pend_age = 0;
        s_ld_pend_rt = rt;
        s_ld_pend_val = nv;
        c->r[0] = 0;
    }
    return st;
}

// Hidden aliases of the hook switches defined above: the test made before
// every straight run reads them directly rather than through the GOT.
extern "C" {
extern int s_mod_insn_hooks_here __attribute__((visibility("hidden"), alias("g_psx_mod_instruction_hooks")));
extern int s_mod_immediate_here __attribute__((visibility("hidden"), alias("g_psx_mod_immediate_live")));
extern int s_draw_clamp_here __attribute__((visibility("hidden"), alias("g_psx_draw_distance_clamp_live")));
extern int s_ws_sites_here __attribute__((visibility("hidden"), alias("g_psx_ws_sites_live")));
}

inline bool mod_hooks_live() {
    return (s_mod_insn_hooks_here | s_mod_immediate_here | s_draw_clamp_here | s_ws_sites_here) != 0;
}

// One instruction with precise-geometry reports and mod hooks as they are
// live; the common paths stay free of both.
template <bool kRun>
__attribute__((noinline, cold)) int exec_one_slow(CPUState* c, uint32_t pc, uint32_t w, uint32_t* next_pc,
                                            uint32_t run_flags) {
    const bool pgxp = g_pgxp_active != 0;
    const uint32_t vs = c->r[RS(w)], vt = c->r[RT(w)];
    const int st = mod_hooks_live() ? exec_one<kRun, true>(c, pc, w, next_pc, run_flags)
                                    : exec_one<kRun, false>(c, pc, w, next_pc, run_flags);
    if (pgxp && !g_unsupported_seen) pgxp_report(c, w, vs, vt);
    return st;
}

__attribute__((noinline)) int exec_one_outline(CPUState* c, uint32_t pc, uint32_t w, uint32_t* next_pc) {
    if (__builtin_expect(g_pgxp_active || mod_hooks_live(), 0)) return exec_one_slow<false>(c, pc, w, next_pc, 0);
    return exec_one<false>(c, pc, w, next_pc);
}

}  // namespace

namespace psx_core {
void interp_discard_pending_load() { dirty_ram_ld_delay_discard(); }
void interp_flush_exec_marks() { flush_marks(); }
}  // namespace psx_core

extern "C" int exec_one_fetched(CPUState* ctx, uint32_t pc, uint32_t word, uint32_t* next_pc) {
    return exec_one_outline(ctx, pc, word, next_pc);
}

extern "C" uint32_t fetch_word(uint32_t address) { return fetch(address); }

extern "C" void dirty_ram_ld_delay_flush(uint32_t* regs) {
    if (!s_ld_pend_armed) return;
    if (s_ld_pend_rt) regs[s_ld_pend_rt] = s_ld_pend_val;
    s_ld_pend_armed = 0;
    s_ld_pend_age = 0;
    regs[0] = 0;
}

extern "C" void dirty_ram_ld_delay_discard(void) {
    s_ld_pend_armed = 0;
    s_ld_pend_age = 0;
    s_ld_pend_rt = 0;
    s_ld_pend_val = 0;
}

extern "C" void dirty_ram_ld_delay_save(PsxLdDelayRecord* rec) {
    if (rec) *rec = PsxLdDelayRecord{s_ld_pend_rt, s_ld_pend_val, s_ld_pend_age, s_ld_pend_armed};
}

extern "C" void dirty_ram_ld_delay_restore(const PsxLdDelayRecord* rec) {
    if (!rec) return;
    s_ld_pend_rt = rec->target;
    s_ld_pend_val = rec->value;
    s_ld_pend_age = rec->age;
    s_ld_pend_armed = rec->armed;
}

namespace {

// Where a straight-line run from pc may go: the fetch base and mask, the end
// of its region (RAM, the delayed-load window of low RAM, or ROM) and the
// cache and delayed-load questions, settled once per run. False when pc is
// not an aligned RAM or ROM address.
struct RunRegion {
    const uint8_t* base;
    uint32_t mask, end, flags;
};

PSX_HOT bool run_region(uint32_t pc, RunRegion* r) {
    const uint32_t phys = pc & 0x1FFFFFFFu;
    r->flags = 0;
    if (__builtin_expect(!(pc & 3) && pc < 0xC0000000u && phys < 0x800000u, 1)) {
        r->base = psx_ram;
        r->mask = g_psx_ram_mask & ~3u;
        if ((phys & 0x1FFF0000u) == 0) {
            r->flags |= kRunDelayedLoads;
            r->end = (pc | 0xFFFFu) + 1;
        } else {
            // The end of pc's RAM mirror: low RAM begins again after it.
            r->end = (pc | g_psx_ram_mask) + 1;
        }
    } else if (!(pc & 3) && pc < 0xC0000000u && phys >= 0x1FC00000u && phys < 0x1FC80000u) {
        r->base = psx_bios_rom;
        r->mask = 0x7FFFCu;
        r->flags |= kRunDelayedLoads;
        r->end = (pc & 0xE0000000u) + 0x1FC80000u;
    } else {
        return false;
    }
    if (!g_ls_replay_active || psx_icache_shadow_replaying()) {
        if (g_psx_icache_active < 0) g_psx_icache_active = psx_icache_enabled();
        if (g_psx_icache_active) r->flags |= kRunICache;
    }
    return true;
}

// One instruction of a run. kF is the run's flags when known at compile time
// (the common case: cache on, no delayed-load window), -1 to read them.
template <bool kSlow, int kF>
PSX_HOT int run_one(CPUState* ctx, uint32_t pc, uint32_t w, uint32_t* next, uint32_t flags) {
    const uint32_t f = kF < 0 ? flags : (uint32_t)kF;
    return kSlow ? exec_one_slow<true>(ctx, pc, w, next, f) : exec_one<true>(ctx, pc, w, next, f);
}

// The delay slot of the branch at pc, which returned kStSlot: what branch()
// does, with the slot run as the next instruction of the run when it lies in
// the run's region and is no control transfer.
template <bool kSlow, int kF>
PSX_HOT void finish_slot(CPUState* ctx, uint32_t pc, const RunRegion& region) {
    const uint32_t after = s_branch_next, spc = pc + 4;
    uint32_t ws = 0;
    if (__builtin_expect(spc < region.end, 1)) std::memcpy(&ws, region.base + (spc & region.mask), 4);
    if (__builtin_expect(spc >= region.end || is_control_transfer(ws), 0)) {
        branch(ctx, pc, true, after);
        return;
    }
    g_psx_exec_mark_pc = spc;
    s_exc_taken = 0;
    run_one<kSlow, kF>(ctx, spc, ws, nullptr, region.flags);
    ++g_dirty_ram_insns_run;
    if (s_exc_taken) {
        // The slot raised an exception: it wins, and EPC names the branch
        // with CAUSE.BD set so that the handler can re-run both.
        ctx->cop0[PSX_COP0_EPC] = pc;
        ctx->cop0[PSX_COP0_CAUSE] |= 0x80000000u;
        return;
    }
    ctx->pc = after;
}

template <bool kSlow, int kF>
PSX_HOT void straight_span(CPUState* ctx, uint32_t pc, uint32_t stop, const RunRegion& region, PsxStraightRun* out) {
    uint32_t n = 0, w = 0, next = pc;
    int st = 0;
    for (;;) {
        g_psx_exec_mark_pc = pc;
        std::memcpy(&w, region.base + (pc & region.mask), 4);
        st = run_one<kSlow, kF>(ctx, pc, w, nullptr, region.flags);
        ++n;
        next = pc + 4;
        if (__builtin_expect(st != 0, 0)) {
            if (st == kStSlot) {
                finish_slot<kSlow, kF>(ctx, pc, region);
                st = 1;
            } else if (st == kStCall) {
                next = s_call_next;
                st = 0;
            }
            break;
        }
        // Only a refused instruction sets g_unsupported_seen, and it returns
        // non-zero; hooks of the slow copy are checked all the same. An MTC0
        // to SR ends the run so that the driver can check interrupts.
        if (n == stop || (kSlow && g_unsupported_seen) || (w & 0xFFE0F000u) == 0x40806000u) break;
        pc = next;
    }
    out->pc = pc;
    out->word = w;
    out->next = next;
    out->status = st;
    out->count = n;
}

template <bool kSlow>
void run_straight(CPUState* ctx, uint32_t pc, uint32_t limit, uint32_t max_insns, PsxStraightRun* out) {
    RunRegion region;
    if (!run_region(pc, &region)) {
        // Outside RAM and ROM: one instruction, fetched as the driver would.
        out->pc = pc;
        out->word = fetch(pc);
        out->status = exec_one_outline(ctx, pc, out->word, &out->next);
        out->count = 1;
        return;
    }
    // One bound for the caller's limit, the budget and the region's end.
    uint32_t stop = (limit - pc) / 4;
    if (limit <= pc || stop == 0) stop = 1;
    if ((region.end - pc) / 4 < stop) stop = (region.end - pc) / 4;
    if (max_insns < stop) stop = max_insns ? max_insns : 1;
    g_psx_exec_mark_from = pc;
    if (!kSlow && region.flags == kRunICache && !s_ld_pend_armed)
        straight_span<kSlow, (int)(kRunICache | kRunNoPending)>(ctx, pc, stop, region, out);
    else
        straight_span<kSlow, -1>(ctx, pc, stop, region, out);
    flush_marks();
    g_psx_exec_mark_from = 0xFFFFFFFFu;
}

}  // namespace

namespace {
// Out of line so the common path of psx_interp_run_straight stays a bare
// tail call (no register saves for the hooked variant's inlined body).
__attribute__((noinline, cold)) void run_straight_hooked(CPUState* ctx, uint32_t pc, uint32_t limit,
                                                         uint32_t max_insns, PsxStraightRun* out) {
    run_straight<true>(ctx, pc, limit, max_insns, out);
}
}  // namespace

extern "C" void psx_interp_run_straight(CPUState* ctx, uint32_t pc, uint32_t limit, uint32_t max_insns,
                                        PsxStraightRun* out) {
    if (__builtin_expect(g_pgxp_active || mod_hooks_live(), 0))
        run_straight_hooked(ctx, pc, limit, max_insns, out);
    else
        run_straight<false>(ctx, pc, limit, max_insns, out);
}
