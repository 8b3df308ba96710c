// Drawing threads of the software rasteriser. The thread that calls the
// rasteriser draws each primitive into its own rows at once and queues it,
// with a copy of the state it is drawn with, for the workers; every drawing
// thread draws every primitive, in order, into its own interleaved rows of
// each target, so the pixels are the ones a single thread would draw. Anything that reads or moves VRAM or surfaces outside a
// primitive first waits for the queue to drain (sw_renderer_finish).
#pragma once
#include <cstdint>

namespace swr {

// A primitive's VRAM footprint, inclusive corners (before clipping).
struct Rect {
    int x0, y0, x1, y1;
};

// Where a textured primitive reads VRAM: its texture page and CLUT.
struct TextureSource {
    int texpage, clut_x, clut_y;
};

// The drawing part of one public primitive call, replayed from its arguments.
using DrawFn = void (*)(const int32_t* args);
constexpr int kMaxDrawArgs = 24;

// Queues the primitive when drawing threads run; false when the caller must
// draw it itself (no threads, or a primitive that samples what it draws).
// On true the caller has drawn its own rows and its state has been advanced.
bool submit_draw(DrawFn fn, const int32_t* args, int nargs, const Rect& dest, const TextureSource* tex);

// Waits for the queue to drain; rows lent to the reference stay lent (the
// caller settles those it reads or writes past the rasteriser).
void finish_drawing();

// Drawing threads configured (1..8), 0 until a setting or the first
// primitive takes the default: the cores the process may run on minus one
// (all of them on one or two cores), at most 8.
extern int draw_threads;
int default_threads();

// The classifier's answer for the primitive being drawn: asked once on the
// calling thread, replayed on the drawing threads.
int prim_backdrop();

}  // namespace swr
