// SDL under the dummy video driver with virtual game controllers, and a
// record of what the input code showed on screen.
#pragma once
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "virtual_pad_desc.h"

// Feeds input through SDL itself: pads change SDL's joystick state and push_key adds to its event
// queue. Tests call sdl_test_init first, because attaching a pad needs the subsystems it starts.
// The message list is one static vector per process, so entries outlive a test until cleared.
inline std::vector<std::string>& osd_messages() {
    static std::vector<std::string> v;
    return v;
}

inline void sdl_test_init() {
    // SDL reads the driver names while starting up, so they must be set before SDL_Init.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    if (!SDL_WasInit(SDL_INIT_VIDEO)) {
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS), 0) << SDL_GetError();
    }
}

// A virtual controller with every standard button and axis.
struct VirtualPad {
    int device_index = -1;
    SDL_Joystick* js = nullptr;
    uint16_t rumble_low = 0, rumble_high = 0;
    int rumble_calls = 0;

    static int rumble_cb(void* user, Uint16 low, Uint16 high) {
        auto* self = static_cast<VirtualPad*>(user);
        self->rumble_low = low;
        self->rumble_high = high;
        ++self->rumble_calls;
        return 0;
    }

    explicit VirtualPad(const char* name = "Test Pad") {
        // SDL keeps this pointer for rumble_cb, so the pad must stay at the same address while
        // attached.
        SDL_VirtualJoystickDesc d = virtual_pad_desc(name, this, rumble_cb);
        device_index = SDL_JoystickAttachVirtualEx(&d);
        EXPECT_GE(device_index, 0) << SDL_GetError();
        js = SDL_JoystickOpen(device_index);
        EXPECT_NE(js, nullptr) << SDL_GetError();
    }
    ~VirtualPad() { detach(); }
    void detach() {
        if (!js) return;
        // Looked up before the close, because the lookup needs the open handle.
        const int index = device_index_now();
        SDL_JoystickClose(js);
        // Makes a second detach, such as the destructor's, do nothing.
        js = nullptr;
        if (index >= 0) SDL_JoystickDetachVirtual(index);
    }
    // Indices shift as devices go: with pads at 0 and 1, detaching the first moves the second to
    // 0, while its device_index still says 1.
    int device_index_now() const {
        const SDL_JoystickID id = SDL_JoystickInstanceID(js);
        for (int i = 0; i < SDL_NumJoysticks(); ++i)
            if (SDL_JoystickGetDeviceInstanceID(i) == id) return i;
        return -1;
    }
    void button(int b, bool down) { SDL_JoystickSetVirtualButton(js, b, down ? 1 : 0); }
    void axis(int a, int16_t v) { SDL_JoystickSetVirtualAxis(js, a, v); }
};

inline void push_key(SDL_Keycode key, Uint16 mods = 0, bool down = true, bool repeat = false) {
    SDL_Event e;
    SDL_zero(e);
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = repeat ? 1 : 0;
    e.key.keysym.sym = key;
    e.key.keysym.scancode = SDL_GetScancodeFromKey(key);
    e.key.keysym.mod = mods;
    e.key.timestamp = SDL_GetTicks();
    SDL_PushEvent(&e);
}
