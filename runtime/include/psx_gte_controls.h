/* Geometry coprocessor beyond the interpreter's entry points (psx_gte.h):
 * the projection controls of the enhancements and the precision side tables
 * the renderer, render passes and the debug server read. */
#ifndef PSX_GTE_CONTROLS_H
#define PSX_GTE_CONTROLS_H

#include <stdint.h>

#include "psx_cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

/* After a machine-state load: canonical words, then a new precision timeline. */
void gte_canonicalize_cpu_state(CPUState* cpu);

/* Camera pose and projection of a mod render pass (176 bytes). */
typedef struct PSXModRenderView {
  uint32_t size;
  int32_t rotation[3][3]; /* 4.12 fixed point, row-major */
  int32_t view_x, view_y, view_z;
  int32_t projection_override;
  int32_t h_reference;
  int32_t focal_x, focal_y;
  int32_t offset_x, offset_y;
  int32_t double_precision;
  double matrix[3][3];
  double translation[3];
} PSXModRenderView;

typedef struct GtePostfxProjection {
  uint32_t H;
  int32_t OFX;
  int32_t OFY;
} GtePostfxProjection;

/* Projection controls. */
void gte_set_fov_scale(int num, int den);
void gte_set_display_aspect(int w, int h);
void gte_ws_set_far_threshold(int threshold);
int gte_ws_get_far_threshold(void);
void gte_ws_get_sz_stats(int* min, int* max, int* n, int* far_count);
void gte_ws_set_dome_expand(int on, int w, int h);
void gte_ws_configure_dome_sites(const uint32_t* sites, int n);
void gte_dome_probe(int on, int threshold);
int gte_dome_probe_dump(int* sites, int* counts, int* maxes, int cap);
void gte_render_pose_set(const PSXModRenderView* pose);
void gte_render_pose_get(PSXModRenderView* pose);
void gte_render_view_set(const int32_t view[3]);
void gte_render_view_get(int32_t view[3]);
void gte_postfx_projection_enable(int on);
int gte_postfx_projection_read(GtePostfxProjection* out);
int gte_replay_side_effects_begin(void);
void gte_replay_side_effects_end(void);
/* Optional external projection hook for RTPS/RTPT; non-zero restores
 * control words 0..7 after the command. */
extern int (*g_psx_projection_command)(CPUState* cpu, uint32_t command);

/* Diagnostics this system does not record. */
int gte_rtp_ring_total(void);
int gte_latch_total(void);
int gte_intpl_ring_total(void);
int gte_get_exec_count(void);
int gte_intpl_ring_dump_json(char* out, int size);
int gte_fstat_dump_json(char* out, int size);
int gte_latch_dump_json(char* out, int size);
int gte_rtp_ring_dump_json(char* out, int size);

/* Precision side tables. */
typedef struct FgSourceEntry {
  uint32_t hash;
  uint32_t call_site;
  int32_t camera_x, camera_y, camera_z;
  uint32_t h_scaled;
} FgSourceEntry;

typedef struct GteNclipStatEntry {
  uint32_t key;
  uint32_t count;
  uint32_t counter_a;
  uint32_t counter_b;
  uint32_t last_frame;
} GteNclipStatEntry;

void gte_precision_timeline_invalidate(void);
int gte_precision_speculative_begin(void);
void gte_precision_speculative_end(void);
int gte_precision_load_word(uint32_t addr, uint32_t word, int* x, int* y, uint16_t* z);
int gte_geometry_correction_set(int on);
int gte_geometry_correction_enabled(void);
void gte_geometry_correction_stats(int* lookups, int* hits, int* unrecorded, int* ambiguous);
int gte_geometry_correction_lookup(uint32_t sxy, int* x, int* y);
int gte_geometry_correction_lookup_probe(uint32_t sxy, int* x, int* y);
void gte_precision_checkpoint_begin(void);
int gte_precision_checkpoint_rollback(void);
int gte_fg_source_set(int on);
int gte_fg_source_enabled(void);
int gte_fg_source_lookup(uint32_t sxy, FgSourceEntry out[2]);
void gte_nclip_exact_set_enabled(int on);
int gte_nclip_exact_enabled(void);
int gte_nclip_exact_sign(int native_value, uint32_t site);
int gte_nclip_native_wide_sign(int native_value, int* sign);
int gte_nclip_native_wide_previous_sign(int native_value, int* sign);
int gte_nclip_zero_positive(int refuse, uint32_t site);
void gte_nclip_precise_stats(uint64_t* hits, uint64_t* fallbacks, uint64_t* disagreements);
int gte_nclip_func_stats(GteNclipStatEntry* out, int cap);
int gte_nclip_site_stats(GteNclipStatEntry* out, int cap);
void gte_nclip_stats_reset(void);

#ifdef __cplusplus
}
static_assert(sizeof(PSXModRenderView) == 176, "render view record is 176 bytes");
static_assert(sizeof(FgSourceEntry) == 24, "source entry is 24 bytes");
#endif

#endif
