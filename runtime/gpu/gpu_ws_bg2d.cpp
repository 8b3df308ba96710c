// 2D backgrounds in a wider picture. A 2D game streams its tile layers
// column by column into rings in guest RAM; with more columns visible the
// game must stream more of them, starting further left, and columns it
// never filled are filled from the level map (or cleared). A host arena
// can instead carry ready-made background packets whose x needs 16 bits,
// each with its own view of the level.
#include <algorithm>
#include <cstdint>

#include "gpu/gpu_internal.h"
#include "gpu/gpu_renderer.h"
#include "gpu/gpu_ws.h"
#include "gpu/gpu_ws_internal.h"
#include "psx_bus.h"
#include "psx_ws_bg2d.h"

using namespace gpu;
using namespace gpu::ws;

namespace gpu::ws {
// Answers the guest's background streaming with a widened column count, start column, start x and
// packet limit, derived from one view so that they stay in step. The first count or start-column
// query of a frame samples the view and refills the tile rings from the level map. Begin and end
// calls bracket a layer's packets and record its view, which the packet lookup later finds by
// source address. With a host arena configured the ring path stands down, and the view comes from
// the header of an arena packet.
bool bg2d_host_cfg = false;
}

namespace {

// The defaults are those of the game variant the layout was made for.
struct Bg2dConfig {
    uint32_t layer_base = 0x800971F8, ring_base = 0x800A21B8, map_size_addr = 0x800CD338,
             layer_stride_addr = 0x8008EC10, ring_cols = 64, layer_count = 3, layer_struct_stride = 84,
             packet_cap = 1000;
} bg2d;
bool parent_links = true;
uint32_t native_cols = 21;
uint32_t host_base = 0, host_size = 0, host_generation = 0;

// The layer between its begin and end calls, or -1 outside them, where extra_columns uses the
// shared view.
int view_layer = -1;
uint32_t view_independent_mask = 0;
// The guest address range [begin, end) of a layer's packets and the view that goes with them. In
// view, entries 0 and 1 are extra level pixels left and right, 2 is the shift from a centred
// picture, and 3 and 4 are padding left and right where the level is too narrow.
struct ViewLayer {
    uint32_t begin, end;
    int64_t frame = -1;
    int32_t view[5];
} view_layers[8];

bool qorv_freshfix = true;
int qorv_refill_cols = 0;
int64_t qorv_refill_frame = -1, qorv_stage_frame = -1;
uint32_t qorv_void_generation = 1;

// Both words lie in the scratchpad and hold pointers; while either is zero no column is filled.
constexpr uint32_t kBlockMaps = 0x1F800004, kBlockTiles = 0x1F800008;

bool wide_now() { return mode == 2 && !gpu::ws::present_native_43(); }

int width_or_320() {
    const int W = display_width();
    return W ? W : 320;
}

// The native-wide offset while the frame is shown wide.
int offset_now() { return wide_now() ? gpu::ws::nw_offset() : 0; }

uint32_t layer_record(int layer) { return bg2d.layer_base + uint32_t(layer) * bg2d.layer_struct_stride; }

void layer_scroll(int layer, int* sx, int* sy) {
    const uint32_t rec = layer_record(layer);
    *sx = int16_t(psx_read_half(rec + 10));
    *sy = int16_t(psx_read_half(rec + 14));
    // A negative parent means none. One link is followed, so a parent's own parent adds nothing.
    const int parent = int8_t(psx_read_byte(rec + 82));
    if (parent_links && parent >= 0 && uint32_t(parent) < bg2d.layer_count) {
        const uint32_t p = layer_record(parent);
        *sx += int16_t(psx_read_half(p + 10));
        *sy += int16_t(psx_read_half(p + 14));
    }
}

void layer_view(int32_t out[5], int layer) {
    const int O = offset_now();
    const bool enabled = ws_view_enabled() != 0;
    if (!(enabled && ws_view_get(out))) {
        out[0] = out[1] = O;
        out[2] = out[3] = out[4] = 0;
    }
    // Layers not flagged in the mask keep the shared view; so do flagged ones that have a parent,
    // whose own scroll is not their full position.
    if (!enabled || layer < 0 || layer >= 8 || !(view_independent_mask >> layer & 1)) return;
    const uint32_t rec = layer_record(layer);
    if (!(psx_read_byte(rec + 82) & 0x80)) return;
    const int scroll = int16_t(psx_read_half(rec + 10));
    // The level's extent in pixels, with both end blocks included: blocks 0 and 9 give 0 to 2560.
    const int lo = int(psx_read_byte(rec + 77)) * 256, hi = int(psx_read_byte(rec + 78)) * 256, end = hi + 256;
    const int W = width_or_320(), wide = W + 2 * O, right_edge = W + scroll;
    if (wide > end - lo || scroll < lo || end < right_edge) {
        // Either the level is narrower than the wide picture or the scroll lies outside it. The
        // latter has no excess and keeps the shared view, as does a layer without a host arena.
        // Otherwise the lack becomes padding: W 256, offset 43 and a single block give 342 - 256 =
        // 86, so 43 pixels on both sides.
        const int excess = wide - (end - lo);
        if (excess <= 0 || !host_size || hi < lo) return;
        const int pad_left = excess / 2;
        out[0] = std::max(scroll - lo, 0);
        out[1] = std::max(end - right_edge, 0);
        out[2] = (scroll - lo) - O + pad_left;
        out[3] = pad_left;
        out[4] = excess - pad_left;
        return;
    }
    // Slides the window so that it stays inside the level, giving one side what the other lacks.
    // With W 320, offset 53, extent 0 to 2560, scroll 20 and no earlier shift, x falls from 53 to
    // 20: 20 extra pixels left, 86 right, shift -33. Left and right add up to twice the offset.
    int x = std::min(out[2] + O, scroll - lo);
    x = std::max(x, wide + scroll - end);
    out[0] = x, out[2] = x - O, out[1] = 2 * O - x;
}

// Extra columns left and right of the game's own while the picture is wide.
void extra_columns(int* L, int* R) {
    *L = *R = 0;
    // Pictures over 384 pixels get no extra columns, nor does the ring path beside a host arena.
    // Otherwise pixels round up to whole 16-pixel columns, so 53 becomes 4.
    if (host_size || !wide_now() || display_width() > 384) return;
    int32_t v[5];
    layer_view(v, view_layer);
    *L = v[0] > 0 ? (v[0] + 15) / 16 : 0;
    *R = (v[1] + 15) / 16;
}

void once_per_frame_refill() {
    if (qorv_refill_frame == int64_t(now())) return;
    // Marked before the work, so later queries in the same frame return at once. The view has to
    // be sampled before the refill, which reads it.
    qorv_refill_frame = now();
    ws_view_sample();
    psx_ws_qorv_bg_refill_all();
}

uint32_t ring_cell(int layer, int col, int row) {
    // A layer's ring is 32 rows of ring_cols halfwords, hence ring_cols * 64 bytes: 4096 with 64
    // columns.
    return bg2d.ring_base + uint32_t(layer) * bg2d.ring_cols * 64 + uint32_t(col + int(bg2d.ring_cols) * row) * 2;
}

}  // namespace

int ws_bg2d_host_configured() { return gpu::ws::bg2d_host_cfg; }
uint32_t ws_bg2d_host_generation() { return host_generation; }

uint32_t ws_bg2d_host_packet() {
    if (!host_size || r.gp0_cmd_source_addr == PSX_GPU_NO_SOURCE || r.gp0_cmd_source_addr == 4) return 0;
    const uint32_t s = r.gp0_cmd_source_addr & 0x1FFFFFFF;
    if (s < host_base + 4) return 0;
    // The command's source lies one word into a 32-byte slot, so the slot starts at s - 4. The
    // size test cannot wrap below zero because an enabled arena holds at least 32 bytes.
    const uint32_t off = s - host_base - 4;
    if (off % 32 || off > host_size - 32) return 0;
    const uint32_t magic = psx_read_word(s + 24) & 0x7FFFFFFF;
    return magic == 0x58364247 || magic == 0x58364248 ? s - 4 : 0;
}

int ws_extended_x_active() {
    if (!host_size) return 0;
    if (ws_bg2d_host_packet()) return 1;
    return wide_now() && ws_tagged_world_primitive();
}

void ws_view_packet(int32_t view[5]) {
    const int M = offset_now();
    const bool enabled = ws_view_enabled() != 0;
    if (const uint32_t header = ws_bg2d_host_packet()) {
        const uint32_t magic = psx_read_word(header + 28) & 0x7FFFFFFF;
        int32_t e = int32_t(psx_read_word(header + 16));
        // With this marker the shift is the signed low half of the word; the upper half is
        // dropped.
        if (magic == 0x58364248) e = int16_t(e & 0xFFFF);
        const int32_t f = int32_t(psx_read_word(header + 20)), g = int32_t(psx_read_word(header + 24));
        const int32_t e2 = e + M;
        // Padding is taken out of the extra level on its side, so extra pixels and padding sum to
        // 2 * M. Shift 0, M 43 and padding of 43 twice leave no extra level.
        view[0] = e2 - f, view[1] = 2 * M - g - e2, view[2] = e, view[3] = f, view[4] = g;
        return;
    }
    if (enabled) {
        const uint32_t s = r.gp0_cmd_source_addr & 0x1FFFFFFF;
        const int64_t t = now();
        for (const ViewLayer& l : view_layers) {
            // Ranges of the previous frame match too, so packets built in one frame and drawn in
            // the next still find their view.
            if ((l.frame == t || l.frame == t - 1) && s >= l.begin && s < l.end &&
                r.gp0_cmd_source_addr != PSX_GPU_NO_SOURCE) {
                std::copy(l.view, l.view + 5, view);
                return;
            }
        }
        if (ws_view_get(view)) return;
    }
    view[0] = view[1] = M;
    view[2] = view[3] = view[4] = 0;
}

extern "C" {

void gpu_ws_bg2d_configure(uint32_t layer_base, uint32_t ring_base, uint32_t map_size_addr,
                           uint32_t layer_stride_addr, uint32_t ring_cols, uint32_t layer_count,
                           uint32_t layer_struct_stride, uint32_t packet_cap) {
    bg2d = Bg2dConfig{layer_base, ring_base,   map_size_addr,       layer_stride_addr,
                      ring_cols,  layer_count, layer_struct_stride, packet_cap};
}

void gpu_ws_bg2d_set_parent_links(int on) { parent_links = on != 0; }

void gpu_ws_bg2d_set_host_arena(uint32_t addr, uint32_t size) {
    host_base = addr & 0x1FFFFFFF;
    // An arena that is not 32-byte aligned or cannot hold one packet is turned off; size 0 is the
    // off state the other functions test.
    host_size = (addr & 31) || size < 32 ? 0 : size;
    gpu::ws::bg2d_host_cfg = host_size != 0;
}

void gpu_ws_bg2d_begin_view_layer(uint32_t layer, uint32_t addr, uint32_t independent_mask) {
    if (host_size) {
        ws_view_sample();
        // Steps when layer 0 begins, not for the layers after it, so one pass over the layers
        // shares a generation.
        if (layer == 0) ++host_generation;
    }
    if (!ws_view_enabled() || layer >= 8) return;
    view_independent_mask = independent_mask;
    view_layer = int(layer);
    ViewLayer& l = view_layers[layer];
    // The range stays empty until the end call, so no packet can match a view that is not worked
    // out yet.
    l.begin = l.end = addr & 0x1FFFFFFF;
    l.frame = now();
}

void gpu_ws_bg2d_end_view_layer(uint32_t layer, uint32_t addr) {
    if (!ws_view_enabled() || layer >= 8) return;
    view_layers[layer].end = addr & 0x1FFFFFFF;
    layer_view(view_layers[layer].view, int(layer));
    view_layer = -1;
}

// Returns the display width as its success value, or 0 with out untouched when the picture is not
// widened.
int gpu_ws_bg2d_get_view(int layer, int32_t* out) {
    const int W = display_width();
    if (!out || !wide_now() || W > 384) return 0;
    layer_view(out, layer);
    return W ? W : 320;
}

int psx_ws_bg2d_cols(int n) {
    // Stored before the refill, which loops over this many columns.
    native_cols = uint32_t(n);
    once_per_frame_refill();
    int L, R;
    extra_columns(&L, &R);
    return n + L + R;
}

int psx_ws_bg2d_startcol(int col, int mask) {
    once_per_frame_refill();
    int L, R;
    extra_columns(&L, &R);
    // The mask wraps a start left of column 0 to the far end of the ring: column 2 with 4 extra
    // columns and mask 63 gives 62.
    return mask & (col - L);
}

int psx_ws_bg2d_startx(int x) {
    int L, R;
    extra_columns(&L, &R);
    // Moves by the same L as the start column; otherwise tiles would land at the wrong x.
    return x - 16 * L;
}
int psx_ws_bg2d_stream_left(int x) { return psx_ws_bg2d_startx(x); }

int psx_ws_bg2d_stream_right(int x) {
    int L, R;
    extra_columns(&L, &R);
    return x + 16 * R;
}

int psx_ws_bg2d_undercap(int count, int cap) {
    int L, R;
    extra_columns(&L, &R);
    // Extra columns need extra packets, so packet_cap replaces the game's own limit while there
    // are some.
    return L + R > 0 ? count < int(bg2d.packet_cap) : count < cap;
}

int psx_ws_qorv_bg_cols(int n) { return psx_ws_bg2d_cols(n); }
int psx_ws_qorv_bg_startcol(int col) { return psx_ws_bg2d_startcol(col, 0x3F); }
int psx_ws_qorv_bg_startx(int x) { return psx_ws_bg2d_startx(x); }
int psx_ws_qorv_bg_stream_left(int x) { return psx_ws_bg2d_startx(x); }
int psx_ws_qorv_bg_stream_right(int x) { return psx_ws_bg2d_stream_right(x); }
int psx_ws_qorv_bg_bufbase(int x) { return x; }
int psx_ws_qorv_bg_undercap(int count) { return psx_ws_bg2d_undercap(count, 1000); }

void psx_ws_qorv_bg_stage_init(void) {
    if (!clear_reveal || mode != 2 || qorv_stage_frame == int64_t(now())) return;
    qorv_stage_frame = now();
    ++qorv_void_generation;
    if (host_size) return;
    for (int i = 0; i < ws_fb_n; ++i) gr_wide_clear_margins(ws_fb_base[i], 0, 512, 0, 3);
}

// Copies one tile column from the level map into the ring, or compares the two when write is 0.
// Returns 0 when there is nothing to read, 2 when the column lies outside the layer's extent, and
// 1 when it was processed.
int bg2d_fill_column(int layer, int x, int y, int scroll_x, int write, int* cells, int* mismatch) {
    if (x < 0) return 0;
    const uint32_t rec = layer_record(layer);
    const int first = int(psx_read_byte(rec + 77)), last = int(psx_read_byte(rec + 78));
    if (x < first * 256) return 2;
    int xw = x;
    if (x >= (last + 1) * 256) {
        if (scroll_x >= (last + 1) * 256) return 2;
        // Past the last block the level repeats from its first: with blocks 0 to 9, x 2570 reads
        // the map at 10.
        xw = x - (last - first + 1) * 256;
    }
    const uint32_t map_w = psx_read_byte(bg2d.map_size_addr);
    const uint32_t maps = psx_read_word(kBlockMaps), tiles = psx_read_word(kBlockTiles);
    if (!map_w || !maps || !tiles) return 0;
    const uint32_t stride = psx_read_half(bg2d.layer_stride_addr);
    const uint32_t map_addr = maps + uint32_t(layer) * stride + uint32_t(xw >> 8);
    const int yy = std::max(y, 0);
    int block_row = yy >> 8, tile_row = (yy >> 4) & 15, ring_row = (yy >> 4) & 31;
    // ring_cols must be a power of two for the mask and a multiple of 16 for tile_col to be right.
    // Using x instead of xw is fine, as they differ by whole 256-pixel blocks.
    const int c = int((uint32_t(x) % (bg2d.ring_cols * 16)) / 16);
    const int ring_col = c & int(bg2d.ring_cols - 1), tile_col = c & 15;
    // A start above the level is moved to row 0, so one row fewer is needed.
    for (int i = 0, rows = y >= 0 ? 18 : 17; i < rows; ++i) {
        const uint32_t block = psx_read_byte(map_addr + uint32_t(block_row) * map_w);
        const uint32_t entry = psx_read_half(tiles + block * 512 + uint32_t(tile_row) * 32 + uint32_t(tile_col) * 2);
        const uint32_t dest = ring_cell(layer, ring_col, ring_row);
        if (write) {
            psx_write_half(dest, entry);
        } else {
            if (cells) ++*cells;
            if (mismatch && (psx_read_half(dest) & 0xFFFF) != entry) ++*mismatch;
        }
        // The map moves to the next block after 16 rows, while the ring wraps after 32.
        if (++tile_row == 16) tile_row = 0, ++block_row;
        ring_row = (ring_row + 1) & 31;
    }
    return 1;
}

void psx_ws_qorv_bg_refill_all(void) {
    const int W = display_width();
    if (host_size || !qorv_freshfix || !wide_now() || W > 384 || gpu::ws::nw_offset() <= 0) return;
    qorv_refill_cols = 0;
    for (int layer = 0; layer < int(bg2d.layer_count); ++layer) {
        int sx, sy;
        layer_scroll(layer, &sx, &sy);
        int32_t v[5];
        layer_view(v, layer);
        const int left = v[0] > 0 ? (v[0] + 15) / 16 : 0, right = (v[1] + 15) / 16;
        for (int j = -left; j <= right + int(native_cols) - 1; ++j) {
            const int x = sx + 16 * j;
            if (x >= 0) {
                if (bg2d_fill_column(layer, x, sy - 16, sx, 1, nullptr, nullptr)) ++qorv_refill_cols;
                continue;
            }
            // Left of the level there is no map to read, so the column is zeroed; tiles left in
            // the ring from an earlier position would otherwise show in the margin. Start row and
            // row count match those of bg2d_fill_column.
            const int col = (sx / 16 + j) & int(bg2d.ring_cols - 1);
            int row = (std::max(sy - 16, 0) >> 4) & 31;
            for (int i = 0, rows = sy >= 16 ? 18 : 17; i < rows; ++i, row = (row + 1) & 31)
                psx_write_half(ring_cell(layer, col, row), 0);
        }
    }
}

void gpu_ws_qorv_set_freshfix(int on) { qorv_freshfix = on != 0; }
int gpu_ws_qorv_freshfix_get(void) { return qorv_freshfix; }
int gpu_ws_qorv_refill_cols(void) { return qorv_refill_cols; }

int gpu_ws_qorv_validate(int* mismatches) {
    int cells = 0, bad = 0;
    for (int layer = 0; layer < int(bg2d.layer_count); ++layer) {
        int sx, sy;
        layer_scroll(layer, &sx, &sy);
        // Compares without writing, so guest RAM stays as it is. Columns outside the level add no
        // cells.
        for (int j = 0; j < int(native_cols); ++j)
            bg2d_fill_column(layer, sx + 16 * j, sy - 16, sx, 0, &cells, &bad);
    }
    if (mismatches) *mismatches = bad;
    return cells;
}

}  // extern "C"
