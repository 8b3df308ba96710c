// Presses that went down since the last pad poll. The keyboard and the
// controllers are read as a state at the poll, so a key or button that went
// down and up again between two polls (a short tap while frames come slowly)
// would never reach the game; the event drain notes every press here, and
// the poll counts it as held for that one poll.
#pragma once
#include <cstdint>

#include "host/input/sdl_input.h"

// A key going down (not a repeat) or a controller button going down.
void press_latch_note(const HostInputEvent& e);
// This frame's presses: the ones noted before the frame's first read. Every
// read of the pad in one frame (a low-latency frame samples twice) counts
// the same ones.
// Adds this frame's key presses to a 512-entry key state.
void press_latch_add_keys(bool keys[512]);
// This frame's button presses of one controller, bit n for button n.
uint32_t press_latch_buttons(HostGamepad* gp);
