/* The contract every generated function keeps (generated BIOS and game units,
 * overlay shards, BIOS modules): entry, resume switch, per-instruction
 * services, control transfers and exit. Generated code includes this header
 * only; the helpers below are the templates it instantiates.
 *
 * Shape of a generated function (a game function owning two resume labels):
 *
 *   void func_80010774(CPUState* ctx) {
 *       PSX_GEN_ENTER();
 *       switch (psx_gen_take_resume(ctx)) {
 *           case 0x8001079C: goto L_8001079C;
 *           default: break;
 *       }
 *       g_psx_last_fn_entry = 0x80010774;
 *       if (psx_gen_block_head(ctx, 0x80010774, 3)) goto exit;
 *       ... body ...
 *   exit:
 *       psx_gen_exit();
 *   }
 */
#ifndef PSX_CODEGEN_H
#define PSX_CODEGEN_H

#include <stdint.h>

#include "psx_bus.h"
#include "psx_cpu_state.h"
#include "psx_cycles.h"
#include "psx_dispatch.h"
#include "psx_exceptions.h"
#include "psx_game_dispatch.h"
#include "psx_icache.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Key of the last function entered (profilers, debug call log). */
extern uint32_t g_psx_last_fn_entry;
/* Precise-slice mode and its block-head check. */
extern int g_psx_precise_slice;
int psx_slice_block_impl(CPUState* ctx, uint32_t block_pc, uint32_t n, int force);
/* Data-shard prologue/epilogue hooks and the per-block comparison hook, for
 * instrumented builds. */
int psx_datashard_enter(CPUState* ctx, uint32_t key);
void psx_datashard_ret(CPUState* ctx);
void ls_at_leader(uint32_t pc, const CPUState* regs);

/* 1. Entry: one more nested generated function. */
#define PSX_GEN_ENTER() (++g_psx_cyc_bb_defer)

/* 2. Resume switch: the label to continue at (0 = entry); clears pc. */
static inline uint32_t psx_gen_take_resume(CPUState* ctx) {
    const uint32_t label = ctx->pc;
    ctx->pc = 0;
    return label;
}

/* Block head of game code: nonzero when a precise slice ran the block and
 * the function must leave through its exit. */
static inline int psx_gen_block_head(CPUState* ctx, uint32_t block_pc, uint32_t n) {
    return g_psx_precise_slice && psx_slice_block_impl(ctx, block_pc, n, 0);
}

/* 4. Exit, on every way out: the outermost exit flushes the cycle batch. */
static inline void psx_gen_exit(void) {
    if (g_psx_cyc_bb_defer > 0) --g_psx_cyc_bb_defer;
    if (g_psx_cyc_bb_defer == 0) psx_cyc_batch_flush();
}

/* A word that does not decode: the inline reserved-instruction exception. */
static inline void psx_gen_reserved_instruction(CPUState* ctx, uint32_t pc) {
    ctx->cop0[PSX_COP0_EPC] = pc;
    ctx->cop0[PSX_COP0_CAUSE] = (ctx->cop0[PSX_COP0_CAUSE] & 0x7FFFFF83u) | (10u << 2);
    const uint32_t sr = ctx->cop0[PSX_COP0_SR];
    ctx->cop0[PSX_COP0_SR] = (sr & ~0x3Fu) | ((sr & 0xFu) << 2);
    ctx->pc = (ctx->cop0[PSX_COP0_SR] & (1u << 22)) ? 0xBFC00180u : 0x80000080u;
}

/* RFE in BIOS code. */
static inline void psx_gen_rfe(CPUState* ctx) {
    const uint32_t sr = ctx->cop0[PSX_COP0_SR];
    ctx->cop0[PSX_COP0_SR] = (sr & ~0xFu) | ((sr >> 2) & 0xFu);
    psx_rfe_mark_escape();
}

/* MFC0: the value arrives as a delayed load without a shadow. */
static inline void psx_gen_mfc0(CPUState* ctx, uint32_t rt, uint32_t rd) {
    if (rt) ctx->r[rt] = ctx->cop0[rd];
    ctx->ld_pending = (uint8_t)rt;
    ctx->ld_pending_len = 0;
    psx_cyc_note_coproc_pending(ctx);
}

/* LWL / LWR merges (w is the aligned word, timed like LW). */
static inline uint32_t psx_gen_lwl(uint32_t reg, uint32_t w, uint32_t addr) {
    const uint32_t s = 8u * (3u - (addr & 3u));
    return s == 0 ? w : (w << s) | (reg & ((1u << s) - 1u));
}
static inline uint32_t psx_gen_lwr(uint32_t reg, uint32_t w, uint32_t addr) {
    const uint32_t s = 8u * (addr & 3u);
    return s == 0 ? w : (w >> s) | (reg & ~(0xFFFFFFFFu >> s));
}

/* SWL / SWR: read-merge-write of the aligned word through the callbacks. */
static inline void psx_gen_swl(CPUState* ctx, uint32_t addr, uint32_t v, uint32_t pc) {
    g_debug_last_store_pc = pc;
    const uint32_t a = addr & ~3u, m = ctx->read_word(a);
    uint32_t w;
    switch (addr & 3u) {
        case 0: w = (m & 0xFFFFFF00u) | (v >> 24); break;
        case 1: w = (m & 0xFFFF0000u) | (v >> 16); break;
        case 2: w = (m & 0xFF000000u) | (v >> 8); break;
        default: w = v; break;
    }
    ctx->write_word(a, w);
}
static inline void psx_gen_swr(CPUState* ctx, uint32_t addr, uint32_t v, uint32_t pc) {
    g_debug_last_store_pc = pc;
    const uint32_t a = addr & ~3u, m = ctx->read_word(a);
    uint32_t w;
    switch (addr & 3u) {
        case 0: w = v; break;
        case 1: w = (m & 0xFFu) | (v << 8); break;
        case 2: w = (m & 0xFFFFu) | (v << 16); break;
        default: w = (m & 0xFFFFFFu) | (v << 24); break;
    }
    ctx->write_word(a, w);
}

/* Fall-through of a game function into the next one: a direct call while
 * that code is still clean, else a hand-over to the dispatcher. */
#define PSX_GEN_GAME_FALLTHROUGH(ctx, next_pc, next_fn)   \
    do {                                                  \
        if (psx_game_text_native_ok(next_pc)) {           \
            next_fn(ctx);                                 \
        } else {                                          \
            (ctx)->pc = (next_pc);                        \
        }                                                 \
    } while (0)

/* Fall-through of a BIOS function: always through the dispatcher. */

/* The start-up constructor of each generated dispatch unit: marks the program
 * as running continuation-passing code (name: psx_cps_mark_bios_ctor or
 * psx_cps_mark_game_ctor). */
#define PSX_GEN_CPS_MARK_CTOR(name) \
    __attribute__((constructor)) static void name(void) { g_psx_cps_mode = 1; }

/* A BIOS resume stub: sets the label and runs the owning function. */
#define PSX_GEN_BIOS_RESUME_STUB(name, label, owner) \
    void name(CPUState* ctx) {                       \
        ctx->pc = (label);                           \
        owner(ctx);                                  \
    }

#ifdef __cplusplus
}
#endif

#endif
