// The host's half of the plugin interface: settings a mod asks for, checked,
// stored and logged; the session applies them after the plan's plugins ran.
// Everything here goes back to its default before a new mod selection.
#include "host/mod_setters.h"

#include <cstdio>
#include <string>

#include "gpu/gpu_renderer.h"
#include "host/command_line.h"
#include "host/frame_body.h"
#include "host/frame_state.h"
#include "host/host_session.h"
#include "host/input/mod_controller.h"
#include "host/load_accel.h"
#include "host/video_config.h"
#include "mods/mod_runtime.h"
#include "platform/host_paths.h"
#include "psx_cdrom.h"
#include "psx_mod_plugin.h"
#include "psx_rewind.h"
#include "psx_savestate.h"
#include "psx_ws.h"

// In this setting and in the load and disc ones below, -1 stands for "no mod asked". 0 can't do
// that job, because it is a real request there: filter mode 0, uncapped loads, or a disc divisor
// of 0.
int g_mod_texfilter = -1;
int g_mod_force_gl = 0;
int g_mod_vsync_off = 0;
int g_frame_interpolation_blend = 0;
int g_frame_interpolation_source = 0;
std::string g_bezel_path;
// The release frames mean something only while the multiplier is 0 or more; the setter stores both
// together.
int g_mod_load_wall_multiplier = -1, g_mod_load_release_frames = -1;
int g_mod_disc_speed_divisor = -1, g_mod_disc_instant_rate = -1;

extern const char* g_active_config_path;
extern "C" int gl_renderer_set_interpolation_blend(int mode);

void mod_host_settings_reset() {
    g_mod_texfilter = -1;
    g_mod_force_gl = 0;
    g_mod_vsync_off = 0;
    g_mod_native_vblank_rate = 0;
    g_bezel_path.clear();
    g_frame_interpolation_blend = g_frame_interpolation_source = 0;
    g_mod_load_wall_multiplier = g_mod_load_release_frames = -1;
    g_mod_disc_speed_divisor = g_mod_disc_instant_rate = -1;
    // Load acceleration is the mods' alone: off, and the sink as configured.
    g_turbo_audio_sink_enabled = g_turbo_audio_sink_config_enabled;
    g_turbo_loads_enabled = 0;
    g_turbo_load_wall_multiplier = 0;
    g_turbo_load_release_frames = 6;
    // The two blocks act as soon as a plugin sets them, not at the apply step, so they must be
    // lifted here or they would carry over into the next selection.
    psx_rewind_set_title_blocked(0);
    savestate_set_title_blocked(0);
    psx_mod_internal_resolution_reset();
    // Frame hooks of the previous selection's plugins stop here.
    mod_frame_hooks_reset();
}

// Writes only what a mod asked for; a setting still at its default leaves the session's own value
// alone. The load and disc setters merely store their numbers, so those requests have no effect
// until this runs.
void mod_host_settings_apply(HostSession& s) {
    // A mod that forces the pad's mode forces the session's.
    if (g_mod_controller_mode_override >= 0) s.pad_mode_p1 = g_mod_controller_mode_override;
    if (g_mod_vsync_off) g_video_vsync = 0;
    // The test is >= 0 because a multiplier of 0 is a request too: it turns acceleration on
    // without a cap.
    if (g_mod_load_wall_multiplier >= 0) {
        g_turbo_loads_enabled = 1;
        g_turbo_load_wall_multiplier = g_mod_load_wall_multiplier;
        g_turbo_load_release_frames = g_mod_load_release_frames;
        // What plays during an accelerated load is sped-up noise: dropped.
        if (g_mod_load_wall_multiplier >= 2) g_turbo_audio_sink_enabled = 1;
        if (g_mod_load_wall_multiplier)
            std::printf("kestrune: mod selected %dx load acceleration (%d release frames)\n", g_mod_load_wall_multiplier,
                        g_mod_load_release_frames);
        else
            std::printf("kestrune: mod selected uncapped load acceleration (%d release frames)\n",
                        g_mod_load_release_frames);
    }
    // A request of divisor 4 is stored as 4 and -1, so only the game speed is set. Divisor 0 with
    // a budget of 8 is stored as 0 and 8, so the speed goes to 0 first and the instant rate
    // follows.
    if (g_mod_disc_speed_divisor >= 0) {
        cdrom_set_game_speed(g_mod_disc_speed_divisor);
        if (g_mod_disc_instant_rate > 0) cdrom_set_instant_rate(g_mod_disc_instant_rate);
    }
}

// Resolves the renderer twice, with and without the mod's need, so that the message appears only
// when the mod changed the outcome from software (0) to OpenGL (1). The second result is the one
// the session keeps.
void mod_host_renderer_apply(HostSession& s) {
    // Assigned on every call, not just set when true, so that a need left by an earlier selection
    // is withdrawn once no mod forces OpenGL.
    s.renderer_asked.mod_needs_opengl = g_mod_force_gl != 0;
    // What the player chose, weighed without the mod's need.
    HostRendererAsked chosen = s.renderer_asked;
    // Cleared on the copy alone; the session's own request must still carry the mod's need when it
    // is resolved below.
    chosen.mod_needs_opengl = false;
    const int before = host_renderer_of(chosen);
    s.renderer = host_renderer_of(s.renderer_asked);
    // A headless run draws with the software rasteriser whatever is chosen.
    if (g_mod_force_gl && before == 0 && s.renderer == 1 && !(g_headless && !g_headless_opengl))
        std::printf("kestrune: the software renderer was chosen, but a selected mod needs OpenGL; using OpenGL\n");
}

extern "C" {

// Modes 0 to 2 are taken, stored and passed to the renderer at once; anything else is ignored
// without a message. A negative value passed by a plugin arrives as a huge unsigned one and is
// turned away by the same test.
void psx_mod_set_texture_filter(unsigned mode) {
    if (mode >= 3) return;
    g_mod_texfilter = int(mode);
    gr_set_texture_filter(int(mode));
}

int psx_mod_set_rewind_blocked(int blocked) { return psx_rewind_set_title_blocked(blocked); }

int psx_mod_set_savestate_blocked(int blocked) { return savestate_set_title_blocked(blocked); }

// Like the other setters with a range check, returns 1 when the value was taken and 0 when it was
// refused with nothing changed.
int psx_mod_set_widescreen_hud_size(unsigned proportional) {
    if (proportional > 1) return 0;
    gpu_ws_set_auto_ui_proportional(int(proportional));
    return 1;
}

// Changes the pace of the guest itself, unlike frame interpolation, which only adds presents.
// Accepts 0 or 60 to 1000: 60 gives a period of 16.6667 ms and leaves vsync alone, while 120 gives
// 8.3333 ms and turns it off.
int psx_mod_set_native_vblank_rate(unsigned fps) {
    if (fps != 0 && (fps < 60 || fps > 1000)) {
        std::fprintf(stderr, "kestrune: mod rejected invalid native VBlank rate %u FPS\n", fps);
        return 0;
    }
    g_mod_native_vblank_rate = 1;
    // 0 asks for no pacing at all: a period of 0 leaves frames unpaced.
    const double period = fps ? 1000.0 / fps : 0.0;
    // Guest and host periods are set to the same value, so one guest frame is paced as one host
    // frame.
    g_guest_frame_period_ms = period;
    g_frame_period_ms = period;
    // Above 60, or with no pacing, waiting for the display's refresh could hold frames below the
    // rate asked for. The flag reaches the video setting in mod_host_settings_apply.
    if (fps == 0 || fps > 60) {
        g_mod_vsync_off = 1;
        KestruneV4::mod_runtime_note_vsync_forced_off();
    }
    if (fps)
        std::printf("kestrune: mod selected native guest VBlank pacing at %u FPS (%.4f ms/frame)\n", fps, period);
    else
        std::printf("kestrune: mod selected uncapped native guest VBlank pacing\n");
    return 1;
}

// Leaves both frame periods untouched, so the game runs at its stock speed. A rate of 0 follows
// the display's refresh; otherwise 60 to 1000 presents per second are accepted.
int psx_mod_set_frame_interpolation(unsigned fps) {
    if (fps != 0 && (fps < 60 || fps > 1000)) {
        std::fprintf(stderr, "kestrune: mod rejected invalid interpolated frame rate %u FPS\n", fps);
        return 0;
    }
    // Only recorded here: mod_host_renderer_apply turns this into a renderer choice, so the
    // plugin's call has to come before it.
    g_mod_force_gl = 1;
    g_mod_vsync_off = 1;
    KestruneV4::mod_runtime_note_vsync_forced_off();
    g_frame_interpolation = 1;
    g_frame_interpolation_fps = int32_t(fps);
    if (fps)
        std::printf("kestrune: mod selected presentation-only temporal blending at %u presents/s; guest timing remains "
                    "stock (no motion vectors)\n",
                    fps);
    else
        std::printf("kestrune: mod selected display-refresh presentation-only temporal blending; guest timing remains "
                    "stock (no motion vectors)\n");
    return 1;
}

int psx_mod_set_frame_interpolation_blend(unsigned blend) {
    // Indexed by the blend mode, so the order of the names must follow the mode numbers, and a new
    // mode needs both an entry here and a wider range check below.
    static const char* const kNames[] = {"linear crossfade", "motion-adaptive clarity",
                                         "hold (render passes supply in-between frames)"};
    if (blend > 2) {
        std::fprintf(stderr, "kestrune: mod rejected invalid frame-interpolation blend %u\n", blend);
        return 0;
    }
    g_frame_interpolation_blend = int(blend);
    // The renderer is told at once, and the stored copy keeps the choice readable by the rest of
    // the host.
    gl_renderer_set_interpolation_blend(int(blend));
    std::printf("kestrune: frame-interpolation blend = %s\n", kNames[blend]);
    return 1;
}

int psx_mod_set_frame_interpolation_source(unsigned source) {
    if (source > 1) {
        std::fprintf(stderr, "kestrune: mod rejected invalid frame-interpolation source %u\n", source);
        return 0;
    }
    g_frame_interpolation_source = int(source);
    std::printf("kestrune: frame-interpolation source = %s\n", source ? "guest frame flips" : "every guest VBlank");
    return 1;
}

int psx_mod_set_auto_skip_fmv(unsigned on) {
    if (on > 1) {
        std::fprintf(stderr, "kestrune: mod rejected invalid auto-skip-FMV value %d\n", int(on));
        return 0;
    }
    g_auto_skip_fmv = int(on);
    std::printf("kestrune: mod %s automatic FMV skipping\n", on ? "enabled" : "disabled");
    return 1;
}

// The path is copied into a string, so the plugin's buffer need not outlive the call. Null and
// empty paths are both refused, which leaves an empty g_bezel_path to mean that no bezel was
// chosen.
int psx_mod_set_bezel_artwork(const char* path) {
    if (!path || !path[0]) {
        std::fprintf(stderr, "kestrune: mod rejected empty bezel artwork path\n");
        return 0;
    }
    g_bezel_path = path;
    g_mod_force_gl = 1;
    std::printf("kestrune: mod selected bezel artwork %s\n", path);
    return 1;
}

// Checks and stores only. A multiplier of 0 means uncapped, 1024 is the largest accepted, and the
// release frames may be 0 to 60.
int psx_mod_set_load_acceleration(unsigned multiplier, unsigned release_frames) {
    if (multiplier > 1024 || release_frames > 60) {
        std::fprintf(stderr, "kestrune: mod rejected load acceleration (multiplier %u, release frames %u)\n", multiplier,
                     release_frames);
        return 0;
    }
    g_mod_load_wall_multiplier = int(multiplier);
    g_mod_load_release_frames = int(release_frames);
    return 1;
}

// Takes one of two forms: a divisor of 1 to 1024, where the budget is ignored, or a divisor of 0
// with a budget of 1 to 256. Divisor 0 with budget 0 fits neither and is refused, keeping any
// earlier request.
int psx_mod_set_disc_speed(unsigned divisor, unsigned instant_budget) {
    if (divisor >= 1 && divisor <= 1024) {
        g_mod_disc_speed_divisor = int(divisor);
        // Drops the budget of an earlier instant request; otherwise the apply step would still set
        // that rate on top of the new divisor.
        g_mod_disc_instant_rate = -1;
        return 1;
    }
    if (divisor == 0 && instant_budget >= 1 && instant_budget <= 256) {
        g_mod_disc_speed_divisor = 0;
        g_mod_disc_instant_rate = int(instant_budget);
        return 1;
    }
    std::fprintf(stderr, "kestrune: mod rejected disc speed (divisor %u, instant budget %u)\n", divisor, instant_budget);
    return 0;
}

int psx_presentation_fast_forward(void) { return s_presentation_fast_forward; }

// Each output is optional: a null pointer skips it. The path handed back is never null, so a
// caller can print it directly.
void debug_get_fmv_config(int* auto_skip, int* movie_id, int* no_xa_hold, int* table_size, const char** config_path) {
    if (auto_skip) *auto_skip = g_auto_skip_fmv;
    if (movie_id) *movie_id = g_fmv_skip_movie_id;
    if (no_xa_hold) *no_xa_hold = g_fmv_skip_no_xa_hold;
    if (table_size) *table_size = g_fmv_skip_total_table;
    if (config_path) *config_path = g_active_config_path ? g_active_config_path : "(null)";
}

}  // extern "C"
