// A hidden OpenGL window for the renderer tests (run under Xvfb). Without a
// display the tests skip, unless PSX_GL_TESTS_REQUIRED is set (CI), where a
// missing context is a failure.
#pragma once
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "gpu/gpu_renderer.h"
#include "gpu_gl/gl_platform.h"
#include "gpu_gl/gl_renderer.h"
#include "psx_gpu.h"

class GlContext {
public:
    // Brings the renderer up at the given internal scale; false (with the
    // reason) when no context can be made.
    static bool up(int scale, const char** why) {
        const char* unused = nullptr;
        if (!why) why = &unused;
        static bool sdl_ok = SDL_Init(SDL_INIT_VIDEO) == 0;
        if (!sdl_ok) return *why = "no display for SDL video", false;
        if (!window()) {
            gl_platform_request_core_context();
            window() = SDL_CreateWindow("gl test", 0, 0, 640, 480, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
            if (!window()) return *why = "no OpenGL window", false;
        }
        if (gl_renderer_ready() && gl_renderer_scale() == scale) return true;
        gl_renderer_shutdown();
        GL_BACKEND.set_scale(scale);
        if (!gl_renderer_init_context(window())) return *why = "no OpenGL 3.3 context", false;
        return true;
    }
    static SDL_Window*& window() {
        static SDL_Window* w = nullptr;
        return w;
    }
};

#define GL_TEST_UP(scale)                                                                        \
    do {                                                                                         \
        const char* why = "";                                                                    \
        if (!GlContext::up(scale, &why)) {                                                       \
            const char* req = std::getenv("PSX_GL_TESTS_REQUIRED");                              \
            if (req && *req && *req != '0') FAIL() << "OpenGL required here: " << why;           \
            GTEST_SKIP() << "OpenGL tests need a display: " << why;                              \
        }                                                                                        \
    } while (0)

inline void gp0(std::initializer_list<uint32_t> words) {
    for (uint32_t w : words) {
        gpu_set_gp0_source(PSX_GPU_GP0_ADDR);
        gpu_write_gp0(w);
    }
}
inline void gp0v(const std::vector<uint32_t>& words) {
    for (uint32_t w : words) {
        gpu_set_gp0_source(PSX_GPU_GP0_ADDR);
        gpu_write_gp0(w);
    }
}
inline uint32_t xy(int x, int y) { return uint32_t(y & 0xFFFF) << 16 | uint32_t(x & 0xFFFF); }
inline uint32_t c24(int r, int g, int b) { return uint32_t(r | g << 8 | b << 16); }

inline void upload(int x, int y, int w, int h, const std::vector<uint16_t>& px) {
    gp0({0xA0000000, xy(x, y), uint32_t(h) << 16 | uint32_t(w)});
    for (size_t i = 0; i < px.size(); i += 2)
        gp0({uint32_t(px[i]) | uint32_t(i + 1 < px.size() ? px[i + 1] : 0) << 16});
}

// Deterministic words: some zero (transparent), some with the mask bit.
inline std::vector<uint16_t> noise(size_t n, uint32_t seed) {
    std::vector<uint16_t> v(n);
    for (auto& w : v) {
        seed = seed * 1664525u + 1013904223u;
        w = uint16_t(seed >> 16);
        if ((seed & 0xF00) == 0x100) w = 0;
    }
    return v;
}

// A reset GPU on the given back end with the whole VRAM as drawing area.
inline void reset_gpu(int backend) {
    gr_set_backend(backend);
    gpu_init();
    gp0({0xE3000000, 0xE4000000 | 1023 | 511 << 10, 0xE5000000});
}

// Textures, palettes and a background every stream can draw over.
inline void common_scene() {
    upload(0, 0, 320, 240, noise(320 * 240, 7));     // background
    upload(640, 0, 64, 256, noise(64 * 256, 11));     // page 10: 4-bit texels
    upload(768, 0, 128, 256, noise(128 * 256, 13));   // page 12: 8-bit texels
    upload(512, 256, 256, 256, noise(256 * 256, 17)); // page 24: 15-bit texels
    upload(0, 480, 256, 2, noise(512, 19));           // palettes
}
