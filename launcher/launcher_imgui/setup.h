// The first-run set-up wizard, the progress window that stands in for it
// while a set-up job runs, and the multi-disc step; with the small rules
// behind them that need no window.
#pragma once
#include <cstddef>

struct LauncherModel;
struct LauncherTheme;

void draw_setup_wizard_modal(LauncherModel* model, const LauncherTheme& theme);
void draw_setup_progress_modal(LauncherModel* model, const LauncherTheme& theme);
void draw_setup_disc_frame(LauncherModel* model, const LauncherTheme& theme);
// A text link that opens a web page; the address shows while hovered.
void setup_url_link(const char* label, const char* url);
// Equal ignoring the case of ASCII letters; false when b is null.
bool lps_streq_ci(const char* a, const char* b);

extern const char* const kDiscPatterns[6];

// A job status that asks the player to keep the window open is a warning.
bool setup_status_is_warning(const char* status);
// The status as it fits in max_h: the whole text (at most 259 bytes), or
// its longest prefix that fits followed by "…", never cut inside a UTF-8
// character. height(text, user) measures a candidate.
void setup_status_fit(const char* status, float max_h, char* out, size_t out_size,
                      float (*height)(const char* text, void* user), void* user);
// The disc step's mark: a readable file that the disc check accepts.
bool setup_disc_ok(const LauncherModel* model);
// The track-image warning's extension (".bin" or ".img" of the chosen
// file, as written), or null.
const char* setup_track_image_extension(const LauncherModel* model);
// The note under the disc step: every disc image form the game takes, in
// the player's words.
const char* setup_disc_formats_note();
// The disc picker's title for one disc ("Select Disc (.cue/.bin/...)").
void setup_disc_browse_title(const char* disc_label, char* out, size_t out_size);
// The address of the disc-dumping tool the note names.
extern const char kSetupDumpToolUrl[];
