// Widescreen state: the configured mode and aspect, the switches the host
// sets from the game configuration, the per-frame decision to show a frame
// at the console's own 4:3, and the x margin the widened tests use.
#include <cstdint>
#include <cstdlib>

#include "gpu/gpu_internal.h"
#include "gpu/gpu_ws.h"
#include "gpu/gpu_ws_bdx.h"
#include "gpu/gpu_ws_internal.h"
#include "psx_bus.h"
#include "psx_frame_count.h"

// The MDEC, when the program has one, tells movie frames apart.
extern "C" int mdec_recently_active(uint32_t n);

namespace gpu::ws {

// Decides whether a frame is shown at 4:3 or wide, and how far the widened tests reach. Evidence
// arrives while the frame is drawn: note_overhang counts overhanging polygons and
// psx_ws_note_gte_project counts projected vertices, and both turn their counts into frame stamps.
// game_mode and classify_2d compare those stamps with the current frame, and decide_native_43
// joins their answer with the movie test and the host's predicates. The result governs
// ws_native_wide_active and, through it, the extra width.
int mode = 0, cfg_num = 4, cfg_den = 3, xnum = 1, xden = 1;
uint32_t anchor_addr = 0;
int hud_sprt = 0;
int margin_override = -1, cull_guard_pixels = 0, activation_guard_pixels = 0;
bool full_2d, auto_ui_in_place, auto_ui_proportional, auto_ui_squash, clear_reveal;
bool gte_game_mode_cfg, precise_nclip_cfg, local_view_only, local_view_scope;
int nw_phase_backdrop, nw_textured_edges, nw_hud_corners, nw_hud_tag_rects, nw_backdrop, nw_flat_backdrop;
uint32_t tex_edge_pct, nw_left_hud_packet_lo, nw_left_hud_packet_hi;
// Stamps start 1000 frames before frame 0, so the unsigned age f - stamp begins large: at frame 5
// it is 1005, and nothing counts as recent before the first real stamp.
uint32_t last_tag_stamp = uint32_t(-1000);

namespace {

uint32_t gameplay_state_addr = 0;
int gameplay_state_value_count = 0;
int32_t gameplay_state_values[16];
PsxWsScenePredicate world_scene_predicate, retained_scene_predicate, native_scene_predicate;

int64_t fmv_frame_cache = -1;
bool fmv_cached = false;
// The 4:3 decision carried across frames for the retained-scene predicate. value means something
// only while valid is set; latched says the predicate has asked for a hold, and key is the display
// start at that moment.
struct Hold {
    uint32_t valid, value, latched, key;
} scene_hold = {0, 1, 0, 0};

int64_t gte_frame = -1;
uint32_t gte_count = 0, gte_prev_verts = 0;
uint32_t last_gte_stamp = uint32_t(-1000), last_world3d_stamp = uint32_t(-1000), sust_world3d_stamp = uint32_t(-1000);
// Polygons overhanging the screen by more than 24 pixels, per frame; four in
// a frame stamp it, two stamped frames in a row make a sustained overhang.
uint32_t ovh_frame = uint32_t(-1000), ovh_count = 0, ovh_prev = 0, last_ovh_stamp = uint32_t(-1000),
         sust_ovh_stamp = uint32_t(-1000);

struct SceneLatch {
    uint32_t last, hold_start;
    bool started, holding;
} scene_latch;

// Environment switches, read once: -1 unread.
int env_force = -1, env_force_2d = -1;

bool env_starts_with_1(const char* name) {
    const char* v = std::getenv(name);
    return v && v[0] == '1';
}

__attribute__((noinline)) void read_env_force() {
    env_force = env_starts_with_1("PSX_WS_FORCE_2D") || env_starts_with_1("PSX_WS_FORCE_FULLSCREEN") ||
                env_starts_with_1("PSX_WS_FORCE_3D");
}

inline bool force_flag() {
    if (env_force < 0) read_env_force();
    return env_force != 0;
}

bool force_2d_flag() {
    if (env_force_2d < 0) env_force_2d = env_starts_with_1("PSX_WS_FORCE_2D");
    return env_force_2d != 0;
}

bool word_in(uint32_t addr, const int32_t* values, int n) {
    const int32_t w = int32_t(psx_read_word(addr));
    for (int i = 0; i < n; ++i)
        if (values[i] == w) return true;
    return false;
}

// The netplay local viewport, when configured native-wide and both halves
// of a vertical split were seen recently: 1 when its gate matches (or has
// none), 0 when the gate refuses, -1 when the layout is not in play.
int local_view_gameplay() {
    if (!lv_cfg || !ws_local_viewport_native_configured()) return -1;
    if (split_recent_left_age > 8 || split_recent_right_age > 8) return -1;
    return ws_local_viewport_gate_matches() ? 1 : -1;
}

__attribute__((noinline)) void refresh_fmv_now(uint32_t f) {
    // The movie test is made once per frame number, so a change of display depth later in the same
    // frame is not noticed until the next one.
    fmv_frame_cache = f;
    const GpuDisplayInfo& info = display_info();
    fmv_cached = info.is_24bit ? true : (mdec_recently_active(30) != 0);
}

inline void refresh_fmv(uint32_t f) {
    if (fmv_frame_cache != int64_t(f)) refresh_fmv_now(f);
}

int scene_is_2d(uint32_t now, bool overhang_recent, bool world_recent) {
    SceneLatch& l = scene_latch;
    // A frame number that went backwards makes the signed difference negative, and a hold from the
    // later time is dropped.
    if (l.started && int32_t(now - l.last) < 0) l.holding = false;
    l.started = true;
    l.last = now;
    // Sustained overhang alone can start a hold; recent 3D projection merely renews one that is
    // running. With the last renewal at frame 100, frames 101 to 106 still answer 0, and frame 107
    // ends the hold and answers 1, a 2D scene.
    if (overhang_recent) {
        l.holding = true;
        l.hold_start = now;
    } else if (l.holding && world_recent) {
        l.hold_start = now;
    } else if (!l.holding) {
        return 1;
    }
    if (now - l.hold_start < 7) return 0;
    l.holding = false;
    return 1;
}

// 1: the frame belongs to gameplay and may be widened.
int game_mode(uint32_t f) {
    if (mode == 2 && world_scene_predicate && world_scene_predicate()) return 1;
    if (local_view_gameplay() == 1) return 1;
    if (force_flag()) return 1;
    // A configured gate is decisive both ways: when the word matches none of the values, the
    // sources below are not asked.
    if (gameplay_state_addr && gameplay_state_value_count)
        return word_in(gameplay_state_addr, gameplay_state_values, gameplay_state_value_count) ? 1 : 0;
    if (full_2d || force_2d_flag()) return 1;
    if (gte_game_mode_cfg && f - last_gte_stamp < 46) return 1;
    return f - last_tag_stamp < 3 ? 1 : 0;
}

int classify_2d(uint32_t f) {
    if (!game_mode(f)) {
        // Leaving gameplay ends the hold, so the next scene has to show sustained overhang again
        // before this latch calls it 3D.
        scene_latch.holding = false;
        return 1;
    }
    if (force_flag()) return 0;
    if (mode == 2 && world_scene_predicate && world_scene_predicate()) return 0;
    if (local_view_gameplay() == 1) return 0;
    if (full_2d || force_2d_flag() || gte_game_mode_cfg) return 0;
    if (ws_bdx_latched_now(f)) {
        scene_latch.holding = false;
        return 1;
    }
    return scene_is_2d(f, f - sust_ovh_stamp < 7, f - last_world3d_stamp < 3);
}

}  // namespace

namespace {
// A snapshot of the evidence and latches, without the configured mode and switches. There is one
// slot, so a second save overwrites the first. state_pass_save fills it by position, so a new
// member has to be added in the same order there, and in state_pass_restore too.
struct StatePass {
    int64_t fmv_frame_cache, gte_frame;
    bool fmv_cached;
    Hold scene_hold;
    uint32_t gte_count, gte_prev_verts, last_gte_stamp, last_world3d_stamp, sust_world3d_stamp, sust_ovh_stamp,
        last_tag_stamp;
    SceneLatch scene_latch;
    uint32_t ovh_frame, ovh_count, ovh_prev, last_ovh_stamp;
    WsBdx bdx;
} s_pass;
}  // namespace

void state_pass_save() {
    s_pass = {fmv_frame_cache, gte_frame, fmv_cached, scene_hold, gte_count, gte_prev_verts, last_gte_stamp,
              last_world3d_stamp, sust_world3d_stamp, sust_ovh_stamp, last_tag_stamp, scene_latch,
              ovh_frame, ovh_count, ovh_prev, last_ovh_stamp, bdx};
}

void state_pass_restore() {
    native_43_config_changed();
    fmv_frame_cache = s_pass.fmv_frame_cache, gte_frame = s_pass.gte_frame, fmv_cached = s_pass.fmv_cached;
    scene_hold = s_pass.scene_hold;
    gte_count = s_pass.gte_count, gte_prev_verts = s_pass.gte_prev_verts;
    last_gte_stamp = s_pass.last_gte_stamp, last_world3d_stamp = s_pass.last_world3d_stamp;
    sust_world3d_stamp = s_pass.sust_world3d_stamp, sust_ovh_stamp = s_pass.sust_ovh_stamp;
    last_tag_stamp = s_pass.last_tag_stamp;
    scene_latch = s_pass.scene_latch;
    ovh_frame = s_pass.ovh_frame, ovh_count = s_pass.ovh_count, ovh_prev = s_pass.ovh_prev;
    last_ovh_stamp = s_pass.last_ovh_stamp;
    bdx = s_pass.bdx;
}

void note_overhang() {
    native_43_forget();
    const uint32_t f = now();
    if (ovh_frame != f) {
        // The finished count is kept only if it belongs to the frame just before; after a gap the
        // previous count is 0.
        ovh_prev = ovh_frame == f - 1 ? ovh_count : 0;
        ovh_frame = f;
        ovh_count = 0;
    }
    // The stamp is set once per frame, on the fourth polygon. The sustained test must come before
    // last_ovh_stamp is overwritten: with four polygons in frames 10 and 11, the stamp still reads
    // 10 at that point in frame 11, and sust_ovh_stamp becomes 11.
    if (++ovh_count >= 4 && last_ovh_stamp != f) {
        if (last_ovh_stamp == f - 1) sust_ovh_stamp = f;
        last_ovh_stamp = f;
    }
}

int ws_game_mode() { return game_mode(now()); }

void scene_stamps(WsSceneStamps* out) {
    *out = WsSceneStamps{gte_prev_verts, sust_world3d_stamp, ovh_prev, sust_ovh_stamp};
}

int display_width() {
    int half = 0;
    if (ws_local_viewport_layout(nullptr, &half, nullptr, nullptr)) return half;
    const GpuDisplayInfo& info = display_info();
    return info.width;
}

void scene_reset() {
    // Stamps are set back relative to the current frame, since a plain 0 would look recent in the
    // first few frames.
    const uint32_t f = now();
    last_gte_stamp = last_world3d_stamp = sust_world3d_stamp = f - 1000;
    gte_count = gte_prev_verts = 0;
    scene_latch = SceneLatch{};
    ovh_frame = last_ovh_stamp = sust_ovh_stamp = f - 1000;
    ovh_count = ovh_prev = 0;
    ws_bdx_reset();
}

KeptInt n43_kept, offset_kept;
MovieAnswer n43_movie;
OffsetByDisplay offset_by_display;

namespace {
// No callback, guest-memory gate or local viewport takes part, and the
// configuration makes every frame gameplay that is never a 2D scene: only
// the frame's movie test is left to ask.
bool decided_by_movie_alone() {
    if (native_scene_predicate || world_scene_predicate || retained_scene_predicate || lv_cfg) return false;
    if (force_flag()) return true;
    return !(gameplay_state_addr && gameplay_state_value_count) && (full_2d || force_2d_flag());
}

int decide_native_43() {
    const uint32_t f = now();
    if (decided_by_movie_alone()) {
        refresh_fmv(f);
        n43_movie = {f + 1, fmv_cached};
        return fmv_cached;
    }
    if (native_scene_predicate && native_scene_predicate()) return 1;
    refresh_fmv(f);
    if (force_flag()) return fmv_cached;
    const int R = classify_2d(f);
    const bool D = mode != 2 || !retained_scene_predicate;
    if (D && R == 1) return 1;
    refresh_fmv(f);
    if (D) return fmv_cached;
    const int P = retained_scene_predicate();
    if (fmv_cached) {
        scene_hold = {1, 1, 0, scene_hold.key};
        return 1;
    }
    // The display start packed into one number, with x in the low ten bits: x = 320, y = 240 gives
    // 246080.
    const uint32_t K = (r.display_area_y << 10) | r.display_area_x;
    bool hold = false;
    // An answer of 1 latches the hold and notes the display start. An answer of 2 continues it
    // only while the display still starts at the same place; anything else releases it.
    if (P == 1) {
        scene_hold.latched = 1;
        scene_hold.key = K;
        hold = true;
    } else if (P == 2 && scene_hold.latched && scene_hold.key == K) {
        hold = true;
    } else {
        scene_hold.latched = 0;
    }
    // A held frame repeats the last stored decision instead of R. If none has been stored yet, R
    // is stored and becomes the one later frames hold.
    if (hold && scene_hold.valid) return int(scene_hold.value);
    scene_hold.valid = 1;
    scene_hold.value = uint32_t(R);
    return R;
}
}  // namespace

// Asking again within a command gives the same answer: the latches it moves
// settle on the first call.
int present_native_43_decide() {
    const int v = decide_native_43();
    if (cmd_serial != 0) n43_kept = {cmd_serial, v};
    return v;
}

}  // namespace gpu::ws

using namespace gpu::ws;

static int nw_configured_offset() {
    int extra = 0;
    if (ws_local_viewport_layout(nullptr, nullptr, nullptr, &extra)) return extra;
    const int64_t W = gp1_display_width();
    // The extra width on one side, rounded to nearest by the added 4 * cfg_den. For 16:9 at W =
    // 320 it is (12 * 320 + 36) / 72 = 53, and for 4:3 it is 0.
    return int((int64_t(3 * cfg_num - 4 * cfg_den) * W + 4 * cfg_den) / (8 * int64_t(cfg_den)));
}

int gpu::ws::nw_offset_decide() {
    const int v = nw_configured_offset();
    // With a local viewport the offset may come from its layout, which the display serial and
    // aspect do not cover, so it is not filed under them.
    if (!lv_cfg) offset_by_display = {display_serial, cfg_num, cfg_den, v};
    offset_kept = {cmd_serial, v};
    return v;
}

int ws_nw_configured_offset() { return nw_offset(); }

int ws_native_wide_active() { return mode == 2 && !gpu::ws::present_native_43(); }
int ws_squeeze_active() { return squeeze_active(); }
void ws_squeeze_ratio(int* num, int* den) { *num = xnum, *den = xden; }
int ws_nw_extra() { return ws_native_wide_active() ? 2 * gpu::ws::nw_offset() : 0; }
int ws_clear_reveal_active() { return clear_reveal && ws_native_wide_active(); }

extern "C" {

int gpu_ws_present_native_43(void) { return present_native_43(); }

int gpu_ws_game_scenes_known(void) {
    // The sources game_mode() reads (sprite tags need their anchor), asked
    // also while the boot holds the picture 4:3.
    return force_flag() || force_2d_flag() || full_2d || gte_game_mode_cfg || lv_cfg || anchor_addr ||
                   (gameplay_state_addr && gameplay_state_value_count) || world_scene_predicate
               ? 1
               : 0;
}

int gpu_ws_configure(int num, int den, int anchor, int sprt, int m) {
    cfg_num = num > 0 ? num : 4;
    cfg_den = den > 0 ? den : 3;
    mode = m;
    native_43_config_changed();
    anchor_addr = uint32_t(anchor);
    hud_sprt = sprt;
    if (m == 1) {
        // Euclid's algorithm reduces the squeeze ratio. For 16:9 it starts from 36 and 48 and ends
        // with a = 12, giving xnum / xden = 3 / 4.
        int a = 4 * cfg_den, b = 3 * cfg_num;
        while (b) {
            const int t = a % b;
            a = b;
            b = t;
        }
        xnum = 4 * cfg_den / a;
        xden = 3 * cfg_num / a;
    } else {
        xnum = xden = 1;
    }
    ws_nw_sync_target();
    return 0;
}

void gpu_ws_set_full_2d(int on) {
    full_2d = on != 0;
    native_43_config_changed();
}
void gpu_ws_set_auto_ui_in_place(int on) { auto_ui_in_place = on != 0; }
void gpu_ws_set_auto_ui_proportional(int on) { auto_ui_proportional = on != 0; }
void gpu_ws_set_auto_ui_squash(int on) { auto_ui_squash = on != 0; }
void gpu_ws_set_clear_reveal(int on) { clear_reveal = on != 0; }
void gpu_ws_set_gte_game_mode(int on) { gte_game_mode_cfg = on != 0; }

void gpu_ws_set_precise_nclip(int on) {
    precise_nclip_cfg = on != 0;
    gpu_pgxp_rederive_enable();
}

int gpu_ws_precise_nclip_enabled(void) { return precise_nclip_cfg && psx_ws_x_margin() > 0; }

void gpu_ws_set_gameplay_state_gate(uint32_t address, const uint32_t* values, int count) {
    gameplay_state_addr = address;
    native_43_config_changed();
    // A negative count or null array becomes a count of 0, which switches the gate off whatever
    // the address. Up to 16 values are copied, so the caller's array need not outlive the call.
    if (count < 0 || !values) count = 0;
    if (count > 16) count = 16;
    gameplay_state_value_count = count;
    for (int i = 0; i < count; ++i) gameplay_state_values[i] = int32_t(values[i]);
}

void psx_mod_set_world_scene_predicate(PsxWsScenePredicate fn) {
    world_scene_predicate = fn;
    native_43_config_changed();
}
void psx_mod_set_retained_scene_predicate(PsxWsScenePredicate fn) {
    retained_scene_predicate = fn;
    native_43_config_changed();
    // The held decision was made under the former predicate, so it is dropped with it.
    scene_hold = {0, 1, 0, 0};
}
void gpu_ws_set_native_scene_predicate(PsxWsScenePredicate fn) {
    native_scene_predicate = fn;
    native_43_config_changed();
}

void gpu_ws_set_margin_override(int margin) { margin_override = margin; }

static int clamp_guard(uint32_t v) { return v > 256 ? 256 : int(v); }
void gpu_ws_set_cull_guard_pixels(uint32_t value) { cull_guard_pixels = clamp_guard(value); }
void gpu_ws_set_activation_guard_pixels(uint32_t value) { activation_guard_pixels = clamp_guard(value); }
void gpu_ws_set_local_view_only(int on) { local_view_only = on != 0; }
void gpu_ws_set_local_view_scope(int on) { local_view_scope = on != 0; }
int gpu_ws_local_view_only(void) { return local_view_only; }

void gpu_ws_set_nw_phase_backdrop(int on) { nw_phase_backdrop = on != 0; }
void gpu_ws_set_nw_textured_edges(int on, uint32_t pct) {
    nw_textured_edges = on != 0;
    tex_edge_pct = pct;
}
void gpu_ws_set_nw_hud_corners(int on) { nw_hud_corners = on != 0; }
int gpu_ws_set_nw_hud_tag_rects(int on) { return nw_hud_tag_rects = on != 0; }
void gpu_ws_set_nw_left_hud_packet_range(uint32_t lo, uint32_t hi) {
    // Segment bits are removed because ws_view_step compares against a masked source address. The
    // range is half open, and hi <= lo matches nothing.
    nw_left_hud_packet_lo = lo & 0x1FFFFFFF;
    nw_left_hud_packet_hi = hi & 0x1FFFFFFF;
}
void gpu_ws_set_nw_backdrop(int on) { nw_backdrop = on != 0; }
void gpu_ws_set_nw_flat_backdrop(int on) { nw_flat_backdrop = on != 0; }
int gpu_ws_nw_flat_backdrop_enabled(void) { return nw_flat_backdrop; }

void psx_ws_note_gte_project(uint32_t n) {
    const uint32_t F = now();
    if (gte_frame != int64_t(F)) {
        gte_prev_verts = gte_frame + 1 == int64_t(F) ? gte_count : 0;
        gte_frame = F;
        gte_count = 0;
    }
    gte_count += n;
    if (gte_game_mode_cfg && gte_count >= 3) last_gte_stamp = F;
    // As with the overhang, the older stamp is compared before it is replaced: 48 vertices in two
    // frames running mark a sustained 3D world.
    if (gte_count >= 48 && last_world3d_stamp != F) {
        if (last_world3d_stamp + 1 == F) sust_world3d_stamp = F;
        last_world3d_stamp = F;
    }
}

int psx_ws_x_margin(void) {
    if (local_view_only && !local_view_scope) return 0;
    // An override of 0 or more replaces the computed margin and gets no guard pixels; a negative
    // one means none is set.
    if (margin_override >= 0) return margin_override;
    if (mode == 2 && 3 * cfg_num > 4 * cfg_den) {
        const int O = gpu::ws::nw_offset();
        // With a view anchor in use the margin is the whole extra width, 106 instead of 53 at 16:9
        // and 320 pixels, before the guard.
        return (ws_view_anchor_in_use() ? 2 * O : O) + cull_guard_pixels;
    }
    if (xnum == xden) return 0;
    if (gpu::ws::present_native_43()) return 0;
    const int W = display_width();
    const int H = W >= 64 ? W / 2 : 160;
    // Squeezing to xnum / xden shows more on both sides of the centre. For a width of 320 and 3 /
    // 4 this is (160 * 1 + 1) / 3 = 53 plus the guard.
    return (H * (xden - xnum) + xnum / 2) / xnum + cull_guard_pixels;
}

int psx_ws_x_margin_320(void) {
    const int64_t M = psx_ws_x_margin();
    const int W = display_width();
    // Rescales the margin to a 320-pixel screen with rounding: a margin of 107 at W = 640 gives
    // (17120 + 160) / 320 = 54.
    if (W >= 64 && W / 2 != 160) return int((M * 160 + W / 4) / (W / 2));
    return int(M);
}

int psx_ws_activation_margin(void) {
    const int m = psx_ws_x_margin();
    // The guard is added only to an existing margin, so at a margin of 0 the activation tests keep
    // the game's own range.
    return m > 0 ? m + activation_guard_pixels : 0;
}

int gpu_ws_configured_x_reveal(void) { return gpu::ws::nw_offset(); }

int gpu_ws_display_width(void) {
    int half = 0, present = 0;
    if (lv_cfg && ws_local_viewport_layout(nullptr, &half, &present, nullptr)) return present;
    return gp1_display_width();
}

}  // extern "C"

void gpu_ws_reset_frame_state() {
    native_43_config_changed();
    scene_reset();
    tags_reset();
    ui_prepass_reset();
}
