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


#ifdef __cplusplus
}
#endif

#endif
