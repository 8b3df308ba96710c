/* Interrupt check, exception entry, syscalls and CPU traps. */
#ifndef PSX_EXCEPTIONS_H
#define PSX_EXCEPTIONS_H
#include "psx_hot_state.h"

#include <stdint.h>

#include "psx_cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

/* EPC used when an interrupt is taken without a known resume pc. */
#define PSX_EXCEPTION_SENTINEL 0x80000048u
#define PSX_VECTOR_RAM 0x80000080u
#define PSX_VECTOR_ROM 0xBFC00180u

/* Exception codes (CAUSE bits 2-6). */
enum {
    PSX_EXC_INT = 0,
    PSX_EXC_ADEL = 4,
    PSX_EXC_ADES = 5,
    PSX_EXC_SYSCALL = 8,
    PSX_EXC_BREAK = 9,
    PSX_EXC_RI = 10,
    PSX_EXC_OVERFLOW = 12,
};

/* R3000A exception entry: CAUSE code (BD cleared, IP kept), SR stack push,
 * EPC; returns the vector (BEV picks ROM or RAM). */
uint32_t psx_exception_enter(CPUState* cpu, uint32_t code, uint32_t epc);

/* The check at branch, call and boundary sites. */
void psx_check_interrupts(CPUState* cpu);
void psx_check_interrupts_at(CPUState* cpu, uint32_t pc);
void psx_check_interrupts_dispatch_entry(CPUState* cpu, uint32_t pc);
/* Where and when the last check ran: hot loops test "already checked at
 * this pc and cycle" inline instead of calling out per transfer. */
extern uint32_t g_psx_last_irq_check_pc;
extern uint64_t g_psx_last_irq_check_cycle;
#ifndef PSX_HOT_BLOCK  /* psx_hot_state.h names them */
extern uint64_t psx_cycle_count;
extern uint32_t g_psx_cyc_batch;
#endif
static inline int psx_interrupts_checked_at_current_cycle(uint32_t pc) {
    return g_psx_last_irq_check_cycle == psx_cycle_count + g_psx_cyc_batch &&
           ((g_psx_last_irq_check_pc ^ pc) & 0x1FFFFFFFu) == 0;
}
void psx_irq_arm_compiled_resume_pc(uint32_t pc);
int psx_interrupt_delivery_needed(CPUState* cpu);
void psx_rfe_mark_escape(void);
void psx_rfe_escape_check(CPUState* cpu);
int psx_get_in_exception(void);
/* Restart the running nested handler's frame at cpu->pc after a
 * register-set reload. */
void psx_restore_state_escape(void);
uint32_t psx_last_irq_check_pc(void);
uint32_t psx_compiled_irq_resume_pc(void);
uint64_t psx_last_irq_check_cycle(void);
uint64_t psx_interrupt_total_checks(void);
uint32_t psx_interrupt_fast_maintenance(void);
/* One interrupt delivery as the interrupt check recorded it (a ring of 4096,
 * slot = seq mod 4096). */
typedef struct PsxIrqCtxRecord {
    uint64_t seq, cycle_entry;
    uint32_t frame, istat, imask, sr_before, probe, cd_dma, vblank, dma_depth, resume_cand, epc, exit_pc,
        exit_reason, restored, restored_or_3, v0_exit, v0_saved, v1_exit, v1_saved, ra_exit, ra_saved, restarts,
        sp_entry, pump_site;
    uint64_t cycle_exit;
} PsxIrqCtxRecord;
/* The ring and the number of deliveries recorded. */
const PsxIrqCtxRecord* psx_irqctx_ring(uint64_t* seq);
/* Deliveries and handler cycles by source (vblank, gpu, cdrom, dma, the
 * three timers, sio0, sio1, spu, lightpen; 11 a software interrupt), and
 * the totals. */
void psx_exc_source_stats(uint64_t deliveries[12], uint64_t cycles[12], uint64_t* exits, uint64_t* spent);
void psx_get_freeze_diag(uint64_t* checks, uint64_t* entries, int* in_exc, uint64_t* cooldown_left,
                         uint64_t* reentry_blocks, uint32_t* dispatches);
void psx_interrupt_delivery_diag(uint64_t* need_irq, uint64_t* need_defer, uint64_t* skip_none, uint64_t* skip_sr,
                                 uint64_t* skip_cooldown, uint64_t* skip_nested);
/* The check paths (the post-load probe's chk fields): checks entered, fast
 * exits with an interrupt the status register masks and with nothing
 * pending, checks inside a handler, evaluations, deliveries. */
void psx_interrupt_check_path_diag(uint64_t* entries, uint64_t* fast_masked, uint64_t* fast_idle,
                                   uint64_t* in_handler, uint64_t* evaluations, uint64_t* delivered);
/* Host calls into guest code made by the mod runtime (snapshot safety). */
void psx_snapshot_host_call_begin(void);
void psx_snapshot_host_call_end(void);
void psx_snapshot_host_call_reset(void);
int psx_snapshot_host_call_depth(void);
void psx_snapshot_host_call_restore(int depth);
void interrupts_init(void);
void interrupts_resync_after_restore(void);
uint32_t cycles_to_next_event(void);
/* Prints the newest delivery record of a VBlank once (tag "?" when null). */
void interrupts_log_last_vblank_irqctx(const char* tag);

/* Runs a guest handler at `vector` to completion as a nested host call (the
 * dispatcher installs it). While null, delivery redirects cpu->pc to the
 * vector and the caller's execution loop runs the handler in line; RFE then
 * ends the handler. */
typedef void (*PsxHandlerRunFn)(CPUState* cpu, uint32_t vector);
extern PsxHandlerRunFn g_psx_handler_run;
/* Called by the check when nothing is pending outside a handler, with the pc
 * execution continues at (the idle skip installs it). */
extern void (*g_psx_idle_note_hook)(CPUState* cpu, uint32_t pc);

/* What the check needs of the guest thread scheduler and the execution
 * drivers for a thread switch made by a handler; the execution library
 * installs it (null: no run loop, no switch is ever made). */
typedef struct PsxExecIrqServices {
    /* The HLE scheduler is on and its run loop is active. */
    int (*hle_switch_possible)(void);
    /* The run loop resumed at a pc of its own (a state load). */
    int (*top_level_resume_active)(void);
    /* Host frames that a jump to the run loop must not discard now. */
    int (*nested_host_calls)(void);
    /* Dirty-RAM execution's interrupt check in progress (0 none). */
    uint32_t (*pump_site)(void);
    void (*save_context)(CPUState* cpu, uint32_t tcb, uint32_t resume_pc);
    /* Makes tcb current and jumps to the run loop, which restores it. */
    void (*switch_to_thread)(CPUState* cpu, uint32_t tcb);
} PsxExecIrqServices;
extern const PsxExecIrqServices* g_psx_exec_irq_services;

#ifndef PSX_HOT_BLOCK
extern uint8_t in_exception;
#endif
extern int32_t exception_nest_depth;
extern uint32_t g_exception_real_epc;
extern uint32_t dispatch_count;
extern uint64_t exception_entries_total;

/* Syscalls and traps. */
int psx_syscall(CPUState* cpu, uint32_t code);
__attribute__((noreturn)) void psx_break(CPUState* cpu, uint32_t code, uint32_t pc);
__attribute__((noreturn)) void psx_arith_overflow(CPUState* cpu);
__attribute__((noreturn)) void psx_unaligned_access(CPUState* cpu, uint32_t addr, uint32_t pc);
void psx_unknown_dispatch(CPUState* cpu, uint32_t pc, uint32_t key);
int psx_is_dispatchable(uint32_t pc);
void psx_bail_record(uint32_t site_ra, uint32_t site_sp, uint32_t wild_pc, uint32_t guest_sp);
/* The first bail of the run (the freeze watchdog reports it). */
extern uint32_t g_bail_first_site_ra, g_bail_first_wild_pc, g_bail_first_site_sp, g_bail_first_guest_sp,
    g_bail_first_frame;
extern uint8_t g_bail_first_in_exc;
void psx_bail_ledger_top(uint32_t* site_ra, uint32_t* wild_pc, uint32_t* site_sp, uint32_t* guest_sp,
                         uint64_t* count, uint32_t* unique);
/* The execution core's fatal stop: the message goes to psx_crash.txt. */
__attribute__((noreturn)) void trap_crash(const char* msg);

/* Why cpu->pc became 0 (diagnostics). */
extern int g_pc0_reason;

#ifdef __cplusplus
}
#endif

#endif
