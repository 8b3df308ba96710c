// What the frame body calls of input, hotkeys, the pause stack and the
// in-game menus. Their owners define them; until they land, the weak
// stand-ins of frame_peer_stand_ins.cpp give the least behaviour: events
// are drained (a quit or window close ends the program), no pad is sampled,
// no shortcut fires, nothing pauses and no menu opens.
#pragma once
#include <cstdint>

struct SDL_Window;

// Host events and hotkeys.
bool drain_host_events();
int hotkey_shortcut_down(int kind, int32_t code);
// Player 1's gamepad buttons the host shortcuts keep from the game.
void host_hotkeys_update_claims();
// The runtime-menu chord, controller recovery and the savestate-menu,
// rewind and fast-forward toggles of one frame.
void host_hotkeys_poll();
// Keymap action held (1 = fast forward) for the given host key state.
int host_keymap_down(int action, const uint8_t* keys, int modifiers);

// A mod's controller source starts a new frame (its cached sample is stale).
void mod_controller_source_begin_frame();
// Pad sampling of player 1 into slot 0, and the controller's rumble.
void sample_pad_into_sio();
void frame_rumble_step();

// Local mouse policy and input liveness.
struct PadLiveContext {
    int32_t reserved, headless, netplay, resimulating, selfcheck_locked, selfcheck_resim, render_pass, savestate_menu,
        rewind_open, input_guard, ui_capture;
};
int pad_ext_live(const PadLiveContext* ctx);
void pad_live_context_fill(PadLiveContext* ctx);
// Local input is live (every field of the context clear).
int local_mouse_live();
void psx_local_mouse_begin(SDL_Window* window, int live);
int psx_local_mouse_installed();

// On-screen messages (the log until the on-screen display lands).
void host_osd_push(const char* text, int ms);

// Pause stack and blocking loops.
int psx_host_pause_depth();
void host_pause_service();
void host_pause_loop();
int psx_runtime_menu_is_open();
void runtime_menu_host_loop();
int savestate_menu_is_open();
void savestate_menu_host_pause_loop();
int psx_rewind_is_open();
void rewind_host_pause_loop();

// Player devices (input.ini and the gamepads) at window bring-up.
void load_input_config(const char* argv0);
void refresh_player_devices();
