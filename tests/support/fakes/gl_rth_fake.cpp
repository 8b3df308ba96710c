// The OpenGL render thread (runtime/gpu_gl/gl_rth.cpp): not running.
#include "gpu_gl/gl_renderer.h"

extern "C" int gl_renderer_render_thread_active(void) { return 0; }
