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

extern "C" {
int32_t g_pending_exception_longjmp = 0;
struct PsxFiber* g_exception_owner_fiber = nullptr;
uint64_t g_exc_setjmp_epoch = 0;
}

namespace {
// The frame of the running handler at each nesting depth. Indexed by depth,
// so a frame that an outside jump skipped is replaced by the next handler of
// that depth and never jumped to.
constexpr int kMaxDepth = 8;
jmp_buf* s_frames[kMaxDepth];

jmp_buf*& frame_slot() {
    int d = exception_nest_depth;
    if (d < 0) d = 0;
    if (d >= kMaxDepth) d = kMaxDepth - 1;
    return s_frames[d];
}
}  // namespace

extern "C" void psx_exec_handler_run(CPUState* cpu, uint32_t handler) {
    // Everything the discarded frames may leave behind is put back here.
    jmp_buf jb;
    jmp_buf*& slot = frame_slot();
    jmp_buf* const prev = slot;
    PsxFiber* const prev_owner = g_exception_owner_fiber;
    const int depth = g_psx_dispatch_depth;
    const int defer = g_psx_cyc_bb_defer;
    const int32_t active = g_dirty_interp_active, phase = g_exec_phase, mixed = g_mixed_depth;
    const int precise = g_precise_mode;
    const uint32_t safe = g_dirty_safe_resume_pc;
    slot = &jb;
    g_exception_owner_fiber = psx_fiber_current();
    ++g_exc_setjmp_epoch;
    if (setjmp(jb) == 0) {
        // The handler's code is a dispatch of its own: its frames do not
        // belong to the interrupted code's calls or bails.
        g_psx_dispatch_depth = 0;
        g_psx_call_bail = 0;
        psx_dispatch(cpu, handler);
    }
    frame_slot() = prev;
    g_exception_owner_fiber = prev_owner;
    g_psx_dispatch_depth = depth;
    g_psx_cyc_bb_defer = defer;
    g_dirty_interp_active = active;
    g_exec_phase = phase;
    g_mixed_depth = mixed;
    g_precise_mode = precise;
    g_dirty_safe_resume_pc = safe;
    g_psx_call_bail = 0;
}

extern "C" void psx_exec_rfe_escape_check(CPUState* cpu) {
    jmp_buf* const jb = frame_slot();
    if (!g_rfe_escape_pending || !in_exception || !jb || cpu->pc == PSX_EXCEPTION_SENTINEL) return;
    if (g_exception_owner_fiber && g_exception_owner_fiber != psx_fiber_current()) return;
    g_rfe_escape_pending = 0;
    if (g_exc_escape_reason == 3) g_exc_escape_reason = 1;
    dirty_ram_ld_delay_flush(cpu->r);
    longjmp(*jb, 1);
}

extern "C" void psx_exec_exception_longjmp(void) {
    jmp_buf* const jb = frame_slot();
    if (!in_exception || !jb) return;
    if (g_exception_owner_fiber && g_exception_owner_fiber != psx_fiber_current()) {
        g_pending_exception_longjmp = 1;
        psx_fiber_switch(g_exception_owner_fiber);
        return;
    }
    longjmp(*jb, 1);
}

extern "C" void psx_exec_take_pending_exception_longjmp(void) {
    if (!g_pending_exception_longjmp || g_exception_owner_fiber != psx_fiber_current()) return;
    g_pending_exception_longjmp = 0;
    if (jmp_buf* jb = frame_slot()) longjmp(*jb, 1);
}

extern "C" int psx_exec_in_handler_frame(void) { return frame_slot() != nullptr; }

extern "C" void psx_exec_exception_frames_reset(void) {
    for (auto& f : s_frames) f = nullptr;
    g_exception_owner_fiber = nullptr;
    g_pending_exception_longjmp = 0;
}
