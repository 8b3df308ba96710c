// How long a press lasts for the game. The keyboard and the controllers are
// read as a state once a VBlank, so a key or button that went down and up
// between two reads would never reach the game, and a short press would
// last as many VBlanks as the game happened to run meanwhile: a game running
// slower than the console would see a tap shorter than a console's pad
// gives it. The event drain notes every press and release with the time the
// event carries; a released press is counted as held until the game has
// run at least as many VBlanks as its real length spans at the console's
// rate (one at least), counted from the first VBlank that showed it to the
// game, so that a game polling once in that many VBlanks sees it wherever
// in a frame it fell. A press still held is the device's own state, as read.
// A read after the pacing wait (low latency input) may find the device down
// or up before the drain has noted the event: the device's down counts from
// that VBlank, and its up waits for the release to be noted.
#pragma once
#include <cstdint>

#include "host/input/sdl_input.h"

// A key or a controller button going down (not a repeat) or up.
void press_latch_note(const HostInputEvent& e);
// Every read of the pad in one VBlank (a low-latency frame samples twice)
// counts the same presses.
// Adds the presses that still last to a 512-entry key state as read from
// the device.
void press_latch_add_keys(bool keys[512]);
// The presses of one controller that still last, bit n for button n (the
// buttons held now among them).
uint32_t press_latch_buttons(HostGamepad* gp);
