/* Calls between functions of one overlay shard without the dispatcher: a
 * JAL/JALR from shard code to another function of the same shard calls that
 * function's host code and, when it comes back to the return address, goes
 * on in place. It does exactly what the dispatcher would do (run the
 * candidate of the target, then the candidate of the return address) and
 * only while nothing the dispatcher does between functions could matter.
 * Shard code only (it names runtime globals the shard binds at load). */
#ifndef PSX_OVERLAY_DIRECT_H
#define PSX_OVERLAY_DIRECT_H

#include "psx_hot_state.h"  /* first: a shard sees one name per variable */

#include <stdint.h>

#include "psx_cpu_state.h"
#include "psx_dispatch.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One per manifest record of a shard, in the shard's data, sorted by entry.
 * The loader binds `row` (the record's candidate row, -1: none) at load and
 * writes `live` = the watched-code generation whenever it finds the row
 * valid and runnable; `live` equal to the current generation proves that no
 * store has reached watched code since. */
typedef struct OverlayDirectSlot {
    uint32_t entry;
    uint32_t live;
    int32_t row;
    void (*fn)(CPUState* ctx);
} OverlayDirectSlot;

/* Shard export: the slot table and its length. */
typedef OverlayDirectSlot* (*OverlayDirectSlotsFn)(uint32_t* count);

/* Bumped by every guest store into watched code, and whenever the loader
 * changes what may run natively (native execution, shadow mode, the block
 * list, a state restore). Never 0. */
extern uint32_t g_overlay_watch_gen;
/* Nonzero while no call may bypass the dispatcher (native execution off,
 * shadow comparison on). */
extern int32_t g_overlay_direct_off;
/* Candidate rows of the native calls in progress (innermost last): a store
 * into one of their code blacklists it. */
#define PSX_OVERLAY_ACTIVE_MAX 64
extern int32_t g_overlay_active_rows[PSX_OVERLAY_ACTIVE_MAX];
extern int32_t g_overlay_active_depth;
extern uint32_t g_overlay_inprogress;
extern uint64_t g_overlay_direct_calls;
/* Calls nested deeper than this go through the dispatcher: the host stack
 * of a fiber is small. */
#define PSX_OVERLAY_DIRECT_DEPTH 40

/* Validates a row against live RAM (the dispatcher's check) and, when it
 * may run natively, marks its slot live. 1: live. */
int overlay_direct_check(int32_t row);

/* The dispatcher's own work between functions that a direct call would
 * skip: a broken call contract, a lobby request, a pending exception
 * escape, a bad entry, and the hooks that may take a pc. */
extern uint8_t g_return_to_lobby_req;
extern int32_t g_rfe_escape_pending;
extern int g_psx_mod_function_entry_hooks;
extern void (*g_psx_mod_on_dispatch)(uint32_t pc);
extern void (*g_psx_text_xlate_on_dispatch)(CPUState* ctx, uint32_t pc);
extern void (*g_psx_parity_on_dispatch)(CPUState* ctx, uint32_t pc);
static inline int psx_overlay_direct_blocked(void) {
    return (g_overlay_direct_off | g_psx_call_bail | g_return_to_lobby_req | g_rfe_escape_pending |
            g_psx_mod_guest_functions | g_psx_mod_function_entry_hooks) ||
           g_psx_bios_hle_hook || g_psx_func_override_hook || g_psx_mod_on_dispatch || g_psx_text_xlate_on_dispatch ||
           g_psx_parity_on_dispatch;
}

static inline int psx_overlay_slot_live(OverlayDirectSlot* s) {
    return s->live == g_overlay_watch_gen || overlay_direct_check(s->row);
}

/* Runs `fn`, the host function of slot `callee`, for a call whose return
 * address is `ret` (the entry of slot `back`, or no slot when `back` is
 * null). 0: not taken, nothing done (the caller leaves to the dispatcher);
 * 1: the callee came back and the caller's code at `ret` is still valid
 * (pc field cleared, go on in place); 2: leave with the pc field as the
 * callee left it. */
static inline __attribute__((always_inline)) int psx_overlay_direct_call(CPUState* ctx, OverlayDirectSlot* callee,
                                                                         void (*fn)(CPUState*), OverlayDirectSlot* back,
                                                                         uint32_t ret) {
    const int32_t d = g_overlay_active_depth;
    if (d >= PSX_OVERLAY_DIRECT_DEPTH || psx_overlay_direct_blocked() || !psx_overlay_slot_live(callee)) return 0;
    g_overlay_active_rows[d] = callee->row;
    g_overlay_active_depth = d + 1;
    const uint32_t inprogress = g_overlay_inprogress;
    g_overlay_inprogress = callee->entry & 0x1FFFFFFFu;
    ++g_overlay_direct_calls;
    ctx->pc = callee->entry;  /* the resume switch starts at the entry */
    fn(ctx);
    g_overlay_inprogress = inprogress;
    g_overlay_active_depth = d;
    if (!back || ctx->pc != ret || psx_overlay_direct_blocked() || !psx_overlay_slot_live(back)) return 2;
    ctx->pc = 0;
    return 1;
}

#ifdef __cplusplus
}
#endif

#endif
