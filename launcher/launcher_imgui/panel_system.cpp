// The settings page's system panel: which BIOS the game boots with, the
// picker for another BIOS image and the way back to the bundled ZazeRAZI,
// and the profile-guided rebuild when the host offers it.
#include <imgui.h>

#include <algorithm>
#include <cstring>

#include "launcher/launcher_imgui/frontend.h"
#include "launcher/launcher_imgui/panels.h"
#include "launcher/launcher_imgui/pickers.h"
#include "launcher/launcher_imgui/widgets.h"
#include "launcher/launcher_model.h"
#include "launcher/mod_listing.h"

// Returns null when the rebuild may start, else an English sentence saying why not; the panel uses
// that one result both to grey its button and, translated, as the tooltip. The checks run in
// order, so a running job is reported even when no disc is chosen either.
const char* system_pgo_blocker(const LauncherModel* m) {
    if (!m) return "Select a disc image first.";
    if (m->job_running) return "A build job is already running.";
    const char* path = launcher_model_rom_path(m);
    // A chosen flag alone is not enough: the path must be non-empty too, and a size text of "--"
    // counts as no disc.
    if (!m->rom_chosen || !path || !*path || std::strcmp(m->rom_size_text, "--") == 0) return "Select a disc image first.";
    return nullptr;
}

void request_bios_picker(LauncherModel* m, const char* title) {
    PickRequest r;
    r.kind = open_file;
    r.title = title && *title ? title : "Select BIOS file";
    r.filters = {"*.bin", "*.rom"};
    r.filter_label = "BIOS image (.bin .rom)";
    // The picker opens at the BIOS in use; with none set, start_path stays empty and ui_pick
    // supplies a folder of its own.
    if (m && m->settings.bios_path[0]) r.start_path = m->settings.bios_path;
    // The callback may run in a later frame, when the launcher's own browser answers, so the model
    // must outlive the request. A null path means cancelled and leaves the setting as it is.
    r.on_pick = [m](const char* path) {
        if (path) launcher_model_request_bios_path(m, path);
    };
    ui_pick(m, std::move(r));
}

void panel_system_draw(LauncherModel* m, const LauncherTheme* theme) {
    if (!m || !theme) return;
    const LauncherTheme& th = *theme;
    const bool visible = begin_fit_child("system", 0, true);
    if (visible) {
        eyebrow_tracked(launcher_i18n_text("SYSTEM"));
        ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(14, 8));
        // One answer for the whole frame, even after a click changes it.
        const bool set = m->settings.bios_path[0] != 0;
        const float G = theme_spacing_x(th), small = theme_spacing_y(th);

        // Taken before anything on the row is drawn, because both the right-aligned button and the
        // second row are placed from these values.
        const float row_x = ImGui::GetCursorPosX();
        const float avail = ImGui::GetContentRegionAvail().x;
        const char* bios_word = launcher_i18n_text("BIOS");
        ImGui::AlignTextToFramePadding();
        ImGui::TextColored(theme_color(th, kThTextDim), "%s", bios_word);
        ImGui::SameLine(0, G);
        char shown[192];
        // Keeps the 96-wide button and a gap free beside the path. With 400 left and a gap of 8
        // the text gets 296; with 120 left the sum gives 16 and the floor of 50 applies.
        const float room = std::max(50.0f, ImGui::GetContentRegionAvail().x - 96 - small);
        elide_left(set ? m->settings.bios_path : "ZazeRAZI", room, shown, sizeof shown);
        ImGui::AlignTextToFramePadding();
        ImGui::TextColored(theme_color(th, set ? kThText : kThTextDim), "%s", shown);
        // Tests the item drawn last, so it must directly follow the path text. The tooltip holds
        // the full path, which the row may show shortened.
        if (set && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", m->settings.bios_path);
        // Where no other BIOS can run, nothing is offered to pick.
        const bool choosable = launcher_model_bios_applies(m);
        if (choosable) {
            ImGui::SameLine();
            // Puts the button's right edge at the row's end: row_x 20 and avail 500 give a start
            // of 424 and an end of 520.
            ImGui::SetCursorPosX(row_x + avail - 96);
            if (ImGui::Button(launcher_i18n_text("Browse"), ImVec2(96, 34))) request_bios_picker(m, "Select BIOS file");
        }

        // Lines the button up under the BIOS value, which starts one gap after the label: 20 + 30
        // + 12 = 62 for a label 30 wide.
        ImGui::SetCursorPosX(row_x + ImGui::CalcTextSize(bios_word).x + G);
        // BeginDisabled and EndDisabled must pair up. Both test `set`, not the setting, which the
        // click between them asks to have emptied.
        if (!set) ImGui::BeginDisabled();
        if (ImGui::Button(launcher_i18n_text("Use ZazeRAZI"), ImVec2(0, 34))) launcher_model_request_bios_path(m, "");
        if (!set) ImGui::EndDisabled();
        if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
            ImGui::SetTooltip("%s", launcher_i18n_text(set ? "Switch to bundled ZazeRAZI (no rebuild)."
                                                           : "ZazeRAZI is already selected."));
        // The message appears only for a path that is set where it does not apply.
        if (!choosable && set && m->bios_message[0]) {
            ImGui::PushTextWrapPos(0);
            ImGui::TextColored(theme_color(th, kThWarn), "%s", m->bios_message);
            ImGui::PopTextWrapPos();
        }

        if (m->pgo_hook) {
            ImGui::Dummy(ImVec2(0, 14));
            ImGui::PushTextWrapPos(0);
            ImGui::TextColored(theme_color(th, kThTextDim), "%s",
                               launcher_i18n_text("Train this PC on the intro FMV, then rebuild with profile-guided "
                                                  "optimization."));
            ImGui::PopTextWrapPos();
            ImGui::Dummy(ImVec2(0, 8));
            // Read once before the button, so the disabled scope closes as it was opened even if
            // the click starts a job.
            const char* blocker = system_pgo_blocker(m);
            if (blocker) ImGui::BeginDisabled();
            if (ImGui::Button(launcher_i18n_text("Optimize FMV Playback"), ImVec2(0, 34)))
                launcher_model_request_pgo_optimize(m);
            if (blocker) ImGui::EndDisabled();
            if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
                ImGui::SetTooltip("%s", launcher_i18n_text(blocker ? blocker
                                                                   : "Instrument \xE2\x86\x92 play intro (~3 min) \xE2\x86\x92 "
                                                                     "rebuild with PGO. Uses existing generated C (no "
                                                                     "setup wizard)."));
        }
        ImGui::PopStyleVar();
    }
    // Runs whether or not the child was visible, while the style variable is pushed and popped
    // only inside the visible branch.
    end_fit_child();
}
