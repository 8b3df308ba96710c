// An SDL virtual game controller as the tests plug one in: every standard
// axis and the first 15 buttons.
#pragma once
#include <SDL2/SDL.h>

namespace psx_test {

// The new device's index, -1 when SDL refused (SDL_GetError says why).
// rumble, when given, receives the motor levels with user; update, when
// given, is called with user at each of SDL's reads of the device's state,
// just before it reads it.
inline int attach_virtual_gamepad(const char* name, void* user = nullptr,
                                  int (*rumble)(void*, Uint16, Uint16) = nullptr,
                                  void (*update)(void*) = nullptr) {
    SDL_VirtualJoystickDesc d;
    SDL_zero(d);
    d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    d.naxes = SDL_CONTROLLER_AXIS_MAX;
    d.nbuttons = 15;
    d.button_mask = 0x7FFF;
    d.axis_mask = 0x3F;
    d.name = name;
    d.userdata = user;
    d.Rumble = rumble;
    d.Update = update;
    return SDL_JoystickAttachVirtualEx(&d);
}

}  // namespace psx_test
