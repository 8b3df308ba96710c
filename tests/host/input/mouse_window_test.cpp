// The mouse policy in a real window (under Xvfb): pushed clicks, motion and
// keys go through the event drain; relative mode follows the capture.
#include <SDL.h>
#include <gtest/gtest.h>

#include <vector>

#include "host/input/host_input.h"
#include "host/input/input_peers.h"
#include "psx_keybinds.h"
#include "psx_mod_input.h"
#include "tests/support/patience.h"

namespace {

// Whole events are kept, since the motion check needs dx and dy as well as the kind.
std::vector<PSXModMouseEvent> s_events;
int allowed(uint32_t) { return 1; }
void on_event(const PSXModMouseEvent* e) { s_events.push_back(*e); }
void on_sample(uint64_t, PSXModMouseSample* s) { *s = {16, 1, 200, 60}; }

// Queues a motion or a button event for the given window. The button is ignored for motion, and
// the offsets are ignored for buttons.
void push_mouse(Uint32 type, SDL_Window* w, int button, int xrel = 0, int yrel = 0) {
    SDL_Event e;
    SDL_zero(e);
    e.type = type;
    if (type == SDL_MOUSEMOTION) {
        e.motion.windowID = SDL_GetWindowID(w);
        e.motion.xrel = xrel;
        e.motion.yrel = yrel;
    } else {
        e.button.windowID = SDL_GetWindowID(w);
        e.button.button = Uint8(button);
        e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    }
    SDL_PushEvent(&e);
}

void push_escape(SDL_Window* w) {
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_KEYDOWN;
    e.key.windowID = SDL_GetWindowID(w);
    e.key.state = SDL_PRESSED;
    e.key.keysym.sym = SDLK_ESCAPE;
    e.key.keysym.scancode = SDL_SCANCODE_ESCAPE;
    SDL_PushEvent(&e);
}

// Returns the kinds seen since the last call and empties the list, so each check covers only the
// step before it.
std::vector<uint32_t> kinds() {
    std::vector<uint32_t> k;
    for (const auto& e : s_events) k.push_back(e.kind);
    s_events.clear();
    return k;
}

TEST(MouseWindow, ClickCapturesMotionFlowsEscapeReleases) {
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS), 0) << SDL_GetError();
    SDL_Window* w = SDL_CreateWindow("mouse", 0, 0, 320, 240, SDL_WINDOW_SHOWN);
    ASSERT_NE(w, nullptr) << SDL_GetError();
    sdl_window = w;
    // The window system grants focus in its own time, so the request is repeated and events are
    // pumped until SDL reports it.
    psx_test::wait_until(
        [&] {
            SDL_SetWindowInputFocus(w);
            SDL_PumpEvents();
            return SDL_GetKeyboardFocus() == w;
        },
        std::chrono::milliseconds(5));
    ASSERT_EQ(SDL_GetKeyboardFocus(), w) << "the window never took the keyboard focus";
    // Events from creating and focusing the window are dropped, leaving only pushed ones for the
    // drain.
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);

    const PSXModMousePolicy policy{32, 0, allowed, on_event, on_sample};
    ASSERT_EQ(psx_mod_set_local_mouse_policy(&policy), 1);
    EXPECT_EQ(kinds(), (std::vector<uint32_t>{0}));
    uint8_t rx = 0x80, ry = 0x80;
    psx_local_mouse_begin(w, 1);  // a new window: the policy starts over
    EXPECT_EQ(kinds(), (std::vector<uint32_t>{0}));
    // Gives the policy the frame's facts before the click, as a capture depends on them. Pad bits
    // are 0 when pressed, so 0xFFFF means no button is held.
    psx_local_mouse_pad(true, true, 0xFFFF, rx, ry);

    push_mouse(SDL_MOUSEBUTTONDOWN, w, SDL_BUTTON_LEFT);
    EXPECT_TRUE(drain_host_events());
    EXPECT_EQ(kinds(), (std::vector<uint32_t>{1}));
    EXPECT_TRUE(SDL_GetRelativeMouseMode());

    push_mouse(SDL_MOUSEMOTION, w, 0, 5, -2);
    drain_host_events();
    ASSERT_EQ(s_events.size(), 1u);
    EXPECT_EQ(s_events[0].kind, 2u);
    EXPECT_EQ(s_events[0].dx, 5.0);
    EXPECT_EQ(s_events[0].dy, -2.0);
    s_events.clear();

    // During a capture the same call also fills in the stick, replacing the centred 0x80 with the
    // sample's 200 and 60.
    psx_local_mouse_pad(true, true, 0xFFFF, rx, ry);
    EXPECT_EQ(rx, 200);
    EXPECT_EQ(ry, 60);

    push_escape(w);
    drain_host_events();
    EXPECT_EQ(kinds(), (std::vector<uint32_t>{0}));
    EXPECT_FALSE(SDL_GetRelativeMouseMode());
    EXPECT_TRUE(psx_keybinds_control_suppressed(1, SDL_SCANCODE_ESCAPE));  // kept from the game

    // START held: a click does not capture.
    push_mouse(SDL_MOUSEBUTTONUP, w, SDL_BUTTON_LEFT);
    drain_host_events();
    // Called only to discard what the release sent.
    kinds();
    rx = ry = 0x80;
    // 0xFFF7 has bit 3 clear, which is START held down.
    psx_local_mouse_pad(true, true, 0xFFF7, rx, ry);
    push_mouse(SDL_MOUSEBUTTONDOWN, w, SDL_BUTTON_LEFT);
    drain_host_events();
    EXPECT_EQ(kinds(), (std::vector<uint32_t>{}));
    EXPECT_FALSE(SDL_GetRelativeMouseMode());

    // Input is shut down while the window and SDL still exist, and the global pointer is cleared
    // before the window it names is destroyed.
    host_input_shutdown();
    sdl_window = nullptr;
    SDL_DestroyWindow(w);
    SDL_Quit();
}

}  // namespace
