// The session's video options at bring-up: the settled values, the video
// environment variables over them, the internal scale the back end can
// carry, geometry correction and the screen-colour model.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config/ir_presets.h"
#include "gpu/gpu_renderer.h"
#include "gpu_gl/gl_renderer.h"
#include "host/command_line.h"
#include "host/frame_state.h"
#include "host/host_session.h"
#include "host/internal_resolution.h"
#include "host/live_video.h"
#include "host/mod_setters.h"
#include "host/present_settings.h"
#include "host/video_config.h"
#include "host/video_setters.h"
#include "psx_gpu.h"
#include "psx_pgxp.h"
#include "psx_ws.h"

int32_t g_present_thread_slots = 3;
int32_t g_render_thread_frames = 2;
int32_t g_video_dynres_env = -1;

int g_ws_engaged = 0;

namespace {

// The picture's shape and resolution and its colours, as the session
// settles them here.
const PsxPictureWay kAspectWays[] = {
    {"settings.toml", "[video]", "aspect_ratio = \"16:9\""},
    {"game.toml", "[video]", "aspect_ratio = \"16:9\""},
    {"env", "PSX_ASPECT_RATIO", "16:9"},
};
PsxPictureSetting s_aspect{"aspect_ratio", "Aspect ratio", kAspectWays, 3};
// 16:9 for a game whose configuration marks its 2D screens; before the
// game's own code runs the picture is 4:3 ("until then the picture is 4:3").
const PsxPictureWay kWideWays[] = {
    {"game.toml", "[widescreen]", "native_wide = false\nfull_2d = true", "PSX_ASPECT_RATIO=16:9"},
};
PsxPictureSetting s_wide{"widescreen", "Widescreen", kWideWays, 1};
const PsxPictureWay kInternalWays[] = {
    {"game.toml", "[video]", "internal_resolution = 960"},
    {"env", "PSX_INTERNAL_RESOLUTION", "960"},
};
PsxPictureSetting s_internal{"internal_resolution", "Internal resolution", kInternalWays, 2};
const PsxPictureWay kScaleWays[] = {
    {"game.toml", "[video]", "supersampling = 3"},
};
PsxPictureSetting s_scale{"integer_scale", "Integer scale", kScaleWays, 1};
const PsxPictureWay kScreenWays[] = {
    {"game.toml", "[video]", "crt_filter = \"crt\""},
    {"game.toml", "[video]", "crt_filter = \"trinitron\""},
    {"env", "PSX_SCREEN", "composite"},
    // (the frames OpenGL blends in time take it too)
    {"game.toml", "[video]", "crt_filter = \"crt\"", "PSX_FRAME_INTERPOLATION=1"},
};
PsxPictureSetting s_screen{"crt_colour_model", "CRT colour model", kScreenWays, 4};
[[maybe_unused]] const bool s_listed = psx_picture_setting_register(&s_aspect) && psx_picture_setting_register(&s_wide) &&
                                       psx_picture_setting_register(&s_internal) &&
                                       psx_picture_setting_register(&s_scale) && psx_picture_setting_register(&s_screen);

// Smooth motion: frames OpenGL's render thread makes between the game's own
// from the motion of its 3D scenes.
const PsxPictureWay kFrameGenWays[] = {
    {"settings.toml", "[video]", "frame_generation = true\nrender_thread = true"},
    {"game.toml", "[video]", "frame_generation = true\nframe_generation_method = \"reprojection\""},
    {"env", "PSX_FRAME_GEN", "1"},
    {"env", "PSX_FRAME_GEN_METHOD", "reprojection"},
    {"env", "PSX_FG_MAX_UNPLACED", "0.02"},
};
PsxPictureSetting s_frame_gen{"frame_generation", "Smooth motion (frame generation)", kFrameGenWays, 5,
                              "Smooth motion (frame_generation, PSX_FRAME_GEN) is drawn by the OpenGL renderer's "
                              "render thread only; the software renderer shows each frame as the game drew it",
                              nullptr, [] { return g_frame_generation != 0; },
                              "its frames between the game's own come from the motion of the game's 3D scenes: a "
                              "still picture is the one without it"};
[[maybe_unused]] const bool s_frame_gen_listed = psx_picture_setting_register(&s_frame_gen);

const char* env(const char* name) {
    const char* v = std::getenv(name);
    return (v && *v) ? v : nullptr;
}

}  // namespace

void host_apply_session_video(HostSession& s) {
    // The title's resolution and look with its plugin's requests; the
    // settled values and the environment below win over them.
    session_internal_resolution();
    session_host_look();
    psx_host_enh_set_live_applier([](int, int, int) { host_look_apply_live(); });
    psx_host_enh_set_resolution_applier([](int) { return host_resolution_apply_live(); });
    // The settled values from game.toml, settings.toml and the command line.
    g_video_renderer = s.renderer;
    g_video_aspect_num = s.aspect_w;
    g_video_aspect_den = s.aspect_h;
    g_video_texfilter = s.texture_filter;
    // A mod that paces or blends frames itself has the vsync off.
    g_video_vsync = g_mod_vsync_off ? 0 : s.vsync;
    g_render_thread = s.render_thread;
    g_present_thread = s.present_thread;
    g_frame_generation = s.frame_generation;

    if (const char* v = env("PSX_INTERNAL_RESOLUTION")) {
        int32_t lines = 0;
        if (psx_ir_parse(v, &lines))
            g_video_internal_res = g_video_internal_res_env = lines;
        else
            std::printf("kestrune: PSX_INTERNAL_RESOLUTION=%s not understood (native, 720p, 1080p, 1440p, 4k, 5k, 8k, "
                        "display, or lines)\n", v);
    }
    if (const char* v = env("PSX_SUPERSAMPLE")) {
        if (const int milli = psx_ss_parse_milli(v))
            g_video_ss_milli = milli;
        else
            std::printf("kestrune: PSX_SUPERSAMPLE=%s not understood (1.0..4.0)\n", v);
    }
    if (const char* v = env("PSX_AA_MODE")) {
        if (std::strcmp(v, "off") == 0) g_video_post_aa = 0;
        else if (std::strcmp(v, "fxaa") == 0) g_video_post_aa = 1;
        else if (std::strcmp(v, "fxaa_hq") == 0) g_video_post_aa = 2;
        else std::printf("kestrune: PSX_AA_MODE=%s not understood (off, fxaa, fxaa_hq)\n", v);
    }
    if (std::getenv("PSX_DYNRES")) g_video_dynres_env = host_env_switch("PSX_DYNRES") ? 1 : 0;
    if (const char* v = env("PSX_DYNRES_MIN")) {
        int32_t lines = 0;
        if (psx_ir_parse(v, &lines))
            g_video_dynres_min = lines;
        else
            std::printf("kestrune: PSX_DYNRES_MIN=%s not understood (native, 720p, 1080p, 1440p, 4k, 5k, 8k, display, "
                        "or lines)\n", v);
    }
    if (const char* v = env("PSX_TEXTURE_FILTER")) g_video_texfilter = std::atoi(v);
    if (std::getenv("PSX_PGXP_DEPTH")) g_video_pgxp_depth_buffer = host_env_switch("PSX_PGXP_DEPTH");
    if (std::getenv("PSX_PGXP_COLOR")) g_video_pgxp_color_correction = host_env_switch("PSX_PGXP_COLOR");
    if (const char* v = env("PSX_PGXP_SEAM")) g_video_pgxp_seam = std::atoi(v);
    if (std::getenv("PSX_FMV_CHROMA")) g_video_fmv_chroma = host_env_switch("PSX_FMV_CHROMA");
    if (const char* v = env("PSX_TEXTURE_LOD")) g_video_texture_lod = std::atoi(v);
    if (const char* v = env("PSX_ANISO")) g_video_aniso = std::atoi(v);
    if (std::getenv("PSX_ACCURATE_BLENDING")) g_video_accurate_blending = host_env_switch("PSX_ACCURATE_BLENDING");
    if (const char* v = env("PSX_DITHERING")) g_video_dithering = std::atoi(v);
    if (const char* v = env("PSX_PGXP_DEPTH_THRESHOLD")) g_video_pgxp_depth_threshold = float(std::atof(v));
    if (std::getenv("PSX_GL_TEXWIN_BATCH")) gl_renderer_set_texture_window_batching(host_env_switch("PSX_GL_TEXWIN_BATCH"));
    if (const char* v = env("PSX_GL_FORCE_CPU_PRESENT"); v && v[0] != '0') g_gl_fbo_present = 1;
    if (std::getenv("PSX_RENDER_THREAD")) g_render_thread = host_env_switch("PSX_RENDER_THREAD");
    if (std::getenv("PSX_PRESENT_THREAD")) g_present_thread = host_env_switch("PSX_PRESENT_THREAD");
    if (const char* v = env("PSX_PRESENT_THREAD_SLOTS")) g_present_thread_slots = std::atoi(v) < 1 ? 3 : std::atoi(v);
    if (std::getenv("PSX_FRAME_GEN")) g_frame_generation = host_env_switch("PSX_FRAME_GEN");
    if (const char* v = env("PSX_FRAME_GEN_METHOD")) {
        if (std::strcmp(v, "reprojection") == 0) g_frame_generation_method = 1;
        else if (std::strcmp(v, "redraw") == 0) g_frame_generation_method = 0;
        else std::fprintf(stderr, "kestrune: PSX_FRAME_GEN_METHOD=%s ignored (redraw|reprojection)\n", v);
    }
    if (const char* v = env("PSX_RENDER_THREAD_FRAMES")) g_render_thread_frames = std::atoi(v) < 1 ? 2 : std::atoi(v);
    if (std::getenv("PSX_SCANLINES")) g_video_scanlines = host_env_switch("PSX_SCANLINES") ? 1 : 0;
    if (const char* v = env("PSX_SCANLINE_STRENGTH")) {
        const float f = float(std::atof(v));
        if (f >= 0.0f && f <= 1.0f) g_video_scanline_strength = f;
    }

    // It runs on the render thread only: a player who asked for it without
    // it learns why it stays off. (Smooth motion's words wait for the
    // renderer: the render thread is no help to the software one.)
    if (!g_render_thread && g_present_thread)
        std::printf("kestrune: the present thread needs the render thread (render_thread, PSX_RENDER_THREAD); off\n");

    if (g_video_ss_milli != 1000 && g_video_ss_disable_at_lines == 0)
        std::printf("kestrune: supersample %.3gx on the internal-resolution target\n", g_video_ss_milli / 1000.0);

    // The scale the internal resolution asks for (no window yet: the
    // display's height is not known), then what the back end can carry:
    // 32 for OpenGL, 4 for every other one.
    apply_internal_resolution(match_display_px_h(nullptr));
    if (g_video_scale < 1) g_video_scale = 1;
    // One capped scale from here on: the renderer draws at it and the
    // present sizes its buffers by it.
    const int cap = g_video_renderer == 1 && gr_backend() == 1 ? 32 : 4;
    if (g_video_scale > cap) {
        std::printf("kestrune: supersampling %dx clamped to %dx (%s maximum)\n", g_video_scale, cap,
                    g_video_renderer == 2 ? "vulkan" : "software");
        g_video_scale = cap;
    }
    gr_set_scale(g_video_scale);
    // The OpenGL pipeline settles its scale when its context comes up; the
    // other back ends carry the requested one at once.
    if (gr_backend() != 1) g_video_scale = gr_scale();
    const int requested_scale = g_video_scale;
    // Software drawing threads: the machine's cores minus one (at most 8)
    // unless PSX_SW_THREADS names a count; 1 draws on the emulation thread.
    if (const char* v = env("PSX_SW_THREADS")) gr_set_draw_threads(std::atoi(v));
    // A mod's texture filter outlasts the renderer's start; the player's
    // choice applies only without one.
    gr_set_texture_filter(g_mod_texfilter >= 0 ? g_mod_texfilter : g_video_texfilter);

    PgxpSessionSettings ps{g_video_geometry_correction, g_video_perspective_texturing, g_video_pgxp_cpu_mode,
                           g_video_pgxp_tolerance, g_video_pgxp_position_fallback, g_video_pgxp_tolerance_set,
                           g_video_pgxp_position_fallback_set, g_video_pgxp_preserve_projection, g_video_pgxp_mod_only, 0};
    PgxpSessionResult pr{};
    PgxpSessionDiagnostics pd{};
    psx_pgxp_session_arm(&pr, &ps, &pd);
    const bool pgxp_mod = pd.request_on != 0;
    if (pr.geometry_correction >= 0) g_video_geometry_correction = pr.geometry_correction;
    if (pr.perspective_texturing >= 0) g_video_perspective_texturing = pr.perspective_texturing;
    if (pr.cpu_mode >= 0) g_video_pgxp_cpu_mode = pr.cpu_mode;
    // The OpenGL renderer's precise-geometry and movie options (held until
    // its context comes up; the other back ends do not draw them).
    gl_renderer_set_pgxp_depth(g_video_pgxp_depth_buffer);
    gl_renderer_set_fmv_chroma_smoothing(g_video_fmv_chroma);
    gl_renderer_set_pgxp_color_perspective(g_video_pgxp_color_correction);
    gl_renderer_set_pgxp_seam(g_video_pgxp_seam);
    gl_renderer_set_pgxp_depth_threshold(g_video_pgxp_depth_threshold);
    if (g_video_geometry_correction || g_video_perspective_texturing)
        std::printf("kestrune: geometry correction %s, perspective texturing %s%s%s%s\n",
                    g_video_geometry_correction ? "on" : "off", g_video_perspective_texturing ? "on" : "off",
                    pr.culling ? ", precise culling" : "", pgxp_mod ? " (PGXP mod)" : "",
                    requested_scale < 2 && g_video_geometry_correction
                        ? " (needs an internal resolution of 2x or more to be visible)"
                        : "");

    if (!(g_video_aspect_num * 3 == g_video_aspect_den * 4)) {
        g_ws_engaged = 1;
        // The mode chosen, and no promise the next line takes back: without
        // anything that tells the game's scenes the picture stays 4:3.
        if (gpu_ws_game_scenes_known())
            std::printf("kestrune: widescreen %d:%d (%s%s%s; begins once the game's own code runs)\n",
                        g_video_aspect_num, g_video_aspect_den,
                        g_ws_native_wide ? "native-wide, present 1:1" : "GTE X-squash + stretched present",
                        g_ws_anchor_addr ? " + sprite tags" : "", g_ws_hud_sprt ? " + HUD squash" : "");
        else
            std::printf("kestrune: widescreen %d:%d (asked, not shown: the picture stays 4:3)\n", g_video_aspect_num,
                        g_video_aspect_den);
    }
    gpu_set_screen_kind(unsigned(g_video_screen));

    const int32_t request = internal_resolution_request();
    const int32_t lines = request == -2 ? -1 : request;
    if (lines != 0) {
        char custom[32];
        const char* label = psx_ir_label_for(lines);
        if (!label) {
            std::snprintf(custom, sizeof custom, "%d lines", lines);
            label = custom;
        }
        if (requested_scale < 2 && lines == -1)
            std::printf("kestrune: internal resolution %s (reference %d lines): measured when the game window opens\n",
                        label, g_video_ref_lines);
        else
            std::printf("kestrune: internal resolution %s (reference %d lines): %dx requested\n", label,
                        g_video_ref_lines, requested_scale);
    }
    if (requested_scale > 1 || g_video_texfilter)
        std::printf("kestrune: supersampling %dx (antialiasing %s, texture filter %s)\n", requested_scale,
                    g_video_aa ? "on" : "off", g_video_texfilter ? "bilinear" : "nearest");
    if (g_video_screen != 0)
        std::printf("kestrune: screen-colour model %s\n",
                    g_video_screen == 1 ? "crt" : g_video_screen == 2 ? "composite" : "trinitron");
}
