// The settings page's display panel (window size, renderer, fullscreen,
// vsync) and the row layout it shares with the audio panel: a muted label
// on the left and a right-aligned control of computed width.
#include <imgui.h>

#include <algorithm>
#include <cstring>

#include "launcher/launcher_imgui/frontend.h"
#include "launcher/launcher_imgui/panels.h"
#include "launcher/launcher_imgui/widgets.h"
#include "launcher/launcher_model.h"
#include "launcher/mod_listing.h"

namespace {

// The least width of a control in the shared row layout, kept even when the row is too narrow for
// it.
constexpr float kMinControl = 150;

// Matches the untranslated label, so callers must look up the tip with the English text and
// translate the result. Labels without a tip give null.
const char* label_tooltip(const char* label) {
    if (std::strcmp(label, "Volume") == 0) return "Adjust output volume without changing game speed.";
    if (std::strcmp(label, "VSync") == 0)
        return "Synchronize presentation with the display to reduce tearing. This does not increase game simulation "
               "speed.";
    if (std::strcmp(label, "Renderer") == 0)
        return "Choose the graphics backend. OpenGL is needed for external texture replacements.";
    if (std::strcmp(label, "Language") == 0)
        return "Select the launcher interface language. The game's own language may be selected separately.";
    return nullptr;
}

// Measures the labels as translated, since settings_measure_label translates each one first.
float widest_of(std::initializer_list<const char*> labels) {
    float m = 0;
    for (const char* l : labels) settings_measure_label(l, &m);
    return m;
}

// The control width for a row with this label and these choices.
float row_control_w(const char* label, float widest, bool combo, const LauncherTheme& th) {
    // Uses the width available at the cursor, so it has to be called before the row's label is
    // drawn. A combo adds a frame height for its square arrow button.
    return settings_control_width(widest, ImGui::GetStyle().FramePadding.x, combo ? ImGui::GetFrameHeight() : 0,
                                  ImGui::GetContentRegionAvail().x, ImGui::CalcTextSize(launcher_i18n_text(label)).x,
                                  theme_spacing_x(th));
}

// The escapes spell an em dash in UTF-8, the encoding ImGui expects. The space after each matters:
// a hex escape runs on through any hex digits that follow.
const char* const kVsyncTip =
    "On: the swap waits for the panel \xE2\x80\x94 no tearing.\nOff: swap immediately \xE2\x80\x94 lowest display "
    "latency, may tear.\nAdaptive: vsync while the game keeps up, immediate when it drops below the refresh rate.\n\n"
    "The runtime still paces frames to the console's own rate either way, so Off does not run the game fast.";

}  // namespace

// Starts from the width the widest choice needs and gives way to the room beside the label, but
// not below 150. With widest 200, padding 8 and arrow 20 the control wants 236; if 300 are
// available, the label takes 80 and the gap 10, it gets 210. If the room were only 120 it would
// still get 150 and run past the row.
float settings_control_width(float widest, float pad_x, float arrow, float avail_w, float label_w, float gap) {
    const float natural = std::max(kMinControl, 2 * pad_x + widest + arrow);
    const float room = avail_w - label_w - gap;
    return room < natural ? std::max(room, kMinControl) : natural;
}

// The untyped second argument lets this serve as the callback for launcher_model_each_cycle_label.
// It must point to a float, normally started at 0, which only ever grows; a null label leaves it
// unchanged.
void settings_measure_label(const char* label, void* widest) {
    if (!label || !widest) return;
    float* m = static_cast<float*>(widest);
    *m = std::max(*m, ImGui::CalcTextSize(launcher_i18n_text(label)).x);
}

void row_label_right(const char* label, const LauncherTheme& th, float control_w) {
    const char* shown = launcher_i18n_text(label);
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(theme_color(th, kThTextDim), "%s", shown);
    // Looked up with the original label, not the translated text, which would match only in
    // English.
    if (const char* tip = label_tooltip(label))
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", launcher_i18n_text(tip));
    ImGui::SameLine(0, 0);
    const float avail = ImGui::GetContentRegionAvail().x;
    // Pushes the control to the right edge: with 250 left after the label and a control of 150,
    // the cursor moves by 100. The theme's spacing is the least gap, even if the control then
    // overruns the edge.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(theme_spacing_x(th), avail - control_w));
}

bool video_has_optional_rows(const LauncherModel* m) { return launcher_model_renderer_offered(m); }

void row_fullscreen(LauncherModel* m, const LauncherTheme& th) {
    // These names repeat the list below and are there only for measuring; a choice added to one
    // has to be added to the other.
    const float w = row_control_w("Fullscreen", widest_of({"Off", "Borderless", "Exclusive"}), true, th);
    row_label_right("Fullscreen", th, w);
    ImGui::SetNextItemWidth(w);
    if (ImGui::BeginCombo("##fullscreen", launcher_i18n_text(launcher_model_fullscreen_label(m)))) {
        // A name's position is the stored fullscreen mode, so the order cannot be changed freely.
        const char* names[] = {"Off", "Borderless", "Exclusive"};
        for (int i = 0; i < 3; ++i)
            if (ImGui::Selectable(launcher_i18n_text(names[i]), m->settings.fullscreen_mode == i))
                launcher_model_set_fullscreen(m, i);
        ImGui::EndCombo();
    }
}

// Shared by the live and the greyed row, so the control keeps its width when a mod takes the
// choice away.
float vsync_combo_w(const LauncherTheme& th) {
    return row_control_w("VSync", widest_of({"Off", "On", "Adaptive"}), true, th);
}

// VSync greyed, showing what it is, with why it cannot be chosen here.
void draw_vsync_greyed_row(const char* shown, const char* why, const char* what, const LauncherTheme& th) {
    const float w = vsync_combo_w(th);
    row_label_right("VSync", th, w);
    ImGui::BeginDisabled();
    ImGui::SetNextItemWidth(w);
    // Inside the disabled block the combo only displays its value and cannot be clicked open;
    // EndCombo is there because ImGui requires it whenever BeginCombo returns true.
    if (ImGui::BeginCombo("##vsync_overridden", launcher_i18n_text(shown))) ImGui::EndCombo();
    ImGui::EndDisabled();
    // A wrap position of 0 wraps the reason at the region's right edge instead of letting a long
    // sentence run out.
    ImGui::PushTextWrapPos(0);
    if (what)
        ImGui::TextColored(theme_color(th, kThTextDim), "%s %s", launcher_i18n_text(why), what);
    else
        ImGui::TextColored(theme_color(th, kThTextDim), "%s", launcher_i18n_text(why));
    ImGui::PopTextWrapPos();
}

bool draw_vsync_overridden_row(LauncherModel* m, const LauncherTheme& th) {
    // A mod forcing vsync off is checked first and shows "Off" whatever the setting says. The
    // second case shows the player's own setting along with the reason it has no effect. True
    // tells the caller to leave out the editable row.
    if (const char* by = launcher_model_vsync_forced_off_by(m)) {
        draw_vsync_greyed_row("Off", "Off while this mod is on:", by, th);
        return true;
    }
    if (const char* why = launcher_model_vsync_not_applied(m)) {
        draw_vsync_greyed_row(launcher_model_vsync_label(m), why, nullptr, th);
        return true;
    }
    return false;
}

void draw_display_controls(LauncherModel* m, const LauncherTheme& th) {
    eyebrow_tracked(launcher_i18n_text("DISPLAY"));

    float widest = 0;
    // Measures the labels met in the size cycle, so the button does not change width with each
    // click.
    launcher_model_each_cycle_label(m, launcher_model_cycle_window_size, launcher_model_window_size_label,
                                    settings_measure_label, &widest);
    float w = row_control_w("Window size", widest, false, th);
    row_label_right("Window size", th, w);
    if (ImGui::Button(launcher_i18n_text(launcher_model_window_size_label(m)), ImVec2(w, 30)))
        launcher_model_cycle_window_size(m);

    if (launcher_model_renderer_offered(m)) {
        const int n = launcher_model_renderer_count(m);
        widest = 0;
        // Renderers without a label are skipped here and in the combo alike, while i remains the
        // model's own index, which is what gets stored.
        for (int i = 0; i < n; ++i) {
            const char* l = launcher_model_renderer_label_at(m, i);
            if (l && *l) settings_measure_label(l, &widest);
        }
        w = row_control_w("Renderer", widest, true, th);
        row_label_right("Renderer", th, w);
        ImGui::SetNextItemWidth(w);
        const char* current = launcher_model_renderer_label(m);
        // The current label may be null, and an empty text stands in for it here and in the
        // tooltip.
        if (ImGui::BeginCombo("##renderer", launcher_i18n_text(current ? current : ""))) {
            for (int i = 0; i < n; ++i) {
                const char* l = launcher_model_renderer_label_at(m, i);
                if (!l || !*l) continue;
                ImGui::PushID(i);
                if (ImGui::Selectable(launcher_i18n_text(l), m->settings.renderer_index == i))
                    launcher_model_set_renderer(m, i);
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
        if (item_hovered_delayed()) ImGui::SetTooltip("%s", launcher_i18n_text(current ? current : ""));
    }

    row_fullscreen(m, th);

    // The editable combo is drawn only when nothing overrides vsync, so the row appears once in
    // either form.
    if (!draw_vsync_overridden_row(m, th)) {
        w = vsync_combo_w(th);
        row_label_right("VSync", th, w);
        ImGui::SetNextItemWidth(w);
        if (ImGui::BeginCombo("##vsync_mode", launcher_i18n_text(launcher_model_vsync_label(m)))) {
            // Listed in display order with the stored value beside each name: Off is 2, On is 1,
            // Adaptive is 3. Unlike the fullscreen names, the position here says nothing about the
            // value.
            const struct {
                const char* name;
                int mode;
            } modes[] = {{"Off", 2}, {"On", 1}, {"Adaptive", 3}};
            for (const auto& e : modes)
                if (ImGui::Selectable(launcher_i18n_text(e.name), m->settings.vsync_mode == e.mode))
                    launcher_model_set_vsync(m, e.mode);
            ImGui::EndCombo();
        }
        if (item_hovered_delayed()) ImGui::SetTooltip("%s", launcher_i18n_text(kVsyncTip));
    }
}

void panel_video_draw(LauncherModel* m, const LauncherTheme* theme) {
    if (!m || !theme) return;
    // The controls are skipped when the region is not visible, but it is closed either way to keep
    // begin and end paired.
    if (begin_fit_child("disp", 0, true)) draw_display_controls(m, *theme);
    end_fit_child();
}
