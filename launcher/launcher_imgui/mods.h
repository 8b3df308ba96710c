// The mods page: installed packages, the feature list with its options,
// author links and the files features need. Everything lives in the host's
// mod provider and in the model; a change takes effect at PLAY.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "psx_launcher_records.h"

struct LauncherModel;
struct LauncherTheme;

struct ModFeatureListItem {
    int index;
    RecompLauncherCModFeature feature;
};

void draw_mod_features(LauncherModel* model, const LauncherTheme& theme);
void change_mod_feature(LauncherModel* model, const RecompLauncherCModFeature& feature, bool enabled);
void mod_note_error(LauncherModel* model);
bool mod_feature_less(const ModFeatureListItem& a, const ModFeatureListItem& b);
bool mod_feature_matches(const char* query, const RecompLauncherCModFeature& feature);
// Switches every listed feature off; on a failure part-way, switches back
// on what this pass switched off (in reverse order) and reports the error.
void mod_disable_all(LauncherModel* model);
void draw_mod_feature_diagnostics(LauncherModel* model, const LauncherTheme& theme,
                                  const RecompLauncherCModFeature& feature);

void draw_mod_feature_option(LauncherModel* model, const RecompLauncherCModFeature& feature,
                             const RecompLauncherCModOption& option);
bool draw_mod_integer_option(const RecompLauncherCModOption& option, char* out);
// The value an integer option takes for a typed number: clamped into
// [minimum, maximum] (the minimum wins when they cross), then down onto the
// step grid that starts at the minimum.
int64_t mod_integer_commit_value(const RecompLauncherCModOption& option, int64_t typed);
// The value shown for the option's current text (the minimum when it is not
// a number; an empty text counts as 0), clamped.
int64_t mod_integer_shown_value(const RecompLauncherCModOption& option);
void draw_linkified_mod_author(LauncherModel* model, const char* author, const RecompLauncherCModAuthorLink* links,
                               int link_count, const LauncherTheme& theme);
// The author text cut into plain stretches (link -1) and link names (the
// index of the link they open), in order.
struct ModAuthorPiece {
    std::string text;
    int link;
};
std::vector<ModAuthorPiece> mod_author_pieces(const char* author, const RecompLauncherCModAuthorLink* links,
                                              int link_count);
bool mod_text_matches(const char* query, const RecompLauncherCModPackage& package);
// The "Install .psxmod" button and its picker (both tabs of the page).
void draw_mod_install_button(LauncherModel* model, bool translated_success);
// Opens a manifest's web link; a refused or failed link goes to the status line.
void open_mod_link(LauncherModel* model, const char* url);

// Files a feature needs.
void draw_mod_feature_resources(LauncherModel* model, const LauncherTheme& theme, const char* package_id,
                                const char* feature_id);
void pick_mod_feature_resource(LauncherModel* model, const char* package_id, const char* feature_id,
                               const RecompLauncherCModResource& resource,
                               std::function<void(const char* path, bool ok)> done);
void prompt_missing_mod_resources(LauncherModel* model, const std::string& package_id, const std::string& feature_id,
                                  int start);
std::vector<std::string> mod_resource_patterns(const char* text);
