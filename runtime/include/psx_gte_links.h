/* What the GTE asks of the GPU's widescreen unit, the renderers and the
 * rest of the host. Until those subsystems provide them, the GTE library
 * links weak answers that report "off" (runtime/gte/gte_gpu_links_off.cpp
 * and gte_host_links_off.cpp); a subsystem's own definitions replace them. */
#ifndef PSX_GTE_LINKS_H
#define PSX_GTE_LINKS_H

#include <stdint.h>

#include "psx_netplay.h"

#ifdef __cplusplus
extern "C" {
#endif

/* GPU and widescreen unit. */
int gpu_pgxp_rederive_enable(void);
int gpu_texture_correction_set(int on);
int gpu_render_projective_enabled(void);
int gpu_ws_precise_nclip_enabled(void);
int gpu_ws_present_native_43(void);
void gpu_ws_note_gte_sxy(int sx, int sy);
void psx_ws_note_gte_project(uint32_t count);

/* Overlay shadow diff (the overlay library's psx_overlay_diff) and the host
 * frame counter; netplay is psx_netplay.h. */
int psx_overlay_shadow_diff_active(void);
uint32_t gte_host_frame_count(void);

#ifdef __cplusplus
}
#endif

#endif
