// The OpenGL frame generation's switch notice (runtime/gpu_gl/gl_fg_capture.cpp): nothing to do.

extern "C" void gl_renderer_fg_switched(int) {}
