// How long a press lasts for the game. The keyboard and the controllers are
// read as a state once a VBlank, so a key or button that went down and up
// between two reads would never reach the game, and a short press would
// last as many VBlanks as the game happened to run meanwhile: a game running
// slower than the console would see a tap shorter than a console's pad
// gives it. The event drain notes every press and release with the time the
// event carries; a released press is counted as held until the game has
// run at least as many VBlanks as its real length spans at the console's
// rate (one at least), counted from the VBlank that first read it. A press
// still held is the device's own state, as read.
#pragma once
#include <cstdint>

#include "host/input/sdl_input.h"

// A key or a controller button going down (not a repeat) or up.
void press_latch_note(const HostInputEvent& e);
// Every read of the pad in one VBlank (a low-latency frame samples twice)
// counts the same presses.
// Adds the released presses that still last to a 512-entry key state.
void press_latch_add_keys(bool keys[512]);
// The released presses of one controller that still last, bit n for button n.
uint32_t press_latch_buttons(HostGamepad* gp);
