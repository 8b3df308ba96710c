// The launcher's own set of opened gamepads, separate from the game's.
#pragma once
#include <cstdint>

#include "launcher/launcher_binds.h"

int launcher_input_poll(LauncherGamepadInfo* records, int capacity, int enable_gyro);
uint32_t launcher_input_gamepad_button_mask(uint32_t instance_id);
int launcher_input_gamepad_at_rest(uint32_t instance_id);
void launcher_input_shutdown();
