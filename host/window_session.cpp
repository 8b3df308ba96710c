#include "host/window_session.h"

#include <cstdio>
#include <cstdlib>

#include "audio/host_audio.h"
#include "gpu/gpu_renderer.h"
#include "host/frame_interpolation.h"
#include "host/frame_peers.h"
#include "host/frame_state.h"
#include "host/input/host_input.h"
#include "host/host_session.h"
#include "host/live_video.h"
#include "host/present_cadence.h"
#include "host/present_resources.h"
#include "host/video_config.h"
#include "host/window_icon.h"
#include "platform/host_paths.h"
#include "psx_fatal.h"
#include "psx_stop_request.h"
#include "psx_latency_ring.h"

namespace {
const CPUState* s_quit_cpu = nullptr;
}

void host_frame_loop_configure(HostSession& s) {
    s_quit_cpu = &s.cpu;
    // A stop signal ends the session as closing the window does.
    psx_stop_set_handler(host_quit_from_frame);
    g_fast_forward_preference = s.fast_forward_speed;
    g_fast_forward_toggle_mode = s.fast_forward_toggle_mode ? 1 : 0;
    g_overlay_settings_path = s.settings_path.string();
    psx_smooth_60fps_set(s.smooth_60 ? 1 : 0);
}

int host_open_window(HostSession& s) {
    host_sdl_set_hint("SDL_RENDER_SCALE_QUALITY", g_video_aa ? "1" : "0");
    host_sdl_set_hint("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1");
    host_sdl_set_hint("SDL_JOYSTICK_HIDAPI", "1");
    host_sdl_set_hint("SDL_JOYSTICK_RAWINPUT", "0");
    host_sdl_set_hint("SDL_JOYSTICK_ENHANCED_REPORTS", "1", true);
    host_sdl_set_hint("SDL_JOYSTICK_HIDAPI_XBOX", "1");
    const char* error = nullptr;
    if (!host_sdl_init_video(&error)) {
        std::fprintf(stderr, "SDL_Init failed: %s\n", error ? error : "?");
        return 1;
    }
    host_input_session_begin(s.argv[0], s.p1_device, s.pad_mode_p1, s.p1_gamepad_slot, s.p1_deadzone, s.deadzone);

    host_audio_startup(s.config_path.empty() ? 180.0 : s.audio_buffer_ms);

    // An OpenGL window only when the OpenGL back end is part of the build.
    bool opengl = g_video_renderer == 1 && gl_backend_get() != nullptr;
    const int lines = g_video_internal_res;
    HostWindowSpec spec{s.window_title.c_str(), s.window_width, 0, opengl,
                        opengl && g_video_scale_applies && (g_video_scale >= 2 || lines == -1 || lines == -2),
                        g_hidden_window};
    g_video_hidpi_window = spec.high_density ? 1 : 0;
    if (opengl) configure_core_gl_context_attributes();
    clamp_window_aspect(&spec.width, &spec.height, g_video_aspect_num, g_video_aspect_den);
    sdl_window = host_sdl_create_window(spec);
    if (!sdl_window && opengl) {
        // No OpenGL on this video driver: a plain window and the software renderer.
        std::printf("kestrune: no OpenGL window (%s); using the software renderer\n", host_sdl_error());
        opengl = false;
        spec.opengl = false, spec.high_density = false;
        g_video_hidpi_window = 0;
        sdl_window = host_sdl_create_window(spec);
    }
    if (!sdl_window) {
        std::fprintf(stderr, "SDL_CreateWindow failed: %s\n", host_sdl_error());
        return 1;
    }
    psx_apply_window_icon(sdl_window, s.argv[0]);
    s_window_fullscreen = HostWindowFullscreen{};
    if (!g_hidden_window && psx_window_fullscreen_set(sdl_window, &s_window_fullscreen, s.fullscreen) != 0)
        std::fprintf(stderr, "Fullscreen setup failed: %s\n", host_sdl_error());
    refresh_host_display_cadence(1, 1);

    if (opengl) g_gl_active = gl_renderer_init_context(sdl_window) ? 1 : 0;
    if (g_gl_active) {
        gl_renderer_set_present_shot_source(present_shot_take, present_shot_done);
        gl_renderer_set_post_aa(unsigned(g_video_post_aa));
        gl_renderer_set_texture_lod(g_video_texture_lod, g_video_aniso);
        gl_renderer_set_accurate_blending(g_video_accurate_blending);
        gl_renderer_set_dithering(g_video_dithering);
        gl_renderer_set_bloom(g_video_bloom);
        gl_renderer_set_post_shader(g_video_post_shader.empty() ? nullptr : g_video_post_shader.c_str());
        gl_renderer_set_dynamic_resolution(g_video_dynres_env >= 0 ? g_video_dynres_env != 0 : g_video_dynres != 0);
    }
    host_apply_frame_interpolation();
    latency_ring_set_backend(g_gl_active ? "opengl" : "software");
    if (!g_gl_active) {
        gr_set_backend(0);
        g_gl_fbo_present = 1;
    }
    const int scale = g_video_scale < 1 ? 1 : g_video_scale;
    const int staged = scale > 4 ? 4 : scale;
    if (!g_gl_active) {
        host_sdl_set_hint("SDL_RENDER_DRIVER", "opengl");
        sdl_renderer = psx_sdl_create_renderer(sdl_window, present_effective_swap_interval() ? 3 : 1);
        if (!sdl_renderer) {
            std::fprintf(stderr, "SDL_CreateRenderer failed: %s\n", host_sdl_error());
            return 1;
        }
        present_set_logical_size(scale);
    }
    if (!ensure_sdl_pixel_buf_capacity(size_t(staged * staged) * 368640u)) {
        std::fprintf(stderr, "failed to allocate %dx staging buffer\n", staged);
        return 1;
    }
    if (!g_gl_active && ensure_sdl_present_texture(640 * scale, 576 * scale) != 0) {
        std::fprintf(stderr, "SDL_CreateTexture failed: %s\n", host_sdl_error());
        return 1;
    }
    log_present_cadence();
    return 0;
}

void host_window_shutdown() {
    if (g_gl_active) {
        gl_renderer_render_thread_stop();
        gl_renderer_shutdown();
        g_gl_active = 0;
    }
    present_resources_release();
    host_sdl_destroy_window(sdl_window);
    sdl_window = nullptr;
    host_sdl_quit();
}

void host_quit_from_frame(const char* origin) {
    psx_crash_trace_set_exit_origin(origin);
    if (s_quit_cpu) host_write_exit_trace(*s_quit_cpu, "psx_cps_exit_trace.json");
    std::printf("kestrune runtime: window closed (%s)\n", origin ? origin : "?");
    // The audio thread stops and the runtime flushes before the window and
    // SDL go, so no thread is left running when the process exits.
    shutdown_runtime();
    host_window_shutdown();
    std::fflush(stdout);
    std::fflush(stderr);
    std::exit(0);
}
