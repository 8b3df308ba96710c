// A hidden OpenGL window for the renderer tests (run under Xvfb). Without a
// display the tests skip, unless PSX_GL_TESTS_REQUIRED is set (CI), where a
// missing context is a failure.
#pragma once
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "gpu/gpu_renderer.h"
#include "gpu_gl/gl_platform.h"
#include "gpu_gl/gl_renderer.h"
#include "tests/support/gl_state.h"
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
        if (gl_surfaces_up() && gl_scale_in_force() == scale) return true;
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

// A number from the render thread's JSON report, -1 when missing.
inline long long report_value(const char* key) {
    char buf[8192];
    gl_renderer_render_thread_json(buf, sizeof buf);
    const std::string k = std::string("\"") + key + "\":";
    const char* p = std::strstr(buf, k.c_str());
    return p ? std::atoll(p + k.size()) : -1;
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

// Gouraud, textured, semi-transparent and line primitives over the common
// scene's display area.
inline void scene_prims() {
    gp0({0x38000000u | c24(255, 0, 0), xy(20, 20), c24(0, 255, 0), xy(300, 30), c24(0, 0, 255), xy(10, 220),
         c24(255, 255, 255), xy(290, 230)});
    gp0({0x2C000000u | c24(128, 128, 128), xy(60, 40), 480u << 22 | 0, xy(200, 50), 10u << 16 | 63, xy(50, 180),
         63u << 8, xy(210, 200), 63u << 8 | 63});
    gp0({0xE1000000u | 1 << 5});
    gp0({0x32000000u | c24(200, 200, 0), xy(150, 10), c24(0, 200, 200), xy(310, 120), c24(200, 0, 200), xy(160, 235)});
    gp0({0x50000000u | c24(255, 255, 255), xy(0, 0), c24(255, 0, 0), xy(319, 239)});
}

// Present shots for the tests: the next executed present writes the pending
// path (taken once) and reports whether it did.
struct TestShot {
    static std::string& pending() {
        static std::string p;
        return p;
    }
    static int& result() {
        static int r = -1;
        return r;
    }
    static int take(char* buf, int size) {
        if (pending().empty()) return 0;
        std::snprintf(buf, size_t(size), "%s", pending().c_str());
        pending().clear();
        return 1;
    }
    static void done(int ok) { result() = ok; }
    // Asks for a shot at path from the next executed present.
    static void request(const std::string& path) {
        gl_renderer_set_present_shot_source(take, done);
        pending() = path, result() = -1;
    }
};
