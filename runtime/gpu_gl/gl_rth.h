// The OpenGL back end on the render thread, as the other files of the back
// end see it: whether commands are being recorded, the borrow that parks the
// render thread and hands the context to the calling thread, the recorded
// presents with their overlay images, and the frame cost bookkeeping.
#pragma once
#include <cstdint>

namespace glr {

// Threading is in force (the game thread talks to the recorder table).
bool rth_on();
// Borrows the context for the calling (game) thread until the next frame
// boundary; no effect on the render thread, without threading, or when the
// context is already borrowed.
void gl_rth_acquire(const char* reason);
// The same for the guest reading VRAM: presents the render thread reaches
// while the game thread waits for it are dropped.
void gl_rth_acquire_for_read(const char* reason);
// 1 when the calling back-end function must record a command.
int rth_record_mode();
// For the present functions: true when the present was recorded for the
// render thread (the caller returns); otherwise the caller presents directly
// (a refused record has borrowed the context first).
bool rth_present_recorded(uint16_t opcode, int count, const int32_t* args);

// The overlay images of a present being replayed on the render thread.
struct RthOverlay {
    int active = 0, needs_present = 0;
    const uint32_t* image[4] = {};
    int w[4] = {}, h[4] = {};
    float slide = 0;
};
const RthOverlay& rth_overlay();
// An overlay must be drawn or cleared by this present, so an unchanged
// picture is presented again: on the render thread the replayed present's
// recorded answer, elsewhere the on-screen display's own.
bool rth_overlay_needs_present();

// The recorded present's overlay header (80 bytes, then the images) as the
// overlay step reads it; clearing ends it.
void rth_load_overlay(const int32_t* payload, uint32_t bytes);
void rth_clear_overlay();
// A recorded present as the render thread shows it: skipped when stale.
void rth_present_replay(uint16_t opcode, const int32_t* payload, uint32_t bytes);
// A present now would be skipped as stale (frames queued behind it).
bool rth_present_stale();
// The real frame's cost measurement pauses around a generated frame.
void rth_frame_pause();
void rth_frame_resume();
double rth_real_cost_ema();

// Swap time on the render thread (the frame cost excludes it).
void rth_note_swap_ns(uint64_t ns);

// A projected triangle recorded for the render thread: the three vertices
// (eight doubles each) and page, palette x and y, raw, semi-transparency
// and perspective; false when the ring refused it.
bool rth_record_projected(const double v[24], const int32_t trailing[6]);
// A read-back of a rectangle's raw words into dest, run by the render thread
// in its turn; false when the ring refused it.
bool rth_record_fbo_peek(int x, int y, int w, int h, uint16_t* dest);
// The game thread's mirror: a native-wide target is current.
bool rth_mirror_wide_current();

}  // namespace glr
