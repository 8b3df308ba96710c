// The panels the registry draws on the dashboard and the settings page, the
// small pieces they share with the set-up wizard, and the pure layout rules
// behind them (kept apart so that they can be checked without a window).
#pragma once
#include <cstddef>
#include <cstdint>

struct LauncherModel;
struct LauncherTheme;

// Game panel: cover, disc verdict, disc switch, file and disc picker.
void panel_game_draw(LauncherModel* model, const LauncherTheme* theme);
void draw_verdict_block(LauncherModel* model, const LauncherTheme& theme, float width);
void state_mark(bool ok, const LauncherTheme& theme);
void kv_row(const char* label, const char* value, const LauncherTheme& theme, bool show_mark, bool mark_ok);
// The browse button's caption and the picker's title for the chosen disc.
void game_browse_texts(const LauncherModel* model, char* label, size_t label_size, char* title, size_t title_size);
// Height left for the cover (0: no cover this frame).
float game_cover_height(float visible_h, float window_padding_y, int disc_count, float error_h);

// Save panel: memory cards and the quick mods.
void panel_save_draw(LauncherModel* model, const LauncherTheme* theme);
void draw_memcard_slot(LauncherModel* model, const LauncherTheme& theme, int slot);
struct SaveGrid {
    int slots, cells;   // card cells, all cells (cards and quick mods)
    float cell_w;       // width of one cell
    int per_row;        // cells on one row
};
SaveGrid save_grid_layout(int card_slots, bool quick_controls, float gap, float avail_w);
// The card's name: the file-name part of its path (at most 39 bytes), or
// "Memory Card N" when the path names no file.
void memcard_display_name(const char* path, int slot, char* out, size_t out_size);
int memcard_used_blocks(uint16_t mask);
// The card pickers: choose an existing image, or name a new one to create.
struct PickRequest;
PickRequest memcard_browse_request(LauncherModel* model, int slot);
PickRequest memcard_new_request(LauncherModel* model, int slot);

// System panel: the BIOS choice and the optimisation action.
void panel_system_draw(LauncherModel* model, const LauncherTheme* theme);
void request_bios_picker(LauncherModel* model, const char* title);
// Why "Optimize FMV Playback" is disabled (null: it is enabled).
const char* system_pgo_blocker(const LauncherModel* model);

// Settings rows shared by the display and audio panels.
void panel_video_draw(LauncherModel* model, const LauncherTheme* theme);
void draw_display_controls(LauncherModel* model, const LauncherTheme& theme);
void row_label_right(const char* label, const LauncherTheme& theme, float control_w);
void row_fullscreen(LauncherModel* model, const LauncherTheme& theme);
float vsync_combo_w(const LauncherTheme& theme);
bool draw_vsync_overridden_row(LauncherModel* model, const LauncherTheme& theme);
void settings_measure_label(const char* label, void* widest);
// The width rule of a row's control: its natural width (widest choice plus
// padding and arrow, at least 150), shrunk to the room beside the label but
// never under 150.
float settings_control_width(float widest, float frame_padding_x, float arrow, float avail_w, float label_w,
                             float gap);
void panel_audio_draw(LauncherModel* model, const LauncherTheme* theme);
void draw_audio_controls(LauncherModel* model, const LauncherTheme& theme);
// Whether the panels show any row beyond their fixed ones (the settings
// page gives a panel without them a fixed height in two columns).
bool video_has_optional_rows(const LauncherModel* model);
bool audio_has_optional_rows(const LauncherModel* model);
