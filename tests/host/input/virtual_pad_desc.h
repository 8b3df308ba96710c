// The SDL virtual game controller the tests plug in: every standard button
// and axis, with an optional rumble callback.
#pragma once
#include <SDL.h>

inline SDL_VirtualJoystickDesc virtual_pad_desc(const char* name, void* user = nullptr,
                                                int (*rumble)(void*, Uint16, Uint16) = nullptr) {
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
    return d;
}
