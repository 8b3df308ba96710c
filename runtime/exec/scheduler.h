// The run loop that hands the emulation thread to the guest, and the guest's
// thread switches (HLE through the kernel's TCBs, LLE on host fibers).
#ifndef PSX_EXEC_SCHEDULER_H
#define PSX_EXEC_SCHEDULER_H

#include <setjmp.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct CPUState;
struct PsxFiber;

typedef struct SchedEscape {
    uint32_t kind; /* 1 switch to current thread, 2 resume at pc, 3 end, 4 lobby */
    uint32_t target_tcb;
    uint32_t resume_pc;
} SchedEscape;

typedef struct HostThreadSlot {
    uint32_t tcb;
    struct PsxFiber* fiber;
    struct PsxFiber* return_fiber;
    uint32_t return_tcb;
    struct CPUState* cpu;
    uint32_t in_use;
    uint32_t owned;
    uint32_t finished;
} HostThreadSlot;

typedef struct ThreadCtxRecord {
    uint32_t seq, frame, kind, tcb, resume_pc, sp, ra, sr, epc;
} ThreadCtxRecord;

extern SchedEscape g_sched_escape;
extern jmp_buf g_scheduler_jmpbuf;
extern uint8_t g_in_scheduler_run;
extern uint32_t g_sched_return_tcb;
extern uint8_t g_sched_top_level_resume;
extern uint8_t g_sched_restore_edge_check;
extern uint8_t g_return_to_lobby_req;
extern ThreadCtxRecord g_thread_ctx_ring[256];
extern uint64_t g_thread_ctx_ring_seq;

void psx_scheduler_run(struct CPUState* cpu);
__attribute__((noreturn)) void psx_scheduler_resume_at(uint32_t pc);
void psx_scheduler_top_level_resume_clear(void);
void psx_request_return_to_lobby(void);
int psx_return_to_lobby_requested(void);
void psx_clear_return_to_lobby(void);
void psx_hle_scheduler_set_default(int on);
int psx_hle_scheduler_enabled(void);

void psx_save_context_to_tcb(struct CPUState* cpu, uint32_t tcb, uint32_t resume_pc);
void psx_sched_save_context(struct CPUState* cpu, uint32_t tcb, uint32_t resume_pc);
uint32_t psx_restore_context_from_tcb(struct CPUState* cpu, uint32_t tcb);
uint32_t psx_sched_current_tcb(struct CPUState* cpu);
void psx_sched_set_current_tcb(struct CPUState* cpu, uint32_t tcb);
int psx_tcb_valid(struct CPUState* cpu, uint32_t tcb);
/* ChangeThread (SYSCALL a0 = 3): 0 continue after the SYSCALL, 1 continue
 * at cpu->pc; may not return (escape to the run loop or out of a handler). */
int psx_sched_change_thread(struct CPUState* cpu, uint32_t target_tcb);

HostThreadSlot* psx_find_host_thread(uint32_t tcb);
HostThreadSlot* psx_alloc_host_thread(void);
void psx_thread_fiber_entry(HostThreadSlot* slot);

/* Cooperative fibers on ucontext with guarded mmap'd stacks. */
struct PsxFiber* psx_fiber_convert_thread(void);
struct PsxFiber* psx_fiber_current(void);
struct PsxFiber* psx_fiber_create(size_t stack_bytes, void (*start)(void*), void* parameter);
void psx_fiber_switch(struct PsxFiber* fiber);
void psx_fiber_destroy(struct PsxFiber* fiber);
/* Stack range of the running fiber; 0 on the thread's own stack. */
int psx_fiber_stack_bounds(uintptr_t* lo, uintptr_t* hi);

/* Called by the interrupt check after an escape resets its own state, and by
 * the run loop on every escape: per-subsystem fix-ups (mods, shards). */
extern void (*g_sched_escape_hooks[4])(void);
/* Asked before a guest thread switch (the syscall's and the interrupt
 * check's): nonzero refuses it now (the overlay loader's shadow comparison
 * while its native run must not leave). Null: never refused. */
extern int (*g_sched_switch_refused)(void);
/* The services the interrupt check uses (installed with the core hooks). */
const struct PsxExecIrqServices* psx_exec_irq_services(void);

#ifdef __cplusplus
}
#endif

#endif
