// GP1, GPUSTAT, GPUREAD, power-on and reset, and the displayed picture:
// GpuDisplayInfo, the pixel readers with the colour model, 24-bit staging.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <emmintrin.h>

#include "gpu/gpu_internal.h"
#include "gpu/gpu_renderer.h"
#include "gpu/gpu_services.h"
#include "gpu/gpu_ws.h"
#include "gpu_sw/color_lut.h"
#include "gpu_sw/gpu_vram_dirty.h"
#include "psx_fatal.h"

namespace gpu {
// Handles the GP1 control port, builds the GPUSTAT and GPUREAD values, resets the GPU and turns
// the display area of VRAM into RGB pixels. GP1 writes change registers in r, which the GP0 side
// shares; gpu_get_display_info derives a GpuDisplayInfo from them, and the pixel readers use that
// struct to find their rows. 15-bit pixels pass through the screen colour model, which is built on
// first use, while 24-bit pixels are read as plain bytes. Readers of the live vram call gr_finish
// first, so that drawn pixels are in place.
uint32_t gpustat_poll_count;
int s_screen_kind_cfg;
int s_screen_lut_init;
static ColorLut* s_screen_lut;
static int s_power_on_pal;
static uint32_t g_pollhack_vblank_count;
uint16_t split_recent_display_w, split_recent_display_h;
uint8_t split_recent_left_age = 255, split_recent_right_age = 255;
int32_t ws_fb_base[4];
int32_t ws_fb_n;

// Display x origins selected by GP1 05h, oldest first, without repeats.
static void note_frame_buffer(int32_t x) {
    for (int i = 0; i < ws_fb_n; ++i)
        if (ws_fb_base[i] == x) return;
    if (ws_fb_n == 4) {
        for (int i = 1; i < 4; ++i) ws_fb_base[i - 1] = ws_fb_base[i];
        --ws_fb_n;
    }
    ws_fb_base[ws_fb_n++] = x;
}

void reset_polyline_and_env() {
    r.polyline_color = r.polyline_prev_c = 0;
    r.polyline_prev_x = r.polyline_prev_y = 0;
    r.polyline_semi_trans = r.polyline_has_prev = 0;
    r.vram_write_x = r.vram_write_y = r.vram_write_w = r.vram_write_h = r.vram_write_col = r.vram_write_row = 0;
    r.vram_write_remaining = 0;
    r.vram_read_active = 0;
    r.vram_read_x = r.vram_read_y = r.vram_read_w = r.vram_read_h = r.vram_read_col = r.vram_read_row = 0;
    r.texpage_x = r.texpage_y = r.semi_transparency = r.texpage_colors = 0;
    r.dither_enabled = r.draw_to_display = r.texture_disable = r.texture_window_value = 0;
    r.set_mask_bit = r.check_mask_bit = 0;
}
}  // namespace gpu

using namespace gpu;

uint16_t* gpu_get_vram(void) {
    gr_finish_for_write();
    return vram;
}

// Shared by power-on, which clears VRAM, and by GP1 00h, which keeps it. Pending rendering has to
// finish before the memset, or it could land in the cleared VRAM.
void gpu_reset_state(int clear_vram) {
    display_changed();
    gpu_ws_reset_frame_state();
    gr_finish_for_write();
    if (clear_vram) {
        std::memset(vram, 0, sizeof vram);
        gpu_vram_dirty_mark_all();
    }
    gr_init(vram);
    r.gp0_state = 0;
    r.gp0_words_collected = r.gp0_words_needed = 0;
    std::memset(r.gp0_cmd_buf, 0, sizeof r.gp0_cmd_buf);
    r.gp0_next_source_addr = r.gp0_cmd_source_addr = PSX_GPU_NO_SOURCE;
    reset_polyline_and_env();
    gr_set_dither(0);
    r.draw_area_left = r.draw_area_top = r.draw_area_right = r.draw_area_bottom = 0;
    split_trace_this = {};
    split_recent_left_age = split_recent_right_age = 255;
    split_recent_display_w = split_recent_display_h = 0;
    r.draw_offset_x = r.draw_offset_y = 0;
    r.interlace_field = r.reverse_flag = 0;
    r.hres2 = r.hres1 = r.vres = r.video_mode = 0;
    psx_video_timing_set_pal(0);
    r.display_depth = r.vertical_interlace = 0;
    r.display_disabled = 1;
    r.irq1_flag = r.dma_direction = r.lcf = 0;
    r.display_area_x = r.display_area_y = 0;
    r.h_display_x1 = 0x200, r.h_display_x2 = 0xC00;
    r.v_display_y1 = 0x10, r.v_display_y2 = 0x100;
    r.gpuread_latch = 0;
    gpustat_poll_count = 0;
    r.d24_upload_x1 = r.d24_present_hold = r.d24_present_skip = r.d24_prev_disp_h = 0;
}

// The mode is both applied now and remembered, because gpu_init resets video_mode to 0 and then
// needs it again.
void gpu_set_power_on_video_mode(int pal) {
    s_power_on_pal = pal ? 1 : 0;
    r.video_mode = uint32_t(s_power_on_pal);
    display_changed();
    psx_video_timing_set_pal(s_power_on_pal);
}

void gpu_init(void) {
    gpu_ws_install_gte_links();
    gpu_reset_state(1);
    history_reset();
    r.video_mode = uint32_t(s_power_on_pal);
    display_changed();
    psx_video_timing_set_pal(s_power_on_pal);
}

void gpu_write_gp1(uint32_t word) {
    // Only six command bits are used, so 0x45 acts as 0x05.
    const int cmd = int((word >> 24) & 0x3F);
    display_changed();
    switch (cmd) {
        case 0x00: gpu_reset_state(0); break;
        case 0x01:
            // Abandons a half-collected command, polyline or upload. Pixels of an unfinished
            // upload stay in vram, since each was stored on arrival, but gp0_commit_cpu_to_vram
            // does not run for it.
            if (r.gp0_state == 2) gr_vram_upload_set_open(0);
            r.gp0_state = 0;
            r.gp0_words_collected = r.gp0_words_needed = 0;
            r.vram_write_remaining = 0;
            break;
        case 0x02: r.irq1_flag = 0; break;
        case 0x03:
            // Switching the display off clears the wide margins of every
            // frame buffer when the clear-reveal switch asks for it.
            if ((word & 1) && !r.display_disabled && ws_clear_reveal_active() && ws_fb_n > 0)
                for (int i = 0; i < ws_fb_n; ++i) gr_wide_clear_margins(ws_fb_base[i], 0, 512, 0, 3);
            r.display_disabled = word & 1;
            break;
        case 0x04: r.dma_direction = word & 3; break;
        case 0x05:
            r.display_area_x = word & 1023;
            r.display_area_y = (word >> 10) & 511;
            note_frame_buffer(int32_t(r.display_area_x));
            gpu_timeline_note(2, int(r.display_area_x), int(r.display_area_y));
            break;
        case 0x06:
            r.h_display_x1 = word & 0xFFF;
            r.h_display_x2 = (word >> 12) & 0xFFF;
            break;
        case 0x07: {
            const uint32_t y1 = word & 1023, y2 = (word >> 10) & 1023;
            const int32_t height = y2 > y1 ? int32_t(y2 - y1) : 0;
            // A new height in 24-bit mode discards the recorded upload edge, and the hold keeps
            // uploads from recording another while it is positive. A stored height of 0 means none
            // is known yet.
            if ((r.display_depth & 1) && r.d24_prev_disp_h && r.d24_prev_disp_h != height) {
                r.d24_upload_x1 = 0;
                r.d24_present_hold = 3;
            }
            r.v_display_y1 = y1, r.v_display_y2 = y2;
            // An empty or reversed range does not replace the last real height.
            if (y2 > y1) r.d24_prev_disp_h = height;
            break;
        }
        case 0x08: {
            r.hres1 = word & 3;
            r.vres = (word >> 2) & 1;
            r.video_mode = (word >> 3) & 1;
            psx_video_timing_set_pal(int(r.video_mode));
            const uint32_t depth = (word >> 4) & 1;
            if (depth != r.display_depth) r.d24_upload_x1 = 0;
            r.display_depth = depth;
            r.vertical_interlace = (word >> 5) & 1;
            if (!r.vertical_interlace) r.interlace_field = 0;
            r.hres2 = (word >> 6) & 1;
            r.reverse_flag = (word >> 7) & 1;
            break;
        }
        default:
            if (cmd >= 0x10 && cmd <= 0x1F) {
                // Loads the latch that gpu_read_gpuread returns while no VRAM read is active;
                // other indexes keep the old value.
                switch (word & 15) {
                    case 2: r.gpuread_latch = r.texture_window_value; break;
                    case 3: r.gpuread_latch = r.draw_area_top << 10 | r.draw_area_left; break;
                    case 4: r.gpuread_latch = r.draw_area_bottom << 10 | r.draw_area_right; break;
                    case 5:
                        // Both offsets are cut to 11 bits, so x -1 and y 2 give 0x1000 | 0x7FF =
                        // 0x17FF.
                        r.gpuread_latch = (uint32_t(r.draw_offset_y) << 11 & 0x3FF800) | (uint32_t(r.draw_offset_x) & 0x7FF);
                        break;
                    case 7: r.gpuread_latch = 2; break;
                    case 8: r.gpuread_latch = 0; break;
                    default: break;
                }
                break;
            }
            char msg[96];
            std::snprintf(msg, sizeof msg, "GPU GP1 unknown command 0x%02X (word 0x%08X)", cmd, word);
            psx_fatal_halt(msg);
    }
}

uint32_t gpu_read_gpustat(void) {
    // With PSX_POLLHACK_VBLANK starting with 1, each 1000th poll flips lcf and raises interrupt 0.
    // The variable is looked up once, when the count first gets there, so later changes have no
    // effect.
    if (++gpustat_poll_count >= 1000) {
        gpustat_poll_count = 0;
        static const bool hack = [] {
            const char* v = std::getenv("PSX_POLLHACK_VBLANK");
            return v && v[0] == '1';
        }();
        if (hack) {
            ++g_pollhack_vblank_count;
            r.lcf ^= 1;
            psx_irq_raise(0, 0);
            event_ring_record_aux(10, 16, -1);
        }
    }
    // The masks keep each register inside its own bits. Bits 26 and 28 are constant ready flags;
    // right after a reset only these and display-off bit 23 are set, giving 0x14800000.
    uint32_t s = r.texpage_x & 15;
    s |= (r.texpage_y & 1) << 4;
    s |= (r.semi_transparency & 3) << 5;
    s |= (r.texpage_colors & 3) << 7;
    s |= (r.dither_enabled & 1) << 9;
    s |= (r.draw_to_display & 1) << 10;
    s |= (r.set_mask_bit & 1) << 11;
    s |= (r.check_mask_bit & 1) << 12;
    s |= (r.interlace_field & 1) << 13;
    s |= (r.reverse_flag & 1) << 14;
    s |= (r.texture_disable & 1) << 15;
    s |= (r.hres2 & 1) << 16;
    s |= (r.hres1 & 3) << 17;
    s |= (r.vres & 1) << 19;
    s |= (r.video_mode & 1) << 20;
    s |= (r.display_depth & 1) << 21;
    s |= (r.vertical_interlace & 1) << 22;
    s |= (r.display_disabled & 1) << 23;
    s |= (r.irq1_flag & 1) << 24;
    s |= (r.dma_direction != 0 ? 1u : 0u) << 25;
    s |= 1u << 26;
    s |= (r.vram_read_active & 1) << 27;
    s |= 1u << 28;
    s |= (r.dma_direction & 3) << 29;
    s |= (r.lcf & 1) << 31;
    return s;
}

// A false return marks the last pixel, which is still stored in out.
static bool gpuread_next(uint16_t* out) {
    *out = gr_vram_read((r.vram_read_x + r.vram_read_col) & 1023, (r.vram_read_y + r.vram_read_row) & 511);
    if (++r.vram_read_col >= r.vram_read_w) {
        r.vram_read_col = 0;
        if (++r.vram_read_row >= r.vram_read_h) {
            r.vram_read_active = 0;
            return false;
        }
    }
    return true;
}

uint32_t gpu_read_gpuread(void) {
    if (!r.vram_read_active) return r.gpuread_latch;
    uint16_t lo, hi = 0;
    // If the low pixel ends the rectangle, the high half stays 0: a 3 by 1 read gives pixels 0 and
    // 1, then pixel 2 alone. The latch keeps the last word for reads after the transfer.
    if (gpuread_next(&lo)) gpuread_next(&hi);
    r.gpuread_latch = uint32_t(lo) | uint32_t(hi) << 16;
    history_c0_word(r.gpuread_latch, !r.vram_read_active);
    return r.gpuread_latch;
}

int gpu_get_display_info(GpuDisplayInfo* info) {
    GpuDisplayInfo d{};
    d.vram_x = int32_t(r.display_area_x);
    d.vram_y = int32_t(r.display_area_y);
    d.is_24bit = int32_t(r.display_depth & 1);
    d.blanked = int32_t(r.display_disabled);
    int divider, width;
    if (r.hres2) {
        divider = 7, width = 368;
    } else {
        static const int div[4] = {10, 8, 5, 4}, def[4] = {256, 320, 512, 640};
        divider = div[r.hres1 & 3], width = def[r.hres1 & 3];
    }
    if (r.h_display_x2 > r.h_display_x1) {
        // The width is rounded to the nearest multiple of 4: a range of 2560 at divider 8 gives
        // 320, and 2550 gives 318, which also becomes 320.
        width = ((int(r.h_display_x2 - r.h_display_x1) / divider + 2) / 4) * 4;
        if (width == 0) width = 4;
    }
    d.width = std::min(width, 640);
    const bool pal = r.video_mode != 0;
    const int top = pal ? 20 : 16, bottom = pal ? 308 : 256;
    int frame = pal ? 288 : 240, visible = 0, first = 0, skip = 0, centre = 0;
    const int y1 = int(r.v_display_y1), y2 = int(r.v_display_y2);
    if (y2 > y1) {
        // The range is clipped to the visible window. NTSC 8 to 248 becomes 16 to 248: 232 lines
        // visible, first 0, skip 8 and centre (264 - 272) / 2 = -4.
        const int y1c = std::max(y1, top), y2c = std::min(std::max(y2, top), bottom);
        if (y2c > y1c) {
            visible = y2c - y1c;
            first = y1c - top;
            skip = std::max(0, top - y1);
            centre = int16_t(y1c + y2c - (pal ? 326 : 272)) / 2;
        }
    } else {
        visible = 240, frame = 240;
    }
    if (r.vres) {
        visible *= 2, frame *= 2, first *= 2, skip *= 2;
        d.center_y = centre * 2;
    } else {
        d.center_y = centre;
    }
    // In 15-bit mode the frame shrinks to the visible lines, so there is no offset; in 24-bit mode
    // it keeps its full height and first_line places the picture inside it.
    if (!d.is_24bit) {
        d.height = d.frame_height = std::min(visible, 512);
        d.first_line = d.skip_lines = 0;
    } else {
        d.frame_height = frame;
        d.first_line = std::min(first, frame);
        d.height = first < frame ? std::min(visible, frame - d.first_line) : 0;
        d.skip_lines = skip;
    }
    if (info) *info = d;
    return d.frame_height;
}

int gpu_display_is_depth24(void) { return int(r.display_depth & 1); }

// Kinds outside 0 to 3 become 0, and the return value is the kind stored. A changed kind only
// marks the table stale; the next gpu_screen_model call rebuilds it.
int gpu_set_screen_kind(int kind) {
    if (kind < 0 || kind > 3) kind = 0;
    if (kind != s_screen_kind_cfg) s_screen_lut_init = 0;
    s_screen_kind_cfg = kind;
    return kind;
}

// Frees the old table, so pointers obtained earlier from gpu_screen_model must not be used
// afterwards. PSX_SCREEN, when set, can replace the configured kind.
static void rebuild_screen_lut() {
    color_lut_destroy(s_screen_lut);
    s_screen_lut = nullptr;
    int kind = s_screen_kind_cfg;
    if (const char* env = std::getenv("PSX_SCREEN")) screen_kind_from_name(env, &kind);
    if (kind != 0) {
        ColorLutParams p{kind, -1.0, 0};
        s_screen_lut = color_lut_create(&p);
        if (s_screen_lut && color_lut_is_passthrough(s_screen_lut)) {
            color_lut_destroy(s_screen_lut);
            s_screen_lut = nullptr;
        }
    }
    // Set even when the table is null, or each pixel lookup would try to build it again.
    s_screen_lut_init = 1;
}

const ColorLut* gpu_screen_model(void) {
    if (!s_screen_lut_init) rebuild_screen_lut();
    return s_screen_lut;
}

// The buffer needs 32768 * 3 = 98304 bytes; without a model it is left untouched and 0 is
// returned.
int gpu_screen_lut_rgb(uint8_t* rgb) {
    const ColorLut* model = gpu_screen_model();
    if (!model || !rgb) return 0;
    for (uint32_t c = 0; c < 32768; ++c) colour15_rgb(model, uint16_t(c), rgb + 3 * c, rgb + 3 * c + 1, rgb + 3 * c + 2);
    return 1;
}

void gpu_display_pixel_rgb_in(const uint16_t* vr, const GpuDisplayInfo* info, int x, int y, uint8_t* rr, uint8_t* gg,
                              uint8_t* bb) {
    if (info->is_24bit) {
        // c is a byte offset into a 2048-byte row, 3 per pixel and 2 per halfword of origin. The
        // last whole pixel can start at 2045: with origin 0, x 681 reads from byte 2043 and x 682
        // is black, with no wrap to the left edge.
        const int c = 3 * x + 2 * (info->vram_x & 1023);
        if (c > 2045 || c < 0) {
            *rr = *gg = *bb = 0;
            return;
        }
        const uint8_t* row = reinterpret_cast<const uint8_t*>(vr + size_t((y + info->vram_y) & 511) * 1024);
        *rr = row[c], *gg = row[c + 1], *bb = row[c + 2];
        return;
    }
    const uint16_t p = vr[size_t((y + info->vram_y) & 511) * 1024 + ((x + info->vram_x) & 1023)];
    colour15_rgb(gpu_screen_model(), p, rr, gg, bb);
}

void gpu_display_pixel_rgb(const GpuDisplayInfo* info, int x, int y, uint8_t* rr, uint8_t* gg, uint8_t* bb) {
    gr_finish();
    gpu_display_pixel_rgb_in(vram, info, x, y, rr, gg, bb);
}

uint32_t gpu_display_pixel_argb(const GpuDisplayInfo* info, int x, int y) {
    uint8_t rr, gg, bb;
    gpu_display_pixel_rgb(info, x, y, &rr, &gg, &bb);
    return 0xFF000000u | uint32_t(rr) << 16 | uint32_t(gg) << 8 | bb;
}

void gpu_display_rows_argb(const GpuDisplayInfo* info, uint32_t* out, int width, int rows) {
    gr_finish();
    if (info->is_24bit) {
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < width; ++x) {
                uint8_t rr, gg, bb;
                gpu_display_pixel_rgb_in(vram, info, x, y, &rr, &gg, &bb);
                out[size_t(y) * size_t(width) + size_t(x)] = 0xFF000000u | uint32_t(rr) << 16 | uint32_t(gg) << 8 | bb;
            }
        return;
    }
    const ColorLut* model = gpu_screen_model();
    const int x0 = info->vram_x & 1023;
    for (int y = 0; y < rows; ++y) {
        const uint16_t* src = vram + size_t((y + info->vram_y) & 511) * 1024;
        uint32_t* dst = out + size_t(y) * size_t(width);
        // Runs up to VRAM's right edge, where the row wraps.
        for (int x = 0, c = x0; x < width; c = 0) {
            // From origin 900, a width of 320 splits into 124 pixels up to the edge and 196 from
            // column 0.
            const int k = std::min(width - x, 1024 - c);
            colour15_argb_run(model, dst + x, src + c, k);
            x += k;
        }
    }
}

void gpu_depth24_present_row(const GpuDisplayInfo* info, int row, uint32_t* out, int count) {
    gr_finish();
    const uint8_t* src = reinterpret_cast<const uint8_t*>(vram + size_t((row + info->vram_y) & 511) * 1024);
    const int s = (2 * info->vram_x) & 0x7FE;
    // Counts the whole pixels that fit before the row ends: s 0 gives 682. The guard matters at s
    // 2046, where (2045 - 2046) / 3 truncates to 0 and the + 1 would allow a pixel past the row.
    const int avail = s >= 2046 ? 0 : (2045 - s) / 3 + 1;
    int k = 0;
    for (; k < count && k < avail; ++k) {
        const uint8_t* p = src + s + 3 * k;
        out[k] = 0xFF000000u | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
    for (; k < count; ++k) out[k] = 0xFF000000u;
}

// Converts the uploaded halfwords right of x into whole pixels, at most width: x 0 and an edge of
// 480 give 320. 0 means no usable upload edge, and outside 24-bit mode width comes back unchanged.
int gpu_depth24_rgb_limit(int x, int width) {
    if (!(r.display_depth & 1) || width == 0) return width;
    const int x1 = r.d24_upload_x1;
    if (x1 == 0) return 0;
    if (x < x1 && (x1 - x) * 2 > 3) return std::min((x1 - x) * 2 / 3, width);
    return 0;
}

int gpu_depth24_stage_scanout(const GpuDisplayInfo* info, uint32_t* out, int row_pixels, int limit) {
    for (size_t i = 0; i < size_t(info->frame_height) * row_pixels; ++i) out[i] = 0xFF000000u;
    const int rows = std::max(0, std::min(info->height, info->frame_height - info->first_line));
    for (int i = 0; i < rows; ++i)
        gpu_depth24_present_row(info, info->skip_lines + i, out + size_t(info->first_line + i) * row_pixels,
                                row_pixels);
    if (limit > 0 && limit < row_pixels && row_pixels > 7 && rows > 0) {
        // limit counts the columns to blank on the right. The recorded upload edge wins when it
        // lies further left: 320 pixels with limit 8 blank from 312, or from 300 if uploads cover
        // only 300.
        int start = row_pixels - limit;
        const int up = gpu_depth24_rgb_limit(info->vram_x, row_pixels);
        if (up != 0 && up < row_pixels && up < row_pixels - limit) start = up;
        for (int i = 0; i < rows; ++i) {
            uint32_t* o = out + size_t(info->first_line + i) * row_pixels;
            for (int c = start; c < row_pixels; ++c) o[c] = 0xFF000000u;
        }
    }
    return rows;
}

void gpu_depth24_upload_span_reset(void) { r.d24_upload_x1 = 0; }

// Only reads the skip value; nothing is counted down here.
int gpu_depth24_present_hold_tick(void) { return r.d24_present_skip; }

// Clearing the hold lets uploads record their right edge again at once; the recorded edge itself
// is kept.
void gpu_depth24_on_savestate_loaded(void) { r.d24_present_hold = 0, r.d24_present_skip = 0; }

void gpu_get_crtc_debug(int* x1, int* x2, int* y1, int* y2, int* hres1, int* hres2) {
    if (x1) *x1 = int(r.h_display_x1);
    if (x2) *x2 = int(r.h_display_x2);
    if (y1) *y1 = int(r.v_display_y1);
    if (y2) *y2 = int(r.v_display_y2);
    if (hres1) *hres1 = int(r.hres1);
    if (hres2) *hres2 = int(r.hres2);
}

uint64_t gpu_get_gp0_count(void) { return gp0_write_count; }

void gpu_get_gp0_stats(uint64_t* nop, uint64_t* fill, uint64_t* draw, uint64_t* env, uint64_t* copy) {
    if (nop) *nop = gp0_nop_count;
    if (fill) *fill = gp0_fill_count;
    if (draw) *draw = gp0_draw_count;
    if (env) *env = gp0_env_count;
    if (copy) *copy = gp0_copy_count;
}

uint32_t gpu_get_opcode_count(int op) { return gp0_opcode_count[op & 0xFF]; }

// Coordinates outside VRAM read as 0 instead of wrapping.
uint16_t gpu_vram_peek(int x, int y) {
    if (x < 0 || y < 0 || x >= 1024 || y >= 512) return 0;
    return gr_vram_read(x, y);
}

// Counts the vertical blanks raised by GPUSTAT polling; gpu_reset_state does not clear it.
extern "C" uint32_t gpu_pollhack_vblank_count(void) { return g_pollhack_vblank_count; }
