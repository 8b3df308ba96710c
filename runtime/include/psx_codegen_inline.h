/* Inline helpers every generated unit uses: the cycle accumulator, the
 * load-shadow steps kept in locals, instruction fetch, timed loads and
 * stores on their RAM fast paths, and the gated transfer. Generated code
 * only (C++); the runtime itself goes through psx_cycles.h and the bus. */
#ifndef PSX_CODEGEN_INLINE_H
#define PSX_CODEGEN_INLINE_H

#include "psx_hot_state.h"  /* first: a shard sees one name per variable */
#include <stddef.h>
#include <stdint.h>

#include <cstdint>
#include <cstring>

// Everything these headers declare is defined in the program itself: the
// hidden visibility lets the generated code address the runtime's globals
// directly rather than through the global offset table. A unit built into
// a shared object, apart from the runtime, defines
// PSX_CODEGEN_DEFAULT_VISIBILITY.
#ifndef PSX_CODEGEN_DEFAULT_VISIBILITY
#pragma GCC visibility push(hidden)
#endif
#include "psx_codegen.h"
#include "psx_interp.h"
#include "psx_irq.h"
#include "core/bus_internal.h"
#ifndef PSX_CODEGEN_DEFAULT_VISIBILITY
#pragma GCC visibility pop
#endif

// Register-only instructions charge into a local accumulator while the
// batch takes charges as they come (no scale, replay or conservative
// stepping); it joins the batch before anything else reads it.
// Bit 0 of `fast` is set when it may not (so that one test of the bits
// serves the transfer's quick path). The other bits cache, in the same way, whether loads
// and stores may take their RAM fast paths: every flag involved changes
// only out of line, after which `fast` is recomputed.
#define PSX_GEN_FAST_NO_ACC 1
#define PSX_GEN_FAST_LOAD 2       // no load observer
#define PSX_GEN_FAST_LOAD_BYTE 4  // the above, no RAM read watch, no DMA-run code
#define PSX_GEN_FAST_STORE 8      // store_fast_ok(), RAM stores through the bus, no open run of executed-word marks
#define PSX_GEN_FAST_SLICE 16     // g_psx_precise_slice: block heads check the slice
// An enabled request, a software interrupt or a running handler: the
// transfer's interrupt check can do something. Trusted only with bit 0
// off (then nothing charges the clock out of line between recomputes).
#define PSX_GEN_FAST_IRQ 32
// g_psx_ld_linger: every masked counter is cleared, not only the absorbing
// one. A run of steps carries it in its shadow local as PSX_GEN_RV_LINGER,
// so that the local is non-zero and the steps take their slow path.
#define PSX_GEN_FAST_LINGER 64
#define PSX_GEN_RV_LINGER 0x100u
// The load delay known on (g_psx_load_delay > 0); without it the loads
// look at g_psx_load_delay themselves.
#define PSX_GEN_FAST_DELAY 256
// A load whose next instruction opens a run may take the copy of the run
// with known values (its RAM path, the load delay on, no lingering counts,
// the charges held in the accumulator):
// one bit for word and halfword loads, one for byte loads.
#define PSX_GEN_FAST_KNOWN 128
#define PSX_GEN_FAST_KNOWN_BYTE 512
#define PSX_GEN_IRQ_MAYBE(ctx) \
    ((i_stat & i_mask) | ((ctx)->cop0[PSX_COP0_CAUSE] & (ctx)->cop0[PSX_COP0_SR] & 0x300u) | in_exception)
// Out of line (psx_gen_fast_now): it follows only what ran out of line
// anyway, and inlined it would fill every slow path. Needs `ctx` in scope.
#define PSX_GEN_FAST_NOW() psx_gen_fast_now(ctx)
#define PSX_GEN_FAST_COMPUTE(ctx)                                                                                      \
    ((g_psx_gcs_recip_q16 != 0x10000u || (g_ls_replay_active | g_event_step_conservative | psx_in_device_service) ? PSX_GEN_FAST_NO_ACC : 0) | \
     (!(g_ls_mode | g_ds_recording) ? PSX_GEN_FAST_LOAD : 0) |                                                  \
     (!(g_ls_mode | g_ds_recording) && !g_ram_read_watch && !g_dma_exec_depth ? PSX_GEN_FAST_LOAD_BYTE : 0) |      \
     (psx_core::store_fast_ok() && (ctx)->write_word == psx_write_word &&                             \
      !(psx_core::g_psx_exec_mark_from <= psx_core::g_psx_exec_mark_pc)                                   \
          ? PSX_GEN_FAST_STORE                                                                         \
          : 0) | (g_psx_precise_slice ? PSX_GEN_FAST_SLICE : 0) |     \
     (PSX_GEN_IRQ_MAYBE(ctx) ? PSX_GEN_FAST_IRQ : 0) | (g_psx_ld_linger ? PSX_GEN_FAST_LINGER : 0) |   \
     (g_psx_load_delay > 0 ? PSX_GEN_FAST_DELAY : 0))
// The known-copy bits, from the bits they combine.
static inline int psx_gen_fast_known(int f) {
    const bool known = (f & (PSX_GEN_FAST_DELAY | PSX_GEN_FAST_LINGER | PSX_GEN_FAST_NO_ACC)) == PSX_GEN_FAST_DELAY;
    return f | (known && (f & PSX_GEN_FAST_LOAD) ? PSX_GEN_FAST_KNOWN : 0) |
           (known && (f & PSX_GEN_FAST_LOAD_BYTE) ? PSX_GEN_FAST_KNOWN_BYTE : 0);
}
// `fast` as generated code holds it: the bits above in the low word, and in
// the high word the room, the cycles the accumulator may gather before a
// transfer must look at the clock (0 whenever the transfer has more to do
// than that, or a block head has to check the slice). A held cycle count
// below the room means: no device deadline due, nothing for the interrupt
// check, no slice to check, and the batch far from its limit.
typedef int64_t psx_gen_fast_t;
#define PSX_GEN_ROOM_MAX 0x10000000u
static __attribute__((noinline, unused)) psx_gen_fast_t psx_gen_fast_now(CPUState* ctx) {
    int f;
    // Usually every switch that slows a path down is off: one test of them
    // all, and the bits follow from the store, interrupt and delay tests.
    if (__builtin_expect(g_psx_gcs_recip_q16 == 0x10000u &&
                             !(g_ls_replay_active | g_event_step_conservative | psx_in_device_service | g_ls_mode |
                               g_ds_recording | g_dma_exec_depth | g_psx_precise_slice | g_psx_ld_linger |
                               g_psx_render_pass_active) &&
                             !g_ram_read_watch,
                         1)) {
        const bool store = !g_overlay_flush_pending_cycles &&
                           !(psx_sr_ptr && (*psx_sr_ptr & 0x10000u)) &&
                           (ctx)->write_word == psx_write_word &&
                           !(psx_core::g_psx_exec_mark_from <= psx_core::g_psx_exec_mark_pc);
        f = PSX_GEN_FAST_LOAD | PSX_GEN_FAST_LOAD_BYTE | (store ? PSX_GEN_FAST_STORE : 0) |
            (PSX_GEN_IRQ_MAYBE(ctx) ? PSX_GEN_FAST_IRQ : 0) |
            (g_psx_load_delay > 0 ? PSX_GEN_FAST_DELAY | PSX_GEN_FAST_KNOWN | PSX_GEN_FAST_KNOWN_BYTE : 0);
    } else {
        f = psx_gen_fast_known(PSX_GEN_FAST_COMPUTE(ctx));
    }
    uint64_t room = 0;
    const uint64_t batch = g_psx_cyc_batch, now = psx_cycle_count + batch;
    if (!(f & (PSX_GEN_FAST_NO_ACC | PSX_GEN_FAST_IRQ | PSX_GEN_FAST_SLICE)) && batch < PSX_GEN_ROOM_MAX &&
        now < psx_next_service_cycle) {
        room = psx_next_service_cycle - now;
        if (room > PSX_GEN_ROOM_MAX - batch) room = PSX_GEN_ROOM_MAX - batch;
    }
    return (psx_gen_fast_t)((uint64_t)(uint32_t)f | room << 32);
}
// The transfer's whole test while the room holds.
static inline __attribute__((always_inline)) bool psx_gen_quick(uint32_t cyc, psx_gen_fast_t fast) {
    return cyc < (uint32_t)((uint64_t)fast >> 32);
}
// With `fast` off the accumulator counts single-cycle charges instead,
// made one by one when it joins: nothing between reads the clock, and
// the hot path keeps no call that would clobber the cached registers.
static __attribute__((noinline, cold, unused)) void psx_gen_charge_ones(uint32_t n) {
    do psx_cyc_charge(1);
    while (--n);
}
static inline __attribute__((always_inline)) void psx_gen_fold(uint32_t* cyc, int fast) {
    const uint32_t n = *cyc;
    if (!n) return;
    *cyc = 0;
    if (__builtin_expect(!(fast & PSX_GEN_FAST_NO_ACC), 1)) {
        g_psx_cyc_batch += n;
        return;
    }
    psx_gen_charge_ones(n);
}
#define PSX_GEN_SYNC() psx_gen_fold(&cyc, fast)
// The transfer of the contract, with the interrupt check called only
// when it can do anything: an enabled request, a software interrupt, or
// a handler running. `fast` is recomputed only where something out of
// line ran.
static inline __attribute__((always_inline)) void psx_gen_transfer_gated(CPUState* ctx, uint32_t next, psx_gen_fast_t* fast) {
    const uint32_t a = g_psx_cyc_batch;
    if (a) {
        g_psx_cyc_batch = 0;
        g_psx_cyc_batch_limit = 0;
        if (g_ls_replay_active | g_event_step_conservative) {
            psx_advance_cycles_slow(a);
            *fast = PSX_GEN_FAST_NOW();
        } else {
            psx_cycle_count += a;
            if (!psx_in_device_service && psx_cycle_count >= psx_next_service_cycle) {
                psx_devices_service_to_now();
                *fast = PSX_GEN_FAST_NOW();
            }
        }
    }
    if (PSX_GEN_IRQ_MAYBE(ctx)) {
        psx_check_interrupts_at(ctx, next);
        *fast = PSX_GEN_FAST_NOW();
    }
}
// The same with the accumulator: without scale, replay or conservative
// stepping the cycles stay in the accumulator and the batch until a
// device deadline falls due or the interrupt check runs, which then see
// the clock made current exactly as after a flush at every transfer.
// The batch has moved, so the room is taken again whatever ran.
static __attribute__((noinline, cold, unused)) psx_gen_fast_t psx_gen_transfer_due(CPUState* ctx, uint32_t next,
                                                                                    uint32_t held, psx_gen_fast_t fast) {
    psx_gen_fold(&held, (int)fast);
    psx_gen_transfer_gated(ctx, next, &fast);
    return PSX_GEN_FAST_NOW();
}
static inline __attribute__((always_inline)) void psx_gen_transfer_gated(CPUState* ctx, uint32_t next,
                                                                       psx_gen_fast_t* fast, uint32_t* cyc) {
    if (__builtin_expect(psx_gen_quick(*cyc, *fast), 1)) return;
    *fast = psx_gen_transfer_due(ctx, next, *cyc, *fast);
    *cyc = 0;
}
// The header's shadow clear and commit, storing only what changes: a
// byte store may alias anything, so the compiler would reload every
// guest register after it.
// Unless g_psx_ld_linger says otherwise, every counter but the absorbing
// register's (and register 0's, which no mask clears) is zero, so the
// clear of every other register in the mask is left out; the clock comes
// out the same.
static inline __attribute__((always_inline)) void psx_gen_clear_mask(CPUState* ctx, uint32_t mask, int fast) {
    if (__builtin_expect(fast & PSX_GEN_FAST_LINGER, 0)) {
        psx_cyc_clear_lingering(ctx, mask);
        return;
    }
    const unsigned a = ctx->ld_absorb;
    if (a < 32u && (((mask & ~1u) >> a) & 1u)) ctx->ld_shadow[a] = 0;
}
// Indexed as the field itself (not through a pointer) so that the
// compiler sees it cannot touch the guest registers.
static inline __attribute__((always_inline)) void psx_gen_absorb(CPUState* ctx, uint32_t* cyc, int fast) {
    const unsigned a = ctx->ld_absorb;
    if (ctx->ld_shadow[a])
        --ctx->ld_shadow[a];
    else
        ++*cyc;
    (void)fast;
}
// A run of steps holding the absorbing register's shadow in rv (with
// PSX_GEN_RV_LINGER on top while other counts may be left).
static inline __attribute__((always_inline)) uint32_t psx_gen_rv_linger(int fast) {
    return (fast & PSX_GEN_FAST_LINGER) ? PSX_GEN_RV_LINGER : 0u;
}
static inline __attribute__((always_inline)) void psx_gen_run_open(CPUState* ctx, unsigned* ra, uint32_t* rv, int fast) {
    *ra = ctx->ld_absorb;
    *rv = ctx->ld_shadow[*ra] | psx_gen_rv_linger(fast);
}
static inline __attribute__((always_inline)) void psx_gen_step_run(CPUState* ctx, uint32_t mask, uint32_t* cyc,
                                                                 unsigned ra, uint32_t* rv) {
    // Most steps of a run find the shadow used up, and then clearing it
    // changes nothing.
    if (__builtin_expect(*rv == 0, 1)) {
        ++*cyc;
        return;
    }
    // A count left and nothing lingering (the shadow of a load a few steps
    // back): the step absorbs, and one that reads the register ends it.
    if (__builtin_expect(!(*rv & PSX_GEN_RV_LINGER), 1)) {
        --*rv;
        if ((((mask & ~1u) >> ra) & 1u)) *rv = 0;
        return;
    }
    if (*rv & 0xFFu)
        --*rv;
    else
        ++*cyc;
    mask &= ~1u;
    if (((mask >> ra) & 1u)) *rv &= ~0xFFu;
    mask &= ~(1u << ra);
    if ((*rv & PSX_GEN_RV_LINGER) && mask && !psx_cyc_clear_lingering(ctx, mask)) *rv &= 0xFFu;
}
// A committing step that opens a run: the absorbing register and its
// shadow come from the values just stored, not read back through ctx.
// Where the locals still hold the state ctx holds (a local jump from the
// end of a run), the run carries on from them: the check is a predicted
// branch, whereas taking the shadow back through ctx would put its store
// and load on the decrement's chain.
// The absorbing register, the last committed one and the pending one are
// read as one word with the sink counter before them; the last must
// already be none (as a known copy leaves it), or the full step runs.
static_assert(offsetof(CPUState, ld_absorb) == offsetof(CPUState, ld_shadow) + PSX_LD_NONE + 1 &&
                  offsetof(CPUState, ld_last) == offsetof(CPUState, ld_absorb) + 1 &&
                  offsetof(CPUState, ld_pending) == offsetof(CPUState, ld_last) + 1,
              "load state bytes side by side");
static inline __attribute__((always_inline)) void psx_gen_step_open(CPUState* ctx, uint32_t mask, uint32_t* cyc,
                                                                  int fast, unsigned* ra, uint32_t* rv) {
    uint32_t state;
    __builtin_memcpy(&state, &ctx->ld_shadow[PSX_LD_NONE], 4);
    if (__builtin_expect((state >> 8) == (*ra | (PSX_LD_NONE << 8) | (PSX_LD_NONE << 16)) &&
                             ctx->ld_shadow[*ra] == *rv && !(fast & PSX_GEN_FAST_LINGER),
                         1)) {
        psx_gen_step_run(ctx, mask, cyc, *ra, rv);
        return;
    }
    psx_gen_absorb(ctx, cyc, fast);
    psx_gen_clear_mask(ctx, mask, fast);
    const uint8_t t = ctx->ld_pending;
    if (__builtin_expect(t == PSX_LD_NONE, 1)) {
        if (ctx->ld_last != PSX_LD_NONE) ctx->ld_last = PSX_LD_NONE;
        psx_gen_run_open(ctx, ra, rv, fast);
        return;
    }
    const uint8_t len = (uint8_t)ctx->ld_pending_len;
    const unsigned a = ctx->ld_absorb | (t & 31u);
    ctx->ld_shadow[t] = len;
    ctx->ld_last = t;
    ctx->ld_absorb = (uint8_t)a;
    ctx->ld_pending = PSX_LD_NONE;
    *ra = a;
    // A third register may absorb here (see g_psx_ld_linger) with the
    // count it holds.
    *rv = (a == t ? len : ctx->ld_shadow[a]) | psx_gen_rv_linger(fast);
}
// A fetch that charges nothing and leaves the state alone: a cache hit,
// or no cache. The tag alone decides a hit: the tags only ever hold
// addresses once the cache has been reset, which latches the switch, and
// with the cache off they stay invalid.
static inline __attribute__((always_inline)) bool psx_gen_fetch_hits(uint32_t pc) {
    // A tag that does not match is rare enough that its test of the switch
    // belongs out of the hot path.
    return __builtin_expect_with_probability(g_psx_icache_tv[(pc >> 2) & 0x3FF] == pc, 1, 0.9999) || !g_psx_icache_active;
}
static inline __attribute__((always_inline)) bool psx_gen_fetch_hits(uint32_t pc, psx_gen_fast_t fast) {
    (void)fast;
    return psx_gen_fetch_hits(pc);
}
// An instruction fetch inside a run: a miss stores the run's shadow,
// and reads the state back after the fill has charged it.
// A fetch that misses (or an isolated cache): the held cycles join the
// clock, the fill runs; returns `fast` made current.
static __attribute__((noinline, cold, unused)) psx_gen_fast_t psx_gen_fetch_miss(CPUState* ctx, uint32_t pc, uint32_t held,
                                                                                  int fast) {
    psx_gen_fold(&held, fast);
    psx_icache_fetch(ctx, pc);
    return PSX_GEN_FAST_NOW();
}
static inline __attribute__((always_inline)) void psx_gen_fetch_acc(CPUState* ctx, uint32_t pc, uint32_t* cyc,
                                                                  psx_gen_fast_t* fast, unsigned* ra, uint32_t* rv) {
    if (__builtin_expect(psx_gen_fetch_hits(pc), 1)) return;
    ctx->ld_shadow[*ra] = (uint8_t)*rv;
    *fast = psx_gen_fetch_miss(ctx, pc, *cyc, (int)*fast);
    *cyc = 0;
    psx_gen_run_open(ctx, ra, rv, *fast);
}
static inline __attribute__((always_inline)) void psx_gen_commit(CPUState* ctx) {
    const uint8_t t = ctx->ld_pending;
    if (__builtin_expect(t == PSX_LD_NONE, 1)) {
        if (ctx->ld_last != PSX_LD_NONE) ctx->ld_last = PSX_LD_NONE;
        return;
    }
    psx_cyc_commit(ctx);
}
// The cycle step; commit = 0 where the previous instruction was such a
// step too, so that no load can be pending.
static inline __attribute__((always_inline)) void psx_gen_step_acc(CPUState* ctx, uint32_t mask, int commit,
                                                                 uint32_t* cyc, int fast) {
    psx_gen_absorb(ctx, cyc, fast);
    psx_gen_clear_mask(ctx, mask, fast);
    if (commit) psx_gen_commit(ctx);
}
static inline __attribute__((always_inline)) void psx_gen_fetch_acc(CPUState* ctx, uint32_t pc, uint32_t* cyc,
                                                                  psx_gen_fast_t* fast) {
    if (__builtin_expect(psx_gen_fetch_hits(pc), 1)) return;
    *fast = psx_gen_fetch_miss(ctx, pc, *cyc, (int)*fast);
    *cyc = 0;
}
// Stores: plain RAM through the bus's own inline path (the one the
// interpreter takes), everything else through the CPU's callbacks.
static inline __attribute__((always_inline)) void psx_gen_store(CPUState* ctx, uint32_t pc, uint32_t addr,
                                                              uint32_t v, uint32_t size) {
    g_debug_last_store_pc = pc;
    const uint32_t phys = addr & 0x1FFFFFFFu;
    if (phys < 0x800000u && addr < 0xC0000000u && ctx->write_word == psx_write_word && psx_core::store_fast_ok()) {
        ++g_guest_store_count;
        if (g_psx_track_last_store) {
            g_guest_last_store_addr = size == 4 ? addr : 0xFFFFFFFFu;
            if (size == 4) g_guest_last_store_val = v;
        }
        const uint32_t off = phys & g_psx_ram_mask & ~(size - 1);
        psx_core::ram_notify(off, v, size);
        __builtin_memcpy(psx_ram + off, &v, size);
        return;
    }
    if (size == 4)
        ctx->write_word(addr, v);
    else if (size == 2)
        ctx->write_half(addr, v & 0xFFFFu);
    else
        ctx->write_byte(addr, v & 0xFFu);
}
// Bits 10 to 31 of `fast` hold the last page a store found quiet as a
// whole: its address bits 12 to 31 in place, and bit 10 set to say one is
// held. A store to that page skips every check; the test is one xor with
// the address (bit 10 set) and one mask. Only what runs out of line changes
// what makes a page quiet, and `fast` is recomputed after it, which
// forgets the page.
#define PSX_GEN_FAST_PAGE_SHIFT 10
#define PSX_GEN_FAST_PAGE_MASK 0xFFFFFC00u
#define PSX_GEN_FAST_PAGE_HELD 0x400u
#define PSX_GEN_FAST_PAGE_TEST 0xFFFFF400u
// Whether no store to the page of `off` needs the slow notify, given that
// one store to it did not: no word of it holds unmodified code. While the
// idle skip tracks the last store, no page is: the tracking stays off the
// remembered page's path.
static __attribute__((noinline, unused)) bool psx_gen_page_quiet(uint32_t off) {
    if (g_psx_track_last_store) return false;
    const uint32_t page = off >> 12;
    // A watched overlay page lets data words through but not its code.
    if (psx_core::g_overlay_watch_bitmap[page >> 5] & (1u << (page & 31))) return false;
    if (psx_core::g_text_modified_bitmap[page >> 5] & (1u << (page & 31))) return true;
    return !(psx_core::g_text_code_pages[(page >> 5) & 63u] & (1u << (page & 31)));
}
// A plain RAM store whose page nothing watches: done inline, nothing runs
// out of line (true).
static inline __attribute__((always_inline)) bool psx_gen_store_quiet(uint32_t pc, uint32_t addr, uint32_t v,
                                                                    uint32_t size, psx_gen_fast_t* fast) {
    const uint32_t phys = addr & 0x1FFFFFFFu;
    const uint32_t key = addr | PSX_GEN_FAST_PAGE_HELD;
    if (__builtin_expect(((uint32_t)*fast ^ key) & PSX_GEN_FAST_PAGE_TEST, 0)) {
        if (__builtin_expect(!(phys < 0x800000u && addr < 0xC0000000u && (*fast & PSX_GEN_FAST_STORE)), 0)) return false;
        const uint32_t off = phys & g_psx_ram_mask & ~(size - 1);
        if (__builtin_expect(psx_core::store_needs_slow_notify(off, size), 0)) return false;
        if (psx_gen_page_quiet(off))
            *fast = (psx_gen_fast_t)(((uint64_t)*fast & ~(uint64_t)PSX_GEN_FAST_PAGE_MASK) | (key & PSX_GEN_FAST_PAGE_TEST));
        else if (g_psx_track_last_store) {
            g_guest_last_store_addr = size == 4 ? addr : 0xFFFFFFFFu;
            if (size == 4) g_guest_last_store_val = v;
        }
    }
    const uint32_t off = addr & g_psx_ram_mask & ~(size - 1);  // the mask drops the segment bits too
    g_debug_last_store_pc = pc;
    ++g_guest_store_count;
    __builtin_memcpy(g_psx_ram_base + off, &v, size);
    return true;
}
// The same with the accumulator: a plain RAM store whose page nothing
// watches runs nothing out of line, so the cycles stay held and `fast`
// stays current; every other store joins them to the clock first and
// recomputes `fast` after.
static __attribute__((noinline, cold, unused)) psx_gen_fast_t psx_gen_store_loud(CPUState* ctx, uint32_t pc, uint32_t addr,
                                                                       uint32_t v, uint32_t size, uint32_t held, int fast) {
    psx_gen_fold(&held, fast);
    psx_gen_store(ctx, pc, addr, v, size);
    return PSX_GEN_FAST_NOW();
}
static inline __attribute__((always_inline)) void psx_gen_store(CPUState* ctx, uint32_t pc, uint32_t addr,
                                                              uint32_t v, uint32_t size, uint32_t* cyc, psx_gen_fast_t* fast) {
    if (__builtin_expect(psx_gen_store_quiet(pc, addr, v, size, fast), 1)) return;
    *fast = psx_gen_store_loud(ctx, pc, addr, v, size, *cyc, (int)*fast);
    *cyc = 0;
}
// The same inside a run of steps: the slow path stores the run's shadow
// first and takes the state back after, as a fetch that misses does.
static inline __attribute__((always_inline)) void psx_gen_store(CPUState* ctx, uint32_t pc, uint32_t addr,
                                                              uint32_t v, uint32_t size, uint32_t* cyc, psx_gen_fast_t* fast,
                                                              unsigned* ra, uint32_t* rv) {
    if (__builtin_expect(psx_gen_store_quiet(pc, addr, v, size, fast), 1)) return;
    ctx->ld_shadow[*ra] = (uint8_t)*rv;
    *fast = psx_gen_store_loud(ctx, pc, addr, v, size, *cyc, (int)*fast);
    *cyc = 0;
    psx_gen_run_open(ctx, ra, rv, *fast);
}
// Timed loads from plain RAM inline, charging into the accumulator; the
// rest through the bus's timed paths.
// A load right after a run takes the run's shadow (rv >= 0, with
// PSX_GEN_RV_LINGER on top as in the run); any other load reads the state
// from ctx.
static inline __attribute__((always_inline)) void psx_gen_load_issue(CPUState* ctx, uint32_t rt, uint32_t mask,
                                                                   uint32_t* cyc, int fast, unsigned ra, int rv) {
    const bool on = __builtin_expect(fast & PSX_GEN_FAST_DELAY, PSX_GEN_FAST_DELAY);
    if (!(rv >= 0 && on)) {
        if (rv >= 0) ctx->ld_shadow[ra] = (uint8_t)rv;
        if (!on) {
            if (__builtin_expect(g_psx_load_delay < 0, 0)) psx_load_delay_enabled();
            if (__builtin_expect(!g_psx_load_delay, 0)) return;
        }
        if (__builtin_expect(ctx->ld_pending != PSX_LD_NONE, 0)) {
            psx_gen_absorb(ctx, cyc, fast);
            psx_gen_clear_mask(ctx, mask, fast);
            // Every index and the charge come from values read once up
            // front: each read back through ctx would wait on the byte
            // stores before it.
            const uint8_t t = ctx->ld_pending;
            const int same = rt == t;
            const uint8_t old_absorb = ctx->ld_absorb;
            const uint8_t len = (uint8_t)ctx->ld_pending_len;
            const uint8_t last = same ? 0 : t;
            ctx->ld_shadow[last] = len;
            ctx->ld_last = last;
            ctx->ld_pending = PSX_LD_NONE;
            ctx->ld_shadow[(last & 31u) | old_absorb] = 0;
            ctx->ld_absorb = 0;
            ctx->ld_pending_len = 5;
            const uint32_t n = last == PSX_LD_NONE ? 7u : 5u;
            if (__builtin_expect(!(fast & PSX_GEN_FAST_NO_ACC), 1)) {
                *cyc += n;
            } else {
                psx_gen_fold(cyc, fast);
                psx_cyc_charge(n);
            }
            ctx->ld_pending = (uint8_t)rt;
            return;
        }
        ra = ctx->ld_absorb;
        rv = ctx->ld_shadow[ra];
    }
    // With no load pending (always so inside a run, where ra absorbs) the
    // issue's own commit finds nothing, and its clear of the absorbing
    // shadow overwrites the decrement, so only the charge of a used-up
    // shadow is left of the step.
    // The mask's clear reaches no other counter unless some linger; the
    // absorbing one is cleared below anyway.
    if (!(rv & 0xFF)) ++*cyc;
    if (__builtin_expect(fast & PSX_GEN_FAST_LINGER, 0)) psx_cyc_clear_lingering(ctx, mask);
    ctx->ld_shadow[PSX_LD_NONE] = (uint8_t)ctx->ld_pending_len;
    ctx->ld_last = PSX_LD_NONE;
    ctx->ld_shadow[ra] = 0;
    ctx->ld_absorb = 0;
    ctx->ld_pending_len = 5;
    if (__builtin_expect(!(fast & PSX_GEN_FAST_NO_ACC), 1)) {
        *cyc += 7;
    } else {
        psx_gen_fold(cyc, fast);
        psx_cyc_charge(7);
    }
    ctx->ld_pending = (uint8_t)rt;
}
#define PSX_GEN_SLOW_LOAD(ra, rv, call)    \
    do {                                   \
        if ((rv) >= 0) ctx->ld_shadow[ra] = (uint8_t)(rv); \
        psx_gen_fold(cyc, *fast);          \
        const uint32_t v_ = (call);        \
        *fast = PSX_GEN_FAST_NOW();        \
        return v_;                         \
    } while (0)
// RAM reads of the timed loads' fast path. These and the quiet store go
// through g_psx_ram_base (the same RAM): the array's address would be
// hoisted into a register for the whole function, which in the big ones
// pushes the cycle accumulator out to the stack.
// The mask (2 or 8 MiB less one) drops the segment bits as well.
static inline __attribute__((always_inline)) uint32_t psx_gen_ram_w(uint32_t addr) {
    uint32_t v;
    __builtin_memcpy(&v, g_psx_ram_base + (addr & g_psx_ram_mask & ~3u), 4);
    return v;
}
static inline __attribute__((always_inline)) uint32_t psx_gen_ram_h(uint32_t addr) {
    uint16_t v;
    __builtin_memcpy(&v, g_psx_ram_base + (addr & g_psx_ram_mask & ~1u), 2);
    return v;
}
static inline __attribute__((always_inline)) uint32_t psx_gen_ram_b(uint32_t addr) {
    return g_psx_ram_base[addr & g_psx_ram_mask];
}
// Whether a timed load takes its RAM path.
static inline __attribute__((always_inline)) bool psx_gen_load_fast(uint32_t addr, char kind, psx_gen_fast_t fast) {
    return ((int)fast & (kind == 'b' ? PSX_GEN_FAST_LOAD_BYTE : PSX_GEN_FAST_LOAD)) && (addr & 0x1FFFFFFFu) < 0x800000u;
}
// A timed load on its RAM path: the issue, then the read (also what a
// loop's fast copy calls once its own test has passed).
#define PSX_GEN_LOAD_RAM(name, read)                                                                             \
    static inline __attribute__((always_inline)) uint32_t name(CPUState* ctx, uint32_t addr, uint32_t rt,       \
                                                               uint32_t mask, uint32_t* cyc, psx_gen_fast_t* fast, \
                                                               unsigned ra = 0, int rv = -1) {                  \
        psx_gen_load_issue(ctx, rt, mask, cyc, *fast, ra, rv);                                                  \
        return read(addr);                                                                                      \
    }
PSX_GEN_LOAD_RAM(psx_gen_lw_ram, psx_gen_ram_w)
PSX_GEN_LOAD_RAM(psx_gen_lh_ram, psx_gen_ram_h)
PSX_GEN_LOAD_RAM(psx_gen_lb_ram, psx_gen_ram_b)
#undef PSX_GEN_LOAD_RAM
#define PSX_GEN_LOAD(name, kind, slow)                                                                           \
    static inline __attribute__((always_inline)) uint32_t name(CPUState* ctx, uint32_t addr, uint32_t rt,       \
                                                               uint32_t mask, uint32_t* cyc, psx_gen_fast_t* fast, \
                                                               unsigned ra = 0, int rv = -1) {                  \
        if (__builtin_expect(!psx_gen_load_fast(addr, kind, *fast), 0)) PSX_GEN_SLOW_LOAD(ra, rv, slow);      \
        return name##_ram(ctx, addr, rt, mask, cyc, fast, ra, rv);                                              \
    }
PSX_GEN_LOAD(psx_gen_lw, 'w', psx_cyc_load_word_slow(ctx, addr, rt, mask))
PSX_GEN_LOAD(psx_gen_lh, 'h', psx_cyc_load_half_slow(ctx, addr, rt, mask) & 0xFFFFu)
PSX_GEN_LOAD(psx_gen_lb, 'b', psx_cyc_load_byte(ctx, addr, rt, mask))
#undef PSX_GEN_LOAD
// The fast copy of a one-block loop (loop_fast_copy in the generator) runs
// with these bits of `fast` as they are here: the accumulator in use, the
// RAM paths of loads and stores open, the load delay on and its known
// copies taken, nothing lingering and no slice to check. They change only
// out of line, and every way out of line leaves the copy first.
#define PSX_GEN_FAST_COPY_MASK                                                                                  \
    (PSX_GEN_FAST_NO_ACC | PSX_GEN_FAST_LOAD | PSX_GEN_FAST_LOAD_BYTE | PSX_GEN_FAST_STORE | PSX_GEN_FAST_SLICE | \
     PSX_GEN_FAST_LINGER | PSX_GEN_FAST_KNOWN | PSX_GEN_FAST_DELAY | PSX_GEN_FAST_KNOWN_BYTE)
#define PSX_GEN_FAST_COPY_BITS                                                                                  \
    (PSX_GEN_FAST_LOAD | PSX_GEN_FAST_LOAD_BYTE | PSX_GEN_FAST_STORE | PSX_GEN_FAST_KNOWN | PSX_GEN_FAST_DELAY | \
     PSX_GEN_FAST_KNOWN_BYTE)
// A load whose next instruction opens a run: the generator writes the run
// twice, and takes the copy with known values when the load will run on
// its RAM path with the load delay on, no other counts left and the
// charges held in the accumulator.
static inline __attribute__((always_inline)) bool psx_gen_load_known(CPUState* ctx, uint32_t addr, char kind, int fast) {
    (void)ctx;
    return __builtin_expect((fast & (kind == 'b' ? PSX_GEN_FAST_KNOWN_BYTE : PSX_GEN_FAST_KNOWN)) && (addr & 0x1FFFFFFFu) < 0x800000u, 1);
}
// The path is taken only with the load delay on, nothing lingering and
// the accumulator in use (so that nothing runs out of line), which the
// issue is told. The word is read first: read between the issue's byte
// stores and the commit's, it could alias them and keep the commit from
// overwriting them in place.
// On that path: the issue, then the next step's absorb (the issue left
// register 0 absorbing) and commit of this load (length 5); its clear
// finds register 0 absorbing, which no mask clears. The run then starts
// with the loaded register absorbing a shadow of 5.
static inline __attribute__((always_inline)) void psx_gen_known_commit(CPUState* ctx, uint32_t rt, uint32_t mask2,
                                                                     uint32_t* cyc) {
    (void)mask2;
    const uint8_t s0 = ctx->ld_shadow[0];
    if (s0)
        ctx->ld_shadow[0] = (uint8_t)(s0 - 1);
    else
        ++*cyc;
    ctx->ld_last = (uint8_t)rt;
    ctx->ld_absorb = (uint8_t)rt;
    ctx->ld_pending = PSX_LD_NONE;
}
#define PSX_GEN_LOAD_KNOWN(name, read)                                                                        \
    static inline __attribute__((always_inline)) uint32_t name(CPUState* ctx, uint32_t addr, uint32_t rt,     \
                                                               uint32_t mask, uint32_t* cyc, psx_gen_fast_t* fast,       \
                                                               uint32_t mask2, unsigned ra0, int rv0) {       \
        const uint32_t v = read(addr);                                                                        \
        psx_gen_load_issue(ctx, rt, mask, cyc,                                                                \
                           (*fast | PSX_GEN_FAST_DELAY) & ~(PSX_GEN_FAST_LINGER | PSX_GEN_FAST_NO_ACC), ra0, rv0); \
        psx_gen_known_commit(ctx, rt, mask2, cyc);                                                            \
        return v;                                                                                             \
    }
PSX_GEN_LOAD_KNOWN(psx_gen_lw_known, psx_gen_ram_w)
PSX_GEN_LOAD_KNOWN(psx_gen_lh_known, psx_gen_ram_h)
PSX_GEN_LOAD_KNOWN(psx_gen_lb_known, psx_gen_ram_b)
#undef PSX_GEN_LOAD_KNOWN
// A load right after a load that ran on that same path (with only fetches
// that hit between): the first left its register pending, register 0
// absorbing and a pending length of 5, so the issue's commit of it has
// nothing left to look up. Register 0's shadow still absorbs the step,
// and the clear reaches no counter (register 0 absorbing, which no mask
// clears). `*known` says whether the first load ran so; on return it says
// the same of this one.
static inline __attribute__((always_inline)) void psx_gen_issue_after_load(CPUState* ctx, uint32_t rt, uint32_t prev,
                                                                         uint32_t* cyc) {
    const uint8_t s0 = ctx->ld_shadow[0];
    if (s0)
        ctx->ld_shadow[0] = (uint8_t)(s0 - 1);
    else
        ++*cyc;
    const uint32_t last = rt == prev ? 0u : prev;
    ctx->ld_shadow[last] = 0;
    ctx->ld_last = (uint8_t)last;
    ctx->ld_pending = (uint8_t)rt;
    *cyc += 5;
}
#define PSX_GEN_LOAD_AFTER(name, general, read, kind)                                                           \
    static inline __attribute__((always_inline)) uint32_t name(CPUState* ctx, uint32_t addr, uint32_t rt,       \
                                                               uint32_t mask, uint32_t* cyc, psx_gen_fast_t* fast, \
                                                               bool* known, uint32_t prev) {                    \
        if (__builtin_expect(*known && psx_gen_load_known(ctx, addr, kind, (int)*fast), 1)) {                   \
            const uint32_t v = read(addr);                                                                      \
            psx_gen_issue_after_load(ctx, rt, prev, cyc);                                                       \
            return v;                                                                                           \
        }                                                                                                       \
        *known = false;                                                                                         \
        return general(ctx, addr, rt, mask, cyc, fast);                                                         \
    }
// The same for the load of a copy with known values (its path is known):
// only the load before it may not have run so.
#define PSX_GEN_LOAD_KNOWN_AFTER(name, known, read)                                                             \
    static inline __attribute__((always_inline)) uint32_t name(CPUState* ctx, uint32_t addr, uint32_t rt,       \
                                                               uint32_t mask, uint32_t* cyc, psx_gen_fast_t* fast, \
                                                               uint32_t mask2, unsigned ra0, int rv0, bool after, \
                                                               uint32_t prev) {                                 \
        if (!after) return known(ctx, addr, rt, mask, cyc, fast, mask2, ra0, rv0);                              \
        const uint32_t v = read(addr);                                                                          \
        psx_gen_issue_after_load(ctx, rt, prev, cyc);                                                           \
        psx_gen_known_commit(ctx, rt, mask2, cyc);                                                              \
        return v;                                                                                               \
    }
PSX_GEN_LOAD_KNOWN_AFTER(psx_gen_lw_known_after, psx_gen_lw_known, psx_gen_ram_w)
PSX_GEN_LOAD_KNOWN_AFTER(psx_gen_lh_known_after, psx_gen_lh_known, psx_gen_ram_h)
PSX_GEN_LOAD_KNOWN_AFTER(psx_gen_lb_known_after, psx_gen_lb_known, psx_gen_ram_b)
#undef PSX_GEN_LOAD_KNOWN_AFTER
PSX_GEN_LOAD_AFTER(psx_gen_lw_after, psx_gen_lw, psx_gen_ram_w, 'w')
PSX_GEN_LOAD_AFTER(psx_gen_lh_after, psx_gen_lh, psx_gen_ram_h, 'h')
PSX_GEN_LOAD_AFTER(psx_gen_lb_after, psx_gen_lb, psx_gen_ram_b, 'b')
// The same for a loop's fast copy, which has made the RAM test itself.
PSX_GEN_LOAD_AFTER(psx_gen_lw_after_ram, psx_gen_lw_ram, psx_gen_ram_w, 'w')
PSX_GEN_LOAD_AFTER(psx_gen_lh_after_ram, psx_gen_lh_ram, psx_gen_ram_h, 'h')
PSX_GEN_LOAD_AFTER(psx_gen_lb_after_ram, psx_gen_lb_ram, psx_gen_ram_b, 'b')
#undef PSX_GEN_LOAD_AFTER
// The loads of a loop's fast copy whose entry found the load state in its
// usual shape (psx_gen_copy_state_usual): the pending length and the sink's
// shadow 5. Nothing in such a copy changes that (each issue sets the length
// 5 again and the sink's shadow to it, and every other shadow written is a
// register's), so of the forms above only the stores that change a byte are
// left: the absorbing register, the last committed and the pending one are
// written as one word with the sink's shadow before them.
// Register 0's shadow used up as well (in ctx, and in the run's local where
// register 0 absorbs), and no load to it pending: no load of such a copy
// targets register 0, and every
// other store to that shadow in it writes 0 or counts down, so it stays 0
// all the way round and each step's absorb with register 0 absorbing is a
// plain charge.
static inline __attribute__((always_inline)) bool psx_gen_copy_state_usual(const CPUState* ctx, unsigned ra, uint32_t rv) {
    return ctx->ld_pending_len == 5u && ctx->ld_shadow[PSX_LD_NONE] == 5u && ctx->ld_shadow[0] == 0 &&
           ctx->ld_pending != 0 && (ra != 0 || (rv & 0xFFu) == 0);
}
static inline __attribute__((always_inline)) void psx_gen_copy_load_state(CPUState* ctx, uint32_t absorb, uint32_t last,
                                                                        uint32_t pending) {
    const uint32_t w = 5u | absorb << 8 | last << 16 | pending << 24;
    __builtin_memcpy(&ctx->ld_shadow[PSX_LD_NONE], &w, 4);
}
// A step's absorb with register 0 absorbing (as every issue leaves it): its
// shadow is used up in such a copy (see above).
static inline __attribute__((always_inline)) void psx_gen_copy_absorb0(CPUState* ctx, uint32_t* cyc) {
    (void)ctx;
    ++*cyc;
}
// The issue (no load pending, register 0 left absorbing); `rv` < 0 reads
// the shadow back through ctx.
static inline __attribute__((always_inline)) void psx_gen_copy_issue(CPUState* ctx, uint32_t rt, uint32_t* cyc, unsigned ra,
                                                                   int rv) {
    if (rv < 0) {
        ra = ctx->ld_absorb;
        rv = ctx->ld_shadow[ra];
    }
    *cyc += (rv & 0xFF) ? 7u : 8u;
    ctx->ld_shadow[ra] = 0;
    psx_gen_copy_load_state(ctx, 0u, PSX_LD_NONE, rt);
}
// After a load that left its register pending: that one committed, this
// one pending.
static inline __attribute__((always_inline)) void psx_gen_copy_issue_after(CPUState* ctx, uint32_t rt, uint32_t prev,
                                                                         uint32_t* cyc) {
    psx_gen_copy_absorb0(ctx, cyc);
    const uint32_t last = rt == prev ? 0u : prev;
    ctx->ld_shadow[last] = 0;
    ctx->ld_last = (uint8_t)last;
    ctx->ld_pending = (uint8_t)rt;
    *cyc += 5;
}
#define PSX_GEN_LOAD_COPY(name, known, read)                                                                   \
    static inline __attribute__((always_inline)) uint32_t name##_copy(CPUState* ctx, uint32_t addr, uint32_t rt, \
                                                                      uint32_t mask, uint32_t* cyc,            \
                                                                      psx_gen_fast_t* fast, unsigned ra = 0,   \
                                                                      int rv = -1) {                           \
        (void)mask;                                                                                            \
        (void)fast;                                                                                            \
        if (rv < 0 && __builtin_expect(ctx->ld_pending != PSX_LD_NONE, 0)) return known(ctx, addr, rt, mask, cyc, fast, ra, rv); \
        const uint32_t v = read(addr);                                                                         \
        psx_gen_copy_issue(ctx, rt, cyc, ra, rv);                                                              \
        return v;                                                                                              \
    }
PSX_GEN_LOAD_COPY(psx_gen_lw_ram, psx_gen_lw_ram, psx_gen_ram_w)
PSX_GEN_LOAD_COPY(psx_gen_lh_ram, psx_gen_lh_ram, psx_gen_ram_h)
PSX_GEN_LOAD_COPY(psx_gen_lb_ram, psx_gen_lb_ram, psx_gen_ram_b)
#undef PSX_GEN_LOAD_COPY
// The loads with known values: the issue and the next step's absorb and
// commit of this load. The settled form is for a copy whose loads all have
// known values and whose entry found no load pending and none last
// committed (psx_gen_copy_state_settled): each such load leaves both so,
// and so does every other statement of the copy, so no load finds one
// pending.
static inline __attribute__((always_inline)) bool psx_gen_copy_state_settled(const CPUState* ctx) {
    return ctx->ld_pending == PSX_LD_NONE && ctx->ld_last == PSX_LD_NONE;
}
#define PSX_GEN_LOAD_KNOWN_COPY(name, read)                                                                    \
    static inline __attribute__((always_inline)) uint32_t name##_settled_copy(                                 \
        CPUState* ctx, uint32_t addr, uint32_t rt, uint32_t mask, uint32_t* cyc, psx_gen_fast_t* fast,         \
        uint32_t mask2, unsigned ra0, int rv0) {                                                               \
        (void)mask;                                                                                            \
        (void)fast;                                                                                            \
        (void)mask2;                                                                                           \
        const uint32_t v = read(addr);                                                                         \
        psx_gen_copy_issue(ctx, rt, cyc, ra0, rv0);                                                            \
        psx_gen_copy_absorb0(ctx, cyc);                                                                        \
        psx_gen_copy_load_state(ctx, rt, PSX_LD_NONE, PSX_LD_NONE);                                            \
        return v;                                                                                              \
    }                                                                                                          \
    static inline __attribute__((always_inline)) uint32_t name##_copy(CPUState* ctx, uint32_t addr, uint32_t rt, \
                                                                      uint32_t mask, uint32_t* cyc,            \
                                                                      psx_gen_fast_t* fast, uint32_t mask2,    \
                                                                      unsigned ra0, int rv0) {                 \
        if (rv0 < 0 && __builtin_expect(ctx->ld_pending != PSX_LD_NONE, 0))                                    \
            return name(ctx, addr, rt, mask, cyc, fast, mask2, ra0, rv0);                                      \
        return name##_settled_copy(ctx, addr, rt, mask, cyc, fast, mask2, ra0, rv0);                           \
    }                                                                                                          \
    static inline __attribute__((always_inline)) uint32_t name##_after_copy(                                   \
        CPUState* ctx, uint32_t addr, uint32_t rt, uint32_t mask, uint32_t* cyc, psx_gen_fast_t* fast,         \
        uint32_t mask2, unsigned ra0, int rv0, bool after, uint32_t prev) {                                    \
        if (!after) return name##_copy(ctx, addr, rt, mask, cyc, fast, mask2, ra0, rv0);                       \
        const uint32_t v = read(addr);                                                                         \
        psx_gen_copy_issue_after(ctx, rt, prev, cyc);                                                          \
        psx_gen_copy_absorb0(ctx, cyc);                                                                        \
        psx_gen_copy_load_state(ctx, rt, PSX_LD_NONE, PSX_LD_NONE);                                            \
        return v;                                                                                              \
    }
PSX_GEN_LOAD_KNOWN_COPY(psx_gen_lw_known, psx_gen_ram_w)
PSX_GEN_LOAD_KNOWN_COPY(psx_gen_lh_known, psx_gen_ram_h)
PSX_GEN_LOAD_KNOWN_COPY(psx_gen_lb_known, psx_gen_ram_b)
#undef PSX_GEN_LOAD_KNOWN_COPY
// A function copy in the settled shape may hold the load state in two
// locals instead of its record: the absorbing register (`la`) and the
// shadow the record would hold for it (`ls`). Every other shadow a load of
// the copy or its entry names is used up (the entry tests those it finds,
// each issue uses up the one it replaces), so the way out writes them back
// from these two alone. The forms below do what the settled ones do to
// the record.
#define PSX_GEN_LOAD_HELD(name, read)                                                                          \
    static inline __attribute__((always_inline)) uint32_t name##_held(uint32_t addr, uint32_t rt, uint32_t* cyc, \
                                                                      unsigned* la, uint8_t* ls, int rv0) {    \
        const uint32_t v = read(addr);                                                                         \
        const int s = rv0 < 0 ? int(*ls) : rv0;                                                                \
        *cyc += (s & 0xFF) ? 8u : 9u; /* the issue, and the next step's absorb with register 0 absorbing */   \
        *la = rt;                                                                                              \
        *ls = 0;                                                                                               \
        return v;                                                                                              \
    }
PSX_GEN_LOAD_HELD(psx_gen_lw_known, psx_gen_ram_w)
PSX_GEN_LOAD_HELD(psx_gen_lh_known, psx_gen_ram_h)
PSX_GEN_LOAD_HELD(psx_gen_lb_known, psx_gen_ram_b)
#undef PSX_GEN_LOAD_HELD
// psx_gen_step_acc and psx_gen_step_open on those locals: no load pending
// or last committed, and nothing lingering.
static inline __attribute__((always_inline)) void psx_gen_step_acc_held(uint32_t mask, uint32_t* cyc, unsigned la,
                                                                      uint8_t* ls) {
    if (*ls)
        --*ls;
    else
        ++*cyc;
    if (((mask & ~1u) >> la) & 1u) *ls = 0;
}
static inline __attribute__((always_inline)) void psx_gen_step_open_held(CPUState* ctx, uint32_t mask, uint32_t* cyc,
                                                                       unsigned* ra, uint32_t* rv, unsigned* la,
                                                                       uint8_t* ls) {
    if (__builtin_expect(*la == *ra && *ls == *rv, 1)) {
        psx_gen_step_run(ctx, mask, cyc, *ra, rv);
        return;
    }
    psx_gen_step_acc_held(mask, cyc, *la, ls);
    *ra = *la;
    *rv = *ls;
}
// The way out of such a copy: the shadows it used up, then the absorbing
// register's (`a0` the one absorbing on entry).
static inline __attribute__((always_inline)) void psx_gen_held_back(CPUState* ctx, unsigned a0, unsigned la, uint8_t ls) {
    ctx->ld_shadow[a0] = 0;
    ctx->ld_shadow[la] = ls;
    ctx->ld_absorb = (uint8_t)la;
}
// A copy in the usual shape whose loads follow one another holds two more:
// the last committed register (`ll`) and the pending one (`lp`). The forms
// below do what the usual ones (psx_gen_copy_issue, _issue_after and the
// known commit) do to the record; the generator takes them only where the
// copy has shown each load's address RAM and the first load known, so that
// none falls back to a general form. A register they take as absorbing or
// last committed is the copy's first absorbing one, a load's target or
// register 0, whose shadows the entry found used up (or the first issue
// used up).
#define PSX_GEN_LOAD_HELD_PENDING(name, known, read)                                                           \
    static inline __attribute__((always_inline)) uint32_t name##_held(uint32_t addr, uint32_t rt, uint32_t* cyc, \
                                                                      unsigned* la, uint8_t* ls, uint8_t* ll,   \
                                                                      uint8_t* lp, int rv) {                   \
        const uint32_t v = read(addr);                                                                         \
        *cyc += (rv & 0xFF) ? 7u : 8u;                                                                         \
        *la = 0;                                                                                               \
        *ls = 0;                                                                                               \
        *ll = PSX_LD_NONE;                                                                                     \
        *lp = (uint8_t)rt;                                                                                     \
        return v;                                                                                              \
    }                                                                                                          \
    static inline __attribute__((always_inline)) uint32_t name##_after_held(                                   \
        uint32_t addr, uint32_t rt, uint32_t prev, uint32_t* cyc, unsigned* la, uint8_t* ls, uint8_t* ll, uint8_t* lp) { \
        const uint32_t v = read(addr);                                                                         \
        *cyc += 6;                                                                                             \
        const unsigned last = rt == prev ? 0u : prev;                                                          \
        if (last == *la) *ls = 0;                                                                              \
        *ll = (uint8_t)last;                                                                                   \
        *lp = (uint8_t)rt;                                                                                     \
        return v;                                                                                              \
    }                                                                                                          \
    static inline __attribute__((always_inline)) uint32_t known##_after_held(                                  \
        uint32_t addr, uint32_t rt, uint32_t prev, uint32_t* cyc, unsigned* la, uint8_t* ls, uint8_t* ll, uint8_t* lp) { \
        const uint32_t v = name##_after_held(addr, rt, prev, cyc, la, ls, ll, lp);                             \
        ++*cyc; /* the next step's absorb with register 0 absorbing */                                         \
        *la = rt;                                                                                              \
        *ls = 0;                                                                                               \
        *ll = PSX_LD_NONE;                                                                                     \
        *lp = PSX_LD_NONE;                                                                                     \
        return v;                                                                                              \
    }                                                                                                          \
    static inline __attribute__((always_inline)) uint32_t known##_issue_held(                                  \
        uint32_t addr, uint32_t rt, uint32_t* cyc, unsigned* la, uint8_t* ls, uint8_t* ll, uint8_t* lp, int rv) { \
        *ll = PSX_LD_NONE;                                                                                     \
        *lp = PSX_LD_NONE;                                                                                     \
        return known##_held(addr, rt, cyc, la, ls, rv);                                                        \
    }
PSX_GEN_LOAD_HELD_PENDING(psx_gen_lw_ram, psx_gen_lw_known, psx_gen_ram_w)
PSX_GEN_LOAD_HELD_PENDING(psx_gen_lh_ram, psx_gen_lh_known, psx_gen_ram_h)
PSX_GEN_LOAD_HELD_PENDING(psx_gen_lb_ram, psx_gen_lb_known, psx_gen_ram_b)
#undef PSX_GEN_LOAD_HELD_PENDING
// The way out of such a copy.
static inline __attribute__((always_inline)) void psx_gen_held_back_pending(CPUState* ctx, unsigned a0, unsigned la,
                                                                          uint8_t ls, uint8_t ll, uint8_t lp) {
    psx_gen_held_back(ctx, a0, la, ls);
    ctx->ld_last = ll;
    ctx->ld_pending = lp;
}
// A load after a load in such a copy (its RAM test made by the copy).
#define PSX_GEN_LOAD_AFTER_COPY(name, general, read, kind)                                                      \
    static inline __attribute__((always_inline)) uint32_t name##_copy(CPUState* ctx, uint32_t addr, uint32_t rt, \
                                                                      uint32_t mask, uint32_t* cyc,            \
                                                                      psx_gen_fast_t* fast, bool* known,       \
                                                                      uint32_t prev) {                         \
        if (__builtin_expect(*known && psx_gen_load_known(ctx, addr, kind, (int)*fast), 1)) {                   \
            const uint32_t v = read(addr);                                                                      \
            psx_gen_copy_issue_after(ctx, rt, prev, cyc);                                                       \
            return v;                                                                                           \
        }                                                                                                       \
        *known = false;                                                                                         \
        return general##_copy(ctx, addr, rt, mask, cyc, fast);                                                  \
    }
PSX_GEN_LOAD_AFTER_COPY(psx_gen_lw_after_ram, psx_gen_lw_ram, psx_gen_ram_w, 'w')
PSX_GEN_LOAD_AFTER_COPY(psx_gen_lh_after_ram, psx_gen_lh_ram, psx_gen_ram_h, 'h')
PSX_GEN_LOAD_AFTER_COPY(psx_gen_lb_after_ram, psx_gen_lb_ram, psx_gen_ram_b, 'b')
#undef PSX_GEN_LOAD_AFTER_COPY
// The clock made current for the multiply/divide unit (the batch flush
// of its out-of-line forms).
static inline __attribute__((always_inline)) void psx_gen_muldiv_flush(CPUState* ctx, uint32_t* cyc, psx_gen_fast_t* fast) {
    (void)ctx;
    psx_gen_fold(cyc, *fast);
    if (!g_psx_cyc_batch) return;
    psx_cyc_batch_flush();
    *fast = PSX_GEN_FAST_NOW();
}
// The unit's ready cycle with the accumulator on: `base` is the counter
// and the batch. A loop's fast copy takes the clock once on entry (nothing
// charges it out of line there) and keeps the ready cycle in a local of its
// own, counted from that clock (`base` 0), so these forms take it by
// pointer.
static inline __attribute__((always_inline)) void psx_gen_muldiv_set_at(uint64_t* ready, uint32_t latency, uint32_t cyc,
                                                                      uint64_t base) {
    *ready = base + cyc + latency;
}
// Without scale, replay or conservative stepping the clock the unit sees
// is the counter plus what the batch and the accumulator hold: nothing
// needs flushing (devices catch up at the next transfer, before anything
// can look at them).
static inline __attribute__((always_inline)) void psx_gen_muldiv_set(CPUState* ctx, uint32_t latency, uint32_t* cyc,
                                                                   psx_gen_fast_t* fast) {
    if (__builtin_expect(!(*fast & PSX_GEN_FAST_NO_ACC), 1)) {
        psx_gen_muldiv_set_at(&ctx->muldiv_ready, latency, *cyc, psx_cycle_count + g_psx_cyc_batch);
        return;
    }
    psx_gen_muldiv_flush(ctx, cyc, fast);
    ctx->muldiv_ready = psx_cycle_count + (g_psx_gcs_recip_q16 != 0x10000u ? psx_gcs_scale(latency) : latency);
}
// The multiplier's latency by the operand's highest set bit (below bit 11:
// 7, below bit 20: 10, else 14): one bit scan and one table read in place
// of two compares and their selects.
static constexpr uint8_t psx_gen_mult_latency_by_bit[32] = {7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 10, 10, 10, 10, 10,
                                                            10, 10, 10, 10, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14};
static inline __attribute__((always_inline)) uint32_t psx_gen_mult_latency(uint32_t v) {
    return psx_gen_mult_latency_by_bit[31 ^ __builtin_clz(v | 1u)];
}
// MFHI/MFLO: waits for the unit, as the interpreter's stall does; the
// wait runs in the shadow of the absorbing register's outstanding load,
// whose count `shadow` holds.
// With the accumulator on: the cycles still to wait (0: none to charge).
// `now` is the clock with the accumulator's cycles.
static inline __attribute__((always_inline)) uint64_t psx_gen_muldiv_wait_at(uint64_t* ready_at, uint64_t now) {
    // One difference and one test on the way where the result is ready
    // (the clock never comes near the sign bit). No hint: a read right
    // after the multiply waits, one further on does not.
    const uint64_t ready = *ready_at;
    const int64_t d = (int64_t)(ready - now);
    if (d <= 0) return 0;
    if (d == 1) {
        *ready_at = ready - 1;
        return 0;
    }
    return (uint64_t)d;
}
// The wait with the accumulator on (`base` as for the set), in the shadow
// of the absorbing register's count at `shadow`.
static inline __attribute__((always_inline)) void psx_gen_muldiv_wait_in(uint64_t* ready, uint32_t* cyc, uint64_t base,
                                                                       uint8_t* shadow) {
    const uint64_t d = psx_gen_muldiv_wait_at(ready, base + *cyc);
    if (!d) return;
    *shadow = d >= *shadow ? 0 : (uint8_t)(*shadow - d);
    *cyc += (uint32_t)d;
}
// The same inside a run, the count in rv: written only where a count is
// left for the wait to use up.
static inline __attribute__((always_inline)) void psx_gen_muldiv_stall_at(uint64_t* ready, uint32_t* cyc, uint64_t base,
                                                                        uint32_t* rv) {
    const uint64_t d = psx_gen_muldiv_wait_at(ready, base + *cyc);
    if (!d) return;
    const uint32_t s = *rv & 0xFFu;
    if (s) *rv = (*rv & ~0xFFu) | (d >= s ? 0u : (uint32_t)(s - d));
    *cyc += (uint32_t)d;
}
// A loop's fast copy holds the ready cycle as a 32-bit count from its
// entry's clock (the copy's `base` is 0): the accumulator stays far below
// 2^30 there, so with the entry's value held within +-2^30 every
// difference fits, and the compiler folds a multiply's ready cycle and
// the wait's clock, both counted from the same accumulator, into the
// latency less the steps between. A ready cycle further back than that
// waits no more than one at the bound does; the copy writes the cycle
// back only where it changed it, so the state keeps its value.
static inline __attribute__((always_inline)) int32_t psx_gen_muldiv_near(uint64_t ready, uint64_t base) {
    const int64_t d = (int64_t)(ready - base);
    return d < -(int64_t(1) << 30) ? -(int32_t(1) << 30) : d > (int64_t(1) << 30) ? (int32_t(1) << 30) : (int32_t)d;
}
static inline __attribute__((always_inline)) void psx_gen_muldiv_set_at(int32_t* ready, uint32_t latency, uint32_t cyc,
                                                                      uint64_t base) {
    (void)base;
    *ready = (int32_t)(cyc + latency);
}
static inline __attribute__((always_inline)) uint32_t psx_gen_muldiv_wait_at(int32_t* ready_at, uint32_t now) {
    const int32_t d = (int32_t)((uint32_t)*ready_at - now);
    if (d <= 0) return 0;
    if (d == 1) {
        --*ready_at;
        return 0;
    }
    return (uint32_t)d;
}
static inline __attribute__((always_inline)) void psx_gen_muldiv_wait_in(int32_t* ready, uint32_t* cyc, uint64_t base,
                                                                       uint8_t* shadow) {
    (void)base;
    const uint32_t d = psx_gen_muldiv_wait_at(ready, *cyc);
    if (!d) return;
    *shadow = d >= *shadow ? 0 : (uint8_t)(*shadow - d);
    *cyc += d;
}
static inline __attribute__((always_inline)) void psx_gen_muldiv_stall_at(int32_t* ready, uint32_t* cyc, uint64_t base,
                                                                        uint32_t* rv) {
    (void)base;
    const uint32_t d = psx_gen_muldiv_wait_at(ready, *cyc);
    if (!d) return;
    const uint32_t s = *rv & 0xFFu;
    if (s) *rv = (*rv & ~0xFFu) | (d >= s ? 0u : s - d);
    *cyc += d;
}
static inline __attribute__((always_inline)) void psx_gen_muldiv_stall_in(CPUState* ctx, uint32_t* cyc, psx_gen_fast_t* fast,
                                                                        uint8_t* shadow) {
    if (__builtin_expect(!(*fast & PSX_GEN_FAST_NO_ACC), 1)) {
        psx_gen_muldiv_wait_in(&ctx->muldiv_ready, cyc, psx_cycle_count + g_psx_cyc_batch, shadow);
        return;
    }
    psx_gen_muldiv_flush(ctx, cyc, fast);
    if (ctx->muldiv_ready <= psx_cycle_count) return;
    if (ctx->muldiv_ready == psx_cycle_count + 1) {
        --ctx->muldiv_ready;
        return;
    }
    const uint64_t d = ctx->muldiv_ready - psx_cycle_count;
    *shadow = d >= *shadow ? 0 : (uint8_t)(*shadow - d);
    psx_advance_cycles((uint32_t)d);
    *fast = PSX_GEN_FAST_NOW();
}
static inline __attribute__((always_inline)) void psx_gen_muldiv_stall(CPUState* ctx, uint32_t* cyc, psx_gen_fast_t* fast) {
    psx_gen_muldiv_stall_in(ctx, cyc, fast, &ctx->ld_shadow[ctx->ld_absorb]);
}
// The stall inside a run: the absorbing register's shadow is rv.
static inline __attribute__((always_inline)) void psx_gen_muldiv_stall(CPUState* ctx, uint32_t* cyc, psx_gen_fast_t* fast,
                                                                     unsigned ra, uint32_t* rv) {
    (void)ra;
    if (__builtin_expect(!(*fast & PSX_GEN_FAST_NO_ACC), 1)) {
        psx_gen_muldiv_stall_at(&ctx->muldiv_ready, cyc, psx_cycle_count + g_psx_cyc_batch, rv);
        return;
    }
    uint8_t s = (uint8_t)*rv;
    psx_gen_muldiv_stall_in(ctx, cyc, fast, &s);
    *rv = (*rv & ~0xFFu) | s;
}
// A function's locals handed to the function of one of its loops and back.
struct psx_gen_loop_state {
    uint32_t cyc;
    psx_gen_fast_t fast;
    unsigned ra;
    uint32_t rv;
    bool lk;
    uint32_t local_target;
};
// Resume key of a tail unit: the word index from its first resume head,
// rotated so that misaligned pcs land past every slot.
static inline uint32_t psx_gen_tail_key(uint32_t pc, uint32_t base) {
    const uint32_t d = pc - base;
    return (d >> 2) | (d << 30);
}
static inline __attribute__((always_inline)) void psx_gen_leave_to_gated(CPUState* ctx, uint32_t next) {
    psx_gen_fast_t fast = 0;
    psx_gen_transfer_gated(ctx, next, &fast);
    ctx->pc = next;
}
#endif
