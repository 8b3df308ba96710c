// The OpenGL back-end table: records the drawing state the GPU commands set,
// draws primitives through the batch, and moves VRAM rectangles (fills,
// copies, CPU transfers) on the GPU surfaces. Before the context is up the
// software rasteriser draws into the CPU copy instead.
#include <algorithm>

#include "gpu_gl/gl_hd_textures.h"
#include "gpu_gl/gl_internal.h"
#include "gpu_gl/gl_render_pass.h"
#include "gpu_gl/gl_renderer.h"
#include "gpu_sw/sw_renderer.h"

using namespace glr;

namespace {

// Not the opposite of cpu_path(): under a 24-bit display or in dual raster both hold, and a
// drawing slot then runs both rasterisers.
bool up() { return S().raster_ok; }

// The software rasteriser draws into the CPU copy when that copy is the
// authority (before the context is up, under a 24-bit display, in dual
// raster); the GPU surfaces then draw the same for the picture.
bool cpu_path() {
    // The policy is brought up to date before the authority is queried, so each drawing slot
    // decides on the current display mode.
    depth24_upload_policy();
    return !up() || cpu_authoritative();
}

// A textured slot on the CPU path: in HD texture mode the software
// rasteriser draws after the GPU surfaces, so that the GPU's draw samples
// the texels as they were before the primitive; otherwise before them.
template <typename Sw, typename Gl>
void textured_slot(Sw sw, Gl gl) {
    // Decided once per primitive, so that drawing on the GPU surfaces cannot change whether the
    // software half runs.
    const bool cpu = cpu_path();
    const bool after = cpu && up() && S().hd_native_authority;
    if (cpu && !after) sw();
    if (up()) gl();
    if (after) sw();
}

// The precise data of a triangle serves that triangle only.
struct OneShot {
    // As a destructor this runs on every way out of a draw slot, early returns included, and after
    // both rasterisers have had their turn. Without it a skipped triangle would leave its data to
    // the next one.
    ~OneShot() { pgxp_clear_triangle(); }
};

// Binds the CPU copy; the GPU surfaces take its contents at the next upload.
void glb_init(uint16_t* vram) {
    State& s = S();
    if (up()) {
        batch_reset();
        coherence_reset();
    }
    s.vram = vram;
    s.rth_a0_open = false;
    sw_renderer_init(vram);
    // The default draw area is the whole 1024 by 512 VRAM, with inclusive corners.
    s.area_x1 = s.area_y1 = 0, s.area_x2 = 1023, s.area_y2 = 511;
    s.semi_en = s.semi_mode = s.mask_set = s.mask_check = 0;
    s.tex_window = 0;
    // 128 is the console's neutral modulation, which leaves texel colours unchanged.
    s.mod_r = s.mod_g = s.mod_b = 128, s.mod_raw = 0;
}

// Only records a request, limited to 1 to 32; glb_scale reports out_scale, which is a separate
// value. The software rasteriser stays at 1 because the CPU copy holds native pixels.
void glb_set_scale(int scale) {
    S().req_scale = scale < 2 ? 1 : std::min(scale, 32);
    sw_renderer_set_scale(1);
}

int glb_scale() { return S().out_scale; }

// An unknown mode selects 0, and the return value tells the caller which mode is in effect.
int glb_set_texture_filter(int mode) {
    S().tex_filter = mode >= 0 && mode < 4 ? mode : 0;
    return S().tex_filter;
}

int glb_texture_filter() { return S().tex_filter; }

void glb_set_semi_transparency(int enabled, int mode) {
    State& s = S();
    s.semi_en = enabled != 0, s.semi_mode = mode & 3;
    sw_set_semi_transparency(enabled, mode);
}

void glb_set_mask_bits(int set_bit, int check_bit) {
    State& s = S();
    // Batched primitives were issued under the old bits, so they are drawn before the bits change.
    // Comparing normalised values avoids a flush when a caller passes, say, 2 instead of 1.
    if (s.mask_set != (set_bit != 0) || s.mask_check != (check_bit != 0)) batch_flush_keep_queue("mask bits");
    s.mask_set = set_bit != 0, s.mask_check = check_bit != 0;
    sw_set_mask_bits(set_bit, check_bit);
}

void glb_set_texture_window(uint32_t word) {
    // The window is four five-bit fields, which fill the low 20 bits.
    S().tex_window = word & 0xFFFFF;
    sw_set_texture_window(word);
}

void glb_set_color_modulation(int r, int g, int b, int raw) {
    State& s = S();
    s.mod_r = r & 255, s.mod_g = g & 255, s.mod_b = b & 255, s.mod_raw = raw != 0;
    sw_set_color_modulation(r, g, b, raw);
}

// Coordinates arrive as 16.16 fixed point, so 98304 becomes 1.5. An invalid call leaves the old
// numbers in place, so pc_valid has to be tested before they are read.
void glb_set_precise_triangle(int valid, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    Pgxp& p = P();
    p.pc_valid = valid != 0;
    if (p.pc_valid) {
        const int32_t xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
        for (int i = 0; i < 3; ++i) p.pc_x[i] = float(xs[i]) / 65536.0f, p.pc_y[i] = float(ys[i]) / 65536.0f;
    }
    sw_set_precise_triangle(valid, x0, y0, x1, y1, x2, y2);
}

int glb_set_perspective_triangle(int valid, float q0, float q1, float q2) {
    Pgxp& p = P();
    // One non-positive q disables perspective for the whole triangle. The returned value is the
    // software rasteriser's answer, not this flag.
    p.pq_valid = valid && q0 > 0 && q1 > 0 && q2 > 0;
    p.pq[0] = q0, p.pq[1] = q1, p.pq[2] = q2;
    return sw_set_perspective_triangle(valid, q0, q1, q2);
}

void glb_set_depth_triangle(int valid, float z0, float z1, float z2) {
    Pgxp& p = P();
    p.pz_valid = valid && z0 > 0 && z1 > 0 && z2 > 0;
    p.pz[0] = z0, p.pz[1] = z1, p.pz[2] = z2;
}

void glb_set_dither(int mode) { S().dither_bit = mode != 0; }

void glb_fill_rect(int x, int y, int w, int h, uint16_t colour) {
    State& s = S();
    // Tested before either copy is touched, so a refused fill changes neither the CPU copy nor the
    // GPU surfaces.
    if (pass_refuse_write("fill", x, y, w, h)) return;
    if (cpu_path()) sw_fill_rect(x, y, w, h, colour);
    if (!up()) return;
    depth_request_clear(2);
    if (w <= 0 || h <= 0) return;
    // Earlier primitives and earlier CPU writes have to land first; done later, they would cover
    // the fill.
    batch_flush("fill");
    flush_cpu_upload();
    const int sc = s.hr_scale;
    bind_hr_target();
    glEnable(GL_SCISSOR_TEST);
    clear_colour_word(colour);
    // All stencil bits: a fill also clears the glow mark. A stale stencil
    // without the glow passes is rebuilt from the mask bits before it is read.
    glStencilMask(0xFF);
    // Stencil bit 0 mirrors the mask bit, which is bit 15 of the colour.
    glClearStencil(colour & 0x8000 ? 1 : 0);
    const GLbitfield planes =
        GL_COLOR_BUFFER_BIT | (s.stencil_stale && !postfx_mask_wanted() ? 0 : GL_STENCIL_BUFFER_BIT);
    // Scissor boxes are in surface pixels, VRAM coordinates times the scale, while the noted box
    // is in VRAM units with inclusive ends. A piece at 16 of width 32 at scale 2 scissors from 32
    // for 64 pixels and is noted as 16 to 47.
    wrapped_pieces(x, y, w, h, [&](int px, int py, int pw, int ph) {
        glScissor(px * sc, py * sc, pw * sc, ph * sc);
        glClear(planes);
        note_gpu_write(Box{px, py, px + pw - 1, py + ph - 1});
    });
    if (hiw_tiles()) {
        GLfloat c[4];
        // Reads back the colour that clear_colour_word set, so the second clear uses exactly the
        // same values as the first.
        glGetFloatv(GL_COLOR_CLEAR_VALUE, c);
        wrapped_pieces(x, y, w, h, [&](int px, int py, int pw, int ph) {
            hiw_clear_rect(px, py, pw, ph, c[0], c[1], c[2], c[3], colour & 0x8000 ? 1 : 0);
        });
    }
    coh_note(2, x & 1023, y & 511, (x & 1023) + std::min(w, 1024) - 1, (y & 511) + std::min(h, 512) - 1);
    glDisable(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Copies one rectangle that crosses no VRAM edge, through the scratch
// surface so that an overlapping source is read before it is overwritten.
void copy_piece(int sx, int sy, int dx, int dy, int w, int h) {
    State& s = S();
    const int sc = s.hr_scale;
    // If the scratch surface cannot grow to the scaled size, this piece is left out on the GPU
    // surfaces.
    if (!stage_tex_grow(s.scratch_tex, &s.scratch_w, &s.scratch_h, w * sc, h * sc, "copy/stencil scratch",
                        &s.scratch_refused_logged))
        return;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, s.hr_fbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s.scratch_fbo);
    // A blit obeys the scissor test, so a box left enabled would cut off part of the scratch copy.
    glDisable(GL_SCISSOR_TEST);
    glBlitFramebuffer(sx * sc, sy * sc, (sx + w) * sc, (sy + h) * sc, 0, 0, w * sc, h * sc, GL_COLOR_BUFFER_BIT,
                      GL_NEAREST);
    bind_hr_target();
    glEnable(GL_SCISSOR_TEST);
    glScissor(dx * sc, dy * sc, w * sc, h * sc);
    glDisable(GL_BLEND);
    glUseProgram(s.blit_prog);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, s.scratch_tex);
    glUniform1i(s.blit_uSrc, 0);
    glUniform1i(s.blit_uMaskset, s.mask_set);
    // The piece starts at 0,0 in the scratch surface, so the offset cancels the destination
    // origin: with dx 100 and scale 2, surface column 200 reads scratch column 0.
    glUniform2i(s.blit_uSrcOff, -dx * sc, -dy * sc);
    // Two triangles covering the destination, in unscaled VRAM units, unlike the scissor box
    // above.
    const float q[12] = {float(dx),     float(dy),     float(dx + w), float(dy),     float(dx), float(dy + h),
                         float(dx + w), float(dy),     float(dx),     float(dy + h), float(dx + w), float(dy + h)};
    glBindVertexArray(s.blit_vao);
    glBindBuffer(GL_ARRAY_BUFFER, s.blit_vbo);
    glBufferData(GL_ARRAY_BUFFER, sizeof q, q, GL_STREAM_DRAW);
    // Two passes keep stencil bit 0 equal to the mask bit each pixel gets.
    glEnable(GL_STENCIL_TEST);
    // Only bit 0 may change here; the other stencil bits, such as the glow mark, survive the copy.
    glStencilMask(1);
    for (int pass = 1; pass <= 2; ++pass) {
        blit_mask_pass_state(pass, s.blit_uPass);
        glDrawArrays(GL_TRIANGLES, 0, 6);
    }
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_SCISSOR_TEST);
    glBindVertexArray(0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // Uses the same unwrapped piece, so the wide surfaces follow the copy just made.
    hiw_copy_piece(sx, sy, dx, dy, w, h);
    note_gpu_write(Box{dx, dy, dx + w - 1, dy + h - 1});
    coh_note(3, sx, sy, sx + w - 1, sy + h - 1);
    coh_note(4, dx, dy, std::min(dx + w - 1, 1023), std::min(dy + h - 1, 511));
}

// Splits a copy at every column and row where its source or destination
// wraps around the VRAM edge.
void copy_wrapped(int sx, int sy, int dx, int dy, int w, int h) {
    for (int i = 0; i < h;) {
        const int r0 = (sy + i) & 511, r1 = (dy + i) & 511;
        // Takes the largest run of rows that neither side wraps in. Each start is below 512, so a
        // run has at least one row and the loop advances; a height of zero or less copies nothing.
        const int rows = std::min({h - i, 512 - r0, 512 - r1});
        for (int k = 0; k < w;) {
            const int c0 = (sx + k) & 1023, c1 = (dx + k) & 1023;
            // For sx 1000, dx 0 and w 48 the first run is 24 columns. The source then resumes at
            // column 0 and the destination at column 24.
            const int cols = std::min({w - k, 1024 - c0, 1024 - c1});
            copy_piece(c0, r0, c1, r1, cols, rows);
            k += cols;
        }
        i += rows;
    }
}

void glb_copy_rect(int sx, int sy, int dx, int dy, int w, int h) {
    State& s = S();
    // Only the destination is tested, because the source is just read.
    if (pass_refuse_write("copy", dx, dy, w, h)) return;
    if (cpu_path()) sw_copy_rect(sx, sy, dx, dy, w, h);
    if (!up()) return;
    if (w <= 0 || h <= 0) return;
    batch_flush("copy");
    flush_cpu_upload();
    // The mask check tests stencil bit 0, so a stale stencil would protect the wrong pixels. The
    // rebuild follows the flush and the upload so that it sees their pixels too.
    if (s.mask_check && s.stencil_stale) rebuild_stencil();
    w = std::min(w, 1024), h = std::min(h, 512);
    // The console copies row by row: a destination below an overlapping
    // source reads rows that earlier rows of the copy already wrote.
    const int ddy = ((dy - sy) & 511);
    // Distances are taken modulo the VRAM width, in both directions, so an overlap across the edge
    // counts as well.
    const bool cols_overlap = ((dx - sx) & 1023) < w || ((sx - dx) & 1023) < w;
    if (ddy > 0 && ddy < h && cols_overlap) {
        // One row at a time lets later rows read what earlier ones wrote: with sy 0, dy 2 and h
        // 10, destination row 4 reads row 2, which already holds row 0. A single pass through the
        // scratch surface would lose this repetition. A destination two rows above gives ddy 510
        // and normally takes the single pass.
        for (int i = 0; i < h; ++i) copy_wrapped(sx, sy + i, dx, dy + i, w, 1);
        return;
    }
    copy_wrapped(sx, sy, dx, dy, w, h);
}

// Triangles: the software rasteriser on the CPU copy until the context is up.
void glb_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t colour) {
    const OneShot one_shot;
    if (cpu_path()) sw_draw_flat_triangle(x0, y0, x1, y1, x2, y2, colour);
    if (!up()) return;
    // Untextured triangles have no texture coordinates, so the zero array z stands in for both u
    // and v.
    const int x[3] = {x0, x1, x2}, y[3] = {y0, y1, y2}, z[3] = {0, 0, 0};
    const float c[3] = {0, 0, 0};
    emit_triangle(KIND_FLAT, x, y, c, c, c, z, z, colour, 0, 0, 0, 0);
}

void glb_draw_gouraud_triangle(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2, int y2,
                               uint16_t c2) {
    const OneShot one_shot;
    if (cpu_path()) sw_draw_gouraud_triangle(x0, y0, c0, x1, y1, c1, x2, y2, c2);
    if (!up()) return;
    const int x[3] = {x0, x1, x2}, y[3] = {y0, y1, y2}, z[3] = {0, 0, 0};
    const uint16_t cc[3] = {c0, c1, c2};
    float r[3], g[3], b[3];
    // Splits each 15-bit colour into channels of 0 to 31, red in the lowest bits: 0x03E0 gives
    // green 31 and nothing else.
    for (int i = 0; i < 3; ++i)
        r[i] = float(cc[i] & 31), g[i] = float((cc[i] >> 5) & 31), b[i] = float((cc[i] >> 10) & 31);
    emit_triangle(KIND_GOURAUD_SPAN, x, y, r, g, b, z, z, 0, 0, 0, 0, 0);
}

// True when the three corners lie on one line, as (0,0), (2,2), (4,4) do with 2 * 4 == 4 * 2. The
// products are taken in 64 bits so that large coordinates do not overflow.
bool degenerate(int x0, int y0, int x1, int y1, int x2, int y2) {
    return int64_t(x1 - x0) * (y2 - y0) == int64_t(x2 - x0) * (y1 - y0);
}

void glb_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2,
                                int u2, int v2, int clut_x, int clut_y, int texpage) {
    const OneShot one_shot;
    textured_slot(
        [&] { sw_draw_textured_triangle(x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, clut_x, clut_y, texpage); },
        [&] {
            if (degenerate(x0, y0, x1, y1, x2, y2)) return;
            const State& s = S();
            const int x[3] = {x0, x1, x2}, y[3] = {y0, y1, y2}, u[3] = {u0, u1, u2}, v[3] = {v0, v1, v2};
            // One colour serves the whole triangle and sits in element 0; the other two elements
            // are zero. The shift takes 8-bit modulation to the 5-bit range, so 128 becomes 16.
            const float r[3] = {float(s.mod_r >> 3)}, g[3] = {float(s.mod_g >> 3)}, b[3] = {float(s.mod_b >> 3)};
            emit_triangle(KIND_TEX_SPAN, x, y, r, g, b, u, v, 0, texpage, clut_x, clut_y, s.mod_raw);
        });
}

void glb_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1, int u1, int v1,
                                       uint32_t c1, int x2, int y2, int u2, int v2, uint32_t c2, int clut_x,
                                       int clut_y, int texpage, int raw) {
    const OneShot one_shot;
    textured_slot(
        [&] {
            sw_draw_shaded_textured_triangle(x0, y0, u0, v0, c0, x1, y1, u1, v1, c1, x2, y2, u2, v2, c2, clut_x,
                                             clut_y, texpage, raw);
        },
        [&] {
            if (degenerate(x0, y0, x1, y1, x2, y2)) return;
            const int x[3] = {x0, x1, x2}, y[3] = {y0, y1, y2}, u[3] = {u0, u1, u2}, v[3] = {v0, v1, v2};
            const uint32_t cc[3] = {c0, c1, c2};
            float r[3], g[3], b[3];
            // Keeps the top five bits of each 8-bit channel, red in the lowest byte: 0x808080
            // gives 16 for all three.
            for (int i = 0; i < 3; ++i)
                r[i] = float((cc[i] >> 3) & 31), g[i] = float((cc[i] >> 11) & 31), b[i] = float((cc[i] >> 19) & 31);
            emit_triangle(KIND_STEX_SPAN, x, y, r, g, b, u, v, 0, texpage, clut_x, clut_y, raw);
        });
}

void glb_draw_flat_rect(int x, int y, int w, int h, uint16_t colour) {
    if (cpu_path()) sw_draw_flat_rect(x, y, w, h, colour);
    if (!up()) return;
    emit_rect(x, y, w, h, colour);
}

void glb_draw_textured_rect(int x, int y, int w, int h, int u, int v, int clut_x, int clut_y, int texpage) {
    // One texel per pixel: the end coordinates are the start plus the size, so they lie one past
    // the last texel.
    textured_slot([&] { sw_draw_textured_rect(x, y, w, h, u, v, clut_x, clut_y, texpage); },
                  [&] { emit_textured_rect(x, y, w, h, u, v, u + w, v + h, clut_x, clut_y, texpage); });
}

void glb_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1, int clut_x,
                                   int clut_y, int texpage) {
    textured_slot([&] { sw_draw_textured_rect_scaled(x, y, w, h, u0, v0, u1, v1, clut_x, clut_y, texpage); },
                  [&] { emit_textured_rect(x, y, w, h, u0, v0, u1, v1, clut_x, clut_y, texpage); });
}

void glb_draw_line(int x0, int y0, int x1, int y1, uint16_t colour) {
    if (cpu_path()) sw_draw_line(x0, y0, x1, y1, colour);
    if (!up()) return;
    // Both ends get the same colour, and the last argument marks the line as unshaded.
    emit_line(x0, y0, colour, x1, y1, colour, false);
}

void glb_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1) {
    if (cpu_path()) sw_draw_shaded_line(x0, y0, c0, x1, y1, c1);
    if (!up()) return;
    emit_line(x0, y0, c0, x1, y1, c1, true);
}

int glb_render_display(uint32_t* out, int pitch, int x, int y, int w, int h) {
    depth24_upload_policy();
    // The picture is read from the CPU copy, which can lag behind what was drawn on the GPU
    // surfaces.
    ensure_cpu();
    return sw_render_display(out, pitch, x, y, w, h);
}

int glb_render_display_hires(uint32_t* out, int pitch, int x, int y, int w, int h) {
    if (up() && S().hr_scale > 1) {
        const int sc = S().hr_scale;
        int ow = 0, oh = 0;
        // The hi-res read needs a rectangle wholly inside VRAM. The capacity is in pixels: a pitch
        // of 2560 bytes, 240 lines and scale 2 give 640 * 480 = 307200, and the buffer must hold
        // that many. If the read fails, the native-size picture below is returned instead.
        if (x >= 0 && y >= 0 && x + w <= 1024 && y + h <= 512 &&
            gl_read_display_argb(x, y, w, h, out, pitch, (pitch / 4) * h * sc, &ow, &oh) > 0)
            return ow * oh;
    }
    ensure_cpu();
    return sw_render_display(out, pitch, x, y, w, h);
}

void glb_vram_write(int x, int y, uint16_t value) {
    if (pass_refuse_write("poke", x, y, 1, 1)) return;
    depth24_upload_policy();
    sw_vram_write(x, y, value);
    // The value goes into the CPU copy at once; the GPU surfaces get it when the pending
    // rectangles are uploaded, as before a fill or a copy.
    up_add(x, y, 1, 1);
}

uint16_t glb_vram_read(int x, int y) {
    depth24_upload_policy();
    // Primitives may so far exist only on the GPU surfaces, so the CPU copy is refreshed before it
    // is read.
    ensure_cpu();
    return sw_vram_read(x, y);
}

void glb_vram_transfer_in(int x, int y, int w, int h, const uint16_t* src) {
    if (pass_refuse_write("upload", x, y, w, h)) return;
    depth24_upload_policy();
    sw_vram_transfer_in(x, y, w, h, src);
    // Transfers outside the skipped 24-bit band are queued for the GPU surfaces as usual.
    if (!S().depth24_skip_up || !depth24_is_band(x, y, w, h)) {
        up_add(x, y, w, h);
    } else if (w >= 1024 && h >= 512) {
        // A transfer of the whole VRAM replaces more than the displayed band, so it is queued even
        // while the band is being skipped, and the list of skipped areas is emptied.
        up_add(x, y, w, h);
        S().d24_skip_fb.clear();
    } else {
        // The 24-bit picture is presented from the CPU copy.
        depth24_mark_scanout_band();
    }
    coh_note(9, x, y, x + w - 1, y + h - 1);
}

void glb_vram_transfer_out(int x, int y, int w, int h, uint16_t* dst) {
    depth24_upload_policy();
    ensure_cpu();
    sw_vram_transfer_out(x, y, w, h, dst);
}

void glb_set_draw_area(int x1, int y1, int x2, int y2) {
    State& s = S();
    sw_set_draw_area(x1, y1, x2, y2);
    int a, b, c, d;
    // Reads the area back from the software rasteriser, so both back-ends clip to the values it
    // settled on, whatever was passed in. Setting an unchanged area then costs neither a flush nor
    // a depth clear.
    sw_get_draw_area(&a, &b, &c, &d);
    if (a != s.area_x1 || b != s.area_y1 || c != s.area_x2 || d != s.area_y2) {
        batch_flush_keep_queue("draw area");
        depth_request_clear(1);
    }
    s.area_x1 = a, s.area_y1 = b, s.area_x2 = c, s.area_y2 = d;
}

void glb_get_draw_area(int* x1, int* y1, int* x2, int* y2) { sw_get_draw_area(x1, y1, x2, y2); }

void glb_set_draw_offset(int x, int y) {
    S().off_x = x, S().off_y = y;
}

int glb_vram_upload_open(int open) {
    S().rth_a0_open = open != 0;
    // The transfer writes the CPU copy word by word: it must be current.
    if (open) ensure_cpu();
    return 0;
}

}  // namespace

// Expects the program that owns pass_uniform to be current and the stencil write mask to be 1, as
// copy_piece arranges; with a wider mask GL_INVERT would flip the other bits too.
void glr::blit_mask_pass_state(int pass, GLint pass_uniform) {
    const State& s = S();
    glUniform1i(pass_uniform, pass);
    // Pass 2 stands for pixels that carry the mask bit themselves; those of pass 1 get it only
    // when mask_set forces it.
    const bool bit = pass == 2 || s.mask_set;
    if (s.mask_check) {
        // Only pixels whose bit 0 is clear may be written. The reference value is then 0, so
        // GL_REPLACE could not store a 1; inverting turns the known 0 into 1.
        glStencilFunc(GL_EQUAL, 0, 1);
        glStencilOp(GL_KEEP, GL_KEEP, bit ? GL_INVERT : GL_KEEP);
    } else {
        glStencilFunc(GL_ALWAYS, bit ? 1 : 0, 1);
        glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    }
}

// The entries are matched to the fields of GpuBackend by position, so their order must follow that
// struct. Two entries with the same signature, such as glb_scale and glb_texture_filter, could be
// swapped without a compile error.
const GpuBackend GL_BACKEND = {
    "opengl",
    glb_init,
    glb_set_scale,
    glb_scale,
    glb_set_texture_filter,
    glb_texture_filter,
    glb_set_semi_transparency,
    glb_set_mask_bits,
    glb_set_texture_window,
    glb_set_color_modulation,
    glb_set_precise_triangle,
    glb_set_perspective_triangle,
    glb_set_dither,
    glb_fill_rect,
    glb_copy_rect,
    glb_draw_flat_triangle,
    glb_draw_gouraud_triangle,
    glb_draw_textured_triangle,
    glb_draw_shaded_textured_triangle,
    glb_draw_flat_rect,
    glb_draw_textured_rect,
    glb_draw_textured_rect_scaled,
    glb_draw_line,
    glb_draw_shaded_line,
    glb_render_display,
    glb_render_display_hires,
    glb_vram_write,
    glb_vram_read,
    glb_vram_transfer_in,
    glb_vram_transfer_out,
    glb_set_draw_area,
    glb_get_draw_area,
    glb_set_draw_offset,
    glb_wide_configure,
    glb_wide_set_view,
    glb_wide_set_target,
    glb_wide_disable_target,
    glb_wide_clear,
    glb_wide_clear_margins,
    glb_render_wide_display,
    glb_wide_dump_full,
    glb_set_depth_triangle,
    gl_hd_texture_note,
    glb_vram_upload_open,
    glb_wide_feedback_rect,
};

