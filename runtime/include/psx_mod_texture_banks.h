/* Mod texture banks: replacement texel pages in the 16-bit VRAM format that
 * plugins define and the OpenGL renderer samples instead of VRAM for marked
 * polygons. Banks live for the process and are never replaced. */
#ifndef PSX_MOD_TEXTURE_BANKS_H
#define PSX_MOD_TEXTURE_BANKS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Defines bank (low 16 bits, not 0) with width x height texels (1..1024 x
 * 1..512); 1 when defined, or when an existing bank has exactly this
 * content. The pixels are copied. */
int psx_mod_define_texture_bank(uint32_t bank_id, uint32_t width, uint32_t height, const void* pixels);
/* Defines a bank on first use (it should call psx_mod_define_texture_bank);
 * null removes it. */
void psx_mod_set_texture_bank_resolver(void (*resolver)(uint64_t bank_id, int* width, int* height));
void psx_mod_set_texture_bank_batching(int on);
/* 1 when polygons drawn now can sample banks: the OpenGL renderer is in use
 * and can bind them (not while HD textures replace or dual raster runs). */
int psx_mod_texture_banks_supported(void);
/* The bank's texels and size (resolved once when undefined); null when it
 * has none. The mod runtime keeps the pixels. */
const void* mod_texture_bank_pixels(uint64_t bank_id, int* width, int* height);
/* 1 when draws from a selected bank may share a batch: no mask check,
 * batching switched on, semi-transparency mode 0, 1 or 3. */
int mod_texture_bank_batchable(int bank_selected, int mask_check, int mode);
/* Whether an active netplay title profile asks for texture banks (kept
 * here by the netplay profile so that the renderer needs no mod runtime). */
void mod_texture_banks_note_netplay(int active, int requires_banks);
int mod_texture_banks_netplay_required(void);

#ifdef __cplusplus
}
#endif

#endif
