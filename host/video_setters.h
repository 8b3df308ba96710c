// The widescreen, draw-distance, immediate-site and OpenGL setters start-up
// hands the game configuration to (the widescreen unit's own are in
// psx_ws.h). The OpenGL renderer, the mod runtime and the widescreen cull
// sites define the rest; until they land, the stand-ins of
// peer_stand_ins.cpp keep the values nowhere.
#pragma once
#include <cstdint>

#include "psx_ws.h"

extern "C" {

typedef struct PSXDrawDistanceClampSite {
    uint32_t address;
    uint32_t expected;
    uint32_t reg;
    int32_t max;
} PSXDrawDistanceClampSite;

typedef struct PSXModImmediateSite {
    uint32_t address;
    uint32_t expected;
    uint32_t group;
    uint32_t count;
    uint16_t values[15];
} PSXModImmediateSite;

void gpu_ws_bg2d_configure(uint32_t layer_base, uint32_t ring_base, uint32_t map_size_addr, uint32_t layer_stride_addr,
                           uint32_t ring_cols, uint32_t layer_count, uint32_t layer_struct_stride, uint32_t packet_cap);
void gl_renderer_set_wide_fast(int on);
void gl_renderer_set_texture_window_batching(int on);
void gpu_ws_set_signed_x_bound_sites(const uint32_t* addresses, const uint32_t* expected, int count);
void gpu_ws_set_explicit_cull_sites(const uint32_t* bias, int bias_count, const uint32_t* slti, int slti_count,
                                    const uint32_t* range, int range_count);
void gpu_ws_set_slti_lower_cull_sites(const uint32_t* list, int count);
void gpu_ws_set_bias_lower_cull_sites(const uint32_t* list, int count);
void gpu_ws_set_negsub_cull_sites(const uint32_t* list, int count);
void gpu_ws_set_vxrange_cull_sites(const uint32_t* list, int count);
void gpu_ws_set_depth_cull_sites(const uint32_t* list, int count);
void gpu_ws_set_plane_nx_sites(const uint32_t* list, int count);
void gpu_ws_set_xclip_load_sites(const uint32_t* list, int count);
void gpu_ws_set_branch_cull_sites(const uint32_t* bltz, int bltz_count, const uint32_t* bgez, int bgez_count,
                                  const uint32_t* keep, int keep_count);
void gpu_ws_set_clip_edge_x_load_sites(const uint32_t* list, int count, uint32_t width);
void gpu_ws_set_cull_keep_sites(const uint32_t* addresses, const uint32_t* expected, const uint32_t* results, int count);
void gpu_ws_set_sxy_cull_sites(const uint32_t* vertex_counts, const uint32_t* fold_addresses,
                               const uint32_t* fold_expected, const uint32_t* registers,
                               const uint32_t* consumer_addresses, const uint32_t* consumer_expected, int count);
void gpu_ws_set_packed_x_sites(const uint32_t* addresses, const uint32_t* expected, int count);
void gpu_ws_set_masked_reject_sites(const uint32_t* addresses, const uint32_t* expected, const uint32_t* masks,
                                    int count);
void gpu_ws_set_cull_scale_sites(const uint32_t* addresses, const uint32_t* expected, const uint32_t* operands,
                                 const uint32_t* half_extents, int count);
void psx_draw_distance_set_clamp_sites(const PSXDrawDistanceClampSite* sites, int count);
void psx_mod_immediate_set_sites(const PSXModImmediateSite* sites, int count);
void gpu_ws_set_auto_hooks(int auto_screen_x, int auto_backdrop);
void gpu_ws_set_cull_screen_x_sites(const uint32_t* list, int count);
void gpu_ws_set_cull_imms(const uint32_t* width_imms, int width_count, const uint32_t* height_imms, int height_count);
void psx_ws_set_backdrop_sites(const uint32_t* list, int count);
void gpu_ws_set_local_viewport_width_sites(const uint32_t* list, int count);
void gpu_ws_set_local_viewport_native_wide(int on);
void gpu_ws_set_local_viewport_state_gate(uint32_t address, const uint32_t* values, int count);
}

// The title plugin's internal-resolution request (0 when none).
extern "C" int psx_mod_internal_resolution_request(void);
// The texture filter a mod chose (-1: none); while set, the host's own choice is not applied.
extern int g_mod_texfilter;
