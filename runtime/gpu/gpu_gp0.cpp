// The GP0 word stream: command collection, CPU-to-VRAM transfers and
// polylines. Complete commands go to the decoder.
#include <cstdio>
#include <cstring>
#include <cstdlib>

#include "gpu/gpu_internal.h"
#include "gpu/gpu_renderer.h"
#include "gpu/gpu_services.h"
#include "gpu/gpu_ws.h"
#include "gpu/gpu_ws_internal.h"
#include "gpu_sw/gpu_vram_dirty.h"
#include "psx_fatal.h"

namespace gpu {

// Takes GP0 words one at a time in gpu_write_gp0, where r.gp0_state decides what a word means: 0
// starts a command, 1 collects its parameters, 2 feeds a CPU-to-VRAM transfer, 3 and 4 feed flat
// and shaded polylines. A fixed-length command runs through gp0_execute_command once its last word
// is in, while polylines draw segment by segment as vertices arrive. Transfer pixels land in vram
// at once, and the finished rectangle then goes to the renderer in one piece.
Regs r;
uint32_t display_serial = 1;
uint16_t vram[1024 * 512];
uint16_t vram_write_pixels[1024 * 512];
uint64_t gp0_write_count;
uint32_t gp0_opcode_count[256];
uint64_t gp0_nop_count, gp0_fill_count, gp0_draw_count, gp0_env_count, gp0_copy_count;

// The shifts sign-extend 11-bit fields, so an x field of 0x7FF becomes -1 and 0x400 becomes -1024.
// With extended x active, all 16 low bits form the signed x.
void decode_vertex(uint32_t word, int* x, int* y) {
    *y = int32_t(word << 5) >> 21;
    *x = ws_extended_x_active() ? int(int16_t(word & 0xFFFF)) : int32_t(word << 21) >> 21;
}

// Reads the rectangle back from vram instead of keeping the incoming words, so the renderer gets
// the mask bits as stored and the old value of each pixel the mask check skipped.
void gp0_commit_cpu_to_vram() {
    gr_finish();
    const int x = r.vram_write_x, y = r.vram_write_y, w = r.vram_write_w, h = r.vram_write_h;
    for (int i = 0; i < h; ++i) {
        const uint16_t* row = vram + size_t((y + i) & 511) * 1024;
        uint16_t* out = vram_write_pixels + size_t(i) * w;
        if (x + w <= 1024) {
            std::memcpy(out, row + x, size_t(w) * 2);
        } else {
            // A rectangle crossing the right edge continues at column 0 of the same row: x 1000
            // with w 48 takes columns 1000 to 1023, then 0 to 23.
            for (int k = 0; k < w; ++k) out[k] = row[(x + k) & 1023];
        }
    }
    gr_vram_upload_commit(x, y, w, h, vram_write_pixels);
    // Tracks the furthest right edge, in halfwords, of wide 24-bit uploads; gpu_depth24_rgb_limit
    // turns it into pixels. Nothing is recorded while the hold is positive.
    if ((r.display_depth & 1) && w >= 256 && r.d24_present_hold <= 0) {
        const int end = x + w < 1024 ? x + w : 1024;
        if (end > r.d24_upload_x1) r.d24_upload_x1 = end;
    }
    r.gp0_state = 0;
    r.vram_write_remaining = 0;
    history_close_a0();
    text_xlate_vram_upload(x, y, w, h);
}

// Writes one CPU-to-VRAM halfword; false once the rectangle is complete.
static bool cpu_to_vram_pixel(uint16_t value) {
    const int x = (r.vram_write_x + r.vram_write_col) & 1023;
    const int y = (r.vram_write_y + r.vram_write_row) & 511;
    if (!(r.check_mask_bit && (gr_vram_read(x, y) & 0x8000))) {
        vram[size_t(y) * 1024 + x] = r.set_mask_bit ? uint16_t(value | 0x8000) : value;
        if (g_psx_vram_dirty_tracking) gpu_vram_dirty_mark_row_impl(y);
    }
    if (++r.vram_write_col >= r.vram_write_w) {
        r.vram_write_col = 0;
        if (++r.vram_write_row >= r.vram_write_h) {
            gp0_commit_cpu_to_vram();
            return false;
        }
    }
    return true;
}

static void execute_command(uint32_t w0, int op);

void gp0_execute_command() {
    const uint32_t w0 = r.gp0_cmd_buf[0];
    const int op = int(w0 >> 24);
    ++gp0_opcode_count[op];
    ws::command_begin();
    execute_command(w0, op);
    ws::command_end();
}

static void execute_command(uint32_t w0, int op) {
    gpu_ws_command_prologue(w0);
    // The signed compare sends 0x80 to 0xFF down this branch too, because their top bit makes the
    // word negative; only 0x20 to 0x7F reach the drawing branch.
    if (int32_t(w0) < 0x20000000) {
        if (w0 < 0x02000000)
            ++gp0_nop_count;
        else if (op == 0x02)
            ++gp0_fill_count;
        else if (op >= 0x80 && op <= 0xDF)
            ++gp0_copy_count;
        else if (op >= 0xE1 && op <= 0xE6)
            ++gp0_env_count;
    } else {
        gpu_ws_draw_prologue(op);
        // The prologue counts overhangs and coverage the 4:3 decision reads.
        ws::native_43_forget();
        ++gp0_draw_count;
        // A HUD group shared by both halves of a vertical split screen is
        // drawn once for each half.
        if (op >= 0x20 && op < 0x80) {
            const ws::WsUiEntry* e = ws_auto_ui_item();
            if (e && e->shared) {
                // shared_ui_copy names the half during dispatch and must go back to -1, or later
                // commands would still look like part of a copy.
                for (int copy = 0; copy < 2; ++copy) {
                    ws::shared_ui_copy = copy;
                    gp0_dispatch_command(op);
                }
                ws::shared_ui_copy = -1;
                return;
            }
        }
    }
    gp0_dispatch_command(op);
}

static void polyline_flat(uint32_t word) {
    // The end marker is honoured only after two vertices; before that the same bit pattern is
    // taken as a vertex.
    if ((word & 0xF000F000u) == 0x50005000u && r.polyline_has_prev >= 2) {
        r.gp0_state = 0;
        return;
    }
    int x, y;
    decode_vertex(word, &x, &y);
    x += r.draw_offset_x, y += r.draw_offset_y;
    if (r.polyline_has_prev) {
        // A segment longer than 1023 across or 511 down is skipped, yet its end still becomes the
        // start of the next one.
        if (std::abs(x - r.polyline_prev_x) <= 1023 && std::abs(y - r.polyline_prev_y) <= 511)
            gr_draw_line(r.polyline_prev_x, r.polyline_prev_y, x, y, r.polyline_color);
        r.polyline_has_prev = 2;
    } else {
        r.polyline_has_prev = 1;
    }
    r.polyline_prev_x = x, r.polyline_prev_y = y;
}

// polyline_has_prev is the step here: 0 awaits the first vertex, 1 the second colour, 2 a vertex,
// 3 a colour or the end marker. The first colour comes from the command word, so V C V C V walks
// through 0, 1, 2, 3, 2.
static void polyline_shaded(uint32_t word) {
    int x, y;
    switch (r.polyline_has_prev) {
        case 0:
            decode_vertex(word, &x, &y);
            r.polyline_prev_x = x + r.draw_offset_x, r.polyline_prev_y = y + r.draw_offset_y;
            r.polyline_prev_c = r.polyline_color;
            r.polyline_has_prev = 1;
            break;
        case 1:
        case 3:
            if (r.polyline_has_prev == 3 && (word & 0xF000F000u) == 0x50005000u) {
                r.gp0_state = 0;
                return;
            }
            r.polyline_color = colour15(word);
            r.polyline_has_prev = 2;
            break;
        default:
            decode_vertex(word, &x, &y);
            x += r.draw_offset_x, y += r.draw_offset_y;
            if (std::abs(x - r.polyline_prev_x) <= 1023 && std::abs(y - r.polyline_prev_y) <= 511)
                gr_draw_shaded_line(r.polyline_prev_x, r.polyline_prev_y, r.polyline_prev_c, x, y, r.polyline_color);
            r.polyline_prev_x = x, r.polyline_prev_y = y, r.polyline_prev_c = r.polyline_color;
            r.polyline_has_prev = 3;
            break;
    }
}

}  // namespace gpu

using namespace gpu;

// Length in words including the command word; -1 marks a polyline, which has no fixed length, and
// 0 an unknown opcode. Opcode 0x2C picks poly[3], which is 9 words.
int gpu_gp0_command_word_count(int op) {
    op &= 0xFF;
    if (op <= 0x01) return 1;
    if (op == 0x02) return 3;
    if (op <= 0x1F) return 1;
    if (op < 0x40) {
        static const int8_t poly[8] = {4, 7, 5, 9, 6, 9, 8, 12};
        return poly[(op >> 2) & 7];
    }
    if (op < 0x48) return 3;
    if (op < 0x50) return -1;
    if (op < 0x58) return 4;
    if (op < 0x60) return -1;
    if (op < 0x80) {
        static const int8_t rect[8] = {3, 4, 2, 3, 2, 3, 2, 3};
        return rect[(op - 0x60) >> 2];
    }
    if (op < 0xA0) return 4;
    if (op < 0xE0) return 3;
    if (op <= 0xEF) return 1;
    if (op == 0xFF) return 1;
    return 0;
}

void gpu_set_gp0_source(uint32_t address) { r.gp0_next_source_addr = address; }

void gpu_write_gp0(uint32_t word) {
    const int32_t saved_phase = g_exec_phase;
    g_exec_phase = 4;
    ++gp0_write_count;
    switch (r.gp0_state) {
        case 1:
            r.gp0_cmd_buf[r.gp0_words_collected++ & 15] = word;
            if (r.gp0_words_collected >= r.gp0_words_needed) {
                // Going idle comes first, so that a state set by the command itself survives its
                // execution.
                r.gp0_state = 0;
                gp0_execute_command();
            }
            break;
        case 2:
            history_a0_word(word);
            // When the low halfword completes the rectangle, the high one is dropped, as in the
            // second word of a 3 by 1 upload. The commit has then already zeroed the remaining
            // count, so it must not be decremented again.
            if (cpu_to_vram_pixel(uint16_t(word)) && cpu_to_vram_pixel(uint16_t(word >> 16))) {
                if (--r.vram_write_remaining == 0) gp0_commit_cpu_to_vram();
            }
            break;
        case 3: polyline_flat(word); break;
        case 4: polyline_shaded(word); break;
        default: {
            const int op = int(word >> 24);
            const int count = gpu_gp0_command_word_count(op);
            if (count == 0) {
                char msg[96];
                std::snprintf(msg, sizeof msg, "GPU GP0 unknown command 0x%02X (word 0x%08X)", op, word);
                g_exec_phase = saved_phase;
                psx_fatal_halt(msg);
            }
            // Polylines bypass the command buffer and gp0_execute_command, so they are counted
            // here. Bit 28 separates shaded 0x58 to 0x5F from flat 0x48 to 0x4F.
            if (count < 0) {
                r.polyline_semi_trans = (word >> 25) & 1;
                r.polyline_color = r.polyline_prev_c = colour15(word);
                r.polyline_has_prev = 0;
                gr_set_semi_transparency(int(r.polyline_semi_trans), int(r.semi_transparency));
                r.gp0_state = (word & (1u << 28)) ? 4 : 3;
                ++gp0_draw_count;
                ++gp0_opcode_count[op];
                break;
            }
            r.gp0_cmd_buf[0] = word;
            r.gp0_cmd_source_addr = r.gp0_next_source_addr;
            if (count == 1) {
                r.gp0_words_collected = r.gp0_words_needed = 1;
                gp0_execute_command();
            } else {
                r.gp0_state = 1;
                r.gp0_words_collected = 1;
                r.gp0_words_needed = uint32_t(count);
            }
            break;
        }
    }
    g_exec_phase = saved_phase;
}
