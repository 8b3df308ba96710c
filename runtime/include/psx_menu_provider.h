/* The in-game menu provider interface: a mod (or the built-in menu)
 * registers a table of functions that own the menu's model, input and
 * drawing; the host hands it a versioned table of callbacks through which
 * the menu reads and changes settings, pauses the game, inserts discs and
 * asks to quit, return to the launcher or relaunch. The callbacks only
 * record requests; the frame loop applies them on the emulation thread. */
#ifndef PSX_MENU_PROVIDER_H
#define PSX_MENU_PROVIDER_H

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
    const char* mod_provider;
} RecompLauncherCGameInfo;

typedef struct RecompLauncherCSettings {
    int32_t fullscreen; /* 0 windowed */
    int32_t frame_generation;
    int32_t renderer;
    int32_t render_thread;
    int32_t present_thread;
    int32_t input_source; /* player 1: 0 keyboard, 1 gamepad */
    int32_t in_game;      /* 1: the settings are edited from inside a running game */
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
