/* Widescreen cull sites: guest instruction addresses, listed per kind of
 * screen-space test in the game configuration, whose results the
 * interpreter replaces by widened ones; the value functions are also what
 * overlay shards compiled from such code call. Emulation thread only. */
#ifndef PSX_WS_CULL_H
#define PSX_WS_CULL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Address lists (sorted, de-duplicated, at most 256 each). */
void gpu_ws_set_cull_screen_x_sites(const uint32_t* list, int count);
void gpu_ws_set_explicit_cull_sites(const uint32_t* bias, int bias_count, const uint32_t* slti, int slti_count,
                                    const uint32_t* range, int range_count);
void gpu_ws_set_bias_lower_cull_sites(const uint32_t* list, int count);
void gpu_ws_set_slti_lower_cull_sites(const uint32_t* list, int count);
void gpu_ws_set_negsub_cull_sites(const uint32_t* list, int count);
void gpu_ws_set_vxrange_cull_sites(const uint32_t* list, int count);
void gpu_ws_set_depth_cull_sites(const uint32_t* list, int count);
void gpu_ws_set_plane_nx_sites(const uint32_t* list, int count);
void gpu_ws_set_xclip_load_sites(const uint32_t* list, int count);
void gpu_ws_set_branch_cull_sites(const uint32_t* bltz, int bltz_count, const uint32_t* bgez, int bgez_count,
                                  const uint32_t* keep, int keep_count);
void gpu_ws_set_clip_edge_x_load_sites(const uint32_t* list, int count, uint32_t edge_width);
int psx_ws_clip_edge_width(void);
/* Branches on a normal clip's sign that take the exact sign of the last
 * normal clip (gte_nclip_exact_sign), as translated code at these sites does. */
void gpu_ws_set_nclip_exact_sites(const uint32_t* list, int count);
int psx_ws_is_cull_screen_x_site(uint32_t pc);
int psx_ws_is_cull_bias_site(uint32_t pc);
int psx_ws_is_cull_slti_site(uint32_t pc);
int psx_ws_is_cull_range_site(uint32_t pc);
int psx_ws_is_cull_bias_lower_site(uint32_t pc);
int psx_ws_is_cull_slti_lower_site(uint32_t pc);
int psx_ws_is_cull_negsub_site(uint32_t pc);
int psx_ws_is_cull_vxrange_site(uint32_t pc);
int psx_ws_is_cull_depth_site(uint32_t pc);
int psx_ws_is_cull_plane_nx_site(uint32_t pc);
int psx_ws_is_cull_xclip_load_site(uint32_t pc);
int psx_ws_is_cull_bltz_site(uint32_t pc);
int psx_ws_is_cull_bgez_site(uint32_t pc);
int psx_ws_is_cull_branch_keep_site(uint32_t pc);
int psx_ws_is_cull_clip_edge_x_load_site(uint32_t pc);
int psx_ws_is_cull_nclip_exact_site(uint32_t pc);

/* Tables keyed on address and expected instruction word. */
void gpu_ws_set_masked_reject_sites(const uint32_t* addresses, const uint32_t* expected, const uint32_t* masks,
                                    int count);
void gpu_ws_set_packed_x_sites(const uint32_t* addresses, const uint32_t* expected, int count);
void gpu_ws_set_cull_keep_sites(const uint32_t* addresses, const uint32_t* expected, const uint32_t* results,
                                int count);
void gpu_ws_set_cull_scale_sites(const uint32_t* addresses, const uint32_t* expected, const uint32_t* operands,
                                 const uint32_t* half_extents, int count);
void gpu_ws_set_signed_x_bound_sites(const uint32_t* addresses, const uint32_t* expected, int count);
int psx_ws_is_signed_x_bound_site(uint32_t pc, uint32_t word);
void gpu_ws_set_sxy_cull_sites(const uint32_t* vertex_counts, const uint32_t* fold_addresses,
                               const uint32_t* fold_expected, const uint32_t* registers,
                               const uint32_t* consumer_addresses, const uint32_t* consumer_expected, int count);
int psx_ws_sxy_cull_site_count(void);
void psx_mod_set_native_wide_nclip_zero_sites(const uint32_t* addresses, const uint32_t* expected, uint32_t count);
void psx_mod_set_native_wide_nclip_sites(const uint32_t* addresses, const uint32_t* expected, uint32_t count);
void psx_mod_set_native_wide_nclip_previous_site(uint32_t address, uint32_t expected);
uint64_t gpu_ws_native_wide_nclip_rescues(void);

/* Automatic recognition. */
void gpu_ws_set_cull_imms(const uint32_t* width_imms, int width_count, const uint32_t* height_imms, int height_count);
void gpu_ws_set_auto_hooks(int auto_cull, int auto_backdrop);
int psx_ws_auto_cull_on(void);
int psx_ws_is_cull_w_imm(uint32_t imm);
int psx_ws_func_has_screen_cull(const uint32_t* words, int n);
int psx_ws_cull_bltz_at(const uint32_t* words, int n, int index);
/* The same two tests with the width and height immediates given (the code
 * generator's, over the image it translates). */
int psx_ws_scan_screen_cull(const uint32_t* words, int n, const uint32_t* widths, int width_count,
                            const uint32_t* heights, int height_count);
int psx_ws_scan_bltz_at(const uint32_t* words, int n, int index, const uint32_t* widths, int width_count);

/* Site functions: 1 when pc and word name a site (result through out). */
int psx_ws_cull_packed_x_site(uint32_t pc, uint32_t word, uint32_t rs_value, uint32_t rt_value, int* out);
int psx_ws_cull_keep_site(uint32_t pc, uint32_t word, int result, int* out);
int psx_ws_cull_scale_site(uint32_t pc, uint32_t word, int rs_value, int rt_value, int* out);
int psx_ws_masked_reject_site(uint32_t pc, uint32_t word, int value, int taken);
int psx_ws_nclip_branch(uint32_t pc, uint32_t word, int value, int taken);
int psx_ws_sxy_cull_vertex_reg(uint32_t pc, uint32_t word, uint32_t (*fetch)(uint32_t address));

/* Value and comparison functions. */
int psx_ws_screen_x_bound(int v);
int psx_ws_player_x_bound(int v);
int psx_ws_depth_bound(int v);
int psx_ws_plane_nx(int v);
int psx_ws_xclip_bound(int v);
int psx_ws_clip_edge_x(int v, int edge_width);
int psx_ws_cull_lui_hi(uint32_t word);
int psx_ws_cull_bltz_hi(int v);
int psx_ws_cull_bltz(int v);
int psx_ws_cull_bgez(int v);
int psx_ws_cull_slti(int v, int imm);
int psx_ws_cull_slti_lower(int v, uint32_t word);
int psx_ws_cull_sltiu(int v, int imm);
int psx_ws_cull_sltu_band(uint32_t v, uint32_t bound);
int psx_ws_cull_vxrange(int v, uint32_t word);
int psx_ws_cull_keep_result(int result, int forced);
int psx_ws_cull_scale(int v, int half_extent);
int psx_ws_masked_reject(int value, uint32_t mask);
int psx_ws_cull_sxy_and(uint32_t other, uint32_t vertex);

/* Backdrops: guest SH sites that store a backdrop sprite's x, the widened
 * x, the preload bounds and their diagnostic ring. */
void psx_ws_set_backdrop_sites(const uint32_t* addresses, int count);
int psx_ws_is_backdrop_site(uint32_t pc);
int psx_ws_backdrop_x(int v);
void gpu_ws_set_adaptive_backdrop_preload(int on);
int psx_ws_backdrop_preload(void);
int psx_ws_backdrop_value(int v, int upper, int width);
void psx_ws_backdrop_ring_note(uint32_t pc, int kind, int width, int incoming, int final_value, int extent,
                               int camera, int count, uint32_t base, uint32_t display_list);
/* Set by the interpreter just before it asks for a backdrop value. */
extern int g_ws_bd_from_interp;
/* The display-list range the last recognised backdrop preload covered. */
extern uint32_t g_ws_backdrop_lo, g_ws_backdrop_hi;

/* Backdrop scroll recognition over a copy of guest code (w[0..n-1] at
 * physical address base): the camera-x-divided-by-ten idiom and the two
 * bound additions to its quotient. Sites are {address, kind 1 lower or 2
 * upper, distance}; at most cap, each address once. The tracers answer
 * the constant a register holds at word i, and whether it holds the
 * camera halfword, walking back no further than floor. */
typedef struct PsxWsBackdropSite {
    uint32_t address;
    int kind;
    uint32_t value;
} PsxWsBackdropSite;
int psx_ws_backdrop_scan(const uint32_t* w, int n, uint32_t base, PsxWsBackdropSite* sites, int cap);
int psx_ws_bd_constant(const uint32_t* w, int i, int floor, int reg, int depth, uint32_t* out);
int psx_ws_bd_camera(const uint32_t* w, int i, int floor, int reg, int depth);

#ifdef __cplusplus
}
#endif

#endif
