/* What the GTE asks of the GPU's widescreen unit, the renderers and the
 * rest of the host. The GPU installs the first group; the rest is linked
 * (the host's frame counter: gte_host_links.cpp). */
#ifndef PSX_GTE_LINKS_H
#define PSX_GTE_LINKS_H

#include <stdint.h>

#include "psx_netplay.h"

#ifdef __cplusplus
extern "C" {
#endif

/* GPU and widescreen unit. The GPU installs its answers when it starts
 * (gpu_init); a GTE without a GPU (tests, tools) answers as a 4:3 picture
 * with no texture correction would. A null entry keeps that answer. */
typedef struct PsxGteGpuLinks {
  int (*pgxp_rederive_enable)(void);
  int (*texture_correction_set)(int on);
  int (*render_projective_enabled)(void);
  int (*precise_nclip_enabled)(void);
  int (*present_native_43)(void);
  void (*note_gte_sxy)(int sx, int sy);
  void (*note_gte_project)(uint32_t count);
} PsxGteGpuLinks;
void gte_set_gpu_links(const PsxGteGpuLinks* links);

/* Overlay shadow diff (the overlay library's psx_overlay_diff) and the host
 * frame counter; netplay is psx_netplay.h. */
int psx_overlay_shadow_diff_active(void);
uint32_t gte_host_frame_count(void);

#ifdef __cplusplus
}
#endif

#endif
