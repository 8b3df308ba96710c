/* The in-game menu provider interface: a mod (or the built-in menu)
 * registers a table of functions that own the menu's model, input and
 * drawing; the host hands it a versioned table of callbacks through which
 * the menu reads and changes settings, pauses the game, inserts discs and
 * asks to quit, return to the launcher or relaunch. The callbacks only
 * record requests; the frame loop applies them on the emulation thread. */
#ifndef PSX_MENU_PROVIDER_H
#define PSX_MENU_PROVIDER_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct SDL_Window;
struct HostInputEvent; /* the host's input event (host/input) */

/* The running game's video settings (eight 32-bit fields). */
typedef struct PsxHostVideoSettings {
    int32_t fullscreen;       /* 0 windowed, 1 borderless, 2 exclusive */
    int32_t frame_generation; /* 0/1 */
    int32_t renderer;         /* 0 software, 1 OpenGL, 2 Vulkan */
    int32_t internal_res;     /* 0 stock, 1 native, -1 match display, -2 dynamic, N lines */
    int32_t scale;
    int32_t render_thread;
    int32_t present_thread;
    int32_t supersample_milli;
} PsxHostVideoSettings;

/* A launcher prepare job's progress: (user value, fraction or -1 to keep
 * the bar, text or null). */
typedef void (*RecompLauncherProgressFn)(void* user, float fraction, const char* text);
/* A prepare job (generate, rebuild, PGO): (disc path, result path buffer and
 * capacity, message buffer and capacity, progress, user); nonzero = success. */
typedef int (*RecompLauncherJobHook)(const char* disc_path, char* result, size_t result_capacity, char* message,
                                     size_t message_capacity, RecompLauncherProgressFn progress, void* user);

#include "psx_launcher_records.h"

/* One disc of a disc set; a null label shows as "Disc %d". */
typedef struct RecompLauncherCDisc {
    int disc_number;
    const char* label;
    const char* default_path;
} RecompLauncherCDisc;

/* What a menu shown inside the game needs of the launcher's records. */
typedef struct RecompLauncherCGameInfo {
    const char* platform;      /* "psx" */
    const char* console_label; /* "PLAYSTATION" */
    const char* media_label;   /* "Disc" */
    const char* title;
    const char* keybinds_path;
    const char* config_path;
    const char* renderer_names[2];
    int32_t renderer_count;
    /* The code generation host's set-up members (filled by the PAL program's
     * set-up apply; the launcher ignores them all while codegen_host_present
     * is 0, and the three toolchain hooks while toolchain_step is 0). */
    int32_t setup_wizard_forced;
    const char* generate_action_label;
    const char* generate_action_help;
    int (*persist_setup)(void* context, const char* disc_path, const char* bios_path);
    void* persist_setup_context;
    int32_t generate_available;
    const char* generate_step_title;
    const char* generate_progress_text;
    const char* generate_done_text;
    RecompLauncherJobHook generate_hook;
    RecompLauncherJobHook rebuild_hook;
    int32_t rebuild_after_generate;
    int32_t relaunch_after_rebuild;
    const char* rebuild_start_text;
    const char* rebuild_done_text;
    RecompLauncherJobHook pgo_hook;
    const char* pgo_start_text;
    const char* pgo_done_text;
    int32_t generate_required;
    int32_t toolchain_step;
    int (*toolchain_ready)(void);
    int (*toolchain_ensure)(int mode, const char* archive, char* message, size_t message_capacity,
                            RecompLauncherProgressFn progress, void* user);
    int32_t codegen_host_present;
    int (*toolchain_update_available)(char* installed, size_t installed_capacity, char* latest, size_t latest_capacity);
    const char* (*toolchain_repair_note)(void);
    const RecompLauncherCDisc* disc_roster;
    int32_t disc_roster_count;
    int (*persist_setup_discs)(void* context, const char* const* disc_paths, int count, const char* bios_path);
    /* What the launcher window reads besides (zero = not offered). */
    const char* region_label;
    int32_t players;
    int32_t offers_controller_mode;
    int32_t controller_mode_selectable;
    int32_t controller_mode;
    int32_t input_device_locked;
    int32_t offers_window_width;
    int32_t offers_renderer;
    int32_t offers_vsync;
    int32_t offers_deadzone;
    int32_t bios_selectable;
    const char* const* renderer_labels; /* renderer_count entries */
    const char* const* languages;
    int32_t language_count;
    RecompLauncherDiscVerifyFn disc_verify;
    RecompLauncherMemcardInspectFn memcard_inspect;
    RecompLauncherBiosVerifyFn bios_verify;
    const char* const* shortcut_labels;
    int32_t shortcut_count;
    const int32_t* shortcut_key_defaults;
    const int32_t* shortcut_pad_defaults;
    int32_t direct_shortcut_number;
    int32_t option_range_min, option_range_max, option_step;
    const char* window_icon_path;
    int32_t offers_render_pipeline;
    int32_t disc_selection_locked;
    const char* artwork_dir;
    int32_t quick_controls;
    RecompLauncherPrepareDiscFn prepare_disc;
    const char* prepare_disc_label;
    const char* prepare_disc_help;
    RecompLauncherBiosPrepareFn bios_prepare;
    const char* bios_prepare_title;
    const char* bios_prepare_note;
    const char* bios_prepare_button;
    const char* bios_prepare_job_text;
    const char* bios_prepare_done_text;
    const struct RecompLauncherCModProvider* mod_provider; /* null: the game offers no mods */
    /* shortcut_count entries, or null: the host hotkey (0..17, as the hotkey
     * panel numbers them) whose keyboard binding a shortcut is, so that both
     * pages show and change one binding; -1 for a shortcut of its own. */
    const int32_t* shortcut_hotkeys;
    /* The set-up wizard's heading and text when the code generation host
     * opens it for a reason of its own (the game's code is out of date);
     * null: the wizard's own. */
    const char* setup_reason_title;
    const char* setup_reason_text;
    /* Before a job that may refuse the disc, the host keeps what it holds of
     * the set-up (its path files in every folder it writes them, the disc
     * and BIOS it was told); restore_setup puts that back exactly when the
     * job refuses, so that its "Nothing was changed" holds. Null: the host
     * keeps nothing of its own. */
    void (*keep_setup)(void* context);
    void (*restore_setup)(void* context);
    /* renderer_count entries, or null: null where the renderer's presents
     * follow the VSync choice, otherwise why that choice does nothing under
     * it (the video page then shows it greyed with these words). */
    const char* const* renderer_vsync_notes;
} RecompLauncherCGameInfo;

typedef struct RecompLauncherCSettings {
    int32_t fullscreen; /* 0 windowed */
    int32_t frame_generation;
    int32_t renderer;
    int32_t render_thread;
    int32_t present_thread;
    int32_t input_source; /* player 1: 0 none, 1 keyboard, 2 gamepad */
    int32_t in_game;      /* 1: the settings are edited from inside a running game */
    /* The launcher window's settings (players indexed 0..7). */
    int32_t output_kind;
    int32_t window_scale;
    int32_t fullscreen_mode; /* 0 off, 1 borderless, 2 exclusive */
    int32_t widescreen;
    int32_t audio_enabled;
    int32_t audio_rate;
    int32_t volume;
    int32_t source[8]; /* 0 none, 1 keyboard, 2 gamepad */
    int32_t deadzone[8];
    int32_t skip_launcher;
    int32_t pad_mode[8]; /* 1 analog, 2 digital */
    int32_t pad_slot[8];
    int32_t display_aspect;
    int32_t window_width;
    int32_t renderer_index;
    int32_t language;
    char bios_path[512]; /* empty: the built-in ZazeRAZI */
    char memcard_path[2][512];
    int32_t memcard_inserted[2];
    char pad_guid[8][40];
    int32_t multitap, multitap_analog;
    int32_t key_binds[8][24];
    int32_t pad_binds[8][24];
    int32_t fast_forward_speed; /* tenths */
    int32_t fast_forward_mode;
    int32_t assist_key_binds[8], assist_pad_binds[8];
    int32_t rewind_depth, rewind_interval, rewind_enabled;
    int32_t vsync_mode; /* 1 on, 2 off, 3 adaptive */
    int32_t disc_number;
    char renderer_id[64];
    int32_t lobby_server_index;
    int32_t assist_enabled;
    int32_t freeze_heartbeat;
    int32_t frame_interp, interp_fps;
    char player_name[64];
    char memcard_folder[512];
    char program_path[512];
    RecompLauncherCNetplayLaunch netplay_launch;
} RecompLauncherCSettings;

typedef struct PsxMenuHost {
    uint32_t version; /* 1 */
    int (*set_paused)(int paused);
    int (*netplay_active)(void);
    void (*video_get)(PsxHostVideoSettings* out);
    int (*video_apply)(const PsxHostVideoSettings* settings);
    int (*mod_set)(const char* package, const char* feature, const char* option, const char* value);
    int (*reload_bindings)(void);
    int (*request_exit)(int how); /* 0 quit, 1 launcher, 2 relaunch */
    int (*disc_count)(void);
    int (*disc_mounted)(void);
    const char* (*disc_path)(int disc);
    int (*disc_insert)(int disc);
    void (*launcher_game_info)(RecompLauncherCGameInfo* info);
    void (*launcher_settings_get)(RecompLauncherCSettings* settings);
    int (*launcher_settings_apply)(const RecompLauncherCSettings* settings);
    const char* assets_dir;
    uint32_t builtin;
} PsxMenuHost;

typedef struct PsxMenuProvider {
    uint64_t version; /* 1 */
    const char* name;
    void* user;
    int (*attach)(void* user, struct SDL_Window* window, void* gl_context, const PsxMenuHost* host);
    int (*event)(void* user, const struct HostInputEvent* event);
    int (*is_open)(void* user);
    void (*set_open)(void* user, int open);
    void (*draw)(void* user, int width, int height);
    void (*detach)(void* user);
} PsxMenuProvider;

int psx_menu_set_provider(const PsxMenuProvider* provider);
const PsxMenuProvider* psx_menu_provider(void);
void psx_menu_set_disc_ops(void* ops);
void* psx_menu_disc_ops(void);

/* The built-in provider. */
const PsxMenuProvider* recomp_ui_psx_menu_provider(void);
void recomp_ui_psx_menu_input(int code);

#ifdef __cplusplus
}
#endif

#endif
