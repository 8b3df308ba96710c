/* What the mod runtime offers the disc interface: data extents appended to
 * the disc, byte patches applied to sectors as they are read, and its own
 * CD-audio tracks. The disc library reaches them through g_psx_mod_disc_hooks,
 * which the mod runtime sets when the host switches disc patches on; while it
 * is null the disc is presented unchanged. */
#ifndef PSX_MOD_DISC_H
#define PSX_MOD_DISC_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* LBA where the committed plan's disc extents begin; 0 when none. */
uint32_t mod_runtime_disc_extent_start(void);
/* base, or the end of the last extent when that is larger. */
uint32_t mod_runtime_disc_sector_count(uint32_t base);
/* 1 when lba lies in an extent and the sector was written to out. */
int mod_runtime_read_disc_extent(uint32_t lba, int raw, uint8_t* out, uint32_t len);
void mod_runtime_patch_disc_sector(uint32_t lba, int raw, uint8_t* data, uint32_t len);
/* 0 without mod audio tracks, else 1 + their number. */
int mod_runtime_cdda_track_count(void);
/* Index 0: end of the audio layout; n >= 2: start of mod track n. */
uint32_t mod_runtime_cdda_track_start(int index);
/* 1: audio copied to out; 2: read the image's raw sector *source instead. */
int mod_runtime_read_cdda_sector(uint32_t lba, uint8_t* out, uint32_t len, uint32_t* source);
/* Host switch: from now on the functions above answer for the plan. */
void mod_runtime_enable_disc_patches(void);

typedef struct PsxModDiscHooks {
    uint32_t (*extent_start)(void);
    uint32_t (*sector_count)(uint32_t base);
    int (*read_extent)(uint32_t lba, int raw, uint8_t* out, uint32_t len);
    void (*patch_sector)(uint32_t lba, int raw, uint8_t* data, uint32_t len);
    int (*cdda_track_count)(void);
    uint32_t (*cdda_track_start)(int index);
    int (*read_cdda_sector)(uint32_t lba, uint8_t* out, uint32_t len, uint32_t* source);
} PsxModDiscHooks;
extern const PsxModDiscHooks* g_psx_mod_disc_hooks;

#ifdef __cplusplus
}
#endif

#endif
