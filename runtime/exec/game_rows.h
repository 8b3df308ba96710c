// A game row checked once and then run, for the run loop's own use.
#ifndef PSX_EXEC_GAME_ROWS_H
#define PSX_EXEC_GAME_ROWS_H

#include <stdint.h>

#include "psx_game_dispatch.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The row at pc when its code is unchanged (what psx_game_text_native_ok
   answers), null otherwise. */
const PsxGameDispatchRow* psx_game_native_row(uint32_t pc);
/* Runs such a row while the guest bytes are still those it was checked
   against: the interrupt check at entry, then its function. */
void psx_dispatch_game_row(struct CPUState* ctx, uint32_t pc, const PsxGameDispatchRow* row);

#ifdef __cplusplus
}
#endif

#endif
