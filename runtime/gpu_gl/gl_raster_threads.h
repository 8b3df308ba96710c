// The drawing threads of a software OpenGL rasteriser (Mesa's llvmpipe)
// share the cores with the emulation thread. Run below it, they leave the
// guest its pace: a rasteriser that falls behind costs presented pictures,
// not guest frames. Hardware drivers' threads are left alone.
#pragma once

// True for the GL_RENDERER names of Mesa's software rasterisers.
bool renderer_name_is_software_rasteriser(const char* gl_renderer);

// Remembers whether the current context's renderer is a software rasteriser
// and, if it is, lowers the threads it has started so far.
void gl_raster_threads_detect(const char* gl_renderer);
// Lowers rasteriser threads started since the last call (a context made
// later may bring its own); nothing unless a software rasteriser was
// detected. The first lowering is logged with the reason.
void gl_raster_threads_lower();
// The nice value the rasteriser threads get above the emulation thread's.
constexpr int kRasterThreadNiceAbove = 5;
