// The settings page's audio panel: the output volume in steps of 5 and,
// when the game offers languages, the language choice.
#include <imgui.h>

#include <cstdio>

#include "launcher/launcher_imgui/frontend.h"
#include "launcher/launcher_imgui/panels.h"
#include "launcher/launcher_imgui/widgets.h"
#include "launcher/launcher_model.h"
#include "launcher/mod_listing.h"

// The language row is the only one that can be absent; a null model has none.
bool audio_has_optional_rows(const LauncherModel* m) { return m && m->language_count > 0; }

void draw_audio_controls(LauncherModel* m, const LauncherTheme& th) {
    eyebrow_tracked(launcher_i18n_text("AUDIO"));
    row_label_right("Volume", th, 150);
    // Scopes the ids of the bare "-" and "+" buttons to this row.
    ImGui::PushID("vol");
    if (ImGui::Button("-", ImVec2(32, 30))) launcher_model_volume_delta(m, -5);
    ImGui::SameLine(0, 6);
    const float slot = ImGui::GetCursorPosX();
    char text[32];
    std::snprintf(text, sizeof text, "%d%s", m->settings.volume, "%");
    // Centres the number in a slot 74 wide: a text 30 wide starts 22 into it.
    ImGui::SetCursorPosX(slot + (74 - ImGui::CalcTextSize(text).x) / 2);
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(text);
    ImGui::SameLine(0, 0);
    // Placed from the slot's start, not the end of the text, so the plus button stays put as the
    // number gains or loses digits.
    ImGui::SetCursorPosX(slot + 74 + 6);
    if (ImGui::Button("+", ImVec2(32, 30))) launcher_model_volume_delta(m, 5);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", launcher_i18n_text("Adjust the game's output volume."));
    ImGui::PopID();

    if (m->language_count > 0) {
        ImGui::Dummy(ImVec2(0, 6));
        eyebrow_tracked(launcher_i18n_text("LOCALIZATION"));
        float widest = 0;
        // Measures the labels met in the language cycle, so the button keeps its width when the
        // choice changes. The arrow width passed below is 0 because this is a plain button, not a
        // combo.
        launcher_model_each_cycle_label(m, launcher_model_cycle_language, launcher_model_language_label,
                                        settings_measure_label, &widest);
        const float w = settings_control_width(widest, ImGui::GetStyle().FramePadding.x, 0,
                                               ImGui::GetContentRegionAvail().x,
                                               ImGui::CalcTextSize(launcher_i18n_text("Language")).x,
                                               theme_spacing_x(th));
        row_label_right("Language", th, w);
        if (ImGui::Button(launcher_i18n_text(launcher_model_language_label(m)), ImVec2(w, 30)))
            launcher_model_cycle_language(m);
    }
}

void panel_audio_draw(LauncherModel* m, const LauncherTheme* theme) {
    if (!m || !theme) return;
    // Alone in its column beside the display panel, the region fills the
    // height the settings page gives it.
    const bool fill = g_settings_two_col && m->language_count == 0;
    bool visible;
    if (fill)
        visible = begin_panel_child("audio", ImVec2(0, 0), true,
                                    ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    else
        visible = begin_fit_child("audio", 0, true);
    // Only the content depends on visibility. The region has to be closed in either case, with the
    // call that matches how it was opened, so fill must not change between the two.
    if (visible) draw_audio_controls(m, *theme);
    fill ? ImGui::EndChild() : end_fit_child();
}
