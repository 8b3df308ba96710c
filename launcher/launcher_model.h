// The launcher's model: everything its window shows and edits, filled from
// the host's records at the start of a run and handed back on Play. Every
// operation takes the model first and does nothing (or answers false, 0 or
// null) for a null model; all run on the main thread.
#pragma once
#include <cstdint>
#include <string>

#include "psx_menu_provider.h"

struct LauncherSystemProfile {
    const char* short_id;
    const char* console_label;
    const char* artwork_tag;
    const char* media_word;
    const char* const* pad_buttons;
    int pad_button_count;
    int max_players;
    int save_kind;
    int save_slots;
    uint32_t hotkey_mask;
    // What the launcher window shows for this console.
    const char* pad_picture;
    const char* pad_analog_picture;
    const char* pad_digital_picture;
    const char* brand_picture;
    const char* wordmark_picture;
    const char* const* dashboard_panels;   // null-terminated panel names
    const char* const* settings_panels;
    const char* const* controller_panels;
    int verdict_applies;  // the host's disc verdict decides whether a disc is acceptable
    const char* const* disc_patterns;
    int disc_pattern_count;
    const char* disc_filter_label;
};
extern const LauncherSystemProfile kSystemProfilePsx;
extern const char* const kPsxPadButtons[24];
extern const char* const kP1Defaults[12];

constexpr int kLauncherMaxDiscs = 8;
// A job's status or error may name paths of any length the system allows,
// with the reason after them.
constexpr size_t kLauncherMessageBytes = 4096 + 512;

struct LauncherModel {
    // Game texts.
    const char* title;
    const char* subtitle;
    const char* console_label;
    const char* rom_cfg_name;
    const char* media_word;
    // Memory-card summary per slot.
    uint16_t memcard_used_mask[2];
    bool memcard_formatted[2];
    bool memcard_inspected[2];
    bool memcard_fresh[2];
    char memcard_error[2][320];  // why the last "New" card could not be made; empty when it was
    // Host hooks.
    RecompLauncherDiscVerifyFn disc_verify_hook;
    RecompLauncherMemcardInspectFn memcard_inspect_hook;
    RecompLauncherBiosVerifyFn bios_verify_hook;
    int (*persist_setup_hook)(void*, const char*, const char*);
    int (*persist_setup_discs_hook)(void*, const char* const*, int, const char*);
    void* setup_hook_context;
    void (*keep_setup_hook)(void*);
    void (*restore_setup_hook)(void*);
    bool host_persists_setup;
    RecompLauncherPrepareDiscFn prepare_disc_hook;
    RecompLauncherJobHook generate_hook;
    RecompLauncherBiosPrepareFn bios_prepare_hook;
    const char* bios_prepare_title;
    const char* bios_prepare_note;
    const char* bios_prepare_button;
    const char* bios_prepare_job_text;
    const char* bios_prepare_done_text;
    RecompLauncherJobHook rebuild_hook;
    RecompLauncherJobHook pgo_hook;
    const char* generate_job_text;
    const char* generate_done_text;
    const char* rebuild_job_text;
    const char* rebuild_done_text;
    const char* pgo_job_text;
    const char* pgo_done_text;
    bool generate_available;
    // The host's texts of the wizard's generate step (null: the defaults),
    // whether that step works on the chosen disc rather than asking for
    // one, and whether the wizard closes by itself once set-up can finish.
    const char* prepare_step_title;
    const char* setup_reason_title;  // the wizard's heading and text for the host's reason (null: its own)
    const char* setup_reason_text;
    const char* prepare_step_text;
    const char* prepare_button_label;
    bool prepare_uses_selected_disc, finish_when_ready;
    bool rebuild_after_generate;
    bool restart_after_build;
    bool setup_required;
    bool toolchain_step;
    int (*toolchain_ready_hook)(void);
    int (*toolchain_ensure_hook)(int, const char*, char*, size_t, RecompLauncherProgressFn, void*);
    int (*toolchain_update_check_hook)(char*, size_t, char*, size_t);
    // Relaunch request.
    bool codegen_done;
    char relaunch_path[512];
    // Background job block.
    bool job_running;
    float job_spinner;
    float job_progress;
    char job_title[128];
    char job_status[kLauncherMessageBytes];
    char job_error[kLauncherMessageBytes];
    bool regional_handoff;
    // Host option lists.
    const char* const* renderer_labels;
    const char* const* renderer_ids;
    // Per renderer: why the VSync choice does nothing under it; null where it applies.
    const char* const* renderer_vsync_notes;
    int renderer_count;
    const char* renderer_note;
    const char* const* languages;
    int language_count;
    const char* const* assist_labels;
    const RecompLauncherCModProvider* mod_provider;
    int netplay_server_count;
    // Capability flags.
    bool pad_mode_per_player, pad_mode_editable, offer_window_size, offer_renderer, bios_selectable, offer_deadzone,
        offer_vsync, offer_assist, offer_render_pipeline, netplay_available, codegen_setup;
    int fixed_pad_mode;
    // Assist block.
    int assist_count;
    int assist_capture_index;
    int fast_forward_min, fast_forward_max, fast_forward_step;
    int32_t assist_key_defaults[8], assist_pad_defaults[8];
    // The hotkey each shortcut's keyboard binding is (-1: its own binding).
    int assist_hotkey[8];
    int player_count;
    const LauncherSystemProfile* profile;
    // Media selection and identification.
    bool rom_chosen;
    char rom_path[512];
    char rom_display_name[128];
    char rom_size_text[48];
    int rom_verdict;
    char rom_message[128];
    const RecompLauncherCDisc* disc_list;
    int disc_count;
    int disc_selected;
    char disc_paths[kLauncherMaxDiscs][512];
    char disc_labels[kLauncherMaxDiscs][32];
    char disc_serial[16];
    char disc_expected_serial[16];
    char disc_other_program[64];  // the program that plays this disc (the game's other release)
    char disc_unreadable[1024];    // why the chosen file holds no game the console could start, when the host says
    char disc_region[8];
    bool disc_readable;
    // The checklist's rows as the host's check found them, each true of its
    // own row: the serial and the region are this game's, the volume
    // descriptor is where the console reads it.
    bool disc_serial_ok;
    bool disc_region_ok;
    bool disc_header_ok;
    int disc_verdict;
    int disc_checked;
    // The code generator refused this disc: its game code is not the one the
    // program is made for, whatever its serial says (the verdict is 3 then).
    bool disc_code_refused;
    int netplay_disc_tracks;
    char netplay_disc_content[65];
    char netplay_disc_note[160];
    bool disc_selection_locked;
    const char* artwork_folder;
    bool quick_controls;
    // Settings.
    RecompLauncherCSettings settings;
    RecompLauncherCSettings defaults;
    bool defaults_available;
    // View and dialogs.
    int view;
    int launch_request;
    int config_player;
    bool skip_confirm_open;
    bool pgo_confirm_open;
    bool restore_confirm_open;
    // Mods page: tab (0 features, 1 installed packages), selections, search
    // text and its status line.
    uint8_t mods_tab;
    int mod_selected;
    int mod_feature_selected;
    char mod_search[96];
    char mod_status_text[256];
    bool lobby_list_requested;
    bool setup_open;
    int setup_step;
    bool toolchain_ready, toolchain_update_available, toolchain_update_skipped, toolchain_download_allowed;
    char toolchain_update_version[64];
    char toolchain_update_note[64];
    char toolchain_repair_note[256];
    char toolchain_zip_path[512];
    // BIOS state.
    bool bios_ok, bios_mismatch, bios_needs_regen, bios_unusable, bios_confirm_open, bios_uncommitted,
        bios_play_prompt_open, setup_resume_after_job;
    char bios_message[256];
    char bios_pending_path[512];
    char bios_previous_path[512];
    // Lobby texts.
    char lobby_player_name[64];
    char lobby_display_name[256];
    char lobby_room_name[96];
    char lobby_host_port[16];
    char lobby_host_address[64];
    char lobby_join_address[64];
    char lobby_join_port[16];
    int lobby_selected;
    int lobby_seats;
    // Players and capture. The game's configuration may lock the input
    // device, and the dashboard then hides the controller panel.
    bool controller_panel_hidden;
    int32_t pad_instance[8];
    char pad_name[8][64];
    bool capture_active, capture_pad, capture_player_button, capture_assist, map_all_active, map_all_pad,
        hotkey_capture_active;
    int capture_button, capture_slot, map_all_step, hotkey_capture_index;
    // Labels: keyboard primary, keyboard alternate, pad; and the hotkeys.
    char key_labels[8][24][32];
    char key_alt_labels[8][24][32];
    char pad_labels[8][24][32];
    char hotkey_labels[18][32];
};

// Records and profile.
void launcher_model_apply_renderer_settings(LauncherModel* m);

// Media.
void launcher_model_set_rom(LauncherModel* m, const char* path);
const char* launcher_model_rom_path(const LauncherModel* m);
const char* launcher_model_effective_rom_path(const LauncherModel* m);
int launcher_model_rom_headline(const LauncherModel* m, char* buf, int size);
int launcher_model_disc_count(const LauncherModel* m);
int launcher_model_disc_selected(const LauncherModel* m);
int launcher_model_disc_number(const LauncherModel* m, int index);
const char* launcher_model_disc_label(LauncherModel* m, int index);
const char* launcher_model_disc_path(const LauncherModel* m, int index);
const char* launcher_model_disc_suggested_name(const LauncherModel* m, int index);
bool launcher_model_disc_ready(const LauncherModel* m, int index);
int launcher_model_discs_ready_count(const LauncherModel* m);
void launcher_model_select_disc(LauncherModel* m, int index);
void launcher_model_set_disc_path(LauncherModel* m, int index, const char* path);
int launcher_model_autofill_sibling_discs(LauncherModel* m);
void launcher_model_refresh_bios_status(LauncherModel* m);
void lm_inspect_memcard(LauncherModel* m, int slot);
void launcher_model_set_view(LauncherModel* m, int view);
void launcher_model_open_config(LauncherModel* m, int player);

// Cached media paths.
int lm_load_cached_rom_path(const RecompLauncherCGameInfo* gi, const char* start_path, char* out);
int lm_try_cached_rom_name(const char* name, char* out);
int lm_cache_candidate_path(const char* folder, const char* name, char* out, int size);
void lm_write_sidecar_in_dir(const char* folder, const char* name, const char* value);
// The folder of the running program (empty when unknown).
const char* lm_program_folder();

// Display, audio and language options.
void launcher_model_cycle_window_size(LauncherModel* m);
const char* launcher_model_window_size_label(const LauncherModel* m);
void launcher_model_volume_delta(LauncherModel* m, int delta);
bool launcher_model_renderer_offered(const LauncherModel* m);
int launcher_model_renderer_count(const LauncherModel* m);
const char* launcher_model_renderer_label_at(const LauncherModel* m, int i);
const char* launcher_model_renderer_label(const LauncherModel* m);
void launcher_model_set_renderer(LauncherModel* m, int i);
void launcher_model_set_vsync(LauncherModel* m, int mode);
const char* launcher_model_vsync_label(const LauncherModel* m);
const char* launcher_model_vsync_forced_off_by(const LauncherModel* m);
// Why the VSync choice does nothing under the chosen renderer; null where it applies.
const char* launcher_model_vsync_not_applied(const LauncherModel* m);
const char* launcher_model_fullscreen_label(const LauncherModel* m);
void launcher_model_set_fullscreen(LauncherModel* m, int mode);
void launcher_model_cycle_language(LauncherModel* m);
const char* launcher_model_language_label(const LauncherModel* m);
int launcher_model_each_cycle_label(LauncherModel* m, void (*cycle)(LauncherModel*),
                                    const char* (*label)(const LauncherModel*), void (*emit)(const char*, void*),
                                    void* user);

// BIOS choice, wizard gates, path files.
bool launcher_model_bios_applies(const LauncherModel* m);
bool launcher_model_bios_missing(const LauncherModel* m);
void launcher_model_request_bios_path(LauncherModel* m, const char* path);
void launcher_model_bios_confirm_accept(LauncherModel* m);
void launcher_model_bios_confirm_cancel(LauncherModel* m);
void lm_bios_kick_generate(LauncherModel* m);
void lm_bios_revert_uncommitted(LauncherModel* m);
void lm_bios_commit_uncommitted(LauncherModel* m);
bool launcher_model_bios_blocks_play(const LauncherModel* m);
void launcher_model_bios_play_prompt(LauncherModel* m);
void launcher_model_bios_play_use_zazerazi(LauncherModel* m);
void launcher_model_bios_play_generate(LauncherModel* m);
void launcher_model_bios_play_cancel(LauncherModel* m);
bool launcher_model_setup_media_confirm_only(const LauncherModel* m);
bool launcher_model_setup_needs_bios_regen(const LauncherModel* m);
const char* launcher_model_setup_bios_regen_blocker(const LauncherModel* m);
void launcher_model_setup_start_bios_regen(LauncherModel* m);
bool launcher_model_bios_prepare_available(const LauncherModel* m);
const char* launcher_model_bios_prepare_title(const LauncherModel* m);
const char* launcher_model_bios_prepare_note(const LauncherModel* m);
const char* launcher_model_bios_prepare_button(const LauncherModel* m);
bool launcher_model_can_finish_setup(const LauncherModel* m);
// Why the set-up cannot be finished now, in the player's words (what the
// greyed finish button's tooltip says); null when it can.
const char* launcher_model_setup_finish_blocker(const LauncherModel* m);
void launcher_model_finish_setup(LauncherModel* m);
bool launcher_model_can_open_mods(const LauncherModel* m);
bool launcher_model_can_launch(const LauncherModel* m);
void lm_persist_setup_sidecars(LauncherModel* m);
// Before a job that may refuse the disc: the path files as they stand; after
// its refusal they are put back, and the host told the values of before.
void lm_keep_setup_sidecars(LauncherModel* m);
void lm_restore_setup_sidecars(LauncherModel* m);

// Background prepare jobs.
void launcher_model_start_prepare_disc(LauncherModel* m, const char* disc_path);
void launcher_model_begin_rebuild_locked(LauncherModel* m);
void launcher_model_request_pgo_optimize(LauncherModel* m);
void launcher_model_pgo_confirm_cancel(LauncherModel* m);
void launcher_model_pgo_confirm_accept(LauncherModel* m);
void launcher_model_start_ensure_toolchain(LauncherModel* m);
void launcher_model_skip_toolchain_update(LauncherModel* m);
bool launcher_model_can_advance_toolchain(const LauncherModel* m);
void launcher_model_begin_bios_prepare(LauncherModel* m);
void launcher_model_poll_prepare_disc(LauncherModel* m);
void prep_progress_cb(void* user, float fraction, const char* text);

// Memory cards and multitap.
uint16_t launcher_model_memcard_blocks_used(const LauncherModel* m, int slot);
void launcher_model_set_memcard_path(LauncherModel* m, int slot, const char* path);
void launcher_model_toggle_memcard(LauncherModel* m, int slot);
void launcher_model_new_memcard(LauncherModel* m, int slot, const char* path);
// 0 when a blank card was written at path (never over a file), else -1 with the reason in why.
int recompui_memcard_format_file(const char* path, std::string* why = nullptr);
bool launcher_model_multitap_available(const LauncherModel* m);
bool launcher_model_multitap_enabled(const LauncherModel* m);
void launcher_model_toggle_multitap(LauncherModel* m);
int launcher_model_visible_player_count(const LauncherModel* m);
bool launcher_model_multitap_analog_available(const LauncherModel* m);
bool launcher_model_multitap_analog_enabled(const LauncherModel* m);
void launcher_model_toggle_multitap_analog(LauncherModel* m);

// Player sources and capture.
void launcher_model_set_source(LauncherModel* m, int player, int src, int instance, const char* name,
                               const char* guid);
void launcher_model_set_pad_mode(LauncherModel* m, int player, int mode);
void launcher_model_set_deadzone(LauncherModel* m, int player, int pct);
const char* launcher_model_player_src_label(const LauncherModel* m, int player);
void launcher_model_request_skip_toggle(LauncherModel* m);
bool launcher_model_can_restore_defaults(const LauncherModel* m);
void launcher_model_request_restore_defaults(LauncherModel* m);
void launcher_model_restore_defaults(LauncherModel* m);
void launcher_model_cancel_restore_defaults(LauncherModel* m);
void launcher_model_skip_confirm(LauncherModel* m);
void launcher_model_skip_cancel(LauncherModel* m);
void launcher_model_begin_capture(LauncherModel* m, int button);
void launcher_model_begin_capture_slot(LauncherModel* m, int button, int slot);
void launcher_model_begin_pad_capture(LauncherModel* m, int button);
void launcher_model_begin_map_all(LauncherModel* m);
void launcher_model_map_all_advance(LauncherModel* m);
void launcher_model_begin_assist_capture(LauncherModel* m, int index, bool pad);
void launcher_model_set_captured_key(LauncherModel* m, int key);
void launcher_model_set_captured_pad(LauncherModel* m, int input);
int launcher_model_assist_pad_button_capture_binding(const LauncherModel* m, int index, int button);
void launcher_model_cancel_capture(LauncherModel* m);
void launcher_model_begin_hk_capture(LauncherModel* m, int index);
void launcher_model_cancel_hk_capture(LauncherModel* m);
const char* launcher_hotkey_name(int index);
extern const int kPsxGamepadBindOrder[24];

// Initialisation and commit.
void launcher_model_init(LauncherModel* m, const RecompLauncherCSettings* settings, const RecompLauncherCGameInfo* gi,
                         const char* start_media);
void launcher_model_commit(const LauncherModel* m, RecompLauncherCSettings* out);

// Text helpers shared by the launcher's files.
void lm_copy(char* dst, size_t cap, const char* src);
bool lm_file_readable(const char* path);
