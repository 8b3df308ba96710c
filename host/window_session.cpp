#include "host/window_session.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "audio/host_audio.h"
#include "gpu/gpu_renderer.h"
#include "host/frame_interpolation.h"
#include "host/frame_peers.h"
#include "host/dynres_host.h"
#include "host/frame_state.h"
#include "host/image_file.h"
#include "host/internal_resolution.h"
#include "host/mod_setters.h"
#include "host/no_display.h"
#include "host/input/host_input.h"
#include "host/host_session.h"
#include "host/live_video.h"
#include "host/menu/osd.h"
#include "host/present_cadence.h"
#include "host/present_resources.h"
#include "host/present_settings.h"
#include "host/sw_bezel.h"
#include "host/video_config.h"
#include "host/window_icon.h"
#include "launcher/launcher_platform.h"
#include "gpu_gl/gl_renderer.h"
#include "platform/display.h"
#include "platform/display_loss.h"
#include "platform/process_end.h"
#include "platform/host_paths.h"
#include "platform/message_box.h"
#include "platform/notice_text.h"
#include "psx_fatal.h"
#include "psx_stop_request.h"
#include "psx_latency_ring.h"
#include "psx_savestate.h"

namespace {

// A box of the start that no way could show, told in the game's window.
const psx::Notice kBoxUnshown("message_box_unshown", {});

const CPUState* s_quit_cpu = nullptr;
// The hidden window that carries the OpenGL context of a headless run.
SDL_Window* s_headless_gl_window = nullptr;
// The window of a session that returned to the launcher, until the
// launcher's own is drawn.
SDL_Window* s_parting_window = nullptr;

// A box no way could show, told whole as the window's notices: one for each
// of its paragraphs, the first after the box's title (a notice holds a few
// lines, and the box's whole text in one would be cut at its first path);
// a paragraph's line breaks become spaces.
void tell_unshown_box(const PsxUnshownBox& box) {
    bool told = false;
    for (size_t at = 0; at <= box.text.size();) {
        const size_t end = std::min(box.text.find("\n\n", at), box.text.size());
        std::string paragraph = box.text.substr(at, end - at);
        at = end + 2;
        for (char& c : paragraph)
            if (c == '\n') c = ' ';
        paragraph.erase(0, paragraph.find_first_not_of(' '));
        paragraph.erase(paragraph.find_last_not_of(' ') + 1);
        if (paragraph.empty()) continue;
        host_osd_notice(psx::notice_text(kBoxUnshown, told ? paragraph : box.title + ": " + paragraph, {}));
        told = true;
    }
    if (!told) host_osd_notice(psx::notice_text(kBoxUnshown, box.title, {}));
}

// The window's own size and full screen, and a mod's bezel artwork.
const PsxPictureWay kWindowWays[] = {
    {"settings.toml", "[video]", "window_width = 960"},
    {"game.toml", "[video]", "window_width = 960"},
    {"window", "resize", "1000x740"},
};
PsxPictureSetting s_window_size{"window_size", "Window size", kWindowWays, 3};
const PsxPictureWay kFullscreenWays[] = {
    {"settings.toml", "[video]", "fullscreen = 1"},
    {"key", "Alt_L+Return", ""},
    {"key", "Control_L+f", ""},
};
PsxPictureSetting s_fullscreen{"fullscreen", "Full screen", kFullscreenWays, 3};
// The bezel shows where the picture leaves the window uncovered: beside a
// 4:3 picture in a 16:9 window.
const PsxPictureWay kBezelWays[] = {
    {"mod", "psx.bezel", "artwork", "PSX_ASPECT_RATIO=16:9"},
};
PsxPictureSetting s_bezel{"bezel", "Bezel artwork", kBezelWays, 1};
[[maybe_unused]] const bool s_listed = psx_picture_setting_register(&s_window_size) &&
                                       psx_picture_setting_register(&s_fullscreen) &&
                                       psx_picture_setting_register(&s_bezel);

// A mod's bezel artwork around the picture, resolved against the program's
// folder: for the OpenGL renderer's present, or the software one's.
void load_bezel_artwork(const std::filesystem::path& program_dir) {
    if (g_bezel_path.empty()) return;
    const std::filesystem::path p = KestruneV4::host_resolve(program_dir, std::filesystem::u8path(g_bezel_path));
    std::vector<uint8_t> rgba;
    int w = 0, h = 0;
    std::string error;
    if (!host_read_image_rgba(p, &rgba, &w, &h, &error)) {
        std::printf("kestrune: bezel artwork not loaded: %s (%s)\n", p.string().c_str(), error.c_str());
        return;
    }
    if (!g_gl_active) {
        sw_bezel_set(std::move(rgba), w, h);
        std::printf("kestrune: bezel artwork %dx%d from %s\n", w, h, p.string().c_str());
        return;
    }
    if (!gl_renderer_set_bezel(rgba.data(), w, h)) {
        std::printf("kestrune: bezel artwork not loaded: %s (the renderer refused it)\n", p.string().c_str());
        return;
    }
    std::printf("kestrune: bezel artwork %dx%d from %s\n", w, h, p.string().c_str());
}
}  // namespace

void host_frame_loop_configure(HostSession& s) {
    s_quit_cpu = &s.cpu;
    // A stop signal ends the session as closing the window does.
    psx_stop_set_handler(host_quit_from_frame);
    // A save the player asked for just before the signal is taken first.
    psx_stop_set_defer(savestate_save_waiting);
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
        host_report_no_display(error);
        return 1;
    }
    if (const char* driver = nullptr; !psx_video_reaches_display(&driver)) {
        host_report_no_display((std::string("only the video driver \"") + driver + "\", which shows nothing, started").c_str());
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
    g_fullscreen = s.fullscreen;
    if (!g_hidden_window && psx_window_fullscreen_set(sdl_window, &s_window_fullscreen, s.fullscreen) != 0)
        std::fprintf(stderr, "Fullscreen setup failed: %s\n", host_sdl_error());
    refresh_host_display_cadence(1, 1);

    if (opengl) {
        // The display's height is known now: a "display" request (or one
        // whose supersampling depends on the display) is measured on it.
        const int lines = internal_resolution_request();
        if (lines != 0 && g_video_scale_applies && (lines == -1 || lines == -2 || g_video_ss_disable_at_lines > 0)) {
            const int px = match_display_px_h(sdl_window);
            const int ss = display_supersample(sdl_window);
            g_video_scale = psx_resolve_internal_scale_ss_cap(lines, g_video_ref_lines, px, 32, ss,
                                                              g_video_match_max_lines);
            gr_set_scale(g_video_scale);
            const char* label = psx_ir_label_for(lines == -2 ? -1 : lines);
            std::printf("kestrune: internal resolution %s: %d px -> %dx requested (supersample %.3gx)\n",
                        label ? label : "custom", px, g_video_scale, ss / 1000.0);
        }
        gl_renderer_set_swap_interval(present_effective_swap_interval());
        g_gl_active = gl_renderer_init_context(sdl_window) ? 1 : 0;
    }
    if (g_gl_active) {
        gl_renderer_set_present_shot_source(present_shot_take, present_shot_done);
        gl_renderer_set_post_aa(unsigned(g_video_post_aa));
        gl_renderer_set_bloom(g_video_bloom);
        gl_renderer_set_post_shader(g_video_post_shader.empty() ? nullptr : g_video_post_shader.c_str());
        gl_renderer_set_texture_lod(g_video_texture_lod, g_video_aniso);
        gl_renderer_set_accurate_blending(g_video_accurate_blending);
        gl_renderer_set_dithering(g_video_dithering);
        psx_video_tell_renderer();
        const bool dynamic = g_video_dynres_env >= 0 ? g_video_dynres_env != 0 : g_video_dynres != 0;
        gl_renderer_set_dynamic_resolution(dynamic && g_video_scale_applies ? 1 : 0);
        // The scale the pipeline could allocate.
        g_video_scale = gr_scale();
        dynres_setup();
        PsxHostVideoSettings boot{};
        psx_video_current(&boot);
        load_bezel_artwork(s.program_dir);
    } else {
        // No context: the software renderer draws, at the scale it carries.
        gr_set_backend(0);
        g_gl_fbo_present = 1;
        gr_set_scale(g_video_scale);
        if (gr_scale() != g_video_scale)
            std::printf("kestrune: supersampling %dx clamped to %dx (software maximum)\n", g_video_scale, gr_scale());
        g_video_scale = gr_scale();
    }
    host_apply_frame_interpolation();
    // What the player chose that the renderer in use cannot draw.
    psx_picture_settings_tell(g_gl_active);
    // Under OpenGL, Smooth motion waits for the render thread only.
    if (g_gl_active && g_frame_generation && !g_render_thread)
        std::printf("kestrune: Smooth motion (frame generation) needs the render thread (render_thread, "
                    "PSX_RENDER_THREAD); off\n");
    latency_ring_set_backend(g_gl_active ? "opengl" : "software");
    // One scale drives the picture's buffers and the present: the one the
    // renderer carries.
    const int scale = g_video_scale < 1 ? 1 : g_video_scale;
    const int staged = scale > 4 ? 4 : scale;
    if (!g_gl_active) {
        g_present_without_gl = s.software_renderer_recommended;
        sdl_renderer = psx_sdl_create_renderer(sdl_window, present_effective_swap_interval() ? 3 : 1);
        if (!sdl_renderer) {
            std::fprintf(stderr, "SDL_CreateRenderer failed: %s\n", host_sdl_error());
            return 1;
        }
        present_set_logical_size(scale);
        load_bezel_artwork(s.program_dir);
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
    // A box of the start that no way could show is told in this window.
    for (const PsxUnshownBox& box : psx_message_boxes_unshown()) tell_unshown_box(box);
    return 0;
}

int host_open_hidden_gl_window() {
    const char* error = nullptr;
    if (!host_sdl_init_video_only(&error)) {
        std::fprintf(stderr, "kestrune: hidden OpenGL SDL init failed: %s\n", error ? error : "?");
        return 1;
    }
    configure_core_gl_context_attributes();
    const HostWindowSpec spec{"kestrune hidden OpenGL validation", 640, 480, true, false, true};
    s_headless_gl_window = host_sdl_create_window(spec);
    if (!s_headless_gl_window) {
        std::fprintf(stderr, "kestrune: hidden OpenGL window failed: %s\n", host_sdl_error());
        host_sdl_quit();
        return 1;
    }
    gl_renderer_set_swap_interval(0);
    g_gl_active = gl_renderer_init_context(s_headless_gl_window) ? 1 : 0;
    // A validation run must really be OpenGL and really hidden: no software
    // stand-in, no window on the player's screen.
    if (!g_gl_active || gr_backend() != 1 || !host_sdl_window_hidden(s_headless_gl_window)) {
        std::fprintf(stderr, "kestrune: hidden OpenGL validation unavailable; refusing fallback\n");
        if (g_gl_active) gl_renderer_shutdown();
        g_gl_active = 0;
        host_sdl_destroy_window(s_headless_gl_window);
        s_headless_gl_window = nullptr;
        host_sdl_quit();
        return 1;
    }
    gl_renderer_set_post_aa(unsigned(g_video_post_aa));
    gl_renderer_set_bloom(g_video_bloom);
    gl_renderer_set_post_shader(g_video_post_shader.empty() ? nullptr : g_video_post_shader.c_str());
    g_video_scale = gr_scale();
    gl_renderer_set_interpolation(0, 59.94, 0, 59.94, 0);
    latency_ring_set_backend("opengl");
    latency_ring_set_present_mode(0);
    std::printf("kestrune: hidden OpenGL headless enabled (backend=opengl hidden=1 audio=0 controllers=0)\n");
    return 0;
}

void host_window_close() {
    // After a loss the driver is left as it is to the process's end (which
    // then runs no library's destructors): its threads may stand in it, and
    // its calls would act on a window size the dead connection never gave.
    if (g_gl_active && !psx_display_lost()) {
        gl_renderer_render_thread_stop();
        gl_renderer_shutdown();
    }
    g_gl_active = 0;
    present_resources_release();
    sw_bezel_set({}, 0, 0);
    host_sdl_destroy_window(sdl_window);
    sdl_window = nullptr;
    host_sdl_destroy_window(s_headless_gl_window);
    s_headless_gl_window = nullptr;
    psx_display_loss_thread_draws(false);
}

void host_window_part_for_launcher() {
    host_window_parting_end();
    s_parting_window = sdl_window;
    sdl_window = nullptr;
    host_window_close();
    if (s_parting_window) {
        launcher_platform_after_first_present(host_window_parting_end);
        psx_sdl_quit_all_but_video();
    } else {
        host_sdl_quit();
    }
}

void host_window_parting_end() {
    host_sdl_destroy_window(s_parting_window);
    s_parting_window = nullptr;
}

void host_window_shutdown() {
    host_window_close();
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
    psx_end_process(0);
}
