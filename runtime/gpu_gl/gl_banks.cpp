// Mod texture banks on the GPU: each bank's texels as a 16-bit integer
// texture that the textured program samples instead of the raw VRAM words
// (and, unless the bank keeps the live CLUT, its palettes too).
#include "gpu_gl/gl_hd_textures.h"
#include "gpu_gl/gl_internal.h"
#include "gpu_gl/gl_renderer.h"
#include "gpu_gl/gl_rth.h"
#include "psx_mod_texture_banks.h"

namespace glr {

namespace {
// Indexed by slot; 0 means nothing uploaded yet. A slot is filled on its first successful
// selection and reused until banks_shutdown.
GLuint s_bank_tex[65536];
GLuint s_selected = 0;
bool s_live_clut = false;

bool banks_allowed() {
    const State& s = S();
    return s.raster_ok && !hd_mode_on() && (!s.cpu_auth_dual || mod_texture_banks_netplay_required());
}

// Returns 1 when the selection took effect; a 0 leaves no bank selected, so drawing samples VRAM.
int select(uint64_t index, bool live_clut) {
    gl_rth_acquire(live_clut ? "select_texture_bank_live_clut" : "select_texture_bank");
    const uint32_t slot = uint32_t(index & 0xFFFF);
    const bool was = s_selected != 0;
    // Cleared first so that every early return leaves it false.
    s_live_clut = false;
    if (slot == 0) {
        if (was) {
            // Counted before the flush, because batch_note_break only counts while textured
            // primitives are pending. Switching from one bank to another needs no flush here:
            // batch_add compares bank_texture() with the pending batch's bank.
            batch_note_break(0);
            batch_flush_keep_queue("texture bank");
        }
        s_selected = 0;
        return 1;
    }
    if (!banks_allowed()) {
        s_selected = 0;
        return 0;
    }
    GLuint& tex = s_bank_tex[slot];
    if (!tex) {
        int w = 0, h = 0;
        const void* px = mod_texture_bank_pixels(index, &w, &h);
        if (!px || w <= 0 || h <= 0) {
            s_selected = 0;
            return 0;
        }
        // Drains older errors so the check after the upload sees only its own.
        while (glGetError() != GL_NO_ERROR) {
        }
        GLint align = 4, row = 0;
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &align);
        glGetIntegerv(GL_UNPACK_ROW_LENGTH, &row);
        glActiveTexture(GL_TEXTURE0);
        tex = make_tex(GL_R16UI, w, h, GL_RED_INTEGER, GL_UNSIGNED_SHORT);
        // Rows are tightly packed: at width 3 a row takes 6 bytes, where an alignment of 4 would
        // step 8 and skew the image.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RED_INTEGER, GL_UNSIGNED_SHORT, px);
        glPixelStorei(GL_UNPACK_ALIGNMENT, align);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, row);
        if (glGetError() != GL_NO_ERROR) {
            glDeleteTextures(1, &tex);
            // An empty slot makes the next selection try the upload again.
            tex = 0;
            s_selected = 0;
            return 0;
        }
    }
    s_selected = tex;
    s_live_clut = live_clut;
    return 1;
}
}  // namespace

GLuint bank_texture() { return s_selected; }
bool bank_live_clut() { return s_selected && s_live_clut; }

void banks_shutdown() {
    // Without a context no GL call can be made, so the names are just forgotten.
    const bool ctx = S().ctx != nullptr;
    for (GLuint& t : s_bank_tex) {
        if (t && ctx) glDeleteTextures(1, &t);
        t = 0;
    }
    s_selected = 0, s_live_clut = false;
}

}  // namespace glr

using namespace glr;

extern "C" int gl_renderer_texture_banks_supported(void) { return banks_allowed() ? 1 : 0; }
extern "C" int gl_renderer_select_texture_bank(uint64_t index) { return select(index, false); }
extern "C" int gl_renderer_select_texture_bank_live_clut(uint64_t index) { return select(index, true); }
