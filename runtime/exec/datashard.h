// Data shards: memoised calls of pure-data guest functions.
#ifndef PSX_EXEC_DATASHARD_H
#define PSX_EXEC_DATASHARD_H
#include "psx_hot_state.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct CPUState;

#ifndef PSX_HOT_BLOCK  /* psx_hot_state.h names them */
extern int g_ds_recording; /* owned by the core's cycle state */
#endif

void ds_init(const char* root, const char* tag);
void ds_set_enabled(int on);
int ds_stats_json(char* buf, int size);
int psx_datashard_enter(struct CPUState* ctx, uint32_t key);
void psx_datashard_ret(struct CPUState* ctx);
void ds_note_read(uint32_t address, uint32_t length);
void ds_note_write(uint32_t address, uint32_t length);
void ds_note_dma_write(void);
void ds_note_thread_switch(void);

#ifdef __cplusplus
}
#endif

#endif
