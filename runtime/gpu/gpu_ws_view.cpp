// Native-wide render target, the view anchor of scrolling 2D scenes, and
// the netplay local viewport (one player's half of a vertical split shown
// as a full widescreen picture).
#include <algorithm>
#include <cstdint>

#include "gpu/gpu_internal.h"
#include "gpu/gpu_renderer.h"
#include "gpu/gpu_ws.h"
#include "gpu/gpu_ws_internal.h"
#include "psx_bus.h"

using namespace gpu;
using namespace gpu::ws;

namespace gpu::ws {
bool lv_cfg = false;
bool view_anchor_cfg = false;
}

namespace {

// True selects the right half of the split, false the left half.
bool lv_slot = false, lv_native = false;
// A zero address or an empty value list leaves the gate open, so the viewport then depends on the
// other conditions alone.
uint32_t lv_state_addr = 0;
int lv_state_count = 0;
int32_t lv_state_values[16];
uint32_t lv_width_sites[16];
int lv_width_count = 0;

bool view_manual = false;
uint32_t view_camera_addr, view_min_addr, view_max_addr, view_active_addr;
bool view_bounds_override = false;
int view_bounds_min, view_bounds_max;
// In order: columns added on the left, columns added on the right, shift of the view, left
// padding, right padding. After a sample or a manual anchor the two column counts plus the two
// paddings make 2 * nw_offset().
int32_t view[5];
// Frame number of the last sample or manual anchor; -1 means there is none, and ws_view_get then
// reports the view as not current.
int64_t view_frame = -1;

bool split_recent() { return split_recent_left_age <= 8 && split_recent_right_age <= 8; }

void set_view(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e) {
    view[0] = a, view[1] = b, view[2] = c, view[3] = d, view[4] = e;
}

}  // namespace

bool ws_local_viewport_gate_matches() {
    if (!lv_state_addr || !lv_state_count) return true;
    const int32_t w = int32_t(psx_read_word(lv_state_addr));
    for (int i = 0; i < lv_state_count; ++i)
        if (lv_state_values[i] == w) return true;
    return false;
}

bool ws_local_viewport_native_configured() { return lv_cfg && lv_native; }
bool ws_local_viewport_configured() { return lv_cfg; }
bool ws_local_viewport_width_sites_configured() { return lv_width_count > 0; }

// Returns 1 and fills the non-null outputs only when the split is live and the target aspect is
// wider than 4:3. On 0 the outputs stay untouched, so callers preset them.
int ws_local_viewport_layout(int* base_x, int* half_width, int* present_width, int* extra_per_side) {
    if (!lv_cfg || mode != 2 || !(3 * cfg_num > 4 * cfg_den) || !split_recent() || !ws_local_viewport_gate_matches())
        return 0;
    const GpuDisplayInfo& info = display_info();
    if (info.is_24bit || info.blanked || info.height == 0 || info.width < 2 || (info.width & 1)) return 0;
    const int w = info.width, half = w / 2;
    // Scales the width by the target aspect over 4:3, rounded to nearest. For 320 at 16:9 this is
    // (15360 + 18) / 36 = 427. The half is 160, so extra is 267, each side gets 133 columns and
    // the presented width is 426. Halving before doubling keeps both sides equal.
    const int wide = int((int64_t(w) * cfg_num * 3 + 2 * cfg_den) / (4 * int64_t(cfg_den)));
    const int extra = std::max(wide, half) - half;
    if (extra < 2) return 0;
    if (base_x) *base_x = int(r.display_area_x) + (lv_slot ? half : 0);
    if (half_width) *half_width = half;
    if (present_width) *present_width = half + 2 * (extra / 2);
    if (extra_per_side) *extra_per_side = extra / 2;
    return 1;
}

int ws_vertical_split_active() { return split_recent() && ws_local_viewport_gate_matches(); }

int ws_disp_x() {
    int x = 0;
    return ws_local_viewport_layout(&x, nullptr, nullptr, nullptr) ? x : 0;
}

int ws_disp_w() {
    const int W = display_width();
    return W ? W : 320;
}

int ws_nw_present_width() {
    int present = 0;
    if (ws_local_viewport_layout(nullptr, nullptr, &present, nullptr)) return present;
    const int W = ws_disp_w();
    return mode == 2 && !gpu::ws::present_native_43() ? W + 2 * gpu::ws::nw_offset() : W;
}

// The order of the tests is the priority: the local half first, then the displayed picture, then a
// known framebuffer base. The edges R and B are inclusive, hence >= against a start and < against
// an end.
void ws_nw_sync_target() {
    if (mode != 2 || gpu::ws::present_native_43()) {
        gr_wide_set_view(0, 0, 0, 0);
        gr_wide_disable_target();
        return;
    }
    gr_wide_configure(ws_nw_present_width(), gpu::ws::nw_offset());
    const GpuDisplayInfo& info = display_info();
    const int L = int(r.draw_area_left), R = int(r.draw_area_right), T = int(r.draw_area_top),
              B = int(r.draw_area_bottom);
    int base = 0, half = 0;
    if (ws_local_viewport_layout(&base, &half, nullptr, nullptr) && half > 0 && info.height > 0 && R >= base &&
        L < base + half && B >= T) {
        gr_wide_set_target(base);
        return;
    }
    // With a local viewport configured, drawing that misses its half gets no wide target, and the
    // full-screen cases below are not tried.
    if (lv_cfg) {
        gr_wide_disable_target();
        return;
    }
    if (!info.is_24bit && !info.blanked && info.width > 0 && info.height > 0 && R >= info.vram_x &&
        L < info.vram_x + info.width && B >= info.vram_y && T < info.vram_y + info.height) {
        gr_wide_set_target(info.vram_x);
        return;
    }
    // A draw area outside the displayed picture can still belong to a framebuffer listed in
    // ws_fb_base; its left edge must match a base exactly.
    for (int i = 0; i < ws_fb_n; ++i)
        if (ws_fb_base[i] == L) {
            gr_wide_set_target(L);
            return;
        }
    gr_wide_disable_target();
}

bool ws_view_anchor_in_use() { return gpu::ws::view_anchor_cfg; }

// A manual anchor needs no addresses, while sampling needs all four to be non-zero.
int ws_view_enabled() {
    const bool addrs = view_camera_addr && view_min_addr && view_max_addr && view_active_addr;
    return (view_manual || addrs) && mode == 2 && !gpu::ws::present_native_43() && ws_disp_w() <= 384;
}

void ws_view_sample() {
    if (view_manual || !ws_view_enabled()) return;
    const int O = gpu::ws::nw_offset();
    const int cam = int16_t(psx_read_half(view_camera_addr));
    const int lo = view_bounds_override ? view_bounds_min : int16_t(psx_read_half(view_min_addr));
    const int hi = view_bounds_override ? view_bounds_max : int16_t(psx_read_half(view_max_addr));
    // A camera outside its bounds gives no usable distances, so the view falls back to the centred
    // one.
    if (hi < cam || cam < lo || O <= 0 || lo > hi) {
        set_view(O, O, 0, 0, 0);
    } else {
        const int L = cam - lo, R = hi - cam;
        // Shares 2 * O extra columns by the room on each side. With O 53, L 10 and R 290, right is
        // min(290, 96) = 96, left is 10 and the shift is -43. With L 10 and R 20 both are used up,
        // the remaining 76 columns become padding of 38 and 38, and the shift is -5.
        const int right = std::min(R, 2 * O - std::min(L, O));
        const int left = std::min(L, 2 * O - right);
        const int rest = 2 * O - right - left;
        const int pad_left = rest / 2, pad_right = rest - pad_left;
        set_view(left, right, left - O + pad_left, pad_left, pad_right);
    }
    // Comes after the computation because a zero active byte overrides its result with the centred
    // view.
    if (psx_read_byte(view_active_addr) == 0) set_view(O, O, 0, 0, 0);
    view_frame = now();
}

// Copies the view even when it is out of date; the return value says whether it dates from this
// frame or the one before. ws_view_sample skips manual mode, so a manual anchor has to be set
// again to stay current.
int ws_view_get(int32_t out[5]) {
    for (int i = 0; i < 5; ++i) out[i] = view[i];
    return view_frame >= 0 && int64_t(now()) - view_frame <= 1;
}

extern "C" {

void gpu_ws_set_netplay_local_viewport(int enable, int slot) {
    lv_cfg = enable != 0;
    native_43_config_changed();
    lv_slot = slot == 1;
    // Must come last, since choosing the target reads both the enable flag and the slot.
    ws_nw_sync_target();
}

void gpu_ws_set_local_viewport_native_wide(int on) { lv_native = on != 0; }

void gpu_ws_set_local_viewport_state_gate(uint32_t address, const uint32_t* values, int count) {
    lv_state_addr = address;
    if (count < 0 || !values) count = 0;
    lv_state_count = std::min(count, 16);
    for (int i = 0; i < lv_state_count; ++i) lv_state_values[i] = int32_t(values[i]);
}

void gpu_ws_set_local_viewport_width_sites(const uint32_t* list, int count) {
    if (count < 0 || !list) count = 0;
    lv_width_count = std::min(count, 16);
    // Dropping the top three address bits lets mirrors of one address compare equal; the lookup
    // masks pc the same way.
    for (int i = 0; i < lv_width_count; ++i) lv_width_sites[i] = list[i] & 0x1FFFFFFF;
    ws_site_hook_refresh();
}

int psx_ws_is_local_viewport_width_site(uint32_t pc) {
    pc &= 0x1FFFFFFF;
    for (int i = 0; i < lv_width_count; ++i)
        if (lv_width_sites[i] == pc) return 1;
    return 0;
}

int psx_ws_local_viewport_width(int v) {
    if (!lv_cfg || mode != 1 || !split_recent() || !ws_local_viewport_gate_matches() || v <= 0) return v;
    const GpuDisplayInfo& info = display_info();
    if (2 * v != info.width) return v;
    // Rounds up: with xnum 3 and xden 2, a width of 160 gives 322 / 3 = 107. Only a width of
    // exactly half the display gets here.
    return int((int64_t(v) * xden + xnum - 1) / xnum);
}

int gpu_last_frame_vertical_split_screen(void) { return split_recent() && ws_local_viewport_gate_matches(); }

void gpu_vertical_split_debug(int* out_active, int* out_left_age, int* out_right_age) {
    if (out_active) *out_active = gpu_last_frame_vertical_split_screen();
    if (out_left_age) *out_left_age = split_recent_left_age;
    if (out_right_age) *out_right_age = split_recent_right_age;
}

int gpu_ws_netplay_local_viewport_base_x(void) { return ws_disp_x(); }

int gpu_ws_netplay_local_viewport_width(void) {
    int present = 0;
    return ws_local_viewport_layout(nullptr, nullptr, &present, nullptr) ? present : 0;
}

// Also drops manual mode and a bounds override, so an override has to be set after this call.
void gpu_ws_set_view_anchor(uint32_t camera, uint32_t lo, uint32_t hi, uint32_t active) {
    view_camera_addr = camera, view_min_addr = lo, view_max_addr = hi, view_active_addr = active;
    view_manual = false;
    gpu::ws::view_anchor_cfg = view_camera_addr != 0;
    view_bounds_override = false;
    set_view(0, 0, 0, 0, 0);
    view_frame = -1;
    gr_wide_set_view(0, 0, 0, 0);
}

void gpu_ws_set_view_bounds_override(int enable, int lo, int hi) {
    view_bounds_override = enable != 0 && hi >= lo;
    view_bounds_min = lo;
    view_bounds_max = hi;
}

void gpu_ws_set_manual_view_anchor(int enable, int anchor) {
    const bool was = view_manual;
    view_manual = enable != 0;
    gpu::ws::view_anchor_cfg = view_manual || view_camera_addr != 0;
    if (view_manual) {
        const int O = gpu::ws::nw_offset();
        // The anchor moves columns from one side to the other without changing their sum: O 53 and
        // anchor 10 give 63 on the left and 43 on the right.
        const int a = std::clamp(anchor, -O, O);
        set_view(O + a, O - a, a, 0, 0);
        view_frame = now();
        gr_wide_set_view(ws_view_enabled(), a, 0, 0);
    } else if (was && !view_camera_addr) {
        view_frame = -1;
        gr_wide_set_view(0, 0, 0, 0);
    }
}

}  // extern "C"
