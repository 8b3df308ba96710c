// The layer between the model's players and the two binding stores
// (keybinds.ini and input.ini), and the hotkey labels of config.ini.
#pragma once
#include <cstdint>

#include "launcher/launcher_model.h"

// One connected pad. The frame loop has an array of eight filled by launcher_input_poll and passes
// it on, with the count, to the sync and prepare calls.
struct LauncherGamepadInfo {
    uint32_t instance_id;
    char name[64];
    char guid[40];
    int32_t gyro_valid;
    float gyro_rate;
};

void launcher_binds_load(LauncherModel* m, const char* config_path, const char* keybinds_path);
void launcher_binds_refresh(LauncherModel* m);
void launcher_binds_hydrate_psx_pad_names(LauncherModel* m);
// The capture code passes player counted from 1, one more than config_player, and 0 as the code to
// unbind the slot.
void launcher_binds_set_button_slot(LauncherModel* m, int player, int button, int slot, uint32_t code);
// kind is 0 to clear, 1 for a button and 2 for an axis; direction is 1 or -1 for an axis and 0
// otherwise.
void launcher_binds_set_pad_button(LauncherModel* m, int player, int button, int kind, int code, int direction);
// Called every frame right after the poll.
void launcher_binds_sync_psx_pad_sources(LauncherModel* m, const LauncherGamepadInfo* pads, int count);
void launcher_binds_apply_psx_pad_profile(LauncherModel* m, int player_index);
void launcher_binds_rename_psx_gamepad(LauncherModel* m, int player, const char* name);
void launcher_binds_save_psx_gamepad(LauncherModel* m, int player);
void launcher_binds_save_psx_keyboard(LauncherModel* m, int player);
void launcher_binds_delete_psx_gamepad(LauncherModel* m, int player);
void launcher_binds_reset_player(LauncherModel* m, int player);
// Called once the frame loop has ended with a launch, before input is shut down.
void launcher_binds_prepare_psx_launch(LauncherModel* m, const LauncherGamepadInfo* pads, int count);
int launcher_binds_psx_known_count();
int launcher_binds_psx_known_at(int position, char* guid, int guid_size, char* name, int name_size);
int launcher_binds_psx_name_is_custom(const char* guid);

// Hotkeys.
void launcher_hotkeys_load(LauncherModel* m, const char* config_path);
// Zero for both key and modifiers clears the hotkey.
void launcher_binds_set_hotkey(LauncherModel* m, int index, int key, int modifiers);
void launcher_ini_kv_write(const char* path, const char* section, const char* key, const char* value);
const char* launcher_binds_config_path();
const char* launcher_binds_keybinds_path();
const char* launcher_binds_input_ini_path();
