// What the launcher window's views share: the running theme, the pictures
// loaded at start-up, the polled gamepads, the PLAY commit object and the
// layout facts the screen hands to its panels. All main thread.
#pragma once
#include <imgui.h>

#include <string>

#include "launcher/launcher_binds.h"
#include "launcher/launcher_platform.h"
#include "ui/launcher_theme.h"

struct LauncherModel;
struct LauncherModPreparation;

// Theme colour slots.
enum LauncherThemeColor {
    kThBg, kThBgMid, kThPanel, kThPanelAlt, kThSurface, kThHover, kThBorder, kThAccent, kThAccentDeep,
    kThButtonText, kThLink, kThText, kThTextDim, kThOk, kThWarn, kThFocus, kThScanline
};
// The theme's metrics under the names the views use.
inline float theme_spacing_y(const LauncherTheme& t) { return t.text_inset; }
inline float theme_spacing_x(const LauncherTheme& t) { return t.label_inset; }
inline float theme_frame_rounding(const LauncherTheme& t) { return t.rounding; }
inline float theme_font_size(const LauncherTheme& t) { return t.m7; }
inline float theme_focus_thickness(const LauncherTheme& t) { return t.m10; }
inline bool theme_scanlines(const LauncherTheme& t) { return t.flag != 0; }
ImVec4 theme_color(const LauncherTheme& t, int slot, float alpha_scale = 1.0f);
ImU32 theme_u32(const LauncherTheme& t, int slot, float alpha_scale = 1.0f);

extern const LauncherTheme* g_th;
extern LauncherTexture g_boxart, g_pad, g_pad_analog, g_pad_digital, g_brand, g_wordmark;
extern LauncherTexture g_verdict_ok, g_verdict_warn, g_verdict_bad, g_verdict_none, g_memcard;
extern LauncherGamepadInfo g_pads[8];
extern int g_pad_count;
extern LauncherModPreparation* s_launch_commit;
extern int s_automap_i;

// Layout facts of the current frame, written by the screen for the panels.
extern float g_game_visible_h;
extern bool g_game_fill_h, g_save_fill_h, g_settings_two_col;

// A shipped file's path: absolute names stay, others are taken from the
// program's folder; an empty name gives the folder itself.
std::string asset(const char* rel);
// The same with the program folder given (tests).
std::string asset_in(const char* base, const char* rel);

// One frame of the launcher screen, its footer and its dialogs.
void draw_ui(LauncherModel* model, const LauncherTheme& theme, int width, int height);
void draw_footer(LauncherModel* model, const LauncherTheme& theme, float width);
void draw_confirmation_dialogs(LauncherModel* model, const LauncherTheme& theme);
// The mods page (view 4).
void draw_mods_page(LauncherModel* model, const LauncherTheme& theme);
// A plain text link (underlined on hover); true when clicked.
bool text_link(const char* label, const LauncherTheme& theme);
