// What the rest of the host calls of the input code: session bring-up and
// shutdown, the frame body (events and hotkeys, pad sampling, rumble), the
// pause loops and the savestate hooks. Everything runs on the emulation
// thread.
#pragma once
#include <cstdint>
#include <string>

#include "host/input/input_config.h"  // PlayerInput, load_input_config, refresh_player_devices, close_player
#include "host/input/sdl_input.h"
#include "psx_netpad.h"

// ---- bring-up and shutdown -------------------------------------------------
// Player 1's device text, pad mode and deadzones as the session settled them;
// then input.ini and keybinds.ini beside the program, and the gamepad.
// (SDL's video and controller subsystems must be up.)
void host_input_session_begin(const char* argv0, const std::string& device, int pad_mode, int gamepad_slot,
                              int player_deadzone, int common_deadzone);
// The player's own deadzone when set (not negative), else the common one,
// else 3277; at most 32767.
int session_deadzone(int player_deadzone, int common_deadzone);
// config.ini [KeyMap]: beside the program, else in the working folder.
void host_keymap_load_for_session(const char* argv0);
// Closes the player's devices and drops the mouse policy.
void host_input_shutdown();

// ---- frame body ------------------------------------------------------------
// Pad shortcut codes (settings [hotkeys], or the title's direct shortcut).
extern int32_t g_hotkey_pad_rewind, g_hotkey_pad_save_state_menu, g_hotkey_pad_fast_forward,
    g_hotkey_pad_fast_forward_toggle;
extern int g_title_direct_shortcut, g_title_direct_button;
extern uint32_t g_direct_shortcut_allowed;
extern uint32_t g_p1_claimed_buttons, g_p1_claim_latched;
extern uint8_t g_manual_turbo_latched;  // fast forward latched on (the frame body's)
extern uint8_t g_fast_forward_toggle_mode;
extern uint8_t savestate_menu_open;
int savestate_menu_is_open();
extern int savestate_menu_slot;
extern int savestate_menu_open_key;
extern uint8_t savestate_menu_ignore_toggle_release;
extern int g_jogcon_ffb, g_jogcon_ffb_invert;

// Host events: false only after a netplay soft exit (the frame ends).
bool drain_host_events();
// kind 0 rewind, 1 savestate menu, 2 fast forward, 3 fast-forward toggle.
int hotkey_shortcut_down(int kind, int32_t code);
// Player 1's gamepad buttons the pad shortcuts keep from the game.
void host_hotkeys_update_claims();
// The runtime-menu chord, controller recovery, the savestate-menu, rewind
// and fast-forward shortcut toggles, once per frame after the event drain.
void host_hotkeys_poll();
void fps_telemetry_toggle();
// The fast-forward key (keymap "Turbo"), counted only with input focus.
bool host_fast_forward_key_down();
// Opens the save-state menu, or closes it ("Save states closed"); key: the
// key that opened it (0 for a controller or a tool), ignored until let go.
void host_savestate_menu_toggle(int key);
// The full-screen key (keymap "Fullscreen", Alt+Return by default): toggles
// full screen; true when the event was that key. Every menu and strip
// passes it here, so the key is the window's everywhere.
bool host_fullscreen_key(const HostInputEvent& e);

struct PadLiveContext {
    int32_t reserved, headless, netplay, resimulating, selfcheck_locked, selfcheck_resim, render_pass, savestate_menu,
        rewind_open, input_guard, ui_capture;
};
int pad_ext_live(const PadLiveContext* ctx);
// The context as the input code sees it (menus, guard, netplay, self-check).
void pad_live_context_fill(PadLiveContext* ctx);
// Player 1 into pad slot 0 through the extension chain.
void sample_pad_into_sio();
// Rumble and JogCon force feedback of player 1, once per frame.
void frame_rumble_step();
// After a state load: the press latch is cleared (and the presses still
// waiting in the event queue, made before the load, pass the drain
// unnoted), and until the next VBlank's read the port keeps only the
// buttons the player still holds.
void pad_after_state_load();

// ---- savestate input guard ---------------------------------------------------
// Arms the guard: no host input for min_ms, then until everything is
// released or max_ms passed.
void savestate_input_guard_arm(uint32_t min_ms, uint32_t max_ms);
int savestate_input_guard_active();

// ---- mouse -----------------------------------------------------------------
void psx_local_mouse_begin(SDL_Window* window, int live);
bool psx_local_mouse_event(const HostInputEvent& e);
void psx_local_mouse_pad(bool connected, bool analog, uint16_t buttons, uint8_t& rx, uint8_t& ry);
void psx_local_mouse_reset();
void psx_local_mouse_clear();
int psx_local_mouse_installed();
