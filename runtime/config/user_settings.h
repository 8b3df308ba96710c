// settings.toml: the player's own choices, next to the game program. Read
// leniently (a bad value is skipped, a broken file gives defaults with
// parse_failed set) and written whole, in a fixed layout, atomically.
#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/move_aside.h"

namespace KestruneV4 {

struct UserSettings {
    // The file exists but could not be read or parsed; the host moves it
    // aside and never saves over it unasked.
    bool parse_failed = false;
    // Part of parse_failed: the file could not even be read (permissions, a
    // folder, an I/O error). Such a file is left where it is; read_error
    // says why.
    bool read_failed = false;
    std::string read_error;
    // The file that was read, so that the host moves aside only that file.
    psx::FileIdentity source;
    // One line per value the reader could not use (wrong type or out of
    // range), naming the file, table and key; the value was skipped.
    std::vector<std::string> ignored;

    // [video]
    bool has_renderer = false;
    int renderer = 1;  // 0 software, 1 OpenGL, 2 Vulkan
    bool has_window_width = false;
    int window_width = 1280;
    bool has_fov_scale = false;
    double fov_scale = 1.0;
    bool has_auto_skip_fmv = false;
    bool auto_skip_fmv = false;
    bool has_turbo_loads = false;
    bool turbo_loads = false;  // read, never written
    bool has_fast_boot = false;
    bool fast_boot = false;
    bool has_bios_hle = false;
    bool bios_hle = false;
    bool has_fullscreen = false;
    int fullscreen = 0;  // display mode 0..2, 0 windowed
    bool has_low_latency_input = false;
    bool low_latency_input = true;
    bool has_render_thread = false;
    bool render_thread = false;
    bool has_present_thread = false;
    bool present_thread = false;
    bool has_frame_generation = false;
    bool frame_generation = false;
    bool has_vsync = false;
    int vsync = 1;  // -1 adaptive, 0 off, 1 on, 2 variable refresh
    bool has_frame_interpolation = false;
    bool frame_interpolation = false;
    bool has_frame_interpolation_fps = false;
    int frame_interpolation_fps = 0;
    bool has_aspect_ratio = false;
    int aspect_w = 4;
    int aspect_h = 3;
    bool has_adaptive_view = false;
    bool adaptive_view = false;

    // [hotkeys]: pad shortcut codes 0..1000 + 2^21 - 1
    bool has_rewind_pad = false;
    uint32_t rewind_pad = 1272;
    bool has_save_state_menu_pad = false;
    uint32_t save_state_menu_pad = 2040;
    bool has_fast_forward_speed = false;
    double fast_forward_speed = 4.0;
    bool has_fast_forward_toggle = false;
    bool fast_forward_toggle = false;  // "toggle" true, "hold" false
    bool has_fast_forward_pad = false;
    uint32_t fast_forward_pad = 1528;
    bool has_fast_forward_toggle_pad = false;
    uint32_t fast_forward_toggle_pad = 0;

    // [launcher]
    bool has_skip_launcher = false;
    bool skip_launcher = false;
    bool has_freeze_heartbeat = false;
    bool freeze_heartbeat = false;

    // [netplay]
    bool has_player_name = false;
    std::string player_name;
    bool has_lobby_url = false;
    std::string lobby_url;

    // [bios], [disc]
    bool has_bios_path = false;
    std::filesystem::path bios_path;
    bool has_disc_path = false;
    std::filesystem::path disc_path;
    bool has_disc_selected = false;
    int disc_selected = 1;

    // [audio]
    bool has_volume = false;
    int volume = 100;  // percent of the output level

    // [memcard]
    bool has_memcard_dir = false;
    std::filesystem::path memcard_dir;
    bool has_memcard_card1 = false;
    std::filesystem::path memcard_card1;
    bool has_memcard_card2 = false;
    std::filesystem::path memcard_card2;
    bool has_memcard_enable1 = false;
    bool memcard_enable1 = true;
    bool has_memcard_enable2 = false;
    bool memcard_enable2 = true;

    // [controller], players 1..5 stored 0..4
    std::array<bool, 5> has_pad_device{};
    std::array<std::string, 5> pad_device{"keyboard", "none", "none", "none", "none"};
    std::array<bool, 5> has_pad_mode{};
    std::array<int, 5> pad_mode{1, 1, 1, 1, 1};  // 1 analog, 2 digital
    std::array<bool, 5> has_pad_deadzone{};
    std::array<int, 5> pad_deadzone{3277, 3277, 3277, 3277, 3277};
    // The player's deadzone came from the common `deadzone` key, not a key
    // of its own: it is not written back as one.
    std::array<bool, 5> pad_deadzone_common{};
    bool has_multitap = false;
    bool multitap = true;
    bool has_multitap_analog = false;
    bool multitap_analog = true;
    bool has_jogcon_force_feedback = false;
    bool jogcon_force_feedback = false;
    bool has_deadzone = false;
    int deadzone = 3277;

    // [localization]
    bool has_language = false;
    std::string language = "en";

    // [tembrel_timing]
    bool has_tembrel_mode = false;
    std::string tembrel_mode = "stock";
    bool has_tembrel_extra_early = false;
    uint32_t tembrel_extra_early = 0;
    bool has_tembrel_extra_late = false;
    uint32_t tembrel_extra_late = 0;
};

// Never fails: a missing file gives the defaults, a broken one the defaults
// with parse_failed set; wrong types and out-of-range values are skipped and
// listed in `ignored`.
UserSettings load_user_settings(const std::filesystem::path& path);

// Writes the whole file (only keys whose flag is set) atomically: on failure
// the previous file stays as it was. True when the new file is in place;
// otherwise `error` (when given) says why.
bool save_user_settings(const std::filesystem::path& path, const UserSettings& settings, std::string* error = nullptr);

// The path relative to folder when it lies below it; otherwise unchanged.
std::filesystem::path relative_to_folder(const std::filesystem::path& path, const std::filesystem::path& folder);

}  // namespace KestruneV4
