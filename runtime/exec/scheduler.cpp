// The run loop and the guest's thread switch (ChangeThread).
#include "exec/scheduler.h"
#include "exec/scheduler_internal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "exec/datashard.h"
#include "exec/dirty_ram_exec.h"
#include "exec/exception_frames.h"
#include "exec/fntrace.h"
#include "exec/precise_slice.h"
#include "exec_deps.h"
#include "psx_dispatch.h"
#include "psx_fatal.h"
#include "psx_mod_hooks.h"
#include "platform/atomic_file.h"

// Runs guest code in a loop and moves between guest threads, whose registers are kept in TCBs in
// guest memory. With the HLE scheduler, a switch saves the running thread, makes the target
// current and jumps back to the loop, which reloads registers from the current TCB and dispatches.
// Otherwise each guest thread has a host fiber, so its host frames survive while others run. All
// threads share one CPUState, so registers must be saved before a switch and reloaded after it.
// State loads and returns to the lobby use the same jump into the loop.
extern "C" int mod_runtime_function_entry_context_save(ModRuntimeEntryContext*);
extern "C" void mod_runtime_function_entry_context_restore(const ModRuntimeEntryContext*);

extern "C" {

// Tells the run loop why it was entered: 0 nothing special, 1 a thread switch, 2 a resume at a
// given pc, 3 the end of the run, 4 a return to the lobby.
SchedEscape g_sched_escape = {};
jmp_buf g_scheduler_jmpbuf;
uint8_t g_in_scheduler_run = 0;
uint32_t g_sched_return_tcb = 0;
uint8_t g_sched_top_level_resume = 0;
uint8_t g_sched_restore_edge_check = 0;
uint8_t g_return_to_lobby_req = 0;
ThreadCtxRecord g_thread_ctx_ring[256];
uint64_t g_thread_ctx_ring_seq = 0;
void (*g_sched_escape_hooks[4])(void) = {};
int (*g_sched_switch_refused)(void) = nullptr;

}  // extern "C"

namespace psx_sched {
HostThreadSlot s_host_threads[32];
// Negative means the environment has not been read yet; the first query fixes the value.
int s_hle_mode = -1;
long s_fiber_stack_kb = -1;

size_t fiber_stack_bytes_cached() {
    if (s_fiber_stack_kb < 0) {
        const char* v = std::getenv("PSX_FIBER_STACK_KB");
        // Unset gives 1024 KB. Text that is not a number reads as 0 and ends up at the 256 KB
        // floor.
        long kb = (v && *v) ? std::atol(v) : 1024;
        if (kb < 257) kb = 256;
        s_fiber_stack_kb = kb;
    }
    return size_t(s_fiber_stack_kb) * 1024;
}
}  // namespace psx_sched

using namespace psx_sched;

namespace {

constexpr uint32_t kTcbSize = 0xC0;
constexpr uint32_t kTcbOpen = 0x4000;
constexpr uint32_t kTcbFree = 0x1000;

PsxFiber* s_main_fiber = nullptr;
int s_hle_default = 1;

// Replaced whole in the working folder, never written through a link.
void crash_file(const char* msg) { psx::atomic_write_file("psx_crash.txt", std::string(msg) + "\n", nullptr); }

__attribute__((noreturn)) void fatal_to_file(const char* msg) {
    crash_file(msg);
    psx_fatal_halt(msg);
}

__attribute__((noreturn)) void sentinel_fatal(uint32_t tcb, const char* where) {
    char buf[200];
    std::snprintf(buf, sizeof buf, "fatal: exception sentinel 0x%08X persisted in TCB 0x%08X resume PC (%s)",
                  PSX_EXCEPTION_SENTINEL, tcb, where);
    fatal_to_file(buf);
}

// The scheduler's own dead ends stop as every fatal condition does: the
// message in psx_crash.txt, this run's report, status 1.
__attribute__((noreturn)) void trap_exit(const char* msg) { fatal_to_file(msg); }

void ring(uint32_t kind, CPUState* cpu, uint32_t tcb, uint32_t resume_pc) {
    // The low eight bits of the sequence pick the entry, so number 256 overwrites entry 0 and the
    // ring holds the latest 256 records.
    ThreadCtxRecord& r = g_thread_ctx_ring[g_thread_ctx_ring_seq & 0xFF];
    r = ThreadCtxRecord{uint32_t(g_thread_ctx_ring_seq), g_psx_exec_frame, kind, tcb, resume_pc,
                        cpu->r[29], cpu->r[31], cpu->cop0[12], cpu->cop0[14]};
    ++g_thread_ctx_ring_seq;
}

// The word at 0x108 points to the process block, whose first word is the running thread's TCB.
// Callers must handle zero in either.
uint32_t pcb(CPUState* cpu) { return cpu->read_word(0x108); }

// Per-escape state of the host frames that the jump discards.
// The mod runtime's hook context when the scheduler took over; an escape
// skips the hook runners' own restores.
ModRuntimeEntryContext s_mod_context{};

// Outside every execution driver: no interrupt check's site or safe resume
// pc. A driver's check puts them back itself, except when a jump to the
// scheduler (a state load, a return to the lobby) leaves it; kept, every
// later snapshot answer would take that pc for the place to resume at, and
// deferred thread switches would be refused.
void leave_driver_checks() {
    g_cosim_dirty_pump_site = 0;
    g_dirty_safe_resume_pc = 0;
}

// Runs after each jump into the run loop. The discarded host frames never got to undo their own
// depth counters and mode flags, so all of them are put back to their resting values here.
void reset_after_escape() {
    psx_snapshot_host_call_reset();
    mod_runtime_function_entry_context_restore(&s_mod_context);
    g_psx_dispatch_depth = 0;
    g_psx_call_bail = 0;
    psx_in_device_service = 0;
    // Batched cycles were run before the jump: they join the clock (the
    // devices catch up at the next check) rather than being dropped.
    psx_cycle_count += g_psx_cyc_batch;
    g_psx_cyc_batch = 0;
    g_psx_cyc_batch_limit = 0;
    g_psx_cyc_bb_defer = 0;
    g_dirty_interp_active = 0;
    g_exec_phase = 0;
    g_mixed_depth = 0;
    g_precise_mode = 0;
    leave_driver_checks();
    g_ls_suppress_record = 0;  // the checks that paused recording were discarded
    psx_exec_exception_frames_reset();
    for (auto* hook : g_sched_escape_hooks)
        if (hook) hook();
}

// Unlike psx_restore_context_from_tcb, this loads register 26 too, sets the pc directly and leaves
// Cause alone.
void reload_all_from_tcb(CPUState* cpu, uint32_t tcb) {
    for (int n = 1; n < 32; ++n) cpu->r[n] = cpu->read_word(tcb + 8 + 4 * n);
    cpu->hi = cpu->read_word(tcb + 0x8C);
    cpu->lo = cpu->read_word(tcb + 0x90);
    const uint32_t sr = cpu->read_word(tcb + 0x94);
    // The TCB holds SR as it looks after exception entry, so loading it pops the mode bits: 0x404
    // becomes 0x401, with interrupts enabled again.
    cpu->cop0[12] = (sr & 0xFFFFFFC0u) | ((sr >> 2) & 0xFu);
    cpu->pc = cpu->read_word(tcb + 0x88);
}

void rfe(CPUState* cpu) {
    const uint32_t sr = cpu->cop0[12];
    // Pops the two newer mode pairs and leaves the oldest in place, as the CPU's own return from
    // exception does: low bits 0x3C become 0x3F.
    cpu->cop0[12] = (sr & 0xFFFFFFF0u) | ((sr >> 2) & 0xFu);
    cpu->pc = cpu->cop0[14];
}

// A switch request whose TCBs fail the checks: reload the running thread.
int fall_back(CPUState* cpu) {
    const uint32_t p = pcb(cpu);
    // Without a current thread there is nothing to reload, so control returns to EPC as after an
    // exception.
    const uint32_t cur = p ? cpu->read_word(p) : 0;
    if (p && cur) {
        reload_all_from_tcb(cpu, cur);
        return 1;
    }
    rfe(cpu);
    return 1;
}

void fiber_entry_thunk(void* p) { psx_thread_fiber_entry(static_cast<HostThreadSlot*>(p)); }

}  // namespace

extern "C" {

int psx_tcb_valid(CPUState* cpu, uint32_t tcb) {
    const uint32_t arr = cpu->read_word(0x110), size = cpu->read_word(0x114);
    if (!arr || !size) return 0;
    // The unsigned difference also rejects addresses below the array, because they wrap to a huge
    // value. With base 0x1000 and size 0x300, 0x10C0 is valid, 0x10C4 is not on a 0xC0 boundary,
    // and 0x0F40 wraps.
    const uint32_t d = tcb - arr;
    return d < size && d % kTcbSize == 0;
}

uint32_t psx_sched_current_tcb(CPUState* cpu) {
    const uint32_t p = pcb(cpu);
    return p ? cpu->read_word(p) : 0;
}

void psx_sched_set_current_tcb(CPUState* cpu, uint32_t tcb) {
    const uint32_t p = pcb(cpu);
    if (p) cpu->write_word(p, tcb);
}

void psx_save_context_to_tcb(CPUState* cpu, uint32_t tcb, uint32_t resume_pc) {
    // Checked before anything is written, so a bad resume address never reaches the TCB.
    if (resume_pc == PSX_EXCEPTION_SENTINEL) sentinel_fatal(tcb, "save_context_to_tcb");
    // Register 0 is constant, and register 26 is left out because the restore overwrites it with
    // the resume address.
    for (int n = 1; n < 32; ++n)
        if (n != 26) cpu->write_word(tcb + 8 + 4 * n, cpu->r[n]);
    cpu->write_word(tcb + 0x88, resume_pc);
    cpu->write_word(tcb + 0x8C, cpu->hi);
    cpu->write_word(tcb + 0x90, cpu->lo);
    const uint32_t sr = cpu->cop0[12];
    // Pushes the mode bits as an exception entry would, the reverse of the pop on restore: 0x401
    // is stored as 0x404.
    cpu->write_word(tcb + 0x94, (sr & 0xFFFFFFC0u) | ((sr & 0xFu) << 2));
    cpu->write_word(tcb + 0x98, cpu->cop0[13]);
    ring(0, cpu, tcb, resume_pc);
}

void psx_sched_save_context(CPUState* cpu, uint32_t tcb, uint32_t resume_pc) {
    psx_save_context_to_tcb(cpu, tcb, resume_pc);
}

// Returns the resume address without setting cpu->pc; a caller that dispatches has to use the
// return value.
uint32_t psx_restore_context_from_tcb(CPUState* cpu, uint32_t tcb) {
    for (int n = 1; n < 32; ++n)
        if (n != 26) cpu->r[n] = cpu->read_word(tcb + 8 + 4 * n);
    cpu->hi = cpu->read_word(tcb + 0x8C);
    cpu->lo = cpu->read_word(tcb + 0x90);
    const uint32_t sr = cpu->read_word(tcb + 0x94);
    cpu->cop0[12] = (sr & 0xFFFFFFC0u) | ((sr >> 2) & 0xFu);
    cpu->cop0[13] = cpu->read_word(tcb + 0x98);
    // The saved Cause shows the interrupt line as it was at the save, so that bit is brought up to
    // date.
    psx_irq_refresh_cause_ip2();
    const uint32_t resume = cpu->read_word(tcb + 0x88);
    cpu->r[26] = resume;
    if (resume == PSX_EXCEPTION_SENTINEL) sentinel_fatal(tcb, "restore_context_from_tcb");
    ring(1, cpu, tcb, resume);
    return resume;
}

// Has an effect only before the first query, which caches the mode, and only when the environment
// variable is unset or empty.
void psx_hle_scheduler_set_default(int on) { s_hle_default = on ? 1 : 0; }

int psx_hle_scheduler_enabled(void) {
    if (s_hle_mode < 0) {
        const char* v = std::getenv("PSX_HLE_SCHEDULER");
        s_hle_mode = (v && *v) ? (v[0] != '0') : s_hle_default;
    }
    return s_hle_mode;
}

void psx_scheduler_top_level_resume_clear(void) { g_sched_top_level_resume = 0; }

// Does not return. The run loop must have armed the jump buffer, and its frame must still be live.
void psx_scheduler_resume_at(uint32_t pc) {
    if (pc == 0 || pc == PSX_EXCEPTION_SENTINEL) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "savestate restore: non-dispatchable resume PC 0x%08X", pc);
        fatal_to_file(buf);
    }
    g_sched_escape.kind = 2;
    g_sched_escape.target_tcb = 0;
    g_sched_escape.resume_pc = pc;
    g_sched_top_level_resume = 1;
    // Asks the run loop for a single interrupt check at the restored pc; the loop clears the flag
    // before making it.
    g_sched_restore_edge_check = 1;
    psx_irq_arm_compiled_resume_pc(pc);
    longjmp(g_scheduler_jmpbuf, 1);
}

void psx_request_return_to_lobby(void) {
    g_return_to_lobby_req = 1;
    // Outside a run there is no live jump buffer, so the request just stays set until someone
    // reads it.
    if (!g_in_scheduler_run) return;
    // Only the fiber that armed the jump buffer may take it; a BIOS thread's
    // fiber leaves the request for the main fiber to act on.
    if (s_main_fiber && psx_fiber_current() != s_main_fiber) return;
    g_sched_escape.kind = 4;
    g_sched_escape.target_tcb = 0;
    g_sched_escape.resume_pc = 0;
    longjmp(g_scheduler_jmpbuf, 1);
}

int psx_return_to_lobby_requested(void) { return g_return_to_lobby_req; }
void psx_clear_return_to_lobby(void) { g_return_to_lobby_req = 0; }

void psx_scheduler_run(CPUState* cpu) {
    static CPUState* volatile s_cpu;  // survives the jumps without a live local
    s_cpu = cpu;
    leave_driver_checks();  // a run starts outside every driver
    g_in_scheduler_run = 1;
    g_sched_escape.kind = 0;
    // Saved once, before the loop, so each later escape returns to the same hook context.
    mod_runtime_function_entry_context_save(&s_mod_context);
    for (;;) {
        // The buffer is armed again on each pass. A plain pass gets 0 and skips the reset, while a
        // jump arrives with 1 and cleans up first.
        if (setjmp(g_scheduler_jmpbuf) != 0) reset_after_escape();
        CPUState* c = s_cpu;
        const uint32_t kind = g_sched_escape.kind;
        if (kind == 3 || kind == 4) {
            g_in_scheduler_run = 0;
            return;
        }
        // Picks up a request that was raised where jumping was not possible, before more guest
        // code runs.
        if (g_return_to_lobby_req && (!s_main_fiber || psx_fiber_current() == s_main_fiber)) {
            g_sched_escape.kind = 4;
            g_in_scheduler_run = 0;
            return;
        }
        if (kind == 2 && g_sched_escape.resume_pc != 0) {
            const uint32_t pc = g_sched_escape.resume_pc;
            // A direct resume skips the TCB, since the registers already hold the state to
            // continue with and only the pc has to be set.
            c->pc = pc;
            g_sched_escape.kind = 0;
            psx_irq_arm_compiled_resume_pc(pc);
            if (g_sched_restore_edge_check) {
                g_sched_restore_edge_check = 0;
                psx_check_interrupts_dispatch_entry(c, pc);
            }
        } else {
            const uint32_t cur = psx_sched_current_tcb(c);
            // Covers a fresh start and a thread switch alike. With no valid current TCB, the
            // registers and pc the caller set up are used as they are.
            if (cur && psx_tcb_valid(c, cur)) {
                const uint32_t resume = psx_restore_context_from_tcb(c, cur);
                if (resume == 0 || resume == PSX_EXCEPTION_SENTINEL) {
                    char buf[96];
                    std::snprintf(buf, sizeof buf, "scheduler: TCB 0x%08X has non-dispatchable resume PC 0x%08X",
                                  cur, resume);
                    fatal_to_file(buf);
                }
                c->pc = resume;
            }
            g_sched_escape.kind = 0;
        }
        const uint32_t pc = c->pc;
        psx_dispatch(c, pc);

        // The dispatched code has returned. If another thread switched to this one, that thread
        // becomes current and the next pass reloads it; otherwise the run ends. The record is
        // cleared first, so it is used only once.
        const uint32_t back = g_sched_return_tcb;
        if (back && psx_tcb_valid(c, back) && back != psx_sched_current_tcb(c)) {
            g_sched_return_tcb = 0;
            psx_sched_set_current_tcb(c, back);
            g_sched_escape.kind = 1;
            g_sched_escape.target_tcb = back;
            continue;
        }
        g_sched_escape.kind = 3;
        g_in_scheduler_run = 0;
        return;
    }
}

HostThreadSlot* psx_find_host_thread(uint32_t tcb) {
    for (auto& s : s_host_threads)
        if (s.in_use && s.tcb == tcb) return &s;
    return nullptr;
}

// Hands out a zeroed slot already marked in use; the caller fills in the thread and fiber. A full
// table of 32 stops the program, so the result is never null.
HostThreadSlot* psx_alloc_host_thread(void) {
    for (auto& s : s_host_threads)
        if (!s.in_use) {
            s = HostThreadSlot{};
            s.in_use = 1;
            return &s;
        }
    trap_exit("BIOS thread fiber table full");
}

// The body of a thread's fiber. It must never return, so after the guest code ends it keeps
// handing control back to whoever switched to it last.
void psx_thread_fiber_entry(HostThreadSlot* slot) {
    CPUState* cpu = slot->cpu;
    g_psx_dispatch_depth = 0;
    g_psx_cyc_bb_defer = 0;
    psx_sched_set_current_tcb(cpu, slot->tcb);
    const uint32_t start = psx_restore_context_from_tcb(cpu, slot->tcb);
    if (start == PSX_EXCEPTION_SENTINEL) sentinel_fatal(slot->tcb, "thread_fiber_entry dispatch");
    g_pc0_reason = 0;
    if (start != 0) psx_dispatch(cpu, start);
    // A later switch to this thread sees the mark and builds a new fiber instead of resuming this
    // one.
    slot->finished = 1;
    for (;;) {
        if (!slot->return_fiber) trap_exit("BIOS thread fiber returned with no scheduler target");
        // The registers are shared, so the returning thread's context is loaded before its fiber
        // runs.
        if (slot->return_tcb && psx_tcb_valid(cpu, slot->return_tcb)) {
            psx_sched_set_current_tcb(cpu, slot->return_tcb);
            psx_restore_context_from_tcb(cpu, slot->return_tcb);
        }
        PsxFiber* back = slot->return_fiber;
        // Each return target is good for one use. Waking this fiber again without a new one ends
        // in the fatal stop above.
        slot->return_fiber = nullptr;
        psx_fiber_switch(back);
    }
}

// A return of 0 comes with cpu->pc set to 0. A return of 1 means the running thread was reloaded,
// an exception return was made, or the switch was refused with the pc left alone.
int psx_sched_change_thread(CPUState* cpu, uint32_t target) {
    // Inside an exception the target argument is not used. The thread the process block names as
    // current is loaded from its TCB, and control leaves the exception through its own jump.
    if (psx_get_in_exception()) {
        const uint32_t p = pcb(cpu);
        const uint32_t cur = p ? cpu->read_word(p) : 0;
        if (p && cur) {
            for (int n = 1; n < 32; ++n) cpu->r[n] = cpu->read_word(cur + 8 + 4 * n);
            cpu->hi = cpu->read_word(cur + 0x8C);
            cpu->lo = cpu->read_word(cur + 0x90);
            const uint32_t sr = cpu->read_word(cur + 0x94);
            cpu->cop0[12] = (sr & 0xFFFFFFC0u) | ((sr >> 2) & 0xFu);
            cpu->pc = cpu->read_word(cur + 0x88);
            g_exc_escape_reason = 2;
            g_rfe_escape_pending = 0;
            psx_exec_exception_longjmp();
        }
        rfe(cpu);
        return 1;
    }
    const uint32_t cur = psx_sched_current_tcb(cpu);
    if (psx_hle_scheduler_enabled()) {
        if (!psx_tcb_valid(cpu, cur) || !psx_tcb_valid(cpu, target)) return fall_back(cpu);
        if (target == cur) {
            cpu->pc = 0;
            return 0;
        }
        // Only an open thread can be switched to. This is tested before the current thread is
        // saved, so the fallback reloads what its TCB already held.
        if (cpu->read_word(target) != kTcbOpen) return fall_back(cpu);
        if (g_sched_switch_refused && g_sched_switch_refused()) return 1;
        const uint32_t st = cpu->read_word(cur);
        // The thread resumes at its return address, as if the call had just returned. In any other
        // state its TCB is left untouched.
        if (st == kTcbOpen || st == kTcbFree) psx_save_context_to_tcb(cpu, cur, cpu->r[31]);
        psx_sched_set_current_tcb(cpu, target);
        // A switch back to the thread that switched here undoes that switch:
        // the record would otherwise hand control, once this thread's code has
        // returned, to a thread that only waits to change back into it.
        g_sched_return_tcb = target == g_sched_return_tcb ? 0 : cur;
        g_sched_escape.kind = 1;
        g_sched_escape.target_tcb = target;
        g_sched_escape.resume_pc = 0;
        if (g_psx_parity_on_thread_switch) g_psx_parity_on_thread_switch(cpu, target);
        // Drops the host frames of this thread; the run loop then loads the target from its TCB.
        longjmp(g_scheduler_jmpbuf, 1);
    }

    // Host fibers.
    ds_note_thread_switch();
    if (!psx_tcb_valid(cpu, cur) || !psx_tcb_valid(cpu, target)) return fall_back(cpu);
    if (target == cur) {
        g_pc0_reason = 1;
        cpu->pc = 0;
        return 0;
    }
    if (g_sched_switch_refused && g_sched_switch_refused()) return 1;
    // The host thread must become a fiber before it can switch to others. The first one converted
    // is the main fiber, the one that may use the run loop's jump buffer.
    if (!s_main_fiber) {
        s_main_fiber = psx_fiber_convert_thread();
        if (!s_main_fiber) trap_exit("psx_fiber_convert_thread failed");
    }
    PsxFiber* running = psx_fiber_current();
    HostThreadSlot* me = psx_find_host_thread(cur);
    if (!me) me = psx_alloc_host_thread();
    me->tcb = cur;
    me->fiber = running;
    me->cpu = cpu;
    me->in_use = 1;
    // The main fiber is not owned by its slot, which keeps it from being destroyed when the slot
    // is reused.
    me->owned = running != s_main_fiber;
    me->finished = 0;
    const uint32_t st = cpu->read_word(cur);
    bool restore_me = false;
    // A free thread is saved too, but marked finished: it is not reloaded after the switch, and
    // its next run needs a new fiber.
    if (st == kTcbOpen || st == kTcbFree) psx_save_context_to_tcb(cpu, cur, cpu->r[31]);
    if (st == kTcbOpen)
        restore_me = true;
    else if (st == kTcbFree)
        me->finished = 1;
    if (cpu->read_word(target) != kTcbOpen) return fall_back(cpu);

    HostThreadSlot* t = psx_find_host_thread(target);
    // An unfinished fiber carries on where it last switched away. A missing or finished one is
    // replaced, except that the running fiber is never destroyed, since this code is on its stack.
    if (!t || !t->fiber || t->finished) {
        if (!t) t = psx_alloc_host_thread();
        if (t->fiber && t->owned && t->fiber != running) psx_fiber_destroy(t->fiber);
        t->tcb = target;
        t->cpu = cpu;
        t->return_fiber = nullptr;
        t->return_tcb = 0;
        t->owned = 1;
        t->finished = 0;
        t->fiber = psx_fiber_create(fiber_stack_bytes_cached(), fiber_entry_thunk, t);
        if (!t->fiber) trap_exit("psx_fiber_create failed for BIOS thread");
    }
    // Set on each switch, so a thread that ends goes back to the last one that switched to it: if
    // A and later C switch to B, B returns to C.
    t->return_fiber = running;
    t->return_tcb = cur;
    psx_sched_set_current_tcb(cpu, target);
    if (g_psx_parity_on_thread_switch) g_psx_parity_on_thread_switch(cpu, target);
    // A fiber that resumes continues after its own switch call, while a new one loads the same
    // context again in its entry.
    psx_restore_context_from_tcb(cpu, target);

    // The host frames of this thread stay on its fiber; their nesting
    // counters belong to it.
    const int depth = g_psx_dispatch_depth, defer = g_psx_cyc_bb_defer;
    const int32_t active = g_dirty_interp_active, phase = g_exec_phase, mixed = g_mixed_depth;
    // Returns only when some fiber switches back to this one, possibly after several other threads
    // have run and changed the shared counters.
    psx_fiber_switch(t->fiber);
    g_psx_dispatch_depth = depth;
    g_psx_cyc_bb_defer = defer;
    g_dirty_interp_active = active;
    g_exec_phase = phase;
    g_mixed_depth = mixed;

    // Makes this thread current again and reloads its registers, which the other threads have
    // overwritten. The TCB is checked again, because guest code may have changed the table
    // meanwhile.
    if (restore_me && psx_tcb_valid(cpu, cur)) {
        psx_sched_set_current_tcb(cpu, cur);
        psx_restore_context_from_tcb(cpu, cur);
    }
    // Exceptions and lobby requests held back during the switch are acted on only now, with this
    // thread's context and counters in place.
    psx_exec_take_pending_exception_longjmp();
    if (g_return_to_lobby_req && psx_fiber_current() == s_main_fiber) psx_request_return_to_lobby();
    // Reason 2 marks a switch that has come back; reason 1 above marks a switch to the thread
    // already running.
    g_pc0_reason = 2;
    cpu->pc = 0;
    return 0;
}

}  // extern "C"
