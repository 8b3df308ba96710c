// The present thread's OpenGL side: a second context sharing objects with
// the main one, slot framebuffers the render thread draws finished frames
// into, fences in both directions, and the blit-and-swap on the present
// thread.
#include "gpu_gl/gl_present_thread.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "gpu_gl/gl_internal.h"
#include "gpu_gl/gl_platform.h"
#include "render_thread/pt_queue.h"

using namespace glr;

namespace glr {
void gl_window_swap();
}

namespace {

// The requested settings, read when the thread starts; changing them does not affect one already
// running.
std::atomic<int> s_pt_want{0}, s_pt_slots{2};
bool s_pt_on = false;
void* s_pt_ctx = nullptr;
GLenum s_pt_format = GL_RGBA8;
// Producer side (main context), per slot.
GLuint s_pts_fbo[4], s_pts_tex[4], s_pts_rb[4];
// The render thread writes these and the present thread reads them. The generation goes up each
// time a slot's texture is replaced.
std::atomic<int> s_pts_w[4], s_pts_h[4], s_pts_gen[4];
int s_cur = -1;  // the slot being drawn (the producer's copy of the queue's)
// Present side (its own context).
GLuint s_ptp_fbo[4];
// The generation whose texture is attached to each present-side framebuffer. Framebuffer objects
// are not shared between contexts, textures are, so each side has its own set over the same
// textures.
int s_ptp_gen[4];
int s_ptp_interval_gen = -1;
std::atomic<int> s_pt_interval_gen{0}, s_pt_interval{1};
// Set on the present thread, so that its binds of framebuffer 0 still mean the real window.
thread_local bool t_present = false;

void(EPOXY_CALLSPEC* s_raw_bind)(GLenum, GLuint) = nullptr;

// Stands in for glBindFramebuffer: while the present thread runs, code that binds the window gets
// the current slot instead and needs no change. pt_target_fbo binds through s_raw_bind and so does
// not come back here.
void EPOXY_CALLSPEC redirect_bind(GLenum target, GLuint fbo) {
    if (fbo == 0 && s_pt_on && !t_present) fbo = pt_target_fbo();
    s_raw_bind(target, fbo);
}

int32_t pt_cb_ctx(void*, int32_t flag) {
    State& s = S();
    if (flag) {
        t_present = true;
        if (!gl_platform_make_current(s.win, s_pt_ctx)) return 0;
        // No generation is -1, so the first present in this context sets the swap interval.
        s_ptp_interval_gen = -1;
        return 1;
    }
    // These framebuffers must be deleted here, while the context that made them is still current.
    for (int i = 0; i < 4; ++i) {
        if (s_ptp_fbo[i]) glDeleteFramebuffers(1, &s_ptp_fbo[i]);
        s_ptp_fbo[i] = 0, s_ptp_gen[i] = 0;
    }
    glFinish();
    gl_platform_make_current(s.win, nullptr);
    return 1;
}

uint64_t pt_cb_present(void*, int32_t slot, uint64_t fence) {
    State& s = S();
    if (s_ptp_interval_gen != s_pt_interval_gen.load()) {
        // The generation is taken before the value. If a change lands in between, the generation
        // differs again at the next present and the interval is set once more.
        s_ptp_interval_gen = s_pt_interval_gen.load();
        const int iv = s_pt_interval.load();
        // A negative interval asks for adaptive sync, which a driver may refuse; ordinary sync is
        // then used.
        if (!gl_platform_set_swap_interval(iv) && iv < 0) gl_platform_set_swap_interval(1);
    }
    if (fence) {
        GLsync f = reinterpret_cast<GLsync>(fence);
        // The wait is done by the GPU, not this thread: the blit cannot overtake the drawing of
        // the frame. GL keeps a deleted sync object alive until such waits are over.
        glWaitSync(f, 0, GL_TIMEOUT_IGNORED);
        glDeleteSync(f);
    }
    const int gen = s_pts_gen[slot].load();
    // A new generation means the producer replaced the slot's texture, so the attachment is made
    // again.
    if (!s_ptp_fbo[slot] || s_ptp_gen[slot] != gen) {
        if (!s_ptp_fbo[slot]) glGenFramebuffers(1, &s_ptp_fbo[slot]);
        s_raw_bind(GL_READ_FRAMEBUFFER, s_ptp_fbo[slot]);
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s_pts_tex[slot], 0);
        s_ptp_gen[slot] = gen;
    }
    const int sw = s_pts_w[slot].load(), sh = s_pts_h[slot].load();
    int W = 0, H = 0;
    gl_platform_drawable_size(s.win, &W, &H);
    s_raw_bind(GL_READ_FRAMEBUFFER, s_ptp_fbo[slot]);
    s_raw_bind(GL_DRAW_FRAMEBUFFER, 0);
    glDisable(GL_SCISSOR_TEST);
    // The window may have been resized since the frame was drawn; the old frame is then stretched
    // to the new size.
    if (W == sw && H == sh) {
        glBlitFramebuffer(0, 0, sw, sh, 0, 0, W, H, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    } else {
        glViewport(0, 0, W, H);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glBlitFramebuffer(0, 0, sw, sh, 0, 0, W, H, GL_COLOR_BUFFER_BIT, GL_LINEAR);
    }
    // Marks the end of the blit, so that the slot's next user can wait for it; the swap that
    // follows flushes it.
    GLsync done = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    gl_window_swap();
    return reinterpret_cast<uint64_t>(done);
}

void pt_cb_dispose(void*, uint64_t value) {
    if (value) glDeleteSync(reinterpret_cast<GLsync>(value));
}

// Runs in the producer's context, which owns the framebuffer. The texture may still be attached on
// the present side, and GL keeps its storage until that attachment goes. The zeroed names make
// pt_target_fbo build the slot anew.
void delete_slot(int i) {
    if (s_pts_fbo[i]) glDeleteFramebuffers(1, &s_pts_fbo[i]);
    if (s_pts_rb[i]) glDeleteRenderbuffers(1, &s_pts_rb[i]);
    if (s_pts_tex[i]) glDeleteTextures(1, &s_pts_tex[i]);
    s_pts_fbo[i] = s_pts_rb[i] = s_pts_tex[i] = 0;
    s_pts_w[i] = s_pts_h[i] = 0;
}

}  // namespace

namespace glr {

bool pt_on() { return s_pt_on; }

void bind_fb_raw(GLenum target, GLuint fbo) {
    if (s_raw_bind) s_raw_bind(target, fbo);
    else glBindFramebuffer(target, fbo);
}

void install_fb_redirect() {
    // A second run would save redirect_bind as the raw function, which would then call itself
    // without end.
    if (s_raw_bind) return;
    // The first call resolves libepoxy's entry point; then it is ours.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    s_raw_bind = epoxy_glBindFramebuffer;
    epoxy_glBindFramebuffer = redirect_bind;
}

// Returns the current slot's framebuffer, rebuilt if the window's size has changed, or 0 when the
// thread is off.
GLuint pt_target_fbo() {
    if (!s_pt_on || s_cur < 0) return 0;
    State& s = S();
    int W = 0, H = 0;
    gl_platform_drawable_size(s.win, &W, &H);
    // A minimised window can report a size of zero, which would give an incomplete framebuffer.
    W = std::max(W, 1), H = std::max(H, 1);
    const int i = s_cur;
    if (s_pts_fbo[i] && s_pts_w[i] == W && s_pts_h[i] == H) return s_pts_fbo[i];
    delete_slot(i);
    // This can run inside another routine's framebuffer bind, so the texture and renderbuffer
    // bindings it disturbs are put back below.
    GLint old_tex = 0, old_rb = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &old_tex);
    glGetIntegerv(GL_RENDERBUFFER_BINDING, &old_rb);
    s_pts_tex[i] = make_tex(GLint(s_pt_format), W, H, GL_RGBA, GL_UNSIGNED_BYTE);
    glGenRenderbuffers(1, &s_pts_rb[i]);
    glBindRenderbuffer(GL_RENDERBUFFER, s_pts_rb[i]);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, W, H);
    glGenFramebuffers(1, &s_pts_fbo[i]);
    s_raw_bind(GL_FRAMEBUFFER, s_pts_fbo[i]);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s_pts_tex[i], 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, s_pts_rb[i]);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        std::printf("kestrune: present thread: slot FBO incomplete\n");
    glBindTexture(GL_TEXTURE_2D, GLuint(old_tex));
    glBindRenderbuffer(GL_RENDERBUFFER, GLuint(old_rb));
    s_pts_w[i] = W, s_pts_h[i] = H;
    s_pts_gen[i] += 1;
    return s_pts_fbo[i];
}

void pt_hand_over() {
    // Makes sure the slot has storage of the right size even if this frame never bound the window.
    pt_target_fbo();
    GLsync f = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    // Without a flush the fence might never reach the GPU, and the other context would wait on it
    // for ever.
    glFlush();
    uint64_t recycled = 0;
    const int next = pt_submit(reinterpret_cast<uint64_t>(f), &recycled, nullptr);
    // A negative result leaves the producer on the slot it has.
    if (next >= 0) s_cur = next;
    if (recycled) {
        GLsync r = reinterpret_cast<GLsync>(recycled);
        // Holds back further drawing on the GPU until the work behind the returned fence is done.
        glWaitSync(r, 0, GL_TIMEOUT_IGNORED);
        glDeleteSync(r);
    }
    // Bindings that still name a slot follow the hand-over to the new one.
    GLint draw = 0, read = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
    for (int i = 0; i < 4; ++i) {
        // Binding 0 goes through redirect_bind, which now resolves to the new slot.
        if (s_pts_fbo[i] && GLuint(draw) == s_pts_fbo[i]) glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        if (s_pts_fbo[i] && GLuint(read) == s_pts_fbo[i]) glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    }
}

void pt_note_swap_interval(int interval) {
    // Stored before the generation is raised, so that a present which sees the new generation also
    // reads the new interval.
    s_pt_interval = interval;
    s_pt_interval_gen += 1;
}

void gl_present_thread_begin() {
    State& s = S();
    if (!s_pt_want.load() || s_pt_on || !s.win || !s.ctx) return;
    if (epoxy_gl_version() < 32 && !epoxy_has_gl_extension("GL_ARB_sync")) {
        std::printf("kestrune: present thread: no sync objects; swaps stay on the render thread\n");
        return;
    }
    bind_fb_raw(GL_FRAMEBUFFER, 0);
    // Old errors are drained first, so that the check below reports on the alpha query alone.
    while (glGetError() != GL_NO_ERROR) {
    }
    GLint alpha = 8;
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_BACK_LEFT, GL_FRAMEBUFFER_ATTACHMENT_ALPHA_SIZE, &alpha);
    // The slots have an alpha channel when the window has one, or when the query fails.
    s_pt_format = glGetError() != GL_NO_ERROR || alpha > 0 ? GL_RGBA8 : GL_RGB8;
    s_pt_ctx = gl_platform_create_shared_context(s.win);
    if (!s_pt_ctx) {
        std::printf("kestrune: present thread: shared context failed (%s); swaps stay on the render thread\n",
                    gl_platform_error());
        // Creating a context can change which one is current, so the main one is selected again.
        gl_platform_make_current(s.win, s.ctx);
        return;
    }
    gl_platform_make_current(s.win, nullptr);
    gl_platform_make_current(s.win, s.ctx);
    for (int i = 0; i < 4; ++i) s_pts_fbo[i] = s_ptp_fbo[i] = 0;
    s_pt_interval = s.swap_interval;
    const PtConfig cfg{s_pt_slots.load(), pt_cb_ctx, pt_cb_present, pt_cb_dispose, nullptr};
    if (pt_start(&cfg)) {
        s_cur = pt_current();
        s_pt_on = true;
        std::printf("kestrune: present thread on (%d slots)\n", cfg.slots);
        return;
    }
    std::printf("kestrune: present thread: start failed; swaps stay on the render thread\n");
    gl_platform_delete_context(s_pt_ctx);
    s_pt_ctx = nullptr;
    gl_platform_make_current(s.win, s.ctx);
}

void gl_present_thread_end() {
    if (!s_pt_on) return;
    State& s = S();
    glFlush();
    // The thread is stopped before the slots and its context are deleted, as it uses both until
    // then.
    pt_stop();
    s_pt_on = false;
    s_cur = -1;
    for (int i = 0; i < 4; ++i) delete_slot(i);
    gl_platform_delete_context(s_pt_ctx);
    s_pt_ctx = nullptr;
    gl_platform_make_current(s.win, s.ctx);
    bind_fb_raw(GL_FRAMEBUFFER, 0);
}

}  // namespace glr

extern "C" {

void gl_renderer_set_present_thread(int want, int slots) {
    s_pt_want = want != 0;
    // At least two slots, and no more than the per-slot arrays hold.
    s_pt_slots = std::clamp(slots, 2, 4);
}

int gl_renderer_present_thread_active(void) { return s_pt_on ? 1 : 0; }

int gl_renderer_present_thread_json(char* buf, uint64_t size) {
    if (!buf || !size) return 0;
    PtStats st;
    pt_get_stats(&st);
    const double avg = st.presents ? double(st.present_ns) / double(st.presents) / 1e6 : 0.0;
    const int n = std::snprintf(buf, size,
                                "\"present_thread\":{\"active\":%d,\"slots\":%d,\"submits\":%llu,\"presents\":%llu,"
                                "\"waits\":%llu,\"wait_ms\":%.3f,\"swap_ms_avg\":%.3f,\"swap_ms_max\":%.3f,"
                                "\"queued_high\":%d,\"dropped\":%llu}",
                                s_pt_on ? 1 : 0, st.slots, (unsigned long long)st.submits,
                                (unsigned long long)st.presents, (unsigned long long)st.waits,
                                double(st.wait_ns) / 1e6, avg, double(st.present_max_ns) / 1e6, st.queued_high,
                                (unsigned long long)st.drops);
    // snprintf reports the length it wanted, so a cut text is reported as size - 1, the characters
    // really stored: 99 for a buffer of 100.
    return n < 0 ? 0 : int(std::min<uint64_t>(uint64_t(n), size - 1));
}

}  // extern "C"
