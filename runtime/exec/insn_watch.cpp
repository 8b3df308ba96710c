/*
 * Holds the settings and captured values of the debugging watches, and stops the instruction log
 * once an armed address has been dispatched a chosen number of times.
 */
#include "exec/insn_watch.h"

#include "exec/fntrace.h"

extern "C" {

uint32_t g_insn_gate_lo = 0, g_insn_gate_hi = 0;
uint32_t g_insn_freeze_addr = 0, g_insn_freeze_nth = 0, g_insn_freeze_count = 0;
uint32_t g_insn_freeze_on_target = 0;
int32_t g_freeze_snap_valid = 0;
uint32_t g_freeze_snap_pc = 0, g_freeze_snap_insn = 0, g_freeze_snap_tcb = 0, g_freeze_snap_gpr[32] = {};
uint32_t g_s3_smear_lo = 0, g_s3_smear_hi = 0, g_s3_smear_excl = 0;
int32_t g_s3_smear_valid = 0;
uint32_t g_s3_smear_pc = 0, g_s3_smear_insn = 0, g_s3_smear_old = 0, g_s3_smear_new = 0, g_s3_smear_tgt = 0,
         g_s3_smear_frame = 0;
uint32_t g_ra_load_watch = 0;
int32_t g_ra_load_snap_valid = 0;
uint32_t g_ra_load_snap_pc = 0, g_ra_load_snap_insn = 0, g_ra_load_snap_before_ra = 0, g_ra_load_snap_srcaddr = 0,
         g_ra_load_snap_gpr[32] = {};
uint64_t g_dirty_ram_insn_log_seq = 0;

void insn_freeze_note(uint32_t phys) {
    if (g_insn_freeze_addr == 0 || phys != g_insn_freeze_addr) return;
    // The test is for equality: with nth at 3 the third match freezes the log, and a fourth raises
    // the count without freezing it again.
    if (++g_insn_freeze_count == g_insn_freeze_nth) g_insn_log_frozen = 1;
}

}  // extern "C"
