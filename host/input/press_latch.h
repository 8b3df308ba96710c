// How long a press lasts for the game. The keyboard and the controllers are
// read as a state once a VBlank, and a game samples that state on its own
// tick, often every third or fourth VBlank (a game on a 15-20 Hz tick; the
// BIOS pad buffer filled every VBlank is not the game's sample). A press is
// therefore shown to the game for at least PRESS_LATCH_VBLANKS VBlanks from
// the first VBlank that showed it, however short it was and however slow
// the game runs, and no longer than that once it is released: a hold ends
// at the first read after its release. Only the VBlanks count, never the
// times the events carry (a press and its release drained in one frame are
// a tap, whatever their stamps say).
//
// The event drain notes every press and release; a key still down is the
// device's own state, as read. A read after the pacing wait (low latency
// input) may find the device down before the drain has noted the press:
// that press counts from that VBlank, and the drain's event that follows is
// the same press. It may find the device up before the drain has noted the
// release: a press shown its VBlanks ends there.
//
// A key whose press the host takes as a hotkey (host_keymap_hotkey: a
// [KeyMap] binding with its modifiers, the disc chord) is the host's until
// it goes up: the game is shown nothing of that press, neither while it is
// down nor for the VBlanks after a quick release. A read that finds such a
// key down before the drain has noted its press judges it by the modifiers
// its waiting event carries, or with none waiting by those held now. A key
// held before the modifier went down stays the game's.
//
// What the latch holds belongs to the session's state: a state load, a new
// session and a change of pad or mode clear it; a key still down stays down.
// A load also leaves unnoted the presses made before it whose events the
// drain takes only after it (a load the debug server or the start asks for
// comes between two drains): the loaded game is shown such a key only while
// a read finds it down, never for a release already on its way.
#pragma once
#include <cstdint>

#include "host/input/sdl_input.h"

// Four VBlanks: a game polling its pad every fourth VBlank (15 Hz on NTSC's
// 59.94, a third of a VBlank to spare on PAL's 50) sees every press.
constexpr uint32_t PRESS_LATCH_VBLANKS = 4;

// A key or a controller button going down (not a repeat) or up.
void press_latch_note(const HostInputEvent& e);
// Adds the presses that still last to a 512-entry key state as read from
// the device, mods the modifiers held as read with it. Keys the host
// holds as its hotkeys are taken out.
void press_latch_add_keys(bool keys[512], uint32_t mods);
// The presses of one controller that still last, bit n for button n (the
// buttons held now among them).
uint32_t press_latch_buttons(HostGamepad* gp);
// Forgets every press noted so far; keys and buttons still down are shown
// again by the next read, as the device has them (a key the host holds
// stays the host's, one the game holds the game's).
void press_latch_clear();
// After a state load: forgets every press noted so far, and the downs among
// the events still waiting in the queue (host_waiting_presses) pass the
// drain unnoted.
void press_latch_after_load(const HostInputEvent* waiting, int count);
// The queue has been drained to its end: every event waiting at the last
// load has been taken, by the drain or by a menu's loop.
void press_latch_drained();
