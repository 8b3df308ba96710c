// Widescreen bookkeeping at the start of each GP0 command: the view of a
// scrolling 2D picture handed to the renderer (with the once-per-frame
// clear of the margins behind each drawing band), and for drawing commands
// the primitive census, the off-screen overhang count and the 2D coverage
// collection.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <memory>

#include "gpu/gpu_internal.h"
#include "gpu/gpu_renderer.h"
#include "gpu/gpu_ws.h"
#include "gpu/gpu_ws_bdx.h"
#include "gpu/gpu_ws_internal.h"
#include "psx_bus.h"

using namespace gpu;
using namespace gpu::ws;

namespace {

// Per drawing-area top row: the frame + 1, or the host generation, of the
// last margin clear.
uint32_t band_cleared_frame[512], band_cleared_gen[512];

struct CensusRecord {
    uint32_t frame, src;
    int16_t cam_x, cam_y, x, y, xmin, xmax, base_x;
    uint8_t opcode, tagged;
};
static_assert(sizeof(CensusRecord) == 24);
constexpr uint64_t kCensusRecords = 2097152;
bool census_on = false;
// Zeroed pages straight from the system: most of the buffer is never used.
struct FreeCensus {
    void operator()(CensusRecord* p) const { std::free(p); }
};
std::unique_ptr<CensusRecord[], FreeCensus> census;
uint64_t census_seq = 0;


void margin_band_clear(bool live, bool flags) {
    const bool host = ws_bg2d_host_configured() != 0;
    if (ws_view_enabled()) {
        if (!((live && flags) || host)) return;
    } else if (!host || !ws_native_wide_active() || display_width() > 384) {
        return;
    }
    const int top = int(r.draw_area_top);
    if (top >= 512 || !is_fb_base(int(r.draw_area_left))) return;
    const uint32_t f = now();
    if (host ? band_cleared_gen[top] == ws_bg2d_host_generation() : band_cleared_frame[top] == f + 1) return;
    gr_wide_clear_margins(int(r.draw_area_left), top, int(r.draw_area_bottom) - top + 1, 0, 3);
    band_cleared_frame[top] = f + 1;
    band_cleared_gen[top] = ws_bg2d_host_generation();
}

__attribute__((noinline)) void census_record(int op) {
    if (!census) {
        census.reset(static_cast<CensusRecord*>(std::calloc(kCensusRecords, sizeof(CensusRecord))));
        if (!census) {
            census_on = false;
            return;
        }
    }
    int x, y, xmin, xmax;
    decode_vertex(r.gp0_cmd_buf[1], &x, &y);
    prim_sx_extent(op, &xmin, &xmax);
    census[census_seq & (kCensusRecords - 1)] =
        CensusRecord{now(),          r.gp0_cmd_source_addr,
                     int16_t(psx_read_half(0x1F800176)), int16_t(psx_read_half(0x1F800186)),
                     int16_t(x),     int16_t(y),
                     int16_t(xmin),  int16_t(xmax),
                     int16_t(r.draw_area_left), uint8_t(op),
                     uint8_t(psx_ws_prim_is_tagged())};
    ++census_seq;
}

// A textured rectangle's screen rectangle goes to the coverage detector.
// Out of line: most commands return at the first test of bdx_collect.
__attribute__((noinline)) void bdx_collect_now(int op) {
    const int off = gpu::ws::nw_offset();
    if (off <= 0) return;
    const uint32_t f = now();
    if (!bdx.active || bdx.frame != f) {
        int W = gpu_ws_display_width();
        const GpuDisplayInfo& info = display_info();
        ws_bdx_begin_frame(f, W, info.height ? info.height : 240, off);
    }
    if (op >= 0x60) {
        // The backdrop question moves the frame's backdrop phase, so it is
        // asked as before; the rest only once the frame collects again
        // (after its first polygon nothing is collected).
        if (!(op & 4) || psx_ws_prim_is_tagged() || psx_ws_prim_in_backdrop() || !bdx.pending ||
            ws_bg2d_host_packet())
            return;
        int x, y, w, h;
        decode_vertex(r.gp0_cmd_buf[1], &x, &y);
        switch ((op >> 3) & 3) {
            case 0: w = int(r.gp0_cmd_buf[3] & 0x3FF), h = int((r.gp0_cmd_buf[3] >> 16) & 0x1FF); break;
            case 1: w = h = 1; break;
            case 2: w = h = 8; break;
            default: w = h = 16; break;
        }
        ws_bdx_rect(x, y, x + w, y + h);
    } else if (bdx.pending) {
        ws_bdx_evaluate();
        bdx.pending = 0;
    }
}

inline void bdx_collect(int op) {
    if (mode != 2) return;
    // After the frame's first polygon or line only its next frame collects.
    if (op < 0x60 && !bdx.pending && bdx.active && bdx.frame == now()) return;
    bdx_collect_now(op);
}

}  // namespace

namespace {
// A polygon command's vertex layout: f.template operator()<N, STRIDE>() for
// its N vertices, STRIDE words apart. Textured (0x04) and shaded (0x10) add
// a word per vertex, quads (0x08) a fourth vertex.
template <class F>
inline auto poly_vertex_layout(int op, F&& f) {
    switch ((op >> 2) & 7) {
        case 0: return f.template operator()<3, 1>();
        case 1: return f.template operator()<3, 2>();
        case 2: return f.template operator()<4, 1>();
        case 3: return f.template operator()<4, 2>();
        case 4: return f.template operator()<3, 2>();
        case 5: return f.template operator()<3, 3>();
        case 6: return f.template operator()<4, 2>();
        default: return f.template operator()<4, 3>();
    }
}

// The x extent of N vertices STRIDE words apart, each sign-extended by
// shifting left by sh and back.
template <int N, int STRIDE>
void sx_extent_of(const uint32_t* w, int sh, int* xmin, int* xmax) {
    int lo = int32_t(w[0] << sh) >> sh, hi = lo;
    for (int i = 1; i < N; ++i) {
        const int x = int32_t(w[i * STRIDE] << sh) >> sh;
        lo = x < lo ? x : lo;
        hi = x > hi ? x : hi;
    }
    *xmin = lo, *xmax = hi;
}

// The x field's width is the same for every vertex of the command: 16 or
// 11 bits; the shift that sign-extends it.
int sx_sign_shift() { return bg2d_host_cfg && ws_extended_x_active() ? 16 : 21; }
}  // namespace

void prim_sx_extent(int op, int* xmin, int* xmax) {
    const int sh = sx_sign_shift();
    const uint32_t* w = r.gp0_cmd_buf + 1;
    if (op < 0x20 || op >= 0x40) return sx_extent_of<1, 1>(w, sh, xmin, xmax);
    poly_vertex_layout(op, [&]<int N, int STRIDE>() { sx_extent_of<N, STRIDE>(w, sh, xmin, xmax); });
}

namespace {
// Whether any of N vertices STRIDE words apart has its x outside [lo, hi].
template <int N, int STRIDE>
bool sx_any_outside(const uint32_t* w, int sh, int lo, int hi) {
    const uint32_t span = uint32_t(hi - lo);
    bool out = false;
#pragma GCC unroll 4
    for (int i = 0; i < N; ++i) out |= uint32_t((int32_t(w[i * STRIDE] << sh) >> sh) - lo) > span;
    return out;
}

// A polygon's vertices reach outside [lo, hi]: the extent's test without
// the extent.
bool poly_sx_outside(int op, int lo, int hi) {
    const int sh = sx_sign_shift();
    const uint32_t* w = r.gp0_cmd_buf + 1;
    return poly_vertex_layout(op, [&]<int N, int STRIDE>() { return sx_any_outside<N, STRIDE>(w, sh, lo, hi); });
}

// Rare: out of line.
__attribute__((noinline)) void note_untagged_overhang() {
    if (!psx_ws_prim_is_tagged()) note_overhang();
}
}  // namespace

void ws_view_step(uint32_t w0) {
    if (!ws_view_anchor_in_use() && !ws_bg2d_host_configured()) return;
    int32_t v[5];
    const bool live = ws_view_enabled() && ws_view_get(v);
    if (int32_t(w0) >= 0x20000000) margin_band_clear(live, live && (v[3] != 0 || v[4] != 0));
    ws_view_packet(v);
    int shift = v[2], pad_l = v[3], pad_r = v[4];
    if (ws_native_wide_active()) {
        const uint32_t src = r.gp0_cmd_source_addr;
        const bool left_hud = src != PSX_GPU_NO_SOURCE && nw_left_hud_packet_hi > nw_left_hud_packet_lo &&
                              (src & 0x1FFFFFFF) >= nw_left_hud_packet_lo && (src & 0x1FFFFFFF) < nw_left_hud_packet_hi;
        const bool anchored = (!ws_bg2d_host_configured() || !ws_tagged_world_primitive()) &&
                              ws_explicit_hud_anchor_ex(nullptr, nullptr);
        if (left_hud || anchored) shift = pad_l = pad_r = 0;
    }
    gr_wide_set_view(ws_view_enabled(), shift, pad_l, pad_r);
}

void gpu_ws_draw_prologue(int op) {
    if (census_on) census_record(op);
    // The overhang count only feeds the widescreen scene decision.
    // The tag lookup is the dearer question, so it is asked last.
    if (mode != 0 && (op & 0x60) == 0x20) {
        const int W = lv_cfg ? gpu_ws_display_width() : gp1_display_width();
        if (poly_sx_outside(op, -24, W + 24)) note_untagged_overhang();
    }
    bdx_collect(op);
}

extern "C" {

int gpu_ws_census_set(int on) { return census_on = on != 0; }
uint64_t gpu_ws_census_seq(void) { return census_seq; }

int gpu_ws_census_write(int first_frame, int last_frame, FILE* f) {
    if (!f) return -1;
    if (!census) {
        std::fclose(f);
        return 0;
    }
    std::fputs("frame,src_addr,cam_x,cam_y,x,y,xmin,xmax,base_x,opcode,tagged\n", f);
    const uint64_t n = census_seq < kCensusRecords ? census_seq : kCensusRecords;
    int written = 0;
    for (uint64_t i = census_seq - n; i < census_seq; ++i) {
        const CensusRecord& c = census[i & (kCensusRecords - 1)];
        if (int64_t(c.frame) < first_frame || int64_t(c.frame) > last_frame) continue;
        std::fprintf(f, "%u,0x%08X,%d,%d,%d,%d,%d,%d,%d,0x%02X,%u\n", c.frame, c.src, c.cam_x, c.cam_y, c.x, c.y,
                     c.xmin, c.xmax, c.base_x, c.opcode, c.tagged);
        ++written;
    }
    std::fclose(f);
    return written;
}

}  // extern "C"
