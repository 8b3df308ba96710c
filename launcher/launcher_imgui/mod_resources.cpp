// The files and folders a mod feature needs from the player: the "Files"
// block of the feature's detail pane, the pickers that store a choice
// through the provider, and the chain of prompts when a feature is switched
// on with required files missing.
#include <imgui.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/launcher_imgui/folder_links.h"
#include "launcher/launcher_imgui/frontend.h"
#include "launcher/launcher_imgui/mods.h"
#include "launcher/launcher_imgui/pickers.h"
#include "launcher/launcher_model.h"
#include "launcher/mod_listing.h"

namespace {

// Lists the files and folders a feature asks for and stores the player's choices through the
// provider, which judges each path and supplies the status text shown. Choices made with a picker
// all pass through pick_mod_feature_resource, whose callback sends the path to the provider and
// then tells its caller how it went. The prompts for missing files build on that: each finished
// pick starts the search for the next one. The count, get and set slots are tested together here,
// so the block and the prompts do nothing unless all three are present.
bool has_resource_slots(const RecompLauncherCModProvider* p) {
    return p && p->feature_resource_count && p->feature_resource_get && p->feature_resource_set_path;
}

// Either word marks a folder; any other format is picked as a file.
bool is_folder(const RecompLauncherCModResource& r) {
    return std::strcmp(r.format, "directory") == 0 || std::strcmp(r.format, "folder") == 0;
}

// Decided by the exact description text, so rewording it changes the status color and the button
// label.
bool is_texture_pack(const RecompLauncherCModResource& r) { return std::strcmp(r.file_description, "HD texture pack") == 0; }

// Takes whichever separator comes last, since a path may mix both kinds: "packs\base/hd" gives
// "hd". A path without a separator is returned whole.
const char* last_component(const char* path) {
    const char* a = std::strrchr(path, '/');
    const char* b = std::strrchr(path, '\\');
    const char* cut = a > b ? a : b;
    return cut ? cut + 1 : path;
}

}  // namespace

// Splits at commas and drops empty pieces, so "*.bin,,*.cue" gives two patterns. Spaces are kept
// as part of a pattern, and null gives an empty list.
std::vector<std::string> mod_resource_patterns(const char* text) {
    std::vector<std::string> out;
    std::string piece;
    for (const char* s = text ? text : ""; ; ++s) {
        // The terminator is handled like a comma, so the last piece is stored before the loop
        // ends.
        if (*s == ',' || *s == 0) {
            if (!piece.empty()) out.push_back(piece);
            piece.clear();
            if (!*s) break;
        } else {
            piece += *s;
        }
    }
    return out;
}

// Calls done with the path and the provider's verdict. A null path means the pick was cancelled,
// while a path with false means the provider refused it. done itself may be empty.
void pick_mod_feature_resource(LauncherModel* m, const char* package_id, const char* feature_id,
                               const RecompLauncherCModResource& r, std::function<void(const char*, bool)> done) {
    const RecompLauncherCModProvider* p = m->mod_provider;
    if (!p || !p->feature_resource_set_path) return;
    // Copied because the callback can outlive the arguments; r, for instance, is a loop variable
    // in both callers.
    const std::string pkg = package_id, feat = feature_id, res = r.id, label = r.label;
    auto on_pick = [m, pkg, feat, res, label, done](const char* path) {
        bool ok = false;
        if (path) {
            const RecompLauncherCModProvider* prov = m->mod_provider;
            ok = prov && prov->feature_resource_set_path &&
                 prov->feature_resource_set_path(prov->ctx, pkg.c_str(), feat.c_str(), res.c_str(), path);
            if (ok)
                std::snprintf(m->mod_status_text, sizeof m->mod_status_text, "%.128s verified. Changes apply on PLAY.",
                              label.c_str());
            else
                mod_note_error(m);
        }
        // Runs after the status line is written, so the caller's message can replace the one set
        // above.
        if (done) done(path, ok);
    };
    if (is_folder(r))
        ui_pick_folder(m, r.label, on_pick);
    else
        ui_pick_file(m, r.label, mod_resource_patterns(r.file_patterns), r.file_description[0] ? r.file_description : nullptr,
                     on_pick);
}

// Opens at most one picker per call, for the first required resource from start onward that has no
// path. If resource 0 is filled, 1 is optional and 2 is required but empty, it asks for 2. Nothing
// here switches the feature off again when the player cancels.
void prompt_missing_mod_resources(LauncherModel* m, const std::string& package_id, const std::string& feature_id,
                                  int start) {
    const RecompLauncherCModProvider* p = m->mod_provider;
    if (!has_resource_slots(p)) return;
    const int n = p->feature_resource_count(p->ctx, package_id.c_str(), feature_id.c_str());
    for (int i = start < 0 ? 0 : start; i < n; ++i) {
        RecompLauncherCModResource r;
        std::memset(&r, 0, sizeof r);
        if (!p->feature_resource_get(p->ctx, package_id.c_str(), feature_id.c_str(), i, &r)) continue;
        if (!r.required || r.path[0]) continue;
        const std::string label = r.label;
        // The callback captures the ids and the label by value, as this call has returned by the
        // time a later pick completes.
        pick_mod_feature_resource(m, package_id.c_str(), feature_id.c_str(), r,
                                  [m, package_id, feature_id, i, label](const char* path, bool ok) {
                                      // Continues after the resource just stored, so the chain
                                      // moves forward and must end. A cancelled pick stops it with
                                      // a reminder; a refused path stops it too and leaves the
                                      // provider's error on screen.
                                      if (ok)
                                          prompt_missing_mod_resources(m, package_id, feature_id, i + 1);
                                      else if (!path)
                                          std::snprintf(m->mod_status_text, sizeof m->mod_status_text,
                                                        "%.128s not selected. Select it under Files before PLAY.",
                                                        label.c_str());
                                  });
        // Leaves the loop so a second picker is not opened on top of the first; the callback
        // carries on from here.
        return;
    }
}

void draw_mod_feature_resources(LauncherModel* m, const LauncherTheme& th, const char* package_id,
                                const char* feature_id) {
    const RecompLauncherCModProvider* p = m->mod_provider;
    if (!has_resource_slots(p)) return;
    const int n = p->feature_resource_count(p->ctx, package_id, feature_id);
    if (n <= 0) return;
    ImGui::Spacing();
    ImGui::Separator();
    ImGui::Spacing();
    ImGui::TextColored(theme_color(th, kThAccent), "%s", launcher_i18n_text("Files"));
    for (int i = 0; i < n; ++i) {
        RecompLauncherCModResource r;
        std::memset(&r, 0, sizeof r);
        // Skipped before the PushID below, which keeps the id stack balanced.
        if (!p->feature_resource_get(p->ctx, package_id, feature_id, i, &r)) continue;
        // The buttons have the same labels for each resource, so the resource id has to tell them
        // apart.
        ImGui::PushID(r.id);
        if (r.required)
            ImGui::TextUnformatted(r.label);
        else
            ImGui::Text("%s %s", r.label, launcher_i18n_text("(optional)"));
        if (r.description[0]) ImGui::TextWrapped("%s", r.description);
        ImVec4 color;
        // A valid resource is green for a texture pack and accented otherwise. For the rest, the
        // two "not installed" texts are matched by their beginning and stay dim; any other status
        // is a warning if the resource is required or has a path. An optional resource left empty
        // is therefore not flagged.
        if (r.valid)
            color = is_texture_pack(r) ? ImVec4(0.25f, 0.80f, 0.35f, 1.0f) : theme_color(th, kThAccent);
        else if (std::strncmp(r.status, "Not installed", 13) == 0 || std::strncmp(r.status, "No texture pack installed", 25) == 0)
            color = theme_color(th, kThTextDim);
        else
            color = theme_color(th, r.required || r.path[0] ? kThWarn : kThTextDim);
        ImGui::PushStyleColor(ImGuiCol_Text, color);
        ImGui::TextWrapped("%s", r.status[0] ? r.status : launcher_i18n_text("Not selected"));
        ImGui::PopStyleColor();
        if (r.path[0]) {
            ImGui::TextColored(theme_color(th, kThTextDim), "%s", last_component(r.path));
            if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", r.path);
        }
        const bool folder = is_folder(r);
        const char* choose = is_texture_pack(r) ? "Select Texture Pack Folder"
                             : r.path[0]        ? (folder ? "Change folder" : "Change file")
                                                : (folder ? "Select folder" : "Select file");
        // Passes no done callback, because the status line written by the pick is all that is
        // needed here.
        if (ImGui::Button(launcher_i18n_text(choose))) pick_mod_feature_resource(m, package_id, feature_id, r, nullptr);
        // A required resource can be changed but not cleared.
        if (!r.required && r.path[0]) {
            ImGui::SameLine();
            if (ImGui::Button(launcher_i18n_text("Clear selection"))) {
                // Clearing uses the same slot as choosing, so the provider can refuse it as well.
                if (p->feature_resource_set_path(p->ctx, package_id, feature_id, r.id, ""))
                    std::snprintf(m->mod_status_text, sizeof m->mod_status_text,
                                  "%.128s selection cleared. Changes apply on PLAY.", r.label);
                else
                    mod_note_error(m);
            }
        }
        if (folder && r.path[0]) {
            ImGui::SameLine();
            if (ImGui::Button(launcher_i18n_text("Open folder"))) {
                // From here an empty error stands for success. That is why an opener that fails
                // without a reason is given a text of its own before the test below.
                std::string url, error;
                if (launcher_directory_url(r.path, url, error)) {
                    if (!launcher_open_folder_url(url, error) && error.empty())
                        error = "The system folder opener failed.";
                }
                if (!error.empty())
                    std::snprintf(m->mod_status_text, sizeof m->mod_status_text, "Could not open folder: %.200s",
                                  error.c_str());
                else
                    std::snprintf(m->mod_status_text, sizeof m->mod_status_text, "%.128s opened.", r.label);
            }
        }
        ImGui::Spacing();
        ImGui::PopID();
    }
}
