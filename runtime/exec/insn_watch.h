/* Small aids that chase one guest instruction or one call window: the
 * dirty-instruction gate, the instruction-log freeze at the n-th dispatch of
 * an address, the freeze-target register snapshot, the s3 watch and the
 * ra-load watch. The debug server arms and reads them. */
#ifndef PSX_EXEC_INSN_WATCH_H
#define PSX_EXEC_INSN_WATCH_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

extern uint32_t g_insn_gate_lo, g_insn_gate_hi;
extern uint32_t g_insn_freeze_addr, g_insn_freeze_nth, g_insn_freeze_count;
extern uint32_t g_insn_freeze_on_target;
extern int32_t g_freeze_snap_valid;
extern uint32_t g_freeze_snap_pc, g_freeze_snap_insn, g_freeze_snap_tcb, g_freeze_snap_gpr[32];
extern uint32_t g_s3_smear_lo, g_s3_smear_hi, g_s3_smear_excl;
extern int32_t g_s3_smear_valid;
extern uint32_t g_s3_smear_pc, g_s3_smear_insn, g_s3_smear_old, g_s3_smear_new, g_s3_smear_tgt, g_s3_smear_frame;
extern uint32_t g_ra_load_watch;
extern int32_t g_ra_load_snap_valid;
extern uint32_t g_ra_load_snap_pc, g_ra_load_snap_insn, g_ra_load_snap_before_ra, g_ra_load_snap_srcaddr,
    g_ra_load_snap_gpr[32];
/* Entries the dirty-RAM instruction log has taken. */
extern uint64_t g_dirty_ram_insn_log_seq;

/* The dirty-RAM dispatcher's note of a dispatch to phys: counts towards the
 * armed freeze and freezes the instruction log at the n-th one. */
void insn_freeze_note(uint32_t phys);

#ifdef __cplusplus
}
#endif

#endif
