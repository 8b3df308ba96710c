// The OpenGL side of render-pass transactions and stereo eyes: before a pass
// the pass rectangle of the internal-scale surface (colour and stencil), of
// the raw words and of the CPU copy is backed up with the coherence and
// present records; VRAM writes outside the rectangle are journaled (or
// refused); afterwards everything is put back, optionally verified. A
// stereo eye copies its picture into an eye texture first; a complete pair
// is published and the present path can show it side by side.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "diag/png_writer.h"
#include "gpu_gl/gl_internal.h"
#include "gpu_gl/gl_interp.h"
#include "gpu_gl/gl_render_pass.h"
#include "gpu_gl/gl_renderer.h"
#include "gpu_gl/gl_rth.h"
#include "psx_cycles.h"
#include "psx_gpu.h"
#include "psx_irq.h"
#include "psx_latency_ring.h"
#include "psx_render_pass.h"

namespace glr {
namespace {

// A texture with its framebuffer and, where stencil is kept too, a renderbuffer. The size is set
// only once the framebuffer is complete, so a failed copy with size 0 is rebuilt at the next
// request.
struct Copy {
    GLuint tex = 0, rb = 0, fbo = 0;
    int w = 0, h = 0;
};

// The bookkeeping that belongs to a backup. It tells which parts of the CPU copy, the surfaces and
// the shown picture are out of date, so it is only true together with the pixels saved at the same
// moment.
struct Records {
    Box cpu_dirty, pack_dirty;
    std::vector<Box> uploads;
    bool stencil_stale = true;
    uint64_t present_dirty[32] = {};
    int force_present = 0, last_path = -1, last_dx = 0, last_dy = 0, last_dw = 0, last_dh = 0;
};

// Two eye pictures of one rectangle. Bit 0 of mask stands for eye 0 and bit 1 for eye 1, so 3
// means that both have been captured.
struct StereoPair {
    Copy eye[2];
    int x = 0, y = 0, w = 0, h = 0;
    uint32_t mask = 0;
    uint64_t number = 0, cycle = 0;
    int32_t view[6] = {};
};

struct Pass {
    bool active = false, local = false;
    int kind = 0;  // 0 render pass, 1 stereo eye, 2 local view
    int x = 0, y = 0, w = 0, h = 0;
    // -1 means that the environment variable has not been read yet; after that the value is 0 or
    // 1.
    int force_refuse = -1, verify = -1;
    uint64_t leaks = 0, journaled = 0, reused = 0, allocs = 0, local_commits = 0;
    RenderPassBeginDiag diag{};
    // backup
    bool pb_valid = false;
    // The rectangle and scale the backup was taken with. They are kept apart from x, y, w, h of
    // the running pass, so that a later pass can tell whether the backup still fits.
    int pb_x = 0, pb_y = 0, pb_w = 0, pb_h = 0, pb_scale = 0;
    Copy hr, raw, wide;
    GLuint pb_wide_src = 0;  // the native-wide surface the wide copy was taken from
    std::vector<uint16_t> cpu;
    Records rec;
    // journal of writes outside the rectangle
    RenderPassJournal journal{};
    Copy jhr[RENDER_PASS_JOURNAL_MAX], jraw[RENDER_PASS_JOURNAL_MAX];
    // verification
    std::vector<uint8_t> pv_hr, pv_raw, pv_hr2, pv_raw2;
    uint64_t pv_cpu_hash = 0;
    int pv_ok = 1;
    // stereo
    StereoPair pair[2];
    // pair[current] is the published pair and pair[current ^ 1] the one being staged. Publishing
    // flips the index and copies no pixels.
    int current = 0;
    bool stereo_valid = false;
    unsigned stereo_mode = 0;
    uint64_t stereo_presents = 0;
    char dump_dir[400] = {};
    int dump_left = 0;
    StereoCaptureRecord captures[100];
    unsigned capture_count = 0;
};

Pass& PS() {
    static Pass p;
    return p;
}

// Empties the error queue, so that an error read after the next GL call belongs to that call and
// not to an earlier one.
void clear_errors() {
    while (glGetError() != GL_NO_ERROR) {
    }
}

// An unset or empty variable counts as off, and so does a value that begins with 0.
bool env_set(const char* name) {
    const char* v = std::getenv(name);
    return v && v[0] && v[0] != '0';
}

// Reads the environment once and keeps the answer. gl_renderer_pass_force_refuse writes the same
// field, so a value set there first means the variable is never read.
bool refuse_forced() {
    Pass& p = PS();
    if (p.force_refuse < 0) {
        p.force_refuse = env_set("PSX_RENDER_PASS_REFUSE") ? 1 : 0;
        if (p.force_refuse)
            std::fprintf(stderr, "kestrune: render passes refused by the backend (PSX_RENDER_PASS_REFUSE, debug)\n");
    }
    return p.force_refuse != 0;
}

// A copy target of the given size (kept while the size stays).
bool make_copy(Copy& c, int w, int h, GLint internal, GLenum format, GLenum type, bool depth_stencil) {
    // Only the size is compared, not the format, so each Copy has to be used with one format
    // throughout. A change of size deletes the old objects and loses their contents.
    if (c.fbo && c.w == w && c.h == h) return true;
    clear_errors();
    if (c.fbo) glDeleteFramebuffers(1, &c.fbo);
    if (c.tex) glDeleteTextures(1, &c.tex);
    if (c.rb) glDeleteRenderbuffers(1, &c.rb);
    c = Copy{};
    ++PS().allocs;
    c.tex = make_tex(internal, w, h, format, type);
    if (depth_stencil) {
        glGenRenderbuffers(1, &c.rb);
        glBindRenderbuffer(GL_RENDERBUFFER, c.rb);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
    }
    const int ok = make_fbo(&c.fbo, c.tex, c.rb);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    GLint status = 0;
    glBindFramebuffer(GL_FRAMEBUFFER, c.fbo);
    status = GLint(glCheckFramebufferStatus(GL_FRAMEBUFFER));
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    PS().diag.fbo_status = uint32_t(status);
    if (!ok || status != GL_FRAMEBUFFER_COMPLETE) {
        std::printf("kestrune: GL FBO incomplete (0x%X)\n", unsigned(status));
        c.w = c.h = 0;
        return false;
    }
    c.w = w, c.h = h;
    return true;
}

// Copies a rectangle one to one, without scaling. Nearest filtering is required for the stencil
// and for the integer texture of the raw words. The framebuffer bindings are 0 afterwards and the
// scissor test stays off.
void blit(GLuint src, GLuint dst, int sx, int sy, int dx, int dy, int w, int h, GLbitfield mask) {
    hiw_flush_queue();
    glBindFramebuffer(GL_READ_FRAMEBUFFER, src);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, dst);
    // A blit obeys the scissor rectangle, so a drawing area left enabled would cut off part of the
    // backup or of the restore.
    glDisable(GL_SCISSOR_TEST);
    glBlitFramebuffer(sx, sy, sx + w, sy + h, dx, dy, dx + w, dy + h, mask, GL_NEAREST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
}

// Sends queued triangles and CPU uploads to the surfaces. Before a backup this puts earlier
// drawing into the saved picture; before a restore it keeps drawing of the pass from landing on
// top of the restored one.
void flush_pending() {
    batch_flush("render pass");
    flush_cpu_upload();
}

Records take_records() {
    const State& s = S();
    Records r;
    r.cpu_dirty = s.cpu_dirty, r.pack_dirty = s.pack_dirty, r.uploads = s.uploads;
    r.stencil_stale = s.stencil_stale;
    std::memcpy(r.present_dirty, s.present_dirty, sizeof r.present_dirty);
    r.force_present = s.force_present_remaining, r.last_path = s.last_present_path;
    r.last_dx = s.last_dx, r.last_dy = s.last_dy, r.last_dw = s.last_dw, r.last_dh = s.last_dh;
    return r;
}

void put_records(const Records& r) {
    State& s = S();
    s.cpu_dirty = r.cpu_dirty, s.pack_dirty = r.pack_dirty, s.uploads = r.uploads;
    s.stencil_stale = r.stencil_stale;
    std::memcpy(s.present_dirty, r.present_dirty, sizeof r.present_dirty);
    s.force_present_remaining = r.force_present, s.last_present_path = r.last_path;
    s.last_dx = r.last_dx, s.last_dy = r.last_dy, s.last_dw = r.last_dw, s.last_dh = r.last_dh;
}

// Hashes all 1024 x 512 words of the CPU copy, four words at a time, which makes 131072 steps.
// Without a CPU copy the result is 0, so two such hashes compare as equal.
uint64_t cpu_hash() {
    const uint16_t* v = S().vram;
    if (!v) return 0;
    uint64_t h = 0x14650fb0739d0383ull;
    for (size_t i = 0; i < 1024 * 512; i += 4) {
        uint64_t w;
        std::memcpy(&w, v + i, 8);
        h = (h ^ w) * 0x100000001b3ull;
    }
    return h;
}

// Reads the pass rectangle of both surfaces, rows tightly packed.
void verify_read(std::vector<uint8_t>& hr, std::vector<uint8_t>& raw) {
    const Pass& p = PS();
    const State& s = S();
    const int sc = s.hr_scale;
    hr.resize(size_t(p.w) * p.h * sc * sc * 4);
    raw.resize(size_t(p.w) * p.h * 2);
    GLint align = 4;
    glGetIntegerv(GL_PACK_ALIGNMENT, &align);
    // The default alignment of 4 would pad the rows of raw words: a row 5 wide takes 10 bytes but
    // would be stored as 12, past the size reserved above.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, s.hr_fbo);
    glReadPixels(p.x * sc, p.y * sc, p.w * sc, p.h * sc, GL_RGBA, GL_UNSIGNED_BYTE, hr.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, s.raw_fbo);
    glReadPixels(p.x, p.y, p.w, p.h, GL_RED_INTEGER, GL_UNSIGNED_SHORT, raw.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, align);
}

// The native-wide surface of the display buffer at column x; 0 without one.
GLuint pass_wide_fbo_for(int x) {
    const Wide& w = WD();
    if (w.w <= 0) return 0;
    for (int i = 0; i < 4; ++i)
        if (w.fbo[i] && w.base[i] == x) return w.fbo[i];
    return 0;
}

// The checks that stereo eyes and local views share. Any result other than RENDER_PASS_READY must
// be nonzero, since the callers pass it on only then.
int unavailable_common() {
    refuse_forced();
    const State& s = S();
    if (!s.ctx || !s.raster_ok || !s.hr_fbo) return RENDER_PASS_NOT_SET_UP;
    if (gpu_display_is_depth24()) return RENDER_PASS_NOT_SET_UP;
    return RENDER_PASS_READY;
}

// Stores the pointer, not a copy, so the text has to outlive the diagnostics. The null result lets
// callers write the reason and their own return value in one statement.
const char* fail(const char* stage) {
    PS().diag.reason = stage;
    return nullptr;
}

// Opens a transaction of one kind: checks, backup, then the active flag. It returns 1 on success,
// and 0 with the reason in diag otherwise. Since active is set last, a failure on the way leaves
// no transaction open and needs no matching end call.
int transaction_begin(int x, int y, int w, int h, int reuse, int kind, int new_generation = 0, int span = 0) {
    Pass& p = PS();
    State& s = S();
    const int sc = s.hr_scale;
    p.diag = RenderPassBeginDiag{};
    p.diag.status = uint32_t(kind == 1 ? gl_renderer_stereo_unavailable()
                                       : kind == 2 ? gl_renderer_local_view_unavailable() : gl_renderer_pass_unavailable());
    p.diag.active = p.active;
    p.diag.hr_scale = sc, p.diag.out_scale = s.out_scale;
    p.diag.requested_w = w, p.diag.requested_h = h;
    if (p.diag.status) return fail("gl_status"), 0;
    if (p.active) return fail("gl_active"), 0;
    // The rectangle may touch the edge of video memory but not wrap round it: x = 1000 with w = 24
    // is accepted, with w = 32 it is refused.
    if (x < 0 || y < 0 || w < 1 || h < 1 || x + w > 1024 || y + h > 512) return fail("rect_range"), 0;
    flush_pending();
    if (p.verify < 0) p.verify = env_set("PSX_RENDER_PASS_VERIFY") ? 1 : 0;
    // Verification hashes the whole CPU copy: bring it up to date first, so
    // that a read-back during the pass (which only refreshes it) cannot look
    // like a change.
    if (p.verify) ensure_cpu();
    p.diag.capture_w = w * sc, p.diag.capture_h = h * sc;
    const GLuint wide_src = pass_wide_fbo_for(x);
    // A render pass of the 4:3 picture shows the part of it the last
    // present showed: that crop must lie inside the pass rectangle.
    if (kind == 0 && !wide_src && s.present_crop_w > 0 && s.present_crop_h > 0) {
        if (s.present_crop_dx < 0 || s.present_crop_dy < 0 || s.present_crop_dx + s.present_crop_w > w ||
            s.present_crop_dy + s.present_crop_h > h)
            return fail("present_crop"), 0;
    }
    if (kind == 0) {
        // A null result means that the generation accepted the pass. A refusal ends here, before
        // the existing backup is touched.
        if (const char* why = pass_gen_begin(new_generation, span, x, y, w, h, p.allocs)) return fail(why), 0;
    }
    if (kind == 1) {
        StereoPair& st = p.pair[p.current ^ 1];
        st.x = x, st.y = y, st.w = w, st.h = h;
    }
    // A backup can serve several passes over the same rectangle, because each restore puts the
    // surfaces back to what it holds. Only position, size, scale and wide surface are compared;
    // that the contents have not changed in between rests on the caller's reuse flag.
    if (reuse && p.pb_valid && p.pb_x == x && p.pb_y == y && p.pb_w == w && p.pb_h == h && p.pb_scale == sc &&
        p.pb_wide_src == wide_src) {
        ++p.reused;
    } else {
        // Cleared before the copies are overwritten, so a failure halfway cannot leave a mixed
        // backup marked as usable. It is set again only by a restore that puts the whole picture
        // back.
        p.pb_valid = false;
        // Names the copy being made; after a failed allocation it still tells which one it was.
        // Success clears it at the end.
        p.diag.resource = "backup_hr";
        if (!make_copy(p.hr, w * sc, h * sc, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, true)) return fail("backup_hr"), 0;
        p.diag.resource = "backup_raw";
        if (!make_copy(p.raw, w, h, GL_R16UI, GL_RED_INTEGER, GL_UNSIGNED_SHORT, false)) return fail("backup_raw"), 0;
        blit(s.hr_fbo, p.hr.fbo, x * sc, y * sc, 0, 0, w * sc, h * sc, GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        blit(s.raw_fbo, p.raw.fbo, x, y, 0, 0, w, h, GL_COLOR_BUFFER_BIT);
        // The pass rows of the display buffer's native-wide surface.
        p.pb_wide_src = wide_src;
        if (wide_src) {
            // The wide surface is sized by out_scale, not by the internal scale of the other
            // surface. Its rows are saved over their full width, since the pass can draw left and
            // right of the 4:3 part.
            const int os = s.out_scale, ww = WD().w * os;
            p.diag.resource = "backup_wide";
            if (!make_copy(p.wide, ww, h * os, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, true))
                return p.pb_wide_src = 0, fail("backup_wide"), 0;
            blit(wide_src, p.wide.fbo, 0, y * os, 0, 0, ww, h * os, GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        }
        // Rows are stored without gaps, while video memory has 1024 words to a row. For x = 320
        // and y = 2 the first row is read from word 2 * 1024 + 320 = 2368.
        p.cpu.resize(size_t(w) * h);
        if (s.vram)
            for (int r = 0; r < h; ++r)
                std::memcpy(p.cpu.data() + size_t(r) * w, s.vram + size_t(y + r) * 1024 + x, size_t(w) * 2);
        // Taken after the flush at the top, so the records match the surfaces as they were copied.
        p.rec = take_records();
        p.pb_x = x, p.pb_y = y, p.pb_w = w, p.pb_h = h, p.pb_scale = sc;
    }
    p.x = x, p.y = y, p.w = w, p.h = h;
    // Read at each begin, also when the backup is reused, so that the comparison at the end covers
    // this pass alone.
    if (p.verify) {
        verify_read(p.pv_hr, p.pv_raw);
        p.pv_cpu_hash = cpu_hash();
    }
    p.journal.count = 0;
    // From here on pass_refuse_write checks writes against the rectangle.
    p.active = true;
    p.local = kind == 2;
    p.kind = kind;
    p.diag.resource = nullptr;
    return 1;
}

// Puts back the journaled writes, then the pass rectangle, then the records, and closes the
// transaction. With keep the colour picture of the pass stays on the surfaces, while stencil, raw
// words, CPU copy and records still return to their old state.
void transaction_restore(int keep) {
    Pass& p = PS();
    State& s = S();
    if (!p.active) return;
    const int sc = s.hr_scale;
    // Newest entry first. If entries 0 and 1 cover the same pixels, entry 1 holds what the first
    // write left behind, and only entry 0, applied last, holds the contents from before the pass.
    for (int i = p.journal.count; i-- > 0;) {
        const int jx = p.journal.x[i], jy = p.journal.y[i], jw = p.journal.w[i], jh = p.journal.h[i];
        blit(p.jhr[i].fbo, s.hr_fbo, 0, 0, jx * sc, jy * sc, jw * sc, jh * sc,
             GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        blit(p.jraw[i].fbo, s.raw_fbo, 0, 0, jx, jy, jw, jh, GL_COLOR_BUFFER_BIT);
    }
    render_pass_journal_rollback(&p.journal, s.vram, 1024);
    blit(p.hr.fbo, s.hr_fbo, 0, 0, p.x * sc, p.y * sc, p.w * sc, p.h * sc,
         keep ? GL_STENCIL_BUFFER_BIT : GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    blit(p.raw.fbo, s.raw_fbo, 0, 0, p.x, p.y, p.w, p.h, GL_COLOR_BUFFER_BIT);
    // The wide surface is restored only if the slot for this column still uses the same
    // framebuffer; otherwise the saved rows belong to a surface that is no longer in use there.
    if (p.pb_wide_src && pass_wide_fbo_for(p.x) == p.pb_wide_src && p.wide.fbo) {
        const int os = s.out_scale, ww = WD().w * os;
        blit(p.wide.fbo, p.pb_wide_src, 0, 0, 0, p.y * os, ww, p.h * os,
             keep ? GL_STENCIL_BUFFER_BIT : GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        wst_add(wide_slot_of(p.pb_wide_src), 0, std::max(p.y, 0), WD().w, std::min(p.y + p.h, 512));
    }
    if (s.vram)
        for (int r = 0; r < p.h; ++r)
            std::memcpy(s.vram + size_t(p.y + r) * 1024 + p.x, p.cpu.data() + size_t(r) * p.w, size_t(p.w) * 2);
    // Follows the copies above, so that the old records again describe the old contents.
    put_records(p.rec);
    p.active = p.local = false;
    // After a kept picture the surface differs from the backup, so the next pass has to take a new
    // one.
    p.pb_valid = !keep;
    if (keep) {
        // Has to come after put_records, which overwrites the present records and would drop the
        // mark for the kept picture.
        present_dirty_rect(p.x, p.y, p.x + p.w - 1, p.y + p.h - 1, true);
        ++s.probe_dirty_marks;
        p.pv_ok = 1;
    } else if (p.verify) {
        verify_read(p.pv_hr2, p.pv_raw2);
        // Colour and raw words are compared inside the rectangle only; the hash covers the whole
        // CPU copy, journaled areas included.
        p.pv_ok = p.pv_hr == p.pv_hr2 && p.pv_raw == p.pv_raw2 && cpu_hash() == p.pv_cpu_hash;
    }
}

// The eye's picture into the staging pair.
bool capture_eye(unsigned eye) {
    Pass& p = PS();
    const State& s = S();
    const int sc = s.hr_scale, w = p.w * sc, h = p.h * sc;
    // Allows at most 16777216 pixels per eye. A 320 x 240 picture at scale 8 has 4915200 and fits;
    // at scale 16 it has 19660800 and is refused.
    if (uint64_t(w) * uint64_t(h) * 16 > (uint64_t(1) << 28)) return false;
    StereoPair& st = p.pair[p.current ^ 1];
    if (!make_copy(st.eye[eye], w, h, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, false)) return false;
    clear_errors();
    blit(s.hr_fbo, st.eye[eye].fbo, p.x * sc, p.y * sc, 0, 0, w, h, GL_COLOR_BUFFER_BIT);
    if (glGetError() != GL_NO_ERROR) return clear_errors(), false;
    st.mask |= 1u << eye;
    return true;
}

// Uses the same numbers as the kind of a transaction: 1 for stereo, 2 for a local view, anything
// else for a render pass.
int api_unavailable(int type) {
    return type == 1 ? gl_renderer_stereo_unavailable()
                     : type == 2 ? gl_renderer_local_view_unavailable() : gl_renderer_pass_unavailable();
}

void api_begin_diag(RenderPassBeginDiag* out) { gl_renderer_pass_begin_diag(out); }
uint64_t api_leaks() { return gl_renderer_pass_leaks(); }

// The one table through which render passes reach this renderer. Its address also serves as
// identity: a lost context removes the backend only if this table is the one installed.
const RenderPassBackend kBackend = [] {
    RenderPassBackend b{};
    b.unavailable = api_unavailable;
    b.pass_begin = gl_renderer_pass_begin;
    b.pass_end = gl_renderer_pass_end;
    b.local_view_begin = gl_renderer_local_view_begin;
    b.local_view_end = gl_renderer_local_view_end;
    b.stereo_begin = gl_renderer_stereo_begin;
    b.stereo_end = gl_renderer_stereo_end;
    b.stereo_stage_reset = gl_renderer_stereo_stage_reset;
    b.stereo_publish = gl_renderer_stereo_publish;
    b.stereo_stage_readback_pair = gl_renderer_stereo_stage_readback_pair;
    b.stereo_reset = gl_renderer_stereo_reset;
    b.stereo_set_presentation = gl_renderer_stereo_set_presentation;
    b.leaks = api_leaks;
    b.verify_vram = gl_renderer_pass_verify_vram;
    b.begin_diag = api_begin_diag;
    b.plan = gl_renderer_pass_plan;
    b.note_cost = gl_renderer_pass_note_cost;
    b.set_flip_shown = gl_renderer_pass_set_flip_shown;
    b.service_presents = gl_renderer_pass_service_presents;
    b.scene_prim_counts = gl_renderer_scene_prim_counts;
    // A lambda without captures converts to a plain function pointer. It picks one of the six
    // values that the diagnostics call fills in.
    b.uploaded_pixels = [] {
        uint64_t d[6];
        gl_renderer_runtime_diag(d);
        return d[2];
    };
    return b;
}();

}  // namespace

void render_pass_context_up() { render_pass_set_backend(&kBackend); }

void render_pass_context_lost() {
    Pass& p = PS();
    if (render_pass_backend() == &kBackend) render_pass_set_backend(nullptr);
    // The GL objects died with the context; the CPU-side buffers stay, but
    // for the journal's, which a renderer that comes back allocates anew.
    render_pass_journal_free(&p.journal);
    // Drops the names without deleting them. They mean nothing outside the lost context, and a
    // delete call could hit objects of a new context that were given the same numbers.
    auto forget = [](Copy& c) { c = Copy{}; };
    forget(p.hr), forget(p.raw), forget(p.wide);
    p.pb_wide_src = 0;
    for (int i = 0; i < RENDER_PASS_JOURNAL_MAX; ++i) forget(p.jhr[i]), forget(p.jraw[i]);
    for (StereoPair& st : p.pair) forget(st.eye[0]), forget(st.eye[1]), st.mask = 0;
    p.pb_valid = false;
    p.active = p.local = false;
    p.stereo_valid = false;
    pass_gen_context_lost();
}

// The backup was taken at the old scale and no longer fits the surface. The copies themselves are
// remade by make_copy once their new size is asked for.
void render_pass_scale_changed() {
    PS().pb_valid = false;
    pass_gen_clear();
}

// Decides about a write during a pass: 0 lets it go ahead, 1 tells the caller to drop it. A write
// that the policy wants journaled first has its old contents saved, from the surfaces as well as
// from the CPU copy.
int pass_refuse_write(const char* kind, int x, int y, int w, int h) {
    Pass& p = PS();
    if (!p.active) return 0;
    State& s = S();
    int32_t rx = x, ry = y, rw = w, rh = h;
    const int a = render_pass_vram_policy(&p.journal, p.x, p.y, p.w, p.h, 1024, 512, 1, &rx, &ry, &rw, &rh);
    if (a == 0) return 0;
    // A full journal or a missing CPU copy leads to the refusal below, because such a write could
    // not be undone.
    if (a == 1 && p.journal.count < RENDER_PASS_JOURNAL_MAX && s.vram) {
        const int n = p.journal.count, sc = s.hr_scale;
        if (make_copy(p.jhr[n], rw * sc, rh * sc, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, true) &&
            make_copy(p.jraw[n], rw, rh, GL_R16UI, GL_RED_INTEGER, GL_UNSIGNED_SHORT, false)) {
            // Earlier drawing has to reach the surfaces first, or the saved contents would lack it
            // and the rollback would erase it.
            flush_pending();
            // The entry has to get index n, because the surface copies were made in slot n and the
            // restore pairs them by index.
            if (render_pass_journal_add(&p.journal, s.vram, 1024, rx, ry, rw, rh) == n) {
                blit(s.hr_fbo, p.jhr[n].fbo, rx * sc, ry * sc, 0, 0, rw * sc, rh * sc,
                     GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
                blit(s.raw_fbo, p.jraw[n].fbo, rx, ry, 0, 0, rw, rh, GL_COLOR_BUFFER_BIT);
                ++p.journaled;
                return 0;
            }
        }
    }
    // Only the first eight refusals are printed; the counter goes on.
    if (p.leaks < 8)
        std::fprintf(stderr, "kestrune: render pass refused %s %d,%d %dx%d outside %d,%d %dx%d\n", kind, rx, ry, rw, rh,
                     p.x, p.y, p.w, p.h);
    ++p.leaks;
    return 1;
}

// Writes the published pair's eyes and their side-by-side image.
void dump_pair(const StereoPair& st) {
    Pass& p = PS();
    const int w = st.eye[0].w, h = st.eye[0].h;
    const size_t row = size_t(w) * 3;
    std::vector<uint8_t> eyes, sbs;
    try {
        eyes.resize(row * h * 2);
        sbs.resize(row * h * 2);
    } catch (const std::bad_alloc&) {
        return;  // stays armed
    }
    GLint align = 4;
    glGetIntegerv(GL_PACK_ALIGNMENT, &align);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    for (int e = 0; e < 2; ++e) {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, st.eye[e].fbo);
        glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, eyes.data() + row * h * e);
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, align);
    // Puts each row of eye 0 next to the same row of eye 1. With eyes 320 wide, row is 960 bytes
    // and a combined row 1920, the right half starting at byte 960.
    for (int y = 0; y < h; ++y) {
        std::memcpy(sbs.data() + 2 * row * y, eyes.data() + row * y, row);
        std::memcpy(sbs.data() + 2 * row * y + row, eyes.data() + row * h + row * y, row);
    }
    char path[512];
    const unsigned long long n = (unsigned long long)st.number;
    std::snprintf(path, sizeof path, "%s/p%06llu_%s.png", p.dump_dir, n, "left");
    png_write_rgb_below(path, eyes.data(), w, h);
    std::snprintf(path, sizeof path, "%s/p%06llu_%s.png", p.dump_dir, n, "right");
    png_write_rgb_below(path, eyes.data() + row * h, w, h);
    std::snprintf(path, sizeof path, "%s/p%06llu_sbs.png", p.dump_dir, n);
    png_write_rgb_below(path, sbs.data(), 2 * w, h);
    // The array holds 100 records, the same limit that arming sets for the number of dumps.
    if (p.capture_count < 100) {
        StereoCaptureRecord& r = p.captures[p.capture_count++];
        r.pair_number = st.number, r.guest_cycle = st.cycle;
        r.eye_w = uint32_t(w), r.eye_h = uint32_t(h);
        std::memcpy(r.view, st.view, sizeof r.view);
    }
    --p.dump_left;
}

// Hands the two textures of the published pair to the present path, or returns false and leaves
// the outputs untouched. No pass may be open, and the pair must be fresh by the guest's cycle
// counter.
bool stereo_present_source(int x, int y, int w, int h, unsigned* left, unsigned* right, int* ew, int* eh) {
    Pass& p = PS();
    const State& s = S();
    if (!p.stereo_valid || p.stereo_mode != 1 || p.active) return false;
    const StereoPair& st = p.pair[p.current];
    if (!render_pass_stereo_pair_fresh(st.cycle, psx_cycle_count, g_psx_vblank_cycles)) return false;
    // Comparing the eye width with the present scale rejects a pair captured before a scale
    // change: an eye 1280 wide fits a width of 320 only at scale 4.
    if (st.w != w || st.h != h || st.eye[0].w != s.hr_scale * w || gl_renderer_stereo_unavailable()) return false;
    (void)x, (void)y;
    *left = st.eye[0].tex, *right = st.eye[1].tex;
    *ew = st.eye[0].w, *eh = st.eye[0].h;
    ++p.stereo_presents;
    return true;
}

// Gives the first and last row of the open pass, both inclusive: y = 16 with h = 224 gives 16 and
// 239.
bool pass_rows(int* top, int* bottom) {
    const Pass& p = PS();
    if (!p.active) return false;
    *top = p.y, *bottom = p.y + p.h - 1;
    return true;
}

// The returned objects stay owned by this module. After the next publish the pair becomes the
// staging pair, and new captures then overwrite it.
bool stereo_published_eye(unsigned eye, unsigned* fbo, unsigned* tex, int* w, int* h) {
    const Pass& p = PS();
    if (!p.stereo_valid || eye > 1) return false;
    const Copy& c = p.pair[p.current].eye[eye];
    if (!c.fbo) return false;
    *fbo = c.fbo, *tex = c.tex, *w = c.w, *h = c.h;
    return true;
}

}  // namespace glr

using namespace glr;

extern "C" {

int gl_renderer_pass_unavailable(void) {
    // Render passes make the in-between frames of frame interpolation that
    // follows guest frame flips.
    refuse_forced();
    const State& s = S();
    const InterpView iv = interp_view();
    // Written as a negated comparison so that a rate that is not a number is turned away as well
    // as zero or a negative one.
    if (!s.ctx || !s.raster_ok || !iv.enabled || iv.suspended || iv.source != 1 || !(iv.source_hz > 0))
        return RENDER_PASS_NOT_SET_UP;
    if ((s.cpu_auth_dual && !render_pass_netplay_enabled()) || refuse_forced() || iv.path == 1 || s.hiw)
        return RENDER_PASS_REFUSED;
    // Tested last, so busy is reported only when neither the setup nor a refusal stands in the
    // way.
    if (iv.valid <= 0) return RENDER_PASS_BUSY;
    return RENDER_PASS_READY;
}

int gl_renderer_pass_ready(void) { return gl_renderer_pass_unavailable() == 0; }

int gl_renderer_pass_force_refuse(int on) { return PS().force_refuse = on ? 1 : 0; }

int gl_renderer_local_view_unavailable(void) {
    if (const int r = unavailable_common()) return r;
    const State& s = S();
    // Local views need cpu_auth_dual, while stereo eyes refuse it, so at most one of the two is
    // available at a time.
    if (!s.cpu_auth_dual || s.hiw || refuse_forced()) return RENDER_PASS_REFUSED;
    return RENDER_PASS_READY;
}

int gl_renderer_stereo_unavailable(void) {
    if (const int r = unavailable_common()) return r;
    const State& s = S();
    if (s.cpu_auth_dual || WD().w > 0 || s.hiw || refuse_forced()) return RENDER_PASS_REFUSED;
    return RENDER_PASS_READY;
}

int gl_renderer_pass_begin(int x, int y, int w, int h, int new_generation, int span, int reuse) {
    gl_rth_acquire("pass_begin");
    return transaction_begin(x, y, w, h, reuse, 0, new_generation, span);
}

void gl_renderer_pass_end(unsigned phase, int keep_image) {
    gl_rth_acquire("pass_end");
    if (!PS().active) return;
    flush_pending();
    // The generation takes its image while the pass picture is still on the surface, that is
    // before the restore. Phase 0 stores no image.
    if (keep_image && phase) pass_gen_end(phase);
    transaction_restore(0);
}

uint64_t gl_renderer_pass_allocs(void) { return PS().allocs; }

void gl_renderer_pass_service_presents(void) {
    gl_rth_acquire("pass_service_presents");
    if (gl_renderer_pass_unavailable() != 0 || PS().active) return;
    // Presents that fall due while a series of passes runs show the
    // generation's images instead of waiting for the series to end.
    uint64_t deadline = 0;
    while (interp_schedule_due(&deadline)) {
        latency_ring_mark(2);
        const int shown = pass_gen_present(deadline);
        latency_ring_mark(3);
        // Leaves without consuming the due time, so a present for which no image could be shown
        // stays due.
        if (!shown) break;
        interp_schedule_consume();
        pass_gen_count_early();
    }
}

int gl_renderer_local_view_begin(int x, int y, int w, int h) {
    gl_rth_acquire("local_view_begin");
    return transaction_begin(x, y, w, h, 0, 2);
}

int gl_renderer_local_view_end(int keep) {
    gl_rth_acquire("local_view_end");
    Pass& p = PS();
    // Ends only a local view; an open render pass or stereo eye is left as it is and the call
    // returns 0.
    if (!p.active || !p.local) return 0;
    flush_pending();
    transaction_restore(keep);
    if (keep) ++p.local_commits;
    return 1;
}

int gl_renderer_stereo_begin(int x, int y, int w, int h, int reuse) {
    gl_rth_acquire("stereo_begin");
    return transaction_begin(x, y, w, h, reuse, 1);
}

// Restores the surfaces whether or not the eye could be captured. The result is 0 only if no pass
// was open or a wanted picture was not copied.
int gl_renderer_stereo_end(unsigned eye, int keep_image) {
    gl_rth_acquire("stereo_end");
    Pass& p = PS();
    if (!p.active) return 0;
    flush_pending();
    const bool copied = keep_image && eye < 2 && capture_eye(eye);
    transaction_restore(0);
    return copied || !keep_image;
}

// Forgets the staged eyes but keeps their textures for the next capture. Publishing does not clear
// the mask of the pair that turns into the staging pair, so a new pair starts with this call.
void gl_renderer_stereo_stage_reset(void) { PS().pair[PS().current ^ 1].mask = 0; }

int gl_renderer_stereo_publish(uint64_t pair_number, uint64_t guest_cycle, const void* view) {
    gl_rth_acquire("stereo_publish");
    Pass& p = PS();
    StereoPair& st = p.pair[p.current ^ 1];
    // Needs both eyes at the same size, since the dump places them side by side with the
    // dimensions of eye 0.
    if (st.mask != 3 || st.eye[0].w != st.eye[1].w || st.eye[0].h != st.eye[1].h) return 0;
    st.number = pair_number, st.cycle = guest_cycle;
    if (view) std::memcpy(st.view, view, sizeof st.view);
    p.current ^= 1;
    p.stereo_valid = true;
    // st still refers to the same pair after the flip, which is now the published one.
    if (p.dump_left > 0) dump_pair(st);
    return 1;
}

void gl_renderer_stereo_diag(StereoDiag* out) {
    if (!out) return;
    const Pass& p = PS();
    const StereoPair& st = p.pair[p.current];
    *out = StereoDiag{st.number, st.cycle, p.stereo_presents, p.stereo_valid, p.pair[p.current ^ 1].mask,
                      p.stereo_mode, uint32_t(st.eye[0].w), uint32_t(st.eye[0].h), 0};
}

void gl_renderer_stereo_dump_arm(const char* dir, int count) {
    Pass& p = PS();
    // A missing directory or a count below 1 turns dumping off. Otherwise the count is capped at
    // 100 and the capture records start afresh.
    if (!dir || !dir[0] || count < 1) {
        p.dump_left = 0;
        return;
    }
    std::snprintf(p.dump_dir, sizeof p.dump_dir, "%s", dir);
    p.dump_left = std::min(count, 100);
    p.capture_count = 0;
}

unsigned gl_renderer_stereo_capture_records(void* out, unsigned max) {
    const Pass& p = PS();
    const unsigned n = std::min(max, p.capture_count);
    if (out && n) std::memcpy(out, p.captures, n * sizeof(StereoCaptureRecord));
    return out ? n : 0;
}

// Reads the staged pair, not the published one, scaled to w x h per eye. The buffer must hold w *
// 2h * 4 bytes, for example 491520 for 256 x 240.
int gl_renderer_stereo_stage_readback_pair(unsigned w, unsigned h, void* rgba) {
    if (w < 1 || w > 1024 || h < 1 || h > 512 || !rgba) return 0;
    gl_rth_acquire("capture_readback_pair");
    Pass& p = PS();
    StereoPair& st = p.pair[p.current ^ 1];
    if (st.mask != 3) return 0;
    static Copy target;
    if (!make_copy(target, int(w), int(2 * h), GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, false)) return 0;
    GLint align = 4;
    glGetIntegerv(GL_PACK_ALIGNMENT, &align);
    for (int e = 0; e < 2; ++e) {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, st.eye[e].fbo);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target.fbo);
        glDisable(GL_SCISSOR_TEST);
        // Eye 0 fills rows 0 to h - 1 and eye 1 the h rows after them, so one read fetches both.
        glBlitFramebuffer(0, 0, st.eye[e].w, st.eye[e].h, 0, int(h) * e, int(w), int(h) * (e + 1), GL_COLOR_BUFFER_BIT,
                          GL_NEAREST);
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, target.fbo);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, int(w), int(2 * h), GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    glPixelStorei(GL_PACK_ALIGNMENT, align);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return 1;
}

// Returns stereo to its idle state. The eye textures stay allocated and the pair index keeps its
// value, as either pair can serve as the staging pair.
void gl_renderer_stereo_reset(void) {
    Pass& p = PS();
    p.stereo_valid = false;
    p.pair[0].mask = p.pair[1].mask = 0;
    p.stereo_mode = 0;
    p.stereo_presents = 0;
    p.dump_left = 0;
    p.capture_count = 0;
}

// 0 turns the stereo picture off and 1 lets the present path use it. Larger values are refused and
// leave the mode as it was.
int gl_renderer_stereo_set_presentation(unsigned mode) {
    if (mode > 1) return 0;
    PS().stereo_mode = mode;
    return 1;
}

void gl_renderer_pass_begin_diag(RenderPassBeginDiag* out) {
    if (out) *out = PS().diag;
}

uint64_t gl_renderer_pass_leaks(void) { return PS().leaks; }
// Stays 1 while verification is off, so a 1 shows a real comparison only when
// PSX_RENDER_PASS_VERIFY is set.
int gl_renderer_pass_verify_vram(void) { return PS().pv_ok; }
uint64_t gl_renderer_pass_journaled(void) { return PS().journaled; }
uint64_t gl_renderer_pass_backups_reused(void) { return PS().reused; }

}  // extern "C"
