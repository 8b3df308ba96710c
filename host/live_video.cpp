/*
 * Applies video settings to a running session and reports which ones still need a restart. The
 * first call of psx_video_current fixes a boot record; psx_video_apply_live changes what it can,
 * saves the request, then compares it with that record and the resolution pair kept under
 * g_video_res_applied_mutex. A second path lays the plugin's enhancement requests over the title's
 * look, at session set-up into the globals or live into the renderer as well. Screenshot requests
 * pass through a one-slot mailbox: request, take, done. The rest works out window sizes and
 * forwards fullscreen changes.
 */
#include "host/live_video.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "config/user_settings.h"
#include "gpu/gpu_renderer.h"
#include "host/video_setters.h"
#include "host/frame_state.h"
#include "host/internal_resolution.h"
#include "host/player_notices.h"
#include "host/present_cadence.h"
#include "host/present_settings.h"
#include "host/video_config.h"
#include "host/ws_projection.h"
#include "platform/host_paths.h"
#include "psx_gpu.h"

// Filled once, by the first psx_video_current call, and used as the baseline for restart checks.
// Until g_video_boot_valid is set its contents are just zeros.
PsxHostVideoSettings g_video_boot{};
bool g_video_boot_valid = false;
// The resolution and supersampling last recorded as applied. The two belong together, so read and
// write both under g_video_res_applied_mutex.
int32_t g_video_res_applied_ir = 0, g_video_res_applied_ss = 1000;
std::mutex g_video_res_applied_mutex;
std::atomic<int> g_video_res_live_capable{0}, g_video_res_live_failed{0};
std::atomic<uint8_t> g_smooth_60fps{0};
std::string g_overlay_settings_path;
HostWindowFullscreen s_window_fullscreen;
// The fullscreen mode the player chose (settings or menu); the fullscreen
// hotkey returns to it from a window.
int g_fullscreen = 0;

namespace {
// The mutex guards the path and the pending flag as one unit; the result and the sequence number
// below are atomics and are read without it.
std::mutex s_present_shot_mtx;
char s_present_shot_path[512];
bool s_present_shot_pending = false;
std::atomic<uint8_t> s_present_shot_ok{0};
std::atomic<uint32_t> s_present_shot_seq{0};
}  // namespace

// Gives a mask of differences that can be changed while running. A new fullscreen mode plus a new
// supersampling value gives 0x01 | 0x80 = 0x81. Renderer, scale and thread differences are left to
// psx_host_video_restart_bits, whose bits are numbered separately: 0x01 there means the renderer.
unsigned psx_host_video_live_changes(const PsxHostVideoSettings& a, const PsxHostVideoSettings& b) {
    unsigned bits = 0;
    if (a.fullscreen != b.fullscreen) bits |= 0x01;
    if (a.frame_generation != b.frame_generation) bits |= 0x40;
    if (a.internal_res != b.internal_res || a.supersample_milli != b.supersample_milli) bits |= 0x80;
    return bits;
}

unsigned psx_host_video_restart_bits(const PsxHostVideoSettings& a, const PsxHostVideoSettings& b) {
    unsigned bits = 0;
    if (a.renderer != b.renderer) bits |= 0x01;
    if (a.scale != b.scale) bits |= 0x02;
    if (a.render_thread != b.render_thread || a.present_thread != b.present_thread) bits |= 0x04;
    return bits;
}

// With live_ok zero, a resolution or supersampling difference is reported through the scale bit,
// 0x02, so a caller cannot tell the two causes apart from the mask.
unsigned psx_host_video_restart_bits_backend(const PsxHostVideoSettings& applied, const PsxHostVideoSettings& requested,
                                             int live_ok) {
    unsigned bits = psx_host_video_restart_bits(applied, requested);
    if (!live_ok &&
        (applied.internal_res != requested.internal_res || applied.supersample_milli != requested.supersample_milli))
        bits |= 0x02;
    return bits;
}

// Besides reading the settings, this refreshes g_video_res_live_capable and, on the first call,
// takes the boot record. Dynamic resolution is reported as internal_res -2, hiding the number in
// g_video_internal_res. The initializer is positional, so it must follow the field order of
// PsxHostVideoSettings.
void psx_video_current(PsxHostVideoSettings* out) {
    if (!out) return;
    *out = PsxHostVideoSettings{s_window_fullscreen.mode,
                                g_frame_generation != 0,
                                g_video_renderer,
                                g_video_dynres ? -2 : g_video_internal_res,
                                g_video_boot_valid ? g_video_boot.scale : g_video_scale,
                                g_render_thread != 0,
                                g_present_thread != 0,
                                g_video_ss_milli};
    g_video_res_live_capable = g_gl_active && g_video_scale_applies ? gl_renderer_internal_scale_live_capable() : 0;
    // Must happen before any live change, or the changed values would become the baseline and a
    // needed restart would go unreported. psx_video_apply_live ensures this by calling here first.
    if (!g_video_boot_valid) {
        g_video_boot = *out;
        g_video_boot_valid = true;
        std::lock_guard<std::mutex> lock(g_video_res_applied_mutex);
        g_video_res_applied_ir = out->internal_res;
        g_video_res_applied_ss = out->supersample_milli;
    }
}

// The choice goes into settings.toml; the live change stands either way. A
// file that cannot be read or parsed now is the player's: it is never
// replaced by defaults.
static void persist_video_settings(const PsxHostVideoSettings& req) {
    const std::string& path = g_overlay_settings_path;
    KestruneV4::UserSettings st = KestruneV4::load_user_settings(path);
    if (st.parse_failed) {
        std::fprintf(stderr, "kestrune: video settings not saved: %s %s; the file is left as it is\n", path.c_str(),
                     st.read_failed ? ("cannot be read (" + st.read_error + ")").c_str() : "has a TOML syntax error");
        return;
    }
    // Only these five settings are overwritten; the others go back as loaded. Resolution and
    // supersampling are not among them. The has_ flag is set along with each value to mark it as
    // present.
    st.has_fullscreen = true, st.fullscreen = req.fullscreen;
    st.has_frame_generation = true, st.frame_generation = req.frame_generation != 0;
    st.has_renderer = true, st.renderer = req.renderer;
    st.has_render_thread = true, st.render_thread = req.render_thread != 0;
    st.has_present_thread = true, st.present_thread = req.present_thread != 0;
    std::string error;
    if (!KestruneV4::save_user_settings(path, st, &error)) {
        std::fprintf(stderr, "kestrune: video settings not saved to %s: %s\n", path.c_str(), error.c_str());
        notice_choice_unsaved("The video settings", path, error);
    }
}

// Returns the restart bits for what is still unlike the request, plus 8 when netplay held changes
// back. A null request returns 0 and changes nothing.
unsigned psx_video_apply_live(const PsxHostVideoSettings* req) {
    if (!req) return 0;
    PsxHostVideoSettings cur{};
    psx_video_current(&cur);
    unsigned changes = psx_host_video_live_changes(cur, *req);
    bool deferred = false;
    if (psx_netplay_active()) {
        // During netplay only the fullscreen bit goes through. A mask of 0x81 sets deferred and
        // shrinks to 0x01, so the window switches while the resolution stays.
        deferred = changes >= 2;
        changes &= 1;
    }
    if ((changes & 0x01) && psx_window_fullscreen_set(sdl_window, &s_window_fullscreen, req->fullscreen) == 0) {
        // Mode 0 is not stored, so g_fullscreen keeps the last real fullscreen mode for the hotkey
        // to return to.
        if (req->fullscreen) g_fullscreen = req->fullscreen;
        apply_present_cadence();
        log_present_cadence();
    }
    if (changes & 0x80) {
        // An internal_res of 0 or an unchanged one means that just the supersampling differs. The
        // globals are passed on instead of the request because cur.internal_res may be the -2
        // marker, while g_video_internal_res holds the underlying number.
        if (req->internal_res == 0 || req->internal_res == cur.internal_res)
            video_resolution_apply_live(g_video_internal_res, g_video_dynres, req->supersample_milli);
        else
            video_resolution_apply_live(req->internal_res, req->internal_res == -2, req->supersample_milli);
    }
    if ((changes & 0x40) && g_gl_active) {
        g_frame_generation = req->frame_generation != 0;
        gl_renderer_set_frame_generation(g_frame_generation);
    }
    // The request is saved even when netplay deferred part of it. An empty path means there is
    // nowhere to save.
    if (!g_overlay_settings_path.empty()) persist_video_settings(*req);
    // Baseline for the result: the boot record with its resolution replaced by the pair recorded
    // as applied. A resolution not yet recorded there therefore shows up as 0x02.
    PsxHostVideoSettings applied = g_video_boot;
    {
        std::lock_guard<std::mutex> lock(g_video_res_applied_mutex);
        applied.internal_res = g_video_res_applied_ir;
        applied.supersample_milli = g_video_res_applied_ss;
    }
    return psx_host_video_restart_bits_backend(applied, *req, 0) | (deferred ? 8u : 0u);
}

void psx_video_resolution_applied(int* ir, int* ss, int* live_capable, int* live_failed) {
    {
        std::lock_guard<std::mutex> lock(g_video_res_applied_mutex);
        if (ir) *ir = g_video_res_applied_ir;
        if (ss) *ss = g_video_res_applied_ss;
    }
    if (live_capable) *live_capable = g_video_res_live_capable;
    if (live_failed) *live_failed = g_video_res_live_failed;
}

int psx_window_fullscreen_set(SDL_Window* window, HostWindowFullscreen* state, int mode) {
    // A refresh of 0 stands for no preference given; atof also yields 0 for text that is not a
    // number.
    double refresh = 0;
    if (const char* v = std::getenv("PSX_EXCLUSIVE_REFRESH_HZ")) refresh = std::atof(v);
    return host_sdl_window_fullscreen_set(window, state, mode, refresh);
}

namespace {

// Scanlines and their strength, from game.toml, the environment and F6.
const PsxPictureWay kScanlineWays[] = {
    {"game.toml", "[video]", "scanlines = true\nscanline_strength = 0.8"},
    {"env", "PSX_SCANLINES", "1", "PSX_SCANLINE_STRENGTH=0.8"},
    {"env", "PSX_SCANLINE_STRENGTH", "0.9", "PSX_SCANLINES=1"},
    {"key", "F6", ""},
};
PsxPictureSetting s_scanlines{"scanlines", "Scanlines", kScanlineWays, 4};
// The initializer performs the registration during static initialisation. It must stay below
// s_scanlines, which has to be constructed first.
[[maybe_unused]] const bool s_scanlines_listed = psx_picture_setting_register(&s_scanlines);

}  // namespace

void psx_video_set_scanlines(int on, float strength) {
    g_video_scanlines = on ? 1 : 0;
    // A strength outside 0 to 1 is ignored and the stored one kept: after 0.8, a call with 1.5
    // still sends 0.8.
    if (strength >= 0.0f && strength <= 1.0f) g_video_scanline_strength = strength;
    gl_renderer_set_scanlines(on != 0, g_video_scanline_strength);
}

void psx_video_tell_screen_model() {
    if (!g_gl_active) return;
    // Allocated once, on the first call with GL active, and reused after that, so calls must not
    // overlap. When no table is produced the renderer is given null instead.
    static std::vector<uint8_t> table(32768 * 3);
    gl_renderer_set_screen_lut(gpu_screen_lut_rgb(table.data()) ? table.data() : nullptr);
}

// Sends the stored picture settings to the renderer again without altering them. Does nothing
// until GL is active, so values set earlier reach the renderer through this call.
void psx_video_tell_renderer() {
    if (!g_gl_active) return;
    gl_renderer_set_scanlines(g_video_scanlines, g_video_scanline_strength);
    gl_renderer_set_fmv_filter(unsigned(g_video_fmv_filter));
    psx_video_tell_screen_model();
    ws_tell_renderer_aspect(true);
}

int psx_video_get_scanlines(float* out) {
    if (out) *out = g_video_scanline_strength;
    return g_video_scanlines;
}

int psx_smooth_60fps_set(int on) {
    g_smooth_60fps.store(on ? 1 : 0);
    return on ? 1 : 0;
}

void psx_video_resolution_info(int* ir, int* ref_lines, int* requested_scale, int* hidpi, int* win_w, int* win_h,
                               int* px_w, int* px_h) {
    int v = internal_resolution_request();
    // Dynamic resolution, -2, is folded into -1 here, so callers cannot distinguish the two.
    if (v == -2) v = -1;
    if (ir) *ir = v;
    if (ref_lines) *ref_lines = g_video_ref_lines;
    if (requested_scale) *requested_scale = g_video_scale;
    if (hidpi) *hidpi = g_video_hidpi_window;
    host_sdl_window_size(sdl_window, win_w, win_h);
    host_sdl_window_size_in_pixels(sdl_window, px_w, px_h);
}

int psx_debug_window_size(int w, int h) {
    if (!sdl_window || w < 64 || w > 16384 || h < 64 || h > 16384) return 0;
    host_sdl_set_window_size(sdl_window, w, h);
    return 1;
}

int psx_debug_toggle_key(int, char* buf, int size) {
    if (buf && size > 0) std::snprintf(buf, size_t(size), "unavailable (debug tools not built)");
    return 0;
}

// Reads *w as the requested width, 0 or less meaning no request, and overwrites both *w and *h;
// the incoming *h is ignored. A usable size of 0 means unknown.
void clamp_window_aspect_in(int* w, int* h, int num, int den, int usable_w, int usable_h) {
    if (num <= 0 || den <= 0) num = 4, den = 3;
    const int requested = *w;
    int out;
    // Limits width first, then height, keeping the ratio. At 4:3 in 1920x1080, a width of 1920
    // would need 1440 lines, so it becomes 1080 * 4 / 3 = 1440. It runs after the 640 minimum, so
    // a smaller usable area wins over that minimum.
    auto clamp_usable = [&](int v) {
        if (usable_h > 0) {
            if (v > usable_w) v = usable_w;
            if (v * den / num > usable_h) v = usable_h * num / den;
        }
        return v;
    };
    if (usable_w > 0) {
        if (requested > 0) {
            out = clamp_usable(requested < 640 ? 640 : requested);
        } else if (usable_h > 0) {
            // Without a request the height is a multiple of 240 lines, about two thirds of the
            // usable height. For 1080 lines at 4:3, k is 3 and the window 960x720; k is at least
            // 2, which gives 640x480.
            int k = usable_h / 360;
            if (k < 2) k = 2;
            out = k * num * 240 / den;
            out = clamp_usable(out < 640 ? 640 : out);
        } else {
            out = num * 480 / den;
            if (out < 640) out = 640;
        }
    } else {
        // With no known usable width there is just the 640 minimum. Integer division rounds down
        // twice: 16:9 without a request gives 853 wide and 9 * 853 / 16 = 479 high.
        out = requested > 0 ? requested : num * 480 / den;
        if (out < 640) out = 640;
    }
    *w = out;
    *h = den * out / num;
}

void clamp_window_aspect(int* w, int* h, int num, int den) {
    int ux = 0, uy = 0, uw = 0, uh = 0;
    // On failure both sizes are zeroed, which selects the unbounded branch of
    // clamp_window_aspect_in.
    if (!host_sdl_usable_bounds(0, &ux, &uy, &uw, &uh)) uw = uh = 0;
    clamp_window_aspect_in(w, h, num, den, uw, uh);
}

// Returns 1 when the request is queued, not when the picture is written. There is one slot: a
// second request before present_shot_take replaces the first path.
int present_shot_request(const char* path) {
    if (!path || !*path || g_headless) return 0;
    // A path that does not fit is refused, never cut short.
    if (std::strlen(path) >= sizeof s_present_shot_path) {
        std::fprintf(stderr, "kestrune: screenshot path too long (%zu bytes, at most %zu)\n", std::strlen(path),
                     sizeof s_present_shot_path - 1);
        return 0;
    }
    std::lock_guard<std::mutex> lock(s_present_shot_mtx);
    std::snprintf(s_present_shot_path, sizeof s_present_shot_path, "%s", path);
    s_present_shot_pending = true;
    return 1;
}

int present_shot_take(char* buf, int size) {
    if (!buf || size <= 0) return 0;
    std::lock_guard<std::mutex> lock(s_present_shot_mtx);
    if (!s_present_shot_pending) return 0;
    // Clearing the flag under the lock hands each queued request out once. The buffer should be as
    // large as s_present_shot_path, since a smaller one can receive a shortened path.
    s_present_shot_pending = false;
    std::snprintf(buf, size_t(size), "%s", s_present_shot_path);
    return 1;
}

void present_shot_done(int ok) {
    // The result is stored before the sequence number moves, so a caller that sees
    // present_shot_seq change does not read the result of an earlier shot.
    s_present_shot_ok.store(ok ? 1 : 0);
    s_present_shot_seq.fetch_add(1);
}

uint32_t present_shot_seq() { return s_present_shot_seq.load(); }
int present_shot_ok() { return s_present_shot_ok.load(); }

// The depth 50 and interval 15 are repeated as fallbacks in session_host_look; keep them the same.
int g_rewind_enabled = 0, g_rewind_depth = 50, g_rewind_interval = 15;

namespace {

// The fields follow g_title_look slots 0 to 5, which merged_look copies by position. Slot 6 is the
// audio setting, read by session_audio_enhanced.
struct Look {
    int screen, scanlines, strength_pct, smoothing, texfilter, fmv;
};

// The title's look with the plugin's requests over it.
Look merged_look(const PsxHostEnhRequests& r) {
    Look l{g_title_look[0], g_title_look[1], g_title_look[2], g_title_look[3], g_title_look[4], g_title_look[5]};
    if (r.crt_requested) {
        // In these requests -1 means no opinion, so the title's value stays.
        if (r.crt_screen_kind != -1) l.screen = r.crt_screen_kind;
        if (r.crt_scanlines != -1) {
            l.scanlines = r.crt_scanlines != 0;
            // The plugin's strength counts only when it turns scanlines on. If it turns them off,
            // a title strength of 80 remains 80.
            if (l.scanlines) l.strength_pct = r.crt_scanline_strength;
        }
    }
    if (r.image_requested) {
        if (r.image_smoothing != -1) l.smoothing = r.image_smoothing != 0;
        if (r.image_texture_filter != -1) l.texfilter = r.image_texture_filter;
        if (r.image_fmv_filter != -1) l.fmv = r.image_fmv_filter;
    }
    return l;
}

PsxHostEnhRequests requests() {
    PsxHostEnhRequests r{};
    psx_host_enh_requests(&r);
    return r;
}

}  // namespace

int session_audio_enhanced() { return requests().audio_requested ? 1 : g_title_look[6]; }

// Sets the globals for a session without calling the renderer. Audio and rewind are set here and
// not in host_look_apply_live.
void session_host_look() {
    const PsxHostEnhRequests r = requests();
    const Look l = merged_look(r);
    g_video_scanlines = uint8_t(l.scanlines ? 1 : 0);
    g_video_screen = l.screen;
    g_video_aa = uint8_t(l.smoothing ? 1 : 0);
    g_video_scanline_strength = float(l.strength_pct) / 100.0f;
    g_video_texfilter = l.texfilter;
    g_video_fmv_filter = l.fmv;
    g_audio_spu_hq = session_audio_enhanced();
    g_rewind_enabled = r.rewind_requested ? 1 : 0;
    g_rewind_depth = r.rewind_requested ? r.rewind_depth : 50;
    g_rewind_interval = r.rewind_requested ? r.rewind_interval : 15;
    if (r.crt_requested || r.image_requested || r.audio_requested || r.rewind_requested)
        std::printf("kestrune: host enhancements:%s%s%s%s\n", r.crt_requested ? " CRT Filter" : "",
                    r.image_requested ? " Image Filtering" : "", r.audio_requested ? " Enhanced Audio" : "",
                    r.rewind_requested ? " Rewind" : "");
}

void session_internal_resolution() {
    const PsxHostEnhRequests r = requests();
    // A request with 0 lines falls back to the title's resolution but is still logged below. Scale
    // and supersampling come from the title in either case.
    if (r.resolution_requested && r.resolution_lines != 0) {
        g_video_internal_res = r.resolution_lines;
        g_video_dynres = r.resolution_lines == -2;
    } else {
        g_video_internal_res = g_title_resolution[0];
        g_video_dynres = g_title_resolution[1];
    }
    g_video_scale = g_title_scale;
    g_video_ss_milli = g_title_ss_milli;
    if (r.resolution_requested) {
        const char* label = psx_ir_label_for(r.resolution_lines);
        std::printf("kestrune: host enhancements: Internal Resolution %s\n", label ? label : "?");
    }
}

void host_look_apply_live() {
    const Look l = merged_look(requests());
    psx_video_set_scanlines(l.scanlines, float(l.strength_pct) / 100.0f);
    // The screen kind is set before the table is fetched and sent; in the reverse order the
    // renderer could keep the table of the previous kind.
    gpu_set_screen_kind(l.screen);
    psx_video_tell_screen_model();
    g_video_screen = l.screen;
    g_video_aa = uint8_t(l.smoothing ? 1 : 0);
    g_video_texfilter = l.texfilter;
    // A g_mod_texfilter of 0 or more takes precedence: the look's filter is recorded above but not
    // sent to the renderer.
    if (g_mod_texfilter < 0) gr_set_texture_filter(l.texfilter);
    g_video_fmv_filter = l.fmv;
    if (g_gl_active) gl_renderer_set_fmv_filter(unsigned(l.fmv));
}

// Returns 0 without changing anything during netplay or when the renderer cannot rescale while
// running. Otherwise it chooses between plugin and title as session_internal_resolution does.
int host_resolution_apply_live() {
    if (psx_netplay_active()) return 0;
    if (!(g_gl_active && g_video_scale_applies && gl_renderer_internal_scale_live_capable())) return 0;
    const PsxHostEnhRequests r = requests();
    if (r.resolution_requested && r.resolution_lines != 0)
        return video_resolution_apply_live(r.resolution_lines, r.resolution_lines == -2, 0);
    return video_resolution_apply_live(g_title_resolution[0], g_title_resolution[1], 0);
}
