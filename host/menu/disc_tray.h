// The disc tray: the host's one door for every disc change (menu, hotkey,
// debug server, automatic change at start-up), with its log; and the
// fallback disc menu for multi-disc games without a menu provider.
#pragma once
#include <cstdint>

struct RecompRuntimeUi;

enum DiscTrayResult { DISC_TRAY_OK = 0, DISC_TRAY_NO_ROSTER, DISC_TRAY_OUT_OF_RANGE, DISC_TRAY_NETPLAY, DISC_TRAY_OPEN_FAILED };
enum DiscTrayOrigin { DISC_ORIGIN_MENU = 1, DISC_ORIGIN_HOTKEY_REINSERT, DISC_ORIGIN_DEBUG_SELECT, DISC_ORIGIN_DEBUG_REINSERT,
                      DISC_ORIGIN_DEBUG_MENU, DISC_ORIGIN_AUTO };

struct DiscTrayLogEntry {
    uint64_t seq, frame;
    int32_t origin, requested, before, after, result, discarded;
};

int psx_disc_tray_disc_count();
int psx_disc_tray_mounted_disc();
const char* psx_disc_tray_disc_path(int n);
int psx_disc_tray_cycle(int disc, int origin);
int psx_disc_tray_auto_poll(int disc, int enabled);
void psx_disc_tray_reset_session();
void psx_disc_tray_set_host_hook(void (*fn)(void* context, int disc, const char* path), void* context);
uint64_t psx_disc_tray_log(const DiscTrayLogEntry** out);
const char* psx_disc_tray_result_name(int code);
const char* psx_disc_tray_origin_name(int origin);

// Fallback disc menu.
void psx_runtime_menu_init();
bool psx_runtime_menu_open();
// Why it would not open now (null when it would).
const char* psx_runtime_menu_refusal();
void psx_runtime_menu_close();
int psx_runtime_menu_is_open();
// The key line its footer draws now (the one it opens with before it has
// a model).
const char* psx_runtime_menu_key_line();
int psx_runtime_menu_selected_disc();
void psx_runtime_menu_input(int code, int repeat);
int psx_runtime_menu_select_disc(int n);
int psx_runtime_menu_insert();
void psx_runtime_menu_set_fallback_enabled(int enabled);
// Builds the 640 x 480 image from a copy of the model's state taken under
// the menu's lock, so the presenting thread never reads a model the
// emulation thread is changing.
int psx_runtime_menu_overlay_image(const uint32_t** pixels, int* width, int* height);
int psx_host_menu_overlay_image(const uint32_t** pixels, int* width, int* height);
