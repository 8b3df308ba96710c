// The display aspect: validated setters for mods and the debug server, the
// boot hold that keeps 4:3 until the game runs, and the projection mode
// (plain 4:3, squeeze to the display aspect, or the title's own wide
// rendering) handed to the GTE and the GPU whenever an input changes.
#include "host/ws_projection.h"

#include <cstdio>
#include <filesystem>
#include <numeric>

#include "exec/fntrace.h"
#include "gpu/gpu_ws.h"
#include "host/frame_present.h"
#include "host/frame_state.h"
#include "host/gl_peer.h"
#include "host/menu/osd.h"
#include "host/present_resources.h"
#include "host/video_config.h"
#include "psx_gpu.h"
#include "psx_gte_controls.h"
#include "psx_netplay.h"
#include "psx_ws.h"
#include "host/sdl/sdl_host.h"

namespace {

// Its passing words on screen.
const psx::Notice kWidescreen("widescreen", psx::passing);

}  // namespace

uint8_t g_ws_adaptive_view = 0;
uint32_t g_ws_adaptive_max_num = 16, g_ws_adaptive_max_den = 9;
int32_t g_ws_projection_mode = -1, g_ws_projection_num = 0, g_ws_projection_den = 0;

extern int g_netplay_local_viewport, g_netplay_local_viewport_projection;
extern const char* g_active_config_path;
extern const char* g_program_config_name;

namespace fs = std::filesystem;

namespace {

// What the player is told of a wide aspect the picture does not show, once
// for each aspect asked and each of two states, in words that stay true:
// while the boot holds the picture 4:3, that the game's own code brings the
// wide one (and the start as far as it is known, without guessing what the
// BIOS will enter); when nothing can tell the game's own scenes from its 2D
// screens, that the picture stays 4:3, why, and what to do, at once rather
// than a wait for a wide picture that never comes.
struct Told {
    int32_t num = 0, den = 0;
};
Told s_told_hold, s_told_never;

bool tell_once(Told& told, int32_t num, int32_t den) {
    if (told.num == num && told.den == den) return false;
    told = {num, den};
    return true;
}

void tell(const char* text) {
    std::printf("kestrune: widescreen %s\n", text);
    std::fflush(stdout);
    host_osd_show(psx::notice_text(kWidescreen, text, {}), 8000);
}

void tell_wide_state() {
    const int32_t num = g_video_aspect_num, den = g_video_aspect_den;
    if (int64_t(num) * 3 <= int64_t(den) * 4) return;
    char text[320];
    if (!gpu_ws_game_scenes_known()) {
        if (!tell_once(s_told_never, num, den)) return;
        std::snprintf(text, sizeof text, "%d:%d cannot be shown for this game: %s", int(num), int(den),
                      ws_scenes_unknown_reason().c_str());
        tell(text);
        return;
    }
    if (fntrace_is_game_started() || !tell_once(s_told_hold, num, den)) return;
    const uint32_t entry = fntrace_game_entry() ? 0x80000000u | fntrace_game_entry() : 0;
    if (fntrace_boot_exe())
        std::snprintf(text, sizeof text,
                      "%d:%d begins once the game's own code runs (at 0x%08X, where the BIOS entered it); until then "
                      "the picture is 4:3",
                      int(num), int(den), entry);
    else if (entry)
        std::snprintf(text, sizeof text,
                      "%d:%d begins once the game's own code runs (the game configuration gives its start as "
                      "0x%08X); until then the picture is 4:3",
                      int(num), int(den), entry);
    else
        std::snprintf(text, sizeof text,
                      "%d:%d begins once the game's own code runs (its start is known when the BIOS enters it); "
                      "until then the picture is 4:3",
                      int(num), int(den));
    tell(text);
}

bool in_split_screen() {
    return g_netplay_local_viewport == 1 && psx_netplay_active() && gpu_last_frame_vertical_split_screen();
}

void apply_fov() {
    if (g_fov_scale > 0 && g_fov_scale != 1.0) {
        int v = int(g_fov_scale * 1000 + 0.5);
        if (v < 2) v = 1;
        gte_set_fov_scale(1000, v);
    } else {
        gte_set_fov_scale(1, 1);
    }
}

bool native_wide_candidate() {
    if (g_netplay_local_viewport == 1 && g_netplay_local_viewport_projection) return false;
    if (g_netplay_local_viewport == 1 && psx_netplay_active()) return gpu_last_frame_vertical_split_screen() != 0;
    return g_ws_native_wide != 0;
}

}  // namespace

std::string ws_scenes_unknown_reason() {
    // The program's own file by its name (game_usa.toml for the USA program).
    const std::string file = g_active_config_path ? fs::path(g_active_config_path).filename().string() : std::string();
    if (file.empty())
        return std::string("there is no game configuration (") + g_program_config_name +
               ") to tell its scenes from its 2D screens, so it stays 4:3. Choose 4:3.";
    return file +
           "'s [widescreen] has no full_2d, gte_game_mode, gameplay_state_addr or sprite_tag_funcs, so it stays 4:3. "
           "Set one, or choose 4:3.";
}

bool ws_aspect_acceptable(long num, long den) {
    return num >= 1 && num <= 99 && den >= 1 && den <= 99 && num * 3 >= den * 4 && num * 9 <= den * 32;
}

void refresh_widescreen_projection() {
    if (!g_ws_engaged && !fntrace_is_game_started()) {
        // Boot hold: 4:3 until the game itself runs.
        g_ws_engaged = 1;
        g_ws_projection_mode = -1;
        gte_set_display_aspect(4, 3);
        gpu_ws_configure(4, 3, int(g_ws_anchor_addr), 0, 0);
    }
    apply_fov();
    tell_wide_state();
    if (g_ws_engaged) return;
    const int num = g_video_aspect_num, den = g_video_aspect_den;
    int mode = 1, n = num, d = den;
    if (num * 3 == den * 4) {
        mode = 0;
    } else if (native_wide_candidate()) {
        mode = 2;
    } else if (gpu_ws_local_view_only()) {
        mode = 0;
    } else if (in_split_screen() && num * 3 > den * 4) {
        GpuDisplayInfo info;
        gpu_get_display_info(&info);
        if (!info.is_24bit && !info.blanked && info.width >= 2 && info.height != 0) {
            const int g = std::gcd(2 * num, den);
            n = 2 * num / g, d = den / g;
        }
    }
    if (mode == g_ws_projection_mode && n == g_ws_projection_num && d == g_ws_projection_den) return;
    g_ws_projection_mode = mode, g_ws_projection_num = n, g_ws_projection_den = d;
    gte_set_display_aspect(mode == 1 ? n : 4, mode == 1 ? d : 3);
    gpu_ws_configure(n, d, int(g_ws_anchor_addr), g_ws_hud_sprt, mode);
}

void ws_adaptive_aspect(int w, int h, uint32_t max_num, uint32_t max_den, uint32_t* num, uint32_t* den) {
    if (int64_t(h) * 4 < int64_t(w - 1) * 3) {
        if (max_num > 0 && max_den > 0 && int64_t(w) * max_den >= int64_t(h) * max_num) {
            *num = max_num, *den = max_den;
        } else {
            const int g = std::gcd(w, h);
            *num = uint32_t(w / g), *den = uint32_t(h / g);
        }
    } else {
        *num = 4, *den = 3;
    }
}

void ws_window_aspect_upkeep() {
    int w = 0, h = 0;
    if (sdl_window && g_ws_adaptive_view) host_sdl_window_size(sdl_window, &w, &h);
    if (w > 0 && h > 0) {
        uint32_t num = 4, den = 3;
        ws_adaptive_aspect(w, h, g_ws_adaptive_max_num, g_ws_adaptive_max_den, &num, &den);
        if (g_ws_native_wide && num * 3 > den * 4) {
            int n = int(num), d = int(den);
            if (gl_renderer_fit_wide_aspect(gpu_ws_display_width(), &n, &d)) num = uint32_t(n), den = uint32_t(d);
        }
        if (int32_t(num) != g_video_aspect_num || int32_t(den) != g_video_aspect_den) {
            g_video_aspect_num = int32_t(num), g_video_aspect_den = int32_t(den);
            gl_renderer_set_display_aspect(int(num), int(den));
            if (sdl_renderer) present_set_logical_size(g_video_scale < 1 ? 1 : g_video_scale);
            refresh_widescreen_projection();
        }
    }
    ws_release_boot_hold();
    refresh_widescreen_projection();
    ws_tell_renderer_aspect(false);
}

void ws_tell_renderer_aspect(bool again) {
    // The OpenGL present fits the picture to the same aspect as the software
    // one, whoever changed it (the settings, a mod, the adaptive view).
    static int told_num = 0, told_den = 0;
    if (!g_gl_active) return;
    if (again || g_video_aspect_num != told_num || g_video_aspect_den != told_den) {
        told_num = g_video_aspect_num, told_den = g_video_aspect_den;
        gl_renderer_set_display_aspect(told_num, told_den);
    }
}

void ws_release_boot_hold() {
    if (!g_ws_engaged || !fntrace_is_game_started()) return;
    g_ws_engaged = 0;
    g_ws_projection_mode = -1;
    refresh_widescreen_projection();
}

extern "C" {

void psx_ws_set_native_wide(int on) {
    g_ws_native_wide = on != 0;
    g_ws_projection_mode = -1;
    refresh_widescreen_projection();
}

int psx_ws_get_native_wide(void) { return g_ws_native_wide; }

int psx_mod_set_fixed_display_aspect(unsigned num, unsigned den) {
    if (!ws_aspect_acceptable(long(num), long(den))) {
        std::fprintf(stderr, "kestrune: mod rejected invalid display aspect %u:%u\n", num, den);
        return 0;
    }
    g_video_aspect_num = int32_t(num);
    g_video_aspect_den = int32_t(den);
    g_ws_adaptive_view = 0;
    std::printf("kestrune: mod selected fixed display aspect %u:%u\n", num, den);
    return 1;
}

int psx_mod_set_adaptive_display_aspect(unsigned max_num, unsigned max_den) {
    if (max_num == 0 && max_den == 0) {
        std::printf("kestrune: mod selected adaptive display aspect (initial %d:%d, fit to window, no upper aspect "
                    "limit)\n",
                    g_video_aspect_num, g_video_aspect_den);
    } else if (!ws_aspect_acceptable(long(max_num), long(max_den))) {
        std::fprintf(stderr, "kestrune: mod rejected invalid adaptive display aspect %u:%u\n", max_num, max_den);
        return 0;
    } else {
        std::printf("kestrune: mod selected adaptive display aspect (initial %d:%d, range 4:3 through %u:%u)\n",
                    g_video_aspect_num, g_video_aspect_den, max_num, max_den);
    }
    g_ws_adaptive_max_num = max_num;
    g_ws_adaptive_max_den = max_den;
    g_ws_adaptive_view = 1;
    return 1;
}

int psx_debug_display_aspect(unsigned num, unsigned den, int adaptive) {
    if (adaptive) return psx_mod_set_adaptive_display_aspect(num, den);
    if (!psx_mod_set_fixed_display_aspect(num, den)) return 0;
    gl_renderer_set_display_aspect(int(num), int(den));
    if (sdl_renderer) present_set_logical_size(g_video_scale < 1 ? 1 : g_video_scale);
    g_ws_projection_mode = -1;
    refresh_widescreen_projection();
    return 1;
}

}  // extern "C"
