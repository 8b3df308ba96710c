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
// A key or a controller button a host surface took (to open it, move in
// it, confirm, save, cancel or close it) is the host's likewise, from its
// press until its release, whatever the surface's answer did meanwhile (a
// state loaded, the game reset, a disc changed, a new session begun): the
// game sees it up for that whole time and again only on a new press after
// the release. A surface takes the events it drains (every key and button
// event drained while it has the keys), and every key and button that went
// down while it has them with no event of it noted (each turn of a
// blocking loop, every read while a surface is open). A key or button the
// game holds since before the surface opened stays the game's (a surface
// answers a press, never what it finds held as it opens); one pressed after
// the surface closed is the game's.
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
// buttons held now among them); host_held, when given, gets the buttons
// held now that are the host's (no read of the device may show them).
uint32_t press_latch_buttons(HostGamepad* gp, uint32_t* host_held = nullptr);
// A key or controller button event a host surface took: a down makes it
// the host's until its release, an up ends that.
void press_latch_host_takes(const HostInputEvent& e);
// A host surface has the keys: every key and button of an open controller
// down now that is no one's is the host's until its release (one the game
// holds stays its), and one the host held that is up now is no one's.
void press_latch_host_takes_held();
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
