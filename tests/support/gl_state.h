// What the OpenGL tests and benchmarks need of the renderer beyond its
// interface: the scale in force (from the scale report), waiting for the GPU
// before a readback or a timing, and switching batch sharing inside one
// process so that both modes can be compared.
#pragma once
#include "gpu_gl/gl_internal.h"
#include "gpu_gl/gl_renderer.h"
#include "gpu_gl/gl_rth.h"

// The scale the surfaces were made at; 0 while they are not up.
inline int gl_scale_in_force() {
    GlScaleInfo info{};
    gl_renderer_scale_info(&info);
    return info.effective;
}

inline bool gl_surfaces_up() { return gl_scale_in_force() > 0; }

// Draws everything pending and waits until the GPU has finished it.
inline void gl_finish_gpu() {
    using namespace glr;
    gl_rth_acquire("finish_gpu");
    if (!S().raster_ok) return;
    batch_flush("finish");
    flush_cpu_upload();
    glFinish();
}

// Whether untextured primitives join the textured batch (flushes first).
inline void gl_set_batch_sharing(bool on) {
    using namespace glr;
    batch_flush("sharing switch");
    batch_sharing_mode = on ? 1 : 0;
}
