// Guest exception handlers run as nested host calls: the frame that entered
// the handler keeps a jump buffer, and the handler's RFE (or a thread switch
// inside it) leaves through it.
#include "exec/exception_frames.h"

#include <setjmp.h>

#include "exec/dirty_ram_exec.h"
#include "exec/precise_slice.h"
#include "exec/scheduler.h"
#include "exec_deps.h"
#include "psx_dispatch.h"
#include "psx_mod_hooks.h"

// The mod runtime's hook context, when the program has one: a handler that
// leaves through the jump buffer skips the hook runners' own restores.
extern "C" int mod_runtime_function_entry_context_save(ModRuntimeEntryContext*);
extern "C" void mod_runtime_function_entry_context_restore(const ModRuntimeEntryContext*);

extern "C" {
int32_t g_pending_exception_longjmp = 0;
struct PsxFiber* g_exception_owner_fiber = nullptr;
uint64_t g_exc_setjmp_epoch = 0;
void (*g_exec_shard_nesting_save)(ExecShardNesting*) = nullptr;
void (*g_exec_shard_nesting_restore)(const ExecShardNesting*) = nullptr;
void (*g_exec_shard_escape_fixup)(uint64_t) = nullptr;
}

namespace {

// What the interrupted code's host frames keep in module state.
struct Bookkeeping {
    PsxFiber* owner;
    int depth, defer;
    int32_t active, phase, mixed;
    int precise;
    uint32_t safe;
    ExecShardNesting shards;
};

// The frame of the running handler at each nesting depth, with the state to
// put back when it ends. A slot still set when a handler of that depth starts
// belongs to a frame that a jump from outside skipped (the core's restart of
// a handler): the new frame takes over its saved state.
struct Frame {
    jmp_buf* jb;
    Bookkeeping saved;
    ModRuntimeEntryContext mod;
};
constexpr int kMaxDepth = 8;
Frame s_frames[kMaxDepth];

Frame& frame_slot() {
    int d = exception_nest_depth;
    if (d < 0) d = 0;
    if (d >= kMaxDepth) d = kMaxDepth - 1;
    return s_frames[d];
}

}  // namespace

extern "C" void psx_exec_handler_run(CPUState* cpu, uint32_t handler) {
    jmp_buf jb;
    Frame& slot = frame_slot();
    if (!slot.jb) {
        slot.saved = Bookkeeping{g_exception_owner_fiber, g_psx_dispatch_depth, g_psx_cyc_bb_defer,
                                 g_dirty_interp_active,   g_exec_phase,         g_mixed_depth,
                                 g_precise_mode,          g_dirty_safe_resume_pc, {}};
        if (g_exec_shard_nesting_save) g_exec_shard_nesting_save(&slot.saved.shards);
    } else if (g_exec_shard_nesting_restore) {
        g_exec_shard_nesting_restore(&slot.saved.shards);
    }
    if (!slot.jb) mod_runtime_function_entry_context_save(&slot.mod);
    slot.jb = &jb;
    g_exception_owner_fiber = psx_fiber_current();
    ++g_exc_setjmp_epoch;
    if (setjmp(jb) == 0) {
        // The handler's code is a dispatch of its own: its frames do not
        // belong to the interrupted code's calls or bails.
        g_psx_dispatch_depth = 0;
        g_psx_call_bail = 0;
        psx_dispatch(cpu, handler);
    }
    Frame& done = frame_slot();
    const Bookkeeping b = done.saved;
    done.jb = nullptr;
    g_exception_owner_fiber = b.owner;
    g_psx_dispatch_depth = b.depth;
    g_psx_cyc_bb_defer = b.defer;
    g_dirty_interp_active = b.active;
    g_exec_phase = b.phase;
    g_mixed_depth = b.mixed;
    g_precise_mode = b.precise;
    g_dirty_safe_resume_pc = b.safe;
    g_psx_call_bail = 0;
    if (g_exec_shard_nesting_restore) g_exec_shard_nesting_restore(&b.shards);
    mod_runtime_function_entry_context_restore(&done.mod);
}

namespace {

[[noreturn]] void leave_frame(jmp_buf* jb) {
    if (g_exec_shard_escape_fixup) g_exec_shard_escape_fixup(g_exc_setjmp_epoch);
    longjmp(*jb, 1);
}

// A pending escape: leave the handler's frame, unless the check runs
// outside it. Out of line: the check runs after every dispatch, and with
// nothing pending saves no registers.
__attribute__((noinline)) void rfe_escape_take(CPUState* cpu) {
    jmp_buf* const jb = frame_slot().jb;
    if (!in_exception || !jb || cpu->pc == PSX_EXCEPTION_SENTINEL) return;
    if (g_exception_owner_fiber && g_exception_owner_fiber != psx_fiber_current()) return;
    g_rfe_escape_pending = 0;
    if (g_exc_escape_reason == 3) g_exc_escape_reason = 1;
    dirty_ram_ld_delay_flush(cpu->r);
    leave_frame(jb);
}

}  // namespace

extern "C" void psx_exec_rfe_escape_check(CPUState* cpu) {
    if (__builtin_expect(g_rfe_escape_pending != 0, 0)) rfe_escape_take(cpu);
}

extern "C" void psx_exec_exception_longjmp(void) {
    jmp_buf* const jb = frame_slot().jb;
    if (!in_exception || !jb) return;
    if (g_exception_owner_fiber && g_exception_owner_fiber != psx_fiber_current()) {
        g_pending_exception_longjmp = 1;
        psx_fiber_switch(g_exception_owner_fiber);
        return;
    }
    leave_frame(jb);
}

extern "C" void psx_exec_take_pending_exception_longjmp(void) {
    if (!g_pending_exception_longjmp || g_exception_owner_fiber != psx_fiber_current()) return;
    g_pending_exception_longjmp = 0;
    if (jmp_buf* jb = frame_slot().jb) leave_frame(jb);
}

extern "C" int psx_exec_in_handler_frame(void) { return frame_slot().jb != nullptr; }

extern "C" void psx_exec_exception_frames_reset(void) {
    for (auto& f : s_frames) f.jb = nullptr;
    g_exception_owner_fiber = nullptr;
    g_pending_exception_longjmp = 0;
}
