// The game configuration's video preferences as the session's starting
// video state, and its widescreen, draw-distance and immediate-site tables
// handed to the GPU, GTE and guest-core setters.
#pragma once
#include <cstdint>
#include <string>

#include "config/game_config.h"

extern int32_t g_video_scale, g_title_scale, g_video_depth24_trailing_margin, g_video_internal_res, g_video_ref_lines,
    g_video_match_max_lines, g_video_ss_disable_at_lines, g_video_dynres, g_video_dynres_min, g_video_win_w,
    g_video_post_aa, g_video_ss_milli, g_title_ss_milli, g_video_texfilter, g_video_fmv_filter,
    g_video_geometry_correction, g_video_perspective_texturing, g_video_pgxp_cpu_mode, g_video_pgxp_tolerance_set,
    g_video_pgxp_position_fallback, g_video_pgxp_position_fallback_set, g_video_pgxp_preserve_projection,
    g_video_pgxp_mod_only, g_video_pgxp_depth_buffer, g_video_fmv_chroma, g_video_texture_lod, g_video_aniso,
    g_video_accurate_blending, g_video_dithering, g_video_pgxp_color_correction, g_video_pgxp_seam, g_video_renderer,
    g_video_screen, g_video_aspect_num, g_video_aspect_den, g_low_latency_input, g_render_thread, g_frame_generation,
    g_frame_generation_method, g_present_thread, g_video_vsync, g_frame_interpolation, g_frame_interpolation_fps,
    g_fmv_skip_total_table, g_fmv_skip_movie_id, g_fmv_skip_end_total, g_fmv_skip_no_xa, g_fmv_skip_no_xa_hold;
extern int32_t g_title_resolution[2];
extern int32_t g_title_look[7];
extern uint8_t g_video_aa, g_video_scanlines, g_offer_render_pipeline, g_launcher_quick_controls;
extern float g_video_bloom, g_video_pgxp_tolerance, g_video_pgxp_depth_threshold, g_video_scanline_strength;
extern double g_fov_scale;
extern std::string g_video_post_shader;
extern uint32_t g_ws_anchor_addr;
extern uint8_t g_ws_hud_sprt, g_ws_auto_ui_proportional_cfg, g_ws_native_wide;

// Steps before the guest cycle scale (resolution to frame generation).
void host_apply_video_first(const KestruneV4::GameConfig& cfg);
// Steps after it (presentation, movie skip, widescreen and site tables).
void host_apply_video_second(const KestruneV4::GameConfig& cfg);
// The title's own look, against which the live look settings compare.
void host_apply_title_look(const KestruneV4::RuntimeConfig& rt);
