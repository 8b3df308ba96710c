// The host setters for mods whose owners (widescreen, draw distance, mod
// immediates) the game programs do not carry yet. Weak,
// so each owner's own definition replaces them when it lands.
#include "host/gl_peer.h"
#include "host/live_video.h"
#include "host/video_setters.h"
#include "gpu/gpu_ws.h"

extern "C" {
__attribute__((weak)) void gpu_ws_bg2d_configure(uint32_t layer_base, uint32_t ring_base, uint32_t map_size_addr, uint32_t layer_stride_addr, uint32_t ring_cols, uint32_t layer_count, uint32_t layer_struct_stride, uint32_t packet_cap) {}
__attribute__((weak)) void gpu_ws_set_signed_x_bound_sites(const uint32_t* addresses, const uint32_t* expected, int count) {}
__attribute__((weak)) void gpu_ws_set_explicit_cull_sites(const uint32_t* bias, int bias_count, const uint32_t* slti, int slti_count, const uint32_t* range, int range_count) {}
__attribute__((weak)) void gpu_ws_set_slti_lower_cull_sites(const uint32_t* list, int count) {}
__attribute__((weak)) void gpu_ws_set_bias_lower_cull_sites(const uint32_t* list, int count) {}
__attribute__((weak)) void gpu_ws_set_negsub_cull_sites(const uint32_t* list, int count) {}
__attribute__((weak)) void gpu_ws_set_vxrange_cull_sites(const uint32_t* list, int count) {}
__attribute__((weak)) void gpu_ws_set_depth_cull_sites(const uint32_t* list, int count) {}
__attribute__((weak)) void gpu_ws_set_plane_nx_sites(const uint32_t* list, int count) {}
__attribute__((weak)) void gpu_ws_set_xclip_load_sites(const uint32_t* list, int count) {}
__attribute__((weak)) void gpu_ws_set_branch_cull_sites(const uint32_t* bltz, int bltz_count, const uint32_t* bgez, int bgez_count, const uint32_t* keep, int keep_count) {}
__attribute__((weak)) void gpu_ws_set_clip_edge_x_load_sites(const uint32_t* list, int count, uint32_t width) {}
__attribute__((weak)) void gpu_ws_set_cull_keep_sites(const uint32_t* addresses, const uint32_t* expected, const uint32_t* results, int count) {}
__attribute__((weak)) void gpu_ws_set_sxy_cull_sites(const uint32_t* vertex_counts, const uint32_t* fold_addresses, const uint32_t* fold_expected, const uint32_t* registers, const uint32_t* consumer_addresses, const uint32_t* consumer_expected, int count) {}
__attribute__((weak)) void gpu_ws_set_packed_x_sites(const uint32_t* addresses, const uint32_t* expected, int count) {}
__attribute__((weak)) void gpu_ws_set_masked_reject_sites(const uint32_t* addresses, const uint32_t* expected, const uint32_t* masks, int count) {}
__attribute__((weak)) void gpu_ws_set_cull_scale_sites(const uint32_t* addresses, const uint32_t* expected, const uint32_t* operands, const uint32_t* half_extents, int count) {}
__attribute__((weak)) void psx_draw_distance_set_clamp_sites(const PSXDrawDistanceClampSite* sites, int count) {}
__attribute__((weak)) void psx_mod_immediate_set_sites(const PSXModImmediateSite* sites, int count) {}
__attribute__((weak)) void gpu_ws_set_auto_hooks(int auto_screen_x, int auto_backdrop) {}
__attribute__((weak)) void gpu_ws_set_cull_screen_x_sites(const uint32_t* list, int count) {}
__attribute__((weak)) void gpu_ws_set_cull_imms(const uint32_t* width_imms, int width_count, const uint32_t* height_imms, int height_count) {}
__attribute__((weak)) void psx_ws_set_backdrop_sites(const uint32_t* list, int count) {}
}
