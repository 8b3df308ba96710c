// What the render thread asks of frame generation: whether it is on, the
// capture of each executed command, the present hook, the break when the
// render thread gives up its context, the periodic tick, and the flags the
// overlay-and-swap step reads (gl_fg_capture.cpp, gl_fg_tick.cpp).
#pragma once
#include <cstdint>

#include "render_thread/rt_ring.h"

namespace glr {

bool fg_on();
// Clears the capture state (game thread, before the render thread starts).
void fg_reset();
void fg_capture(const RtCmdHeader* header, const void* payload);
// A recorded present (opcode 31 or 32) while frame generation is on.
void fg_on_present(uint16_t opcode, const int32_t* payload, uint32_t bytes);
void fg_break();
// A guest frame ended (game thread): notes whether it came late.
void fg_note_guest_frame();
// The render thread's tick: the next due time in nanoseconds, 0 for none.
uint64_t fg_tick(void* user, uint64_t now_ns);
// The present path keeps the real picture instead of swapping it.
bool fg_capture_real();
// A generated frame is being presented; the flip counter of real frames.
bool fg_presenting();
uint64_t fg_flips();

}  // namespace glr
