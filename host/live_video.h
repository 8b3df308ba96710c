// The running game's video settings as one record: read for the in-game
// menu, applied while running (window mode, internal resolution, frame
// generation), persisted to settings.toml, and the restart bits of what
// needs a relaunch. Also the screenshot hand-over and small video queries.
#pragma once
#include "psx_host_enh.h"
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

struct SDL_Window;
struct HostWindowFullscreen;

// The record the in-game menu reads and posts (runtime/include, for mods).
#include "psx_menu_provider.h"
static_assert(sizeof(PsxHostVideoSettings) == 32, "eight 32-bit fields");

struct PsxVideoConfigTelemetry {
    int32_t backend, internal_res, aspect_num, aspect_den, widescreen;
};

extern PsxHostVideoSettings g_video_boot;
extern bool g_video_boot_valid;
extern int32_t g_video_res_applied_ir, g_video_res_applied_ss;
extern std::mutex g_video_res_applied_mutex;
extern std::atomic<int> g_video_res_live_capable, g_video_res_live_failed;
extern int32_t g_video_dynres_env;
extern std::atomic<uint8_t> g_smooth_60fps;
extern std::string g_overlay_settings_path;

// Classification of two records.
unsigned psx_host_video_live_changes(const PsxHostVideoSettings& a, const PsxHostVideoSettings& b);
unsigned psx_host_video_restart_bits(const PsxHostVideoSettings& a, const PsxHostVideoSettings& b);
unsigned psx_host_video_restart_bits_backend(const PsxHostVideoSettings& applied, const PsxHostVideoSettings& requested,
                                             int live_ok);

void psx_video_current(PsxHostVideoSettings* out);
unsigned psx_video_apply_live(const PsxHostVideoSettings* req);
void psx_video_resolution_applied(int* ir, int* ss, int* live_capable, int* live_failed);
int psx_window_fullscreen_set(SDL_Window* window, HostWindowFullscreen* state, int mode);
void psx_video_set_scanlines(int on, float strength);
int psx_video_get_scanlines(float* out);
// The OpenGL renderer's own copies of the picture's settings (scanlines,
// the FMV filter, the screen-colour model, the display aspect) from the
// session's: once its context is up, and the model again after a change.
void psx_video_tell_renderer();
void psx_video_tell_screen_model();
int psx_smooth_60fps_set(int on);
void psx_video_resolution_info(int* ir, int* ref_lines, int* requested_scale, int* hidpi, int* win_w, int* win_h,
                               int* px_w, int* px_h);
int psx_debug_window_size(int w, int h);
int psx_debug_toggle_key(int key, char* buf, int size);
// Initial window size for a display aspect num:den.
void clamp_window_aspect(int* w, int* h, int num, int den);
// The same with the usable display area given (<= 0 when unknown).
void clamp_window_aspect_in(int* w, int* h, int num, int den, int usable_w, int usable_h);

// Screenshots of the next present.
int present_shot_request(const char* path);
int present_shot_take(char* buf, int size);
void present_shot_done(int ok);
uint32_t present_shot_seq();
int present_shot_ok();

extern int g_rewind_enabled, g_rewind_depth, g_rewind_interval;

// The look and the internal resolution at start-up, and their live
// appliers for a title option that changes while the game runs.
void session_host_look();
// The SPU's float shadow: the title's switch, or the Enhanced Audio plugin.
int session_audio_enhanced();
void session_internal_resolution();
void host_look_apply_live();
int host_resolution_apply_live();
