// The built-in menu drawn by Dear ImGui into a real OpenGL window (run
// under Xvfb): the picture is not blank and the menu panel covers the
// middle of the window, over the dimmed game.
#include <SDL2/SDL.h>
#include <SDL2/SDL_opengl.h>
#include <gtest/gtest.h>
#include <stb/stb_image_write.h>

#include <vector>

#include "host/menu/builtin_menu.h"
#include "psx_menu_provider.h"

namespace {

int discs() { return 2; }

TEST(BuiltinMenuImGui, DrawsTheMenuOverTheGame) {
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_Window* window = SDL_CreateWindow("menu", 0, 0, 800, 600, SDL_WINDOW_OPENGL);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    SDL_GLContext gl = SDL_GL_CreateContext(window);
    ASSERT_NE(gl, nullptr) << SDL_GetError();

    PsxMenuHost host{};
    host.version = 1;
    host.disc_count = discs;
    host.disc_mounted = [] { return 1; };
    host.set_paused = [](int) { return 1; };
    const PsxMenuProvider* p = recomp_ui_psx_menu_provider();
    ASSERT_EQ(p->attach(p->user, window, gl, &host), 1);
    p->set_open(p->user, 1);

    auto (*glClearColorFn) = reinterpret_cast<void (*)(float, float, float, float)>(SDL_GL_GetProcAddress("glClearColor"));
    auto (*glClearFn) = reinterpret_cast<void (*)(unsigned)>(SDL_GL_GetProcAddress("glClear"));
    auto (*glReadPixelsFn) = reinterpret_cast<void (*)(int, int, int, int, unsigned, unsigned, void*)>(
        SDL_GL_GetProcAddress("glReadPixels"));
    std::vector<uint8_t> px(800 * 600 * 4);
    for (int frame = 0; frame < 3; ++frame) {  // ImGui lays windows out over a frame or two
        glClearColorFn(0.8f, 0.2f, 0.2f, 1.0f);
        glClearFn(GL_COLOR_BUFFER_BIT);
        p->draw(p->user, 800, 600);
        glReadPixelsFn(0, 0, 800, 600, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        SDL_GL_SwapWindow(window);
    }
    stbi_flip_vertically_on_write(1);
    stbi_write_png(PSX_BINARY_DIR "/builtin_menu_imgui.png", 800, 600, 4, px.data(), 800 * 4);
    auto at = [&](int x, int y) { return &px[(size_t(599 - y) * 800 + size_t(x)) * 4]; };
    // Corners: the game (clear colour) dimmed by the backdrop.
    const uint8_t* corner = at(5, 5);
    EXPECT_NEAR(corner[0], int(0.8 * 255 * (1 - 0.588)), 3);
    // The middle: the menu window's dark background, not the game.
    const uint8_t* middle = at(400, 300);
    EXPECT_LT(middle[0], 60);
    EXPECT_LT(middle[1], 60);
    size_t distinct = 0;
    for (size_t i = 4; i < px.size(); i += 4) distinct += px[i] != px[i - 4];
    EXPECT_GT(distinct, 1000u);  // text and panels, not a flat fill
    p->detach(p->user);
    SDL_GL_DeleteContext(gl);
    SDL_DestroyWindow(window);
    SDL_Quit();
}

}  // namespace
