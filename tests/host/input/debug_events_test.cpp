// Debug-client input: named keys, gamepad buttons and clicks reach the SDL
// queue as the events the frame loop handles; unknown names queue nothing.
#include "host/input/debug_events.h"
#include "tests/host/input/sdl_test_env.h"

namespace {

// Takes every event off the SDL queue but returns only key, gamepad button and mouse events.
// Others, such as window events or a gamepad being added, are removed and dropped, so the sizes
// checked below count input alone.
std::vector<SDL_Event> drain() {
    std::vector<SDL_Event> out;
    SDL_Event e;
    SDL_PumpEvents();
    while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1) {
        if (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP || e.type == SDL_CONTROLLERBUTTONDOWN ||
            e.type == SDL_CONTROLLERBUTTONUP || e.type == SDL_MOUSEMOTION || e.type == SDL_MOUSEBUTTONDOWN ||
            e.type == SDL_MOUSEBUTTONUP || e.type == SDL_MOUSEWHEEL)
            out.push_back(e);
    }
    return out;
}

}  // namespace

TEST(DebugEvents, NamedKeysButtonsAndClicks) {
    sdl_test_init();
    // Anything left over from the SDL start-up goes first, so the empty queue below speaks only
    // for the two refused names.
    drain();
    EXPECT_EQ(psx_debug_push_host_key("No Such Key", 1), 0);
    EXPECT_EQ(psx_debug_push_host_button("nobutton", 1), 0);
    EXPECT_TRUE(drain().empty());

    ASSERT_EQ(psx_debug_push_host_key("Return", 1), 1);
    ASSERT_EQ(psx_debug_push_host_key("Return", 0), 1);
    ASSERT_EQ(psx_debug_push_host_button("start", 1), 1);
    // Three pushes share one drain, which checks their order as well as their content.
    auto ev = drain();
    ASSERT_EQ(ev.size(), 3u);
    EXPECT_EQ(ev[0].type, uint32_t(SDL_KEYDOWN));
    EXPECT_EQ(ev[0].key.keysym.scancode, SDL_SCANCODE_RETURN);
    EXPECT_EQ(ev[0].key.keysym.sym, SDLK_RETURN);
    EXPECT_EQ(ev[1].type, uint32_t(SDL_KEYUP));
    EXPECT_EQ(ev[2].type, uint32_t(SDL_CONTROLLERBUTTONDOWN));
    EXPECT_EQ(ev[2].cbutton.button, SDL_CONTROLLER_BUTTON_START);

    // A last argument of 0 means a click: three events come from one call, and the float position
    // arrives as whole pixels.
    ASSERT_EQ(psx_debug_push_host_mouse(12.0f, 34.0f, 0), 1);
    ev = drain();
    ASSERT_EQ(ev.size(), 3u) << "a motion, then one click";
    EXPECT_EQ(ev[0].type, uint32_t(SDL_MOUSEMOTION));
    EXPECT_EQ(ev[1].type, uint32_t(SDL_MOUSEBUTTONDOWN));
    EXPECT_EQ(ev[1].button.x, 12);
    EXPECT_EQ(ev[1].button.y, 34);
    EXPECT_EQ(ev[2].type, uint32_t(SDL_MOUSEBUTTONUP));

    // A last argument other than 0 is the wheel amount, passed on with its sign.
    ASSERT_EQ(psx_debug_push_host_mouse(1.0f, 2.0f, -3), 1);
    ev = drain();
    ASSERT_EQ(ev.size(), 2u) << "a motion, then the wheel instead of a click";
    EXPECT_EQ(ev[1].type, uint32_t(SDL_MOUSEWHEEL));
    EXPECT_EQ(ev[1].wheel.y, -3);
}
