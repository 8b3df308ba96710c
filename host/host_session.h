// The session values main owns from the command line to the guest's return,
// and the phases that fill them.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "config/runtime_config.h"
#include "host/command_line.h"
#include "host/renderer_choice.h"
#include "psx_cpu_state.h"
#include "psx_overlay_startup.h"

// Where the two game programs differ.
struct HostVariant {
    const char* config_name;    // "game.toml" or "game_usa.toml"
    const char* default_title;  // the window title without a configuration
    bool codegen_host;          // the PAL program carries the code generation host
    const char* region;         // "PAL" or "USA": the release the program plays
    const char* other_config;   // the other release's game configuration ("game_usa.toml" or "game.toml")
    const char* other_program;  // the program that plays the other release
    const char* commit;         // the commit the program was built from ("unknown" without one)
    // The player's own files, apart from the other program's beside it: the
    // settings file, and the folder (below the program's, "" for the
    // program's own) of the memory cards, save states and game options.
    const char* settings_name;  // "settings.toml" or "settings_usa.toml"
    const char* state_folder;   // "" or "usa"
};

struct HostSession {
    HostVariant variant{};
    int argc = 0;
    char** argv = nullptr;
    std::filesystem::path program_dir;  // the running program's folder
    HostCommandLine cli;

    // Game configuration (values that outlive the record).
    std::string config_path;  // empty: no game configuration
    uint32_t codegen_config_hash = 0;  // its code-generation hash (overlay shards, the game module)
    std::string game_name, game_id, game_region;
    int players = 1;
    bool has_disc_crc = false;
    uint32_t disc_crc = 0;
    double audio_buffer_ms = 180;
    bool multitap = true;
    std::vector<std::filesystem::path> disc_roster;
    std::string session_disc;  // the game configuration's first disc
    std::filesystem::path memcard_dir;
    int debug_port = -1;  // the debug server is off while negative
    std::string window_title;
    std::string language = "en";
    std::vector<KestruneV4::RuntimeConfig::LanguageOption> languages;  // the game's language list
    std::string disc_speed;
    int32_t instant_max_per_frame = 0;
    std::vector<KestruneV4::RuntimeConfig::WarmCdRoute> warm_cd_routes;
    bool multitap_analog = true;
    bool multitap_analog_forced_off = false;  // the controller lock switched it off
    // What the game configuration itself says of it (its key, else true):
    // a choice equal to it leaves the file as it is.
    bool config_multitap_analog = true;
    int pad_mode_p1 = 1;
    std::string p1_device = "keyboard";
    int p1_deadzone = -1;
    int p1_gamepad_slot = 0;  // the launcher's controller choice (instance + 1), 0 = any; this run only
    int deadzone = 3277;
    bool lock_mode = false, lock_device = false;
    uint32_t entry_pc = 0, load_address = 0;
    std::string exe_path;
    bool fast_boot = false, bios_hle = false, bios_hle_keep_intro = false;
    bool overlay_cache = false;        // overlays enabled: the start-up task runs
    OverlayStartupInputs overlay;      // what the task is handed
    bool offer_vulkan = false;

    // Video values the configuration, settings and environment settle.
    int renderer = 1;
    int aspect_w = 4, aspect_h = 3;
    int texture_filter = 0;
    bool scanlines = false;
    double scanline_strength = 0.5;
    int vsync = 1;
    bool low_latency_input = true;
    bool render_thread = false, present_thread = false, frame_generation = false;
    bool frame_interpolation = false;
    int frame_interpolation_fps = 0;
    bool smooth_60 = false;
    double fov_scale = 1.0;

    // Where the renderer was chosen (host_renderer_of weighs them into
    // renderer).
    HostRendererAsked renderer_asked;

    // Settings.
    std::filesystem::path settings_path;
    bool settings_has_renderer = false;
    // The only OpenGL here is a software rasteriser: the launcher recommends
    // the software renderer.
    bool software_renderer_recommended = false;
    std::string player_name, lobby_url;
    int window_width = 1280;
    int fullscreen = 0;
    uint32_t hotkey_rewind = 1272, hotkey_save_state_menu = 2040, hotkey_fast_forward = 1528,
             hotkey_fast_forward_toggle = 0;
    double fast_forward_speed = 4.0;
    bool fast_forward_toggle_mode = false;
    std::filesystem::path bios_explicit;  // from the settings
    bool bios_explicit_set = false;
    std::filesystem::path settings_disc;
    int disc_selected = 0;
    std::filesystem::path card1, card2;
    bool card1_enabled = true, card2_enabled = true;
    bool jogcon_ffb = false;
    bool skip_launcher_setting = false, freeze_heartbeat = false;
    bool auto_skip_fmv = false, turbo_loads = false;
    std::filesystem::path writable_dir;

    // Bring-up.
    std::string disc;  // the image to mount
    std::string bios;  // the BIOS to run
    CPUState cpu{};
};

int host_main(int argc, char** argv, const HostVariant& variant);
// The game configuration a run reads: --game's, the regional backend's own,
// else the nearest one next to or above the program ("" when none).
std::string host_game_config_path(const HostCommandLine& cli, const HostVariant& variant, const char* argv0);

// Phases; each throws or returns -1 to go on, else main's exit code.
void host_apply_game_config(HostSession& s);
int host_apply_settings(HostSession& s);
// A pad shortcut code as stored (0, a button 1..26, an axis 100..111, a
// chord from 1001 on), else the fallback.
uint32_t valid_hotkey(uint32_t code, uint32_t fallback);
int host_bring_up(HostSession& s);
// Video options of the session, right after the GPU is initialised.
void host_apply_session_video(HostSession& s);
int host_run_and_shutdown(HostSession& s);
// Adds the debug words whose state lives in the host (and the host's quit
// path for the quit command); before the debug server starts.
void host_debug_commands_register();

// Guest RAM reader handed to the guest cycle scale's RAM gates.
uint32_t gcs_gate_read_ram(uint32_t address, uint32_t size);

// Text image guard and the video-standard cadence.
extern double g_guest_frame_period_ms;
extern double g_frame_period_ms;
void arm_text_image_guard(const std::string& exe_path, uint32_t load_address, const std::string& disc_image);
void sync_guest_cadence_to_video_standard();

// Exit trace and teardown.
// Replaces the exit trace called name in the program's state folder.
bool host_write_exit_trace(const CPUState& cpu, const char* name);
void shutdown_runtime();
// Ends a game session but keeps the process (and a lobby connection).
void teardown_game_session_keep_lobby();
