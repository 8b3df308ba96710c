// The dashboard's controller panel, the per-player bindings editor (the
// controller view), the settings page's input and hotkeys panels, and the
// rules behind them that need no window.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct LauncherModel;
struct LauncherTheme;
struct LauncherGamepadInfo;

void panel_controller_draw(LauncherModel* model, const LauncherTheme* theme);
void draw_source_selectables(LauncherModel* model, int player);
void panel_controller_config_draw(LauncherModel* model, const LauncherTheme* theme);
void draw_controller_config_view(LauncherModel* model, const LauncherTheme& theme);
void panel_input_draw(LauncherModel* model, const LauncherTheme* theme);
void panel_hotkeys_draw(LauncherModel* model, const LauncherTheme* theme);

// A gamepad profile the binding store knows.
struct KnownPad {
    std::string guid, name;
    bool custom_name;  // the player named it
};
std::vector<KnownPad> controller_known_pads();

// One row of a player's input-source list.
struct SourceEntry {
    std::string guid, name, label;
    uint32_t instance = 0;
    bool connected = false;
    bool selected = false;
    bool disabled = false;  // another visible player uses it
};
// The gamepad rows of the source list (at most 32): known profiles, the
// player's own pad, then every connected pad, each GUID once.
std::vector<SourceEntry> controller_source_list(const LauncherModel* model, int player,
                                                const std::vector<KnownPad>& known, const LauncherGamepadInfo* pads,
                                                int pad_count);
// The pad picture a player's panel shows: 0 plain, 1 analog, 2 digital.
int controller_pad_picture(const LauncherModel* model, int player);
// The mode button that is lit for the player (1 analog, 2 D-pad).
int controller_pad_mode_shown(const LauncherModel* model, int player);
// Player tab width for n tabs in the available width.
float controller_tab_width(float avail, int n);

// Text of a pad binding code and of an SDL gamepad button.
int settings_pad_label(int code, char* out, size_t out_size);
const char* settings_pad_button_label(int button);
// The other buttons whose primary or alternate key label equals the one of
// (button, slot), in button order, joined by ", " (at most 159 characters);
// the number of labels of the player equal to it, that slot included.
int binding_duplicates(const LauncherModel* model, int player, int button, int slot, char* others,
                       size_t others_size);
// Whether that slot's key is drawn as bound more than once: a direction of
// the D-pad and the same direction of the left stick on one key (as the
// default keys bind the arrows) are one binding.
bool binding_doubled(const LauncherModel* model, int player, int button, int slot);
// The fast-forward speed stored for a typed or slid value v (x speed):
// false when v is not finite (nothing stored).
bool fast_forward_units(double v, int scale, int lo, int hi, int* units);
// Columns of the hotkeys table for an available width.
int hotkey_columns(float avail);
