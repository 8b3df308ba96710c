// The settings page's input panel (the multitap switches) and hotkeys
// panel (one capture button per host hotkey); a hotkey capture is completed
// by the window loop's capture pump.
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "launcher/launcher_imgui/controller.h"
#include "launcher/launcher_imgui/frontend.h"
#include "launcher/launcher_imgui/widgets.h"
#include "launcher/launcher_model.h"
#include "launcher/mod_listing.h"

namespace {

// The hover test takes no argument and concerns the item drawn last, so call this right after the
// widget it explains.
void wrapped_tooltip(const char* text) {
    if (!item_hovered_delayed()) return;
    ImGui::BeginTooltip();
    ImGui::PushTextWrapPos(320);
    ImGui::TextUnformatted(text);
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
}

}  // namespace

// One column per whole 280 pixels, held between 1 and 3: a width of 279 gives 0 and becomes 1, 600
// gives 2, 1200 gives 4 and becomes 3. BeginTable needs at least one column.
int hotkey_columns(float avail) {
    const float n = std::trunc(avail / 280.0f);
    return int(std::max(1.0f, std::min(3.0f, n)));
}

void panel_input_draw(LauncherModel* m, const LauncherTheme* theme) {
    if (!m || !theme) return;
    const LauncherTheme& th = *theme;
    if (begin_fit_child("input", 0, true)) {
        eyebrow_tracked(launcher_i18n_text("INPUT"));
        const bool tap = launcher_model_multitap_available(m);
        if (tap) {
            bool on = launcher_model_multitap_enabled(m);
            // The checkbox edits a local copy. The model call is a toggle that takes no value, so
            // it runs only when the copy differs from the model's state.
            if (ImGui::Checkbox(launcher_i18n_text("Multitap"), &on) && on != launcher_model_multitap_enabled(m))
                launcher_model_toggle_multitap(m);
            wrapped_tooltip(launcher_i18n_text("Enable SCPH-1070 multitap for 3+ player seats. Off limits local play "
                                               "to two native controller ports."));
        }
        if (launcher_model_multitap_analog_available(m)) {
            // ImGui adds its item spacing after the Dummy, so that much is taken off and the step
            // comes to one theme spacing. Without the first checkbox there is nothing to stand
            // apart from.
            if (tap) ImGui::Dummy(ImVec2(0, theme_spacing_y(th) - ImGui::GetStyle().ItemSpacing.y));
            bool on = launcher_model_multitap_analog_enabled(m);
            if (ImGui::Checkbox(launcher_i18n_text("Multitap analog (hack)"), &on) &&
                on != launcher_model_multitap_analog_enabled(m))
                launcher_model_toggle_multitap_analog(m);
            wrapped_tooltip(launcher_i18n_text("Allow DualShock sticks on multitap tap seats (not faithful \xE2\x80\x94 "
                                               "many titles expect digital taps). Saved to game.toml / settings."));
        }
    }
    end_fit_child();
}

void panel_hotkeys_draw(LauncherModel* m, const LauncherTheme* theme) {
    if (!m || !theme) return;
    const LauncherTheme& th = *theme;
    if (begin_fit_child("hotkeys", 0, true)) {
        eyebrow_tracked(launcher_i18n_text("HOTKEYS"));
        // Bit i shows hotkey i. Without a profile the mask is 0 and just the heading is drawn.
        const uint32_t shown = m->profile ? m->profile->hotkey_mask : 0;
        // Width of the widest shown name, measured before the table so that the buttons line up.
        float N = 0;
        for (int i = 0; i < 18; ++i)
            if (shown & (1u << i)) N = std::max(N, ImGui::CalcTextSize(launcher_i18n_text(launcher_hotkey_name(i))).x);
        if (ImGui::BeginTable("hk", hotkey_columns(ImGui::GetContentRegionAvail().x))) {
            for (int i = 0; i < 18; ++i) {
                if (!(shown & (1u << i))) continue;
                ImGui::TableNextColumn();
                // Several buttons can read "(unbound)" at once, so the index keeps their ImGui ids
                // apart.
                ImGui::PushID(i);
                const char* name = launcher_i18n_text(launcher_hotkey_name(i));
                ImGui::AlignTextToFramePadding();
                ImGui::TextColored(theme_color(th, kThTextDim), "%s", name);
                // The gap shrinks as the name grows: with N = 120, a name 80 wide gets 56, so its
                // button starts at 136 like the others.
                ImGui::SameLine(0, N + 16 - ImGui::CalcTextSize(name).x);
                // Held in a local because the click below may start a capture; the pop must match
                // the push made before it.
                const bool here = m->hotkey_capture_active && m->hotkey_capture_index == i;
                if (here) ImGui::PushStyleColor(ImGuiCol_Button, theme_color(th, kThAccent));
                const char* label = here                        ? launcher_i18n_text("[ press... ]")
                                    : m->hotkey_labels[i][0] ? m->hotkey_labels[i]
                                                             : "(unbound)";
                if (ImGui::Button(label, ImVec2(130, 0))) launcher_model_begin_hk_capture(m, i);
                if (here) ImGui::PopStyleColor();
                ImGui::PopID();
            }
            ImGui::EndTable();
        }
    }
    end_fit_child();
}
