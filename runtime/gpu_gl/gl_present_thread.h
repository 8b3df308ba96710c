// The OpenGL side of the present thread: started with the render thread
// when the host asked for it, it swaps frames that the render thread drew
// into off-screen slots, through a second context sharing objects with the
// first. While it runs, binding framebuffer 0 names the current slot.
#pragma once
#include <epoxy/gl.h>

#include <cstdint>

namespace glr {

// Inside the render-thread start (game thread, main context current).
void gl_present_thread_begin();
// After the render thread stopped, or when it failed to start.
void gl_present_thread_end();
bool pt_on();
// The current slot's framebuffer, (re)made at the window size; 0 without one.
GLuint pt_target_fbo();
// Hands the frame drawn into the current slot to the present thread.
void pt_hand_over();
// The real framebuffer binder, bypassing the slot redirect.
void bind_fb_raw(GLenum target, GLuint fbo);
// The swap interval the present thread applies to its context.
void pt_note_swap_interval(int interval);
// Installs the binder that redirects framebuffer 0 (at context creation).
void install_fb_redirect();

}  // namespace glr

extern "C" {
void gl_renderer_set_present_thread(int want, int slots);
int gl_renderer_present_thread_active(void);
int gl_renderer_present_thread_json(char* buf, uint64_t size);
}
