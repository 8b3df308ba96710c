// Player 1's keyboard and gamepad state turned into one pad record per
// frame: the button word, the four stick bytes and analog or digital.
#pragma once
#include <cstdint>

#include "host/input/input_config.h"
#include "psx_netpad.h"

struct PadSources {
    uint8_t local;     // the player has a device
    uint8_t keyboard;  // always 1
    uint8_t any;       // developer switch, slot 0
};

int capture_pad_slot_view(int slot, PsxNetPad* pad, bool suppress, bool force_sticks);
uint16_t controller_pad_buttons(const ControllerMapping& map, HostGamepad* gp, bool analog, int deadzone,
                                unsigned claimed);
void pad_sticks_for(const PlayerInput& p, int player_number, unsigned char out[4]);
void psx_stick_to_dualshock(int x, int y, int deadzone, int anti_deadzone, unsigned char* out_x,
                            unsigned char* out_y);
bool dev_any_input_enabled();
void dev_any_controller_sticks(unsigned char out[4]);
int controller_policy_resolve_mode(int slot, int player_number, int requested, const PadSources& sources,
                                   const PlayerInput& p, uint16_t buttons, const unsigned char sticks[4]);
void apply_input_override_to_sio(uint16_t word);
// Closes the gamepads the developer switch opened.
void dev_any_controllers_close();
// The 512-entry keyboard state of this frame.
