/* The rollback self-check: an opt-in diagnostic (PSX_RB_SELFCHECK) that
 * snapshots, records, reloads and replays spans of frames and compares their
 * state digests. Emulation thread only. */
#ifndef PSX_SELFCHECK_H
#define PSX_SELFCHECK_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct CPUState;

void psx_selfcheck_init(struct CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc);
void psx_selfcheck_shutdown(void);
int psx_selfcheck_resim_active(void);
int psx_selfcheck_input_locked(void);
int psx_selfcheck_replay_input(void);
void psx_selfcheck_note_pad(unsigned index, uint16_t buttons, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry, int type);
int psx_selfcheck_mash_override(uint16_t* word);
void psx_selfcheck_finish_frame(int hold);
void psx_selfcheck_poll(struct CPUState* cpu, uint32_t pc);
void psx_selfcheck_flush_load(void);

#ifdef __cplusplus
}
#endif

#endif
