#include "host/video_config.h"

#include <cstdlib>
#include <vector>

#include "host/present_settings.h"
#include "host/video_setters.h"
#include "psx_gte_controls.h"

int32_t g_video_scale = 1, g_title_scale = 1, g_video_depth24_trailing_margin = 8, g_video_internal_res = 0,
        g_video_ref_lines = 240, g_video_match_max_lines = 0, g_video_ss_disable_at_lines = 0, g_video_dynres = 0,
        g_video_dynres_min = 720, g_video_win_w = 0, g_video_post_aa = 0, g_video_ss_milli = 1000,
        g_title_ss_milli = 1000, g_video_texfilter = 0, g_video_fmv_filter = 0, g_video_geometry_correction = 0,
        g_video_perspective_texturing = 0, g_video_pgxp_cpu_mode = 0, g_video_pgxp_tolerance_set = 0,
        g_video_pgxp_position_fallback = 1, g_video_pgxp_position_fallback_set = 0,
        g_video_pgxp_preserve_projection = 0, g_video_pgxp_mod_only = 0, g_video_pgxp_depth_buffer = 0,
        g_video_fmv_chroma = 0, g_video_texture_lod = 0, g_video_aniso = 1, g_video_accurate_blending = 1,
        g_video_dithering = 1, g_video_pgxp_color_correction = 0, g_video_pgxp_seam = 0, g_video_renderer = 1,
        g_video_screen = 0, g_video_aspect_num = 4, g_video_aspect_den = 3, g_low_latency_input = 1,
        g_render_thread = 0, g_frame_generation = 0, g_frame_generation_method = 0, g_present_thread = 0,
        g_video_vsync = 1, g_frame_interpolation = 0, g_frame_interpolation_fps = 0, g_fmv_skip_total_table = 0,
        g_fmv_skip_movie_id = 0, g_fmv_skip_end_total = 3, g_fmv_skip_no_xa = 0, g_fmv_skip_no_xa_hold = 4;
int32_t g_title_resolution[2] = {0, 0};
int32_t g_title_look[7] = {0, 0, 50, 1, 0, 0, 0};
uint8_t g_video_aa = 1, g_video_scanlines = 0, g_offer_render_pipeline = 1, g_launcher_quick_controls = 0;
float g_video_bloom = 0, g_video_pgxp_tolerance = 0.5f, g_video_pgxp_depth_threshold = 4096.0f,
      g_video_scanline_strength = 0.5f;
double g_fov_scale = 1.0;
std::string g_video_post_shader;
uint32_t g_ws_anchor_addr = 0;
uint8_t g_ws_hud_sprt = 0, g_ws_auto_ui_proportional_cfg = 0, g_ws_native_wide = 1;

namespace {

bool env_set(const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
}

// The picture's smoothing and the OpenGL renderer's post effects, from the
// game configuration (the environment over it).
const PsxPictureWay kSmoothingWays[] = {
    {"game.toml", "[video]", "antialiasing = false"},
};
PsxPictureSetting s_smoothing{"smoothing", "Smoothing", kSmoothingWays, 1};
const PsxPictureWay kBloomWays[] = {
    {"game.toml", "[video]", "bloom = 1.5"},
    {"env", "PSX_BLOOM", "1.5"},
};
PsxPictureSetting s_bloom{"bloom", "Bloom", kBloomWays, 2,
                          "bloom (bloom, PSX_BLOOM) is drawn by the OpenGL renderer only; the software renderer shows "
                          "the picture without it",
                          nullptr, [] {
                              const char* v = std::getenv("PSX_BLOOM");
                              return g_video_bloom > 0.0f || (v && std::atof(v) > 0.0);
                          }};
const PsxPictureWay kPostWays[] = {
    {"game.toml", "[video]", "antialiasing_mode = \"fxaa_hq\""},
    {"env", "PSX_AA_MODE", "fxaa_hq"},
    {"env", "PSX_POST_SHADER", "file:pfx 1\npass a\nshader builtin:fxaa\ninput u_tex source\n"},
};
PsxPictureSetting s_post{"post_effects", "Post-effect chain and FXAA", kPostWays, 3,
                         "the post-effect chain (post_shader, PSX_POST_SHADER) and FXAA (antialiasing_mode, "
                         "PSX_AA_MODE) are drawn by the OpenGL renderer only; the software renderer shows the "
                         "picture without them",
                         nullptr, [] {
                             return g_video_post_aa != 0 || !g_video_post_shader.empty() ||
                                    env_set("PSX_POST_SHADER");
                         }};
[[maybe_unused]] const bool s_listed = psx_picture_setting_register(&s_smoothing) &&
                                       psx_picture_setting_register(&s_bloom) && psx_picture_setting_register(&s_post);

const uint32_t* data_or_null(const std::vector<uint32_t>& v) { return v.empty() ? nullptr : v.data(); }
int count_of(const std::vector<uint32_t>& v) { return int(v.size()); }

}  // namespace

void host_apply_video_first(const KestruneV4::GameConfig& cfg) {
    const KestruneV4::RuntimeConfig& rt = cfg.runtime;
    g_video_scale = g_title_scale = rt.supersampling;
    g_video_depth24_trailing_margin = rt.depth24_trailing_margin;
    g_video_internal_res = rt.internal_resolution;
    g_video_ref_lines = rt.resolution_reference_lines;
    g_video_match_max_lines = rt.match_display_max_lines;
    g_video_ss_disable_at_lines = rt.supersample_disable_at_lines;
    g_video_dynres = (rt.dynamic_resolution || rt.internal_resolution == -2) ? 1 : 0;
    g_title_resolution[0] = rt.internal_resolution;
    g_title_resolution[1] = g_video_dynres;
    g_video_dynres_min = rt.dynamic_resolution_min;
    if (rt.window_width > 0) g_video_win_w = rt.window_width;
    g_video_aa = rt.antialiasing ? 1 : 0;
    g_video_post_aa = rt.antialiasing_mode;
    g_video_bloom = rt.bloom;
    g_video_post_shader = rt.post_shader.string();
    g_video_ss_milli = g_title_ss_milli = rt.supersample_milli;
    g_video_texfilter = rt.texture_filtering;
    g_video_fmv_filter = rt.fmv_filter;
    g_video_geometry_correction = rt.geometry_correction;
    g_video_perspective_texturing = rt.perspective_texturing;
    g_video_pgxp_cpu_mode = rt.pgxp_cpu_mode;
    g_video_pgxp_tolerance = float(rt.pgxp_tolerance);
    g_video_pgxp_tolerance_set = rt.has_pgxp_tolerance;
    g_video_pgxp_position_fallback = rt.pgxp_position_fallback;
    g_video_pgxp_position_fallback_set = rt.has_pgxp_position_fallback;
    g_video_pgxp_preserve_projection = rt.pgxp_preserve_projection;
    g_video_pgxp_mod_only = rt.pgxp_mod_only;
    g_video_pgxp_depth_buffer = rt.pgxp_depth_buffer;
    g_video_fmv_chroma = rt.fmv_chroma_smoothing;
    g_video_texture_lod = rt.texture_lod;
    g_video_aniso = rt.anisotropic_filtering;
    g_video_accurate_blending = rt.accurate_blending;
    g_video_dithering = rt.dithering;
    g_video_pgxp_color_correction = rt.pgxp_color_correction;
    g_video_pgxp_seam = rt.pgxp_seam;
    g_video_pgxp_depth_threshold = float(rt.pgxp_depth_threshold);
    g_video_renderer = rt.renderer;
    g_video_screen = rt.crt_filter;
    g_video_scanlines = rt.scanlines ? 1 : 0;
    g_video_scanline_strength = float(rt.scanline_strength);
    g_video_aspect_num = rt.aspect_w;
    g_video_aspect_den = rt.aspect_h;
    g_fov_scale = rt.fov_scale;
    g_low_latency_input = rt.low_latency_input;
    gl_renderer_set_texture_window_batching(rt.texture_window_batching ? 1 : 0);
    g_render_thread = rt.render_thread;
    g_offer_render_pipeline = rt.offer_render_pipeline ? 1 : 0;
    g_launcher_quick_controls = rt.quick_controls ? 1 : 0;
    g_frame_generation = rt.frame_generation;
    g_frame_generation_method = rt.frame_generation_method;
}

void host_apply_video_second(const KestruneV4::GameConfig& cfg) {
    const KestruneV4::RuntimeConfig& rt = cfg.runtime;
    g_present_thread = rt.present_thread;
    g_video_vsync = rt.vsync;
    g_frame_interpolation = rt.frame_interpolation;
    g_frame_interpolation_fps = rt.frame_interpolation_fps;
    g_fmv_skip_total_table = rt.fmv_skip_total_table;
    g_fmv_skip_movie_id = rt.fmv_skip_movie_id;
    if (rt.fmv_skip_end_total != 0) g_fmv_skip_end_total = rt.fmv_skip_end_total;
    g_fmv_skip_no_xa = rt.fmv_skip_no_xa;
    g_fmv_skip_no_xa_hold = rt.fmv_skip_no_xa_hold;

    g_ws_anchor_addr = cfg.widescreen_sprite_anchor_addr;
    g_ws_hud_sprt = cfg.widescreen_hud_sprt_squash ? 1 : 0;
    gpu_ws_set_auto_ui_squash(cfg.widescreen_auto_ui_squash);
    gpu_ws_set_auto_ui_in_place(cfg.widescreen_auto_ui_in_place);
    g_ws_auto_ui_proportional_cfg = cfg.widescreen_auto_ui_proportional ? 1 : 0;
    gpu_ws_set_auto_ui_proportional(cfg.widescreen_auto_ui_proportional);
    gpu_ws_set_full_2d(cfg.widescreen_full_2d);
    gpu_ws_bg2d_configure(cfg.widescreen_bg2d_layer_base, cfg.widescreen_bg2d_ring_base,
                          cfg.widescreen_bg2d_map_size_addr, cfg.widescreen_bg2d_layer_stride_addr,
                          cfg.widescreen_bg2d_ring_cols, cfg.widescreen_bg2d_layer_count,
                          cfg.widescreen_bg2d_layer_struct_stride, cfg.widescreen_bg2d_packet_cap);
    gpu_ws_set_gte_game_mode(cfg.widescreen_gte_game_mode);
    gpu_ws_set_precise_nclip(cfg.widescreen_precise_nclip);
    gpu_ws_set_gameplay_state_gate(cfg.widescreen_gameplay_state_addr, data_or_null(cfg.widescreen_gameplay_state_values),
                                   count_of(cfg.widescreen_gameplay_state_values));
    g_ws_native_wide = cfg.widescreen_native_wide ? 1 : 0;
    gpu_ws_set_nw_hud_corners(cfg.widescreen_nw_hud_corners);
    gpu_ws_set_nw_left_hud_packet_range(cfg.widescreen_nw_left_hud_packet_lo, cfg.widescreen_nw_left_hud_packet_hi);
    gpu_ws_set_nw_backdrop(cfg.widescreen_nw_backdrop);
    gpu_ws_set_nw_flat_backdrop(cfg.widescreen_nw_flat_backdrop);
    gpu_ws_set_nw_phase_backdrop(cfg.widescreen_nw_phase_backdrop);
    gpu_ws_set_nw_textured_edges(cfg.widescreen_nw_textured_edges, cfg.widescreen_nw_textured_edge_scale);
    gl_renderer_set_wide_fast(cfg.widescreen_nw_full_mirror ? 0 : 1);

    {
        std::vector<uint32_t> a, e;
        for (const auto& s : cfg.widescreen_signed_x_bound) {
            a.push_back(s.address);
            e.push_back(s.expected);
        }
        gpu_ws_set_signed_x_bound_sites(data_or_null(a), data_or_null(e), count_of(a));
    }
    gpu_ws_set_clear_reveal(cfg.widescreen_clear_reveal);
    gpu_ws_set_cull_guard_pixels(cfg.widescreen_cull_guard_pixels);
    gpu_ws_set_activation_guard_pixels(cfg.widescreen_cull_activation_guard_pixels);
    gpu_ws_set_explicit_cull_sites(data_or_null(cfg.widescreen_cull_bias_sites), count_of(cfg.widescreen_cull_bias_sites),
                                   data_or_null(cfg.widescreen_cull_slti_sites), count_of(cfg.widescreen_cull_slti_sites),
                                   data_or_null(cfg.widescreen_cull_range_sites), count_of(cfg.widescreen_cull_range_sites));
    gpu_ws_set_slti_lower_cull_sites(data_or_null(cfg.widescreen_cull_slti_lower_sites),
                                     count_of(cfg.widescreen_cull_slti_lower_sites));
    gpu_ws_set_bias_lower_cull_sites(data_or_null(cfg.widescreen_cull_bias_lower_sites),
                                     count_of(cfg.widescreen_cull_bias_lower_sites));
    gpu_ws_set_negsub_cull_sites(data_or_null(cfg.widescreen_cull_negsub_sites), count_of(cfg.widescreen_cull_negsub_sites));
    gpu_ws_set_vxrange_cull_sites(data_or_null(cfg.widescreen_cull_vxrange_sites),
                                  count_of(cfg.widescreen_cull_vxrange_sites));
    gpu_ws_set_depth_cull_sites(data_or_null(cfg.widescreen_cull_depth_sites), count_of(cfg.widescreen_cull_depth_sites));
    gpu_ws_set_plane_nx_sites(data_or_null(cfg.widescreen_cull_plane_nx_sites), count_of(cfg.widescreen_cull_plane_nx_sites));
    gpu_ws_set_xclip_load_sites(data_or_null(cfg.widescreen_cull_xclip_load_sites),
                                count_of(cfg.widescreen_cull_xclip_load_sites));
    gpu_ws_set_branch_cull_sites(data_or_null(cfg.widescreen_cull_bltz_sites), count_of(cfg.widescreen_cull_bltz_sites),
                                 data_or_null(cfg.widescreen_cull_bgez_sites), count_of(cfg.widescreen_cull_bgez_sites),
                                 data_or_null(cfg.widescreen_cull_branch_keep_sites),
                                 count_of(cfg.widescreen_cull_branch_keep_sites));
    const uint32_t clip_width = cfg.widescreen_cull_clip_edge_width ? cfg.widescreen_cull_clip_edge_width
                                : !cfg.widescreen_cull_screen_w_imms.empty() ? cfg.widescreen_cull_screen_w_imms.front()
                                                                             : 320u;
    gpu_ws_set_clip_edge_x_load_sites(data_or_null(cfg.widescreen_cull_clip_edge_x_load_sites),
                                      count_of(cfg.widescreen_cull_clip_edge_x_load_sites), clip_width);
    // The code generator's list of branches on a normal clip's sign: the
    // interpreter takes the same exact sign there as the translated code.
    gpu_ws_set_nclip_exact_sites(data_or_null(cfg.widescreen_cull_nclip_exact_sites),
                                 count_of(cfg.widescreen_cull_nclip_exact_sites));
    {
        std::vector<uint32_t> a, e, r;
        for (const auto& s : cfg.widescreen_cull_keep) {
            a.push_back(s.address);
            e.push_back(s.expected);
            r.push_back(s.result);
        }
        gpu_ws_set_cull_keep_sites(data_or_null(a), data_or_null(e), data_or_null(r), count_of(a));
    }
    {
        // Four entries per record in each group; those past the vertex count stay 0.
        std::vector<uint32_t> vc, fa, fe, rg, ca, ce;
        for (const auto& s : cfg.widescreen_cull_sxy) {
            vc.push_back(uint32_t(s.vertex_count));
            for (size_t i = 0; i < 4; ++i) {
                fa.push_back(i < s.fold_addresses.size() ? s.fold_addresses[i] : 0);
                fe.push_back(i < s.fold_expected.size() ? s.fold_expected[i] : 0);
                rg.push_back(i < s.vertex_regs.size() ? s.vertex_regs[i] : 0);
            }
            ca.push_back(s.consumer_address);
            ce.push_back(s.consumer_expected);
        }
        gpu_ws_set_sxy_cull_sites(data_or_null(vc), data_or_null(fa), data_or_null(fe), data_or_null(rg),
                                  data_or_null(ca), data_or_null(ce), count_of(vc));
    }
    {
        std::vector<uint32_t> a, e;
        for (const auto& s : cfg.widescreen_cull_packed_x) {
            a.push_back(s.address);
            e.push_back(s.expected);
        }
        gpu_ws_set_packed_x_sites(data_or_null(a), data_or_null(e), count_of(a));
    }
    {
        std::vector<uint32_t> a, e, m;
        for (const auto& s : cfg.widescreen_cull_masked_reject) {
            a.push_back(s.address);
            e.push_back(s.expected);
            m.push_back(s.reject_mask);
        }
        gpu_ws_set_masked_reject_sites(data_or_null(a), data_or_null(e), data_or_null(m), count_of(a));
    }
    {
        std::vector<uint32_t> a, e, o, h;
        for (const auto& s : cfg.widescreen_cull_scale) {
            a.push_back(s.address);
            e.push_back(s.expected);
            o.push_back(s.operand);
            h.push_back(s.half_extent);
        }
        gpu_ws_set_cull_scale_sites(data_or_null(a), data_or_null(e), data_or_null(o), data_or_null(h), count_of(a));
    }
    {
        std::vector<uint32_t> a, e;
        for (const auto& s : cfg.widescreen_cull_angle) {
            a.push_back(s.address);
            e.push_back(s.expected);
        }
        gpu_ws_set_angle_sites(data_or_null(a), data_or_null(e), count_of(a));
    }
    {
        std::vector<PSXDrawDistanceClampSite> sites;
        for (const auto& s : cfg.draw_distance_clamps) sites.push_back({s.address, s.expected, s.reg, s.max});
        psx_draw_distance_set_clamp_sites(sites.empty() ? nullptr : sites.data(), int(sites.size()));
    }
    {
        std::vector<PSXModImmediateSite> sites;
        for (const auto& s : cfg.mod_immediate_sites) {
            PSXModImmediateSite m{};
            m.address = s.address;
            m.expected = s.expected;
            m.group = uint32_t(s.group);
            m.count = uint32_t(std::min<size_t>(s.values.size(), 15));
            for (uint32_t i = 0; i < m.count; ++i) m.values[i] = s.values[i];
            sites.push_back(m);
        }
        psx_mod_immediate_set_sites(sites.empty() ? nullptr : sites.data(), int(sites.size()));
    }
    {
        const auto& c = cfg.widescreen_cull_aspect_cone;
        std::vector<uint32_t> a, e, g;
        std::vector<int32_t> cos, obj, x, z, y;
        auto reg = [](uint32_t site, uint32_t table) { return int32_t(site) == -1 ? int32_t(table) : int32_t(site); };
        for (const auto& s : c.sites) {
            a.push_back(s.address);
            e.push_back(s.expected);
            cos.push_back(int32_t(s.cosine_threshold));
            obj.push_back(reg(s.object_reg, c.object_reg));
            x.push_back(reg(s.x_reg, c.x_reg));
            z.push_back(reg(s.z_reg, c.z_reg));
            y.push_back(reg(s.y_reg, c.y_reg));
            g.push_back(s.queue_guard ? 1u : 0u);
        }
        gpu_ws_set_aspect_cone(data_or_null(a), data_or_null(e), cos.empty() ? nullptr : cos.data(),
                               obj.empty() ? nullptr : obj.data(), x.empty() ? nullptr : x.data(),
                               z.empty() ? nullptr : z.data(), y.empty() ? nullptr : y.data(), data_or_null(g),
                               count_of(a), c.forward_addr, c.forward_offsets.data(), c.object_type_offset,
                               c.hysteresis_pixels, c.queue_reserve, c.queue_count_addrs.data(),
                               c.queue_capacities.data(), c.queue_type_masks.data());
    }
    gte_ws_configure_dome_sites(data_or_null(cfg.widescreen_dome_call_sites), count_of(cfg.widescreen_dome_call_sites));
    gpu_ws_set_auto_hooks(cfg.widescreen_cull_auto_screen_x, cfg.widescreen_cull_auto_backdrop);
    gpu_ws_set_cull_screen_x_sites(data_or_null(cfg.widescreen_cull_screen_x_sites),
                                   count_of(cfg.widescreen_cull_screen_x_sites));
    if (!cfg.widescreen_cull_screen_w_imms.empty() || !cfg.widescreen_cull_screen_h_imms.empty())
        gpu_ws_set_cull_imms(data_or_null(cfg.widescreen_cull_screen_w_imms), count_of(cfg.widescreen_cull_screen_w_imms),
                             data_or_null(cfg.widescreen_cull_screen_h_imms), count_of(cfg.widescreen_cull_screen_h_imms));
    if (!cfg.widescreen_backdrop_x_sites.empty())
        psx_ws_set_backdrop_sites(cfg.widescreen_backdrop_x_sites.data(), count_of(cfg.widescreen_backdrop_x_sites));
}

void host_apply_title_look(const KestruneV4::RuntimeConfig& rt) {
    g_title_look[0] = rt.crt_filter;
    g_title_look[1] = rt.scanlines ? 1 : 0;
    g_title_look[2] = int32_t(rt.scanline_strength * 100 + 0.5);
    g_title_look[3] = rt.antialiasing ? 1 : 0;
    g_title_look[4] = rt.texture_filtering;
    g_title_look[5] = rt.fmv_filter;
    g_title_look[6] = rt.spu_hq ? 1 : 0;
}
