// Gamepad bindings (input.ini) and the host's player slot for pad port 1.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/input/sdl_input.h"

enum : uint32_t { PSX_SRC_NONE = 0, PSX_SRC_BUTTON = 1, PSX_SRC_AXIS_POS = 2, PSX_SRC_AXIS_NEG = 3 };

struct PsxInputSource {
    uint32_t kind;
    int32_t index;  // gamepad button or axis number
    bool operator==(const PsxInputSource& o) const { return kind == o.kind && index == o.index; }
};

struct PsxButtonMap {
    uint16_t psx_bit;  // bit of the pad's button word; 0 for the stick directions
    const char* name;
    std::vector<PsxInputSource> sources;
    uint16_t dpad_bit;  // left-stick directions press this d-pad bit in digital mode
};

enum { PSX_INPUT_COUNT = 24, PSX_INPUT_LS_UP = 16, PSX_INPUT_RS_UP = 20 };
using ControllerMapping = std::array<PsxButtonMap, PSX_INPUT_COUNT>;

extern ControllerMapping controller_map;
extern std::unordered_map<std::string, ControllerMapping> controller_maps_by_guid;
extern int32_t controller_deadzone;
extern int32_t controller_anti_deadzone;

struct PsxJogconHaptic {
    HostHaptic* device = nullptr;
    int32_t constant_id = -1;
    int32_t spring_id = -1;
};

struct PlayerInput {
    int32_t mode = 0;     // 0 no device, 1 keyboard, 2 gamepad
    char guid[40] = {};   // wanted gamepad's GUID text; empty = any
    int32_t pad_mode = 1; // for the serial port: 1 analog, 2 digital
    int32_t deadzone = 3277;
    HostGamepad* gamepad = nullptr;
    int32_t instance = -1;
    int32_t preferred_instance = -1;
    // Last small and large motor values, last-valid and warned-once.
    uint8_t rumble[4] = {};
    uint8_t wheel = 0;
    PsxJogconHaptic jogcon;
    // JogCon force feedback as last played: constant and spring, playing, open tried.
    int16_t ffb_constant = 0, ffb_spring = 0;
    int32_t ffb_active = 0;
    uint8_t ffb_open_tried = 0;
};

extern PlayerInput g_players[1];

// input.ini beside the program named by argv0 (or the folder itself);
// writes the default file when it is missing; then loads keybinds.ini.
void load_input_config(const char* argv0);
// The same for one file path, without keybinds.ini (used by the above).
void load_input_config_file(const std::string& path);
void apply_sources_to_map(ControllerMapping& map, const char* name, const char* sources);
// Items that name no source are dropped (and described in *unknown when given).
std::vector<PsxInputSource> parse_source_list(const std::string& text, std::vector<std::string>* unknown = nullptr);
const ControllerMapping& controller_map_for(const PlayerInput& p);
std::string trim_copy(const std::string& s);
int psx_controller_name_is_wheel(const char* name);
// The exact text written when input.ini is missing.
std::string input_ini_default_text();
bool input_source_pressed(HostGamepad* gp, const PsxInputSource& s, int deadzone);

// The player slot: fills mode and preference from the device text
// ("none", "keyboard", "gamepad"/"controller"/"auto", or a GUID).
void player_configure(PlayerInput& p, const std::string& device, int pad_mode, int deadzone);
// The launcher's gamepad choice (the controller's instance + 1; 0 = any):
// that controller is tried first when the player's gamepad is opened.
void player_prefer_gamepad_slot(PlayerInput& p, int slot);
void refresh_player_devices();
void close_player(PlayerInput& p);
int effective_player_mode_for_sio(const PlayerInput& p, int);
