// Backdrops in a wider picture: full-screen background sprites whose x the
// game stores at configured guest sites are spread over the wider frame,
// and the bounds that decide how much of a backdrop is preloaded are
// widened. Every decision made outside the interpreter goes to a small
// diagnostic ring.
#include <algorithm>
#include <cstdint>

#include "gpu/gpu_internal.h"
#include "gpu/gpu_ws.h"
#include "gpu/gpu_ws_internal.h"
#include "gpu/gpu_ws_json.h"
#include "psx_frame_count.h"
#include "psx_interp.h"
#include "psx_ws_cull.h"
#include "psx_ws_debug.h"

using namespace gpu;
using namespace gpu::ws;

namespace gpu::ws {
// Moves guest values on two paths: a store hook shifts the x written by listed instructions, and a
// bounds adjuster widens preload ranges. Both take the picture's width and centre from one helper
// and apply no widening while the frame is presented in 4:3. Notes go into a 512-entry ring that
// is read back, oldest first, as a JSON fragment.
int bd_margin_mode = 0;  // 0 plain, -2 adaptive
}

namespace {

uint32_t backdrop_sites[16];
int backdrop_site_n = 0;

struct BdRingEntry {
    uint32_t frame, pc;
    int32_t incoming, final_value;
    uint32_t base, display_list;
    int32_t kind, width, extent, camera, count;
};
BdRingEntry bd_ring[512];
uint32_t bd_ring_seq = 0;

// The picture's width and centre for backdrop arithmetic.
void picture(int* W, int* c) {
    int base = 0, half = 0;
    if (ws_local_viewport_layout(&base, &half, nullptr, nullptr)) {
        *W = half ? half : 320;
        *c = base + *W / 2;
        return;
    }
    *W = gp1_display_width();
    *c = *W / 2;
}

int store_site(uint32_t pc, uint32_t w, uint32_t value) {
    // Opcode 0x29 is the MIPS halfword store; a listed address that holds another instruction
    // passes its value through unchanged.
    if ((w >> 26) != 0x29 || !psx_ws_is_backdrop_site(pc)) return int(value);
    return psx_ws_backdrop_x(int(value));
}

}  // namespace

bool ws_backdrop_sites_configured() { return backdrop_site_n > 0; }
void ws_install_store_hook() { g_psx_ws_store_fn = store_site; }

extern "C" {

int g_ws_bd_from_interp = 0;
uint32_t g_ws_backdrop_lo = 0, g_ws_backdrop_hi = 0;

void psx_ws_set_backdrop_sites(const uint32_t* addrs, int count) {
    backdrop_site_n = 0;
    // Dropping the top three address bits makes the mirrors of one instruction compare equal, and
    // the lookup masks pc the same way. A null list leaves no sites, and entries past the
    // sixteenth are ignored.
    if (addrs)
        for (int i = 0; i < std::min(count, 16); ++i) backdrop_sites[backdrop_site_n++] = addrs[i] & 0x1FFFFFFF;
    ws_site_hook_refresh();
}

int psx_ws_is_backdrop_site(uint32_t pc) {
    pc &= 0x1FFFFFFF;
    for (int i = 0; i < backdrop_site_n; ++i)
        if (backdrop_sites[i] == pc) return 1;
    return 0;
}

int psx_ws_backdrop_x(int v) {
    // The low 16 bits are read as signed, so 0xFFF0 means x = -16.
    const int s = int16_t(v & 0xFFFF);
    int W, c;
    picture(&W, &c);
    const int d = s - c;
    if (mode == 2 && !gpu::ws::present_native_43()) {
        // Scales the distance from the centre by (W + E) / W, rounding halves away from zero to
        // keep both sides symmetrical. With W 320 and an offset of 53, E is 106; x 0 gives d =
        // -160, scaled to -213, and lands at -53.
        const int64_t E = 2 * gpu::ws::nw_offset();
        const int64_t p = (W + E) * d;
        return c + int((p + (d < 0 ? -(W / 2) : W / 2)) / W);
    }
    if (xnum == xden || gpu::ws::present_native_43()) return s;
    return c + (d * xnum + (d < 0 ? -(xden / 2) : xden / 2)) / xden;
}

void gpu_ws_set_adaptive_backdrop_preload(int on) { bd_margin_mode = on ? -2 : 0; }

int psx_ws_backdrop_preload(void) { return auto_backdrop_on_cfg && mode == 2 && !gpu::ws::present_native_43(); }

int psx_ws_backdrop_value(int v, int upper, int width) {
    if (!auto_backdrop_on_cfg || mode != 2 || gpu::ws::present_native_43()) return v;
    const bool from_interp = g_ws_bd_from_interp != 0;
    g_ws_bd_from_interp = 0;
    const int w = width < 0 ? -width : width;
    int r;
    if (bd_margin_mode == -2) {
        const int m = psx_ws_x_margin();
        int W, c;
        picture(&W, &c);
        // The margin is scaled to the backdrop's width and rounded up: margin 53, width 512 and W
        // 320 give (27136 + 319) / 320 = 85. The clamp below keeps the bound within a non-negative
        // signed halfword.
        const int h = width != 0 && m >= 1 && W >= 1 ? int(std::min<int64_t>((int64_t(m) * w + W - 1) / W, 0x3FFF)) : 0;
        r = std::clamp(upper ? v + h : v - h, 0, 0x7FFF);
    } else if (bd_margin_mode < 0) {
        // Other negative modes open the range completely, while a positive mode is a fixed
        // distance.
        r = upper ? 0x7FFF : 0;
    } else {
        r = upper ? v + bd_margin_mode : v - bd_margin_mode;
    }
    if (!from_interp) psx_ws_backdrop_ring_note(0, upper ? 2 : 1, w, v, r, 0, 0, 0, 0, 0);
    return r;
}

void psx_ws_backdrop_ring_note(uint32_t pc, int kind, int width, int incoming, int final_value, int extent,
                               int camera, int count, uint32_t base, uint32_t display_list) {
    bd_ring[bd_ring_seq & 0x1FF] = BdRingEntry{uint32_t(s_frame_count), pc, incoming, final_value, base,
                                               display_list, kind, width, extent, camera, count};
    ++bd_ring_seq;
}

int psx_ws_backdrop_ring_json(char* buf, int size) {
    JsonOut o{buf, size};
    const int n = int(std::min<uint32_t>(bd_ring_seq, 512));
    o.print("\"seq\":%u,\"n\":%d,\"ents\":[", bd_ring_seq, n);
    // Starts at the oldest note still held, slot 88 after 600 notes, and stops near the buffer's
    // end to leave room for an entry and the closing bracket.
    for (int i = 0; bd_ring_seq && i < n && o.total < size - 200; ++i) {
        const BdRingEntry& e = bd_ring[(bd_ring_seq - uint32_t(n) + uint32_t(i)) & 0x1FF];
        o.print("%s{\"f\":%u,\"pc\":\"%08x\",\"k\":%d,\"wc\":%d,\"o\":%d,\"fin\":%d,\"ext\":%d,\"cam\":%d,"
                "\"cnt\":%d,\"base\":\"%08x\",\"dl\":\"%08x\"}",
                i ? "," : "", e.frame, e.pc, e.kind, e.width, int16_t(e.incoming), int16_t(e.final_value), e.extent,
                e.camera, e.count, e.base, e.display_list);
    }
    o.print("]");
    return o.total;
}

}  // extern "C"
