/*
 * Turns a requested picture height into a whole-number render scale and applies it, at start or
 * while running. The request comes from internal_resolution_request, the display's height and the
 * supersample factor (in thousandths) from the window helpers, and
 * psx_resolve_internal_scale_ss_cap does the arithmetic without touching shared state. The result
 * lands in g_video_scale, which video_resolution_apply_live then offers to the renderer and
 * restores if it is refused.
 */
#include "host/internal_resolution.h"

#include <cmath>
#include <cstdio>
#include <mutex>

#include "config/ir_presets.h"
#include "host/dynres_host.h"
#include "host/frame_state.h"
#include "host/live_video.h"
#include "host/video_config.h"
#include "host/video_setters.h"

int32_t g_video_internal_res_env = 0;

// Reads a factor such as "1.5x" into thousandths: whole 1, one decimal digit 5, so 1000 + 5 * 100
// = 1500. Decimals past the third are dropped, so "2.3456" gives 2345. Trailing text or a value
// outside 1000..4000 gives 0.
int psx_ss_parse_milli(const char* text) {
    if (!text || *text < '0' || *text > '9') return 0;
    long whole = 0;
    const char* p = text;
    while (*p >= '0' && *p <= '9') {
        whole = whole * 10 + (*p++ - '0');
        // Stops early, so a long run of digits can't overflow.
        if (whole > 100) return 0;
    }
    long frac = 0;
    int digits = 0;
    if (*p == '.') {
        ++p;
        while (*p >= '0' && *p <= '9') {
            if (digits < 3) frac = frac * 10 + (*p - '0'), ++digits;
            ++p;
        }
    }
    if ((*p == 'x' || *p == 'X') && p[1] == 0) ++p;
    if (*p) return 0;
    static const int kUnit[4] = {1000, 100, 10, 1};
    const long v = whole * 1000 + frac * kUnit[digits];
    return v >= 1000 && v <= 4000 ? int(v) : 0;
}

const char* psx_ir_label_for(int value) {
    for (const PsxIrPreset& p : k_psx_ir_presets)
        if (p.value == value) return p.label;
    return nullptr;
}

// Requests -1 and -2 follow the display, other values up to 1 mean scale 1, and larger ones are a
// height in lines. Divisions round up: 1080 lines over 240 give 5. At ss_milli 1500 the target
// becomes 1620 and the scale 7.
int psx_resolve_internal_scale_ss_cap(int request, int ref_lines, int display_lines, int max_scale, int ss_milli,
                                      int cap_lines) {
    const int t = request == -2 ? -1 : request;
    const bool match = t == -1;
    long long target = match ? display_lines : t;
    if (ss_milli > 1000) {
        const long long s = ss_milli > 4000 ? 4000 : ss_milli;
        if (match) {
            if (display_lines > 0) target = (display_lines * s + 999) / 1000;
        } else if (t > 1) {
            target = (long long)t * s > 34560000 ? 34560 : (t * s + 999) / 1000;
        } else {
            return 1;
        }
    } else if (!match && target <= 1) {
        return 1;
    }
    const int r = ref_lines > 0 ? ref_lines : 240;
    int scale = 1;
    if (target > r) {
        long long c = (target + r - 1) / r;
        if (c > max_scale) c = max_scale;
        // Also keeps the scale at 1 when max_scale is below 2.
        scale = c < 2 ? 1 : int(c);
    }
    // The cap binds only when following the display, and after supersampling: 1080 lines over 240
    // allow 5, so the 7 above drops to 5.
    if (match && cap_lines > 0) {
        if (cap_lines < 2 || r >= cap_lines) return 1;
        int limit = (cap_lines + r - 1) / r;
        if (limit > max_scale) limit = max_scale;
        if (limit < 1) limit = 1;
        if (scale > limit) scale = limit;
    }
    return scale;
}

// Height in physical pixels, rounded: 900 at density 2 gives 1800. 0 means the display mode is
// unknown.
int display_px_h(SDL_Window* window) {
    int w = 0, h = 0, hz = 0;
    if (!host_sdl_display_mode(host_sdl_window_display(window), &w, &h, &hz)) return 0;
    float d = host_sdl_window_pixel_density(window);
    if (d <= 0) d = 1;
    return int(h * d + 0.5f);
}

// A display with enough lines of its own gets 1000, which is no supersampling.
int display_supersample(SDL_Window* window) {
    if (g_video_ss_disable_at_lines > 0 && display_px_h(window) >= g_video_ss_disable_at_lines) return 1000;
    return g_video_ss_milli;
}

int match_display_px_h(SDL_Window* window) {
    const int h = display_px_h(window);
    return g_video_match_max_lines > 0 && h > g_video_match_max_lines ? g_video_match_max_lines : h;
}

// The first nonzero source wins; 0 means nobody asked.
int internal_resolution_request() {
    if (g_video_internal_res_env) return g_video_internal_res_env;
    if (const int plugin = psx_mod_internal_resolution_request()) return plugin;
    return g_video_internal_res;
}

void apply_internal_resolution(int display_lines) {
    const int request = internal_resolution_request();
    // Without a request g_video_scale keeps its value, which the live path relies on.
    if (request == 0) return;
    const int ss = display_supersample(nullptr);
    const int max_scale = g_video_renderer == 1 ? 32 : 4;
    g_video_scale = psx_resolve_internal_scale_ss_cap(request, g_video_ref_lines, display_lines, max_scale, ss,
                                                      g_video_match_max_lines);
}

// The settings are stored before the renderer is asked, so they stay after a failure; only the
// scale is rolled back.
bool video_resolution_apply_live(int value, int dynamic, int ss_milli) {
    g_video_internal_res = value;
    const int prev_dynamic = g_video_dynres;
    g_video_dynres = dynamic;
    if (ss_milli >= 1000 && ss_milli <= 4000) g_video_ss_milli = ss_milli;
    const int prev_scale = g_video_scale;
    const bool capable = g_gl_active && g_video_scale_applies && gl_renderer_internal_scale_live_capable();
    g_video_res_live_capable = capable ? 1 : 0;
    unsigned s = 0;
    if (capable) {
        // With no request from any source the call below changes nothing, so the title's scale is
        // put back first.
        if (!g_video_internal_res_env && !psx_mod_internal_resolution_request() && g_video_internal_res == 0)
            g_video_scale = g_title_scale;
        apply_internal_resolution(match_display_px_h(sdl_window));
        s = gl_renderer_set_internal_scale_live(unsigned(g_video_scale));
    }
    if (!capable || s == 0) {
        g_video_scale = prev_scale;
        g_video_res_live_failed = 1;
        std::printf("kestrune: internal resolution change needs a relaunch (live change unavailable)\n");
        return false;
    }
    std::printf("kestrune: internal scale %dx (live)\n", int(s));
    // Keeps the scale the renderer reports, not the one asked for.
    g_video_scale = int(s);
    {
        std::lock_guard<std::mutex> lock(g_video_res_applied_mutex);
        g_video_res_applied_ir = dynamic ? -2 : value;
        g_video_res_applied_ss = g_video_ss_milli;
    }
    g_video_res_live_failed = 0;
    // A g_video_dynres_env of 0 or more overrides the dynamic argument either way.
    const bool wanted = g_video_dynres_env >= 0 ? g_video_dynres_env != 0 : dynamic != 0;
    gl_renderer_set_dynamic_resolution(wanted ? 1 : 0);
    dynres_setup();
    if (!wanted) {
        g_dynres.enabled = 0;
    } else if (!(prev_dynamic && g_dynres.enabled)) {
        dynres_setup();
        if (!g_dynres.enabled && gl_renderer_dynamic_resolution_ceiling() >= 2) g_dynres.enabled = 1;
    }
    return true;
}
