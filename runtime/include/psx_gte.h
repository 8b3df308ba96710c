/* GTE (coprocessor 2) entry points called by the interpreter and handed to
 * overlay shards. Register words live in CPUState.cop2d / cop2c. */
#ifndef PSX_GTE_H
#define PSX_GTE_H

#include <stdint.h>

#include "psx_cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Runs one command (word AND 0x1FFFFFF) and charges its latency. */
void gte_execute(CPUState* cpu, uint32_t command);
uint32_t gte_read_data(CPUState* cpu, uint32_t reg);
uint32_t gte_read_ctrl(CPUState* cpu, uint32_t reg);
void gte_write_data(CPUState* cpu, uint32_t reg, uint32_t value);
void gte_write_ctrl(CPUState* cpu, uint32_t reg, uint32_t value);
/* SWC2 notice for the precision side tables. */
void gte_precision_store_word(uint32_t addr, uint32_t reg);

/* Precise-geometry tracking of the CPU. The interpreter reports each
 * relevant instruction while g_psx_pgxp_active is nonzero (the tracker sets
 * it; while it is 0 every report would do nothing and none is made). */
extern int g_psx_pgxp_active;
void psx_pgxp_load(CPUState* cpu, uint32_t insn, uint32_t address, uint32_t value);
void psx_pgxp_store(CPUState* cpu, uint32_t insn, uint32_t address, uint32_t value);
void psx_pgxp_alu(CPUState* cpu, uint32_t insn, uint32_t result, uint32_t a, uint32_t b);
void psx_pgxp_muldiv(CPUState* cpu, uint32_t insn, uint32_t hi, uint32_t lo, uint32_t rs_value, uint32_t rt_value);
void psx_pgxp_cop2(CPUState* cpu, uint32_t insn, uint32_t value, uint32_t address);

#ifdef __cplusplus
}
#endif

#endif
