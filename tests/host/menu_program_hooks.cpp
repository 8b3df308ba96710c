// The windowed test program of the in-game menu test: the window guest's
// BIOS backend, the built-in menu registered as the game's menu provider,
// and a script that plays the player's keys from a thread of its own
// (MENU_TEST=1): open the menu with F10, enter Display, switch Fullscreen
// to Borderless, close with F10; it reports whether the guest stood still
// while the menu was open and whether the window became fullscreen.
#include <SDL2/SDL.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "guest_rom.h"
#include "push_key.h"
#include "host/frame_body.h"
#include "host/frame_state.h"
#include "host/menu/pause_stack.h"
#include "host/sdl/sdl_host.h"
#include "psx_checksum.h"
#include "psx_cycles.h"
#include "psx_dispatch.h"
#include "psx_frame_count.h"
#include "psx_menu_provider.h"
#include "psx_mod_plugin.h"
#include "tests/support/patience.h"

namespace {

std::atomic<int> s_script_done{0};
std::atomic<uint64_t> s_frames_while_open{0};
uint64_t s_done_frame = 0;

void script() {
    // MENU_TEST_BREAK_SETTINGS=<path>: the player's settings file turns
    // unreadable while the game runs (an editor saved half a line).
    if (const char* broken = std::getenv("MENU_TEST_BREAK_SETTINGS"))
        if (std::FILE* f = std::fopen(broken, "w")) {
            std::fputs("[video\n", f);
            std::fclose(f);
        }
    // The frame that takes F10 opens the menu, which holds the game; the
    // keys after it go to the menu in their order.
    host_test::push_key(SDL_SCANCODE_F10);
    psx_test::wait_until([] { return psx_host_pause_depth() > 0; });
    const uint64_t f0 = s_frame_count, c0 = psx_cycle_count;
    host_test::push_key(SDL_SCANCODE_RETURN);  // enter Display
    host_test::push_key(SDL_SCANCODE_RIGHT);   // Fullscreen: Windowed -> Borderless
    psx_test::wait_until([] {
        return (SDL_GetWindowFlags(sdl_window) & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN_DESKTOP;
    });
    s_frames_while_open = (s_frame_count - f0) + (psx_cycle_count - c0);
    host_test::push_key(SDL_SCANCODE_F10);  // close
    s_script_done = 1;
}

void hook() {
    static bool started = false;
    const uint64_t f = s_frame_count;
    if (!started && f == 30) {
        started = true;
        std::thread(script).detach();
    }
    if (s_script_done == 1) {
        s_script_done = 2;
        s_done_frame = f;
    }
    if (s_script_done == 2 && f == s_done_frame + 30) {
        const bool full = (SDL_GetWindowFlags(sdl_window) & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN_DESKTOP;
        std::printf("menu test: advanced_while_open=%llu fullscreen=%d resumed_frames=%llu\n",
                    (unsigned long long)s_frames_while_open.load(), full ? 1 : 0,
                    (unsigned long long)(f - s_done_frame));
        std::fflush(stdout);
        host_test::push_quit();
    }
}

// MENU_TEST_MODS=1: a mod's own menu provider changes a mod option through
// the host table; the mod's plugin takes it live, and the host reports
// player 1's input source to the provider.
const PsxMenuHost* s_host = nullptr;
int mods_attach(void*, SDL_Window*, void*, const PsxMenuHost* host) {
    s_host = host;
    return 1;
}
int mods_is_open(void*) { return 0; }
const PsxMenuProvider s_mods_provider = {1, "test-mods", nullptr, mods_attach, nullptr, mods_is_open, nullptr, nullptr,
                                         nullptr};

int live_option(const char* option, const char* value) {
    std::printf("menu test: plugin took %s = %s\n", option, value);
    return 1;
}

void mods_hook() {
    const uint64_t f = s_frame_count;
    if (f == 30 && s_host) {
        RecompLauncherCSettings ls{};
        s_host->launcher_settings_get(&ls);
        const int live = s_host->mod_set("test-mod", "f", "level", "5");
        std::printf("menu test: input_source=%d in_game=%d live=%d\n", ls.input_source, ls.in_game, live);
        std::fflush(stdout);
    }
    if (f == 60) host_test::push_quit();
}

// MENU_TEST_RETURN=1: a menu provider asks for the launcher through the
// host table; it reports the OpenGL context it was given and whether it
// draws in that context, and the session's teardown detaches it.
void* s_given_context = nullptr;
std::atomic<int> s_draws_in_given{0}, s_draws_elsewhere{0};
int return_attach(void*, SDL_Window*, void* gl_context, const PsxMenuHost* host) {
    s_host = host;
    s_given_context = gl_context;
    std::printf("menu test: attach gl_context=%s\n", gl_context ? "real" : "null");
    return 1;
}
void return_draw(void*, int, int) {
    if (s_given_context && SDL_GL_GetCurrentContext() == s_given_context)
        ++s_draws_in_given;
    else
        ++s_draws_elsewhere;
}
void return_detach(void*) {
    std::printf("menu test: detached draws_in_given_context=%d draws_elsewhere=%d\n", s_draws_in_given.load(),
                s_draws_elsewhere.load());
    std::fflush(stdout);
}
const PsxMenuProvider s_return_provider = {1,       "test-return", nullptr, return_attach, nullptr,
                                           mods_is_open, nullptr,  return_draw, return_detach};

void return_hook() {
    if (s_frame_count == 30 && s_host) std::printf("menu test: request_exit -> %d\n", s_host->request_exit(1));
    // The request must end the game: a session still running here failed.
    if (s_frame_count == 600) {
        std::printf("menu test: still running\n");
        host_test::push_quit();
    }
}

__attribute__((constructor(101))) void set_up() {
    if (const char* ret = std::getenv("MENU_TEST_RETURN"); ret && *ret == '1') {
        psx_menu_set_provider(&s_return_provider);
        mod_register_frame_hook(return_hook);
        return;
    }
    const char* mods = std::getenv("MENU_TEST_MODS");
    if (mods && *mods == '1') {
        psx_mod_register_activation_plugin("test.live", [] {});
        psx_mod_register_option_changed_plugin("test.live", live_option);
        psx_menu_set_provider(&s_mods_provider);
        mod_register_frame_hook(mods_hook);
        return;
    }
    psx_menu_set_provider(recomp_ui_psx_menu_provider());
    mod_register_frame_hook(hook);
}
}  // namespace
