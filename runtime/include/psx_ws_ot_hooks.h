/* Ordering-table hooks: guest addresses of ordering-table batches noted by
 * game-specific code and handed back to it. Only addresses in
 * 0x800F0000..0x800F7FFC on a word boundary are kept. */
#ifndef PSX_WS_OT_HOOKS_H
#define PSX_WS_OT_HOOKS_H
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void psx_nd_note_wood_batch_ot(uint32_t addr);
/* tag: the bytes "CODE", "GLOW" or "BOX_" read as a little-endian word
 * also keep the address under that tag. */
void psx_nd_note_wood_batch_ot_tagged(uint32_t addr, uint32_t tag);
/* The first of the CODE, GLOW and BOX_ addresses noted, else the untagged
 * one (0 when none). */
uint32_t psx_nd_wood_batch_ot(void);
void psx_nd_note_sibling_ot_hint(uint32_t addr);
uint32_t psx_nd_sibling_ot_hint(void);

#ifdef __cplusplus
}
#endif

#endif
