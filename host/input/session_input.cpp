// Input at session bring-up and shutdown.
#include <filesystem>
#include <system_error>

#include "host/input/host_input.h"
#include "host/input/host_keymap.h"
#include "host/input/pad_capture.h"
#include "platform/host_paths.h"

namespace fs = std::filesystem;

// A negative value means not set, while 0 is a real choice: (-1, 8000) gives 8000, (0, 8000) gives
// 0, and (-1, -1) falls back to 3277. 40000 is cut to 32767, the furthest an axis reads.
int session_deadzone(int player_deadzone, int common_deadzone) {
    const int dz = player_deadzone >= 0 ? player_deadzone : common_deadzone >= 0 ? common_deadzone : 3277;
    return dz > 32767 ? 32767 : dz;
}

void host_input_session_begin(const char* argv0, const std::string& device, int pad_mode, int gamepad_slot,
                              int player_deadzone, int common_deadzone) {
    host_pad_subsystem_init();
    PlayerInput& p = g_players[0];
    player_configure(p, device, pad_mode, 3277);
    player_prefer_gamepad_slot(p, gamepad_slot);
    load_input_config(argv0);
    const int dz = session_deadzone(player_deadzone, common_deadzone);
    // Written after player_configure and load_input_config, so it replaces the 3277 passed above
    // and whatever either value held by now.
    p.deadzone = dz;
    controller_deadzone = dz;
    refresh_player_devices();
}

void host_keymap_load_for_session(const char* argv0) {
    std::error_code ec;
    // The program's own key map, beside it: the folder it was started from
    // may hold anyone's config.ini.
    const fs::path beside = exe_dir_from_argv(argv0) / "config.ini";
    // The link itself is tested, not its target, so a dangling link still counts as present. A
    // lookup error sets ec instead of throwing and leads to the null path below.
    if (fs::exists(fs::symlink_status(beside, ec))) {
        host_keymap_load(beside.string().c_str());
        return;
    }
    host_keymap_load(nullptr);
}

void host_input_shutdown() {
    psx_local_mouse_clear();
    close_player(g_players[0]);
    dev_any_controllers_close();
}
