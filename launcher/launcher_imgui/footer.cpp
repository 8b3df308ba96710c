// The strip under the body: the view's own check boxes or buttons on the
// left, QUIT GAME and PLAY (or RESUME) on the right. PLAY either asks the
// BIOS question or commits the mods and ends the launcher with "play".
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>
#include <cstring>

#include "launcher/launcher_imgui/questions.h"
#include "launcher/launcher_imgui/frontend.h"
#include "launcher/launcher_imgui/launch_commit.h"
#include "launcher/launcher_imgui/widgets.h"
#include "launcher/launcher_model.h"
#include "launcher/mod_listing.h"

bool g_pad_focus_press = false;

namespace {

const char* media_word(const LauncherModel* m) { return m->media_word && *m->media_word ? m->media_word : "ROM"; }

void play_tooltip(LauncherModel* m) {
    char text[160];
    const char* word = media_word(m);
    if (launcher_model_bios_missing(m)) {
        ImGui::SetTooltip("%s", launcher_i18n_text("Select a valid BIOS first (or Use ZazeRAZI when this build allows it)."));
    } else if (!m->rom_chosen || std::strcmp(m->rom_size_text, "--") == 0) {
        std::snprintf(text, sizeof text, launcher_i18n_text("Select a valid %s first"), word);
        ImGui::SetTooltip("%s", text);
    } else if (m->profile && m->profile->verdict_applies && (m->disc_verdict == 0 || m->disc_verdict == 3)) {
        std::snprintf(text, sizeof text, launcher_i18n_text("Select a verified %s first"), word);
        ImGui::SetTooltip("%s", text);
    } else if (m->job_running) {
        ImGui::SetTooltip("%s", launcher_i18n_text("Wait for the current setup job to finish"));
    } else if (m->rom_message[0]) {
        char headline[64];
        launcher_model_rom_headline(m, headline, sizeof headline);
        ImGui::BeginTooltip();
        ImGui::PushTextWrapPos(32 * ImGui::GetFontSize());
        ImGui::TextUnformatted(headline);
        ImGui::TextUnformatted(m->rom_message);
        ImGui::PopTextWrapPos();
        ImGui::EndTooltip();
    } else {
        std::snprintf(text, sizeof text, launcher_i18n_text("Select a valid %s first"), word);
        ImGui::SetTooltip("%s", text);
    }
}

void press_play(LauncherModel* m) {
    // Asked for already (the launcher waits for the key that asked to be
    // let go).
    if (m->launch_request != 0) return;
    if (launcher_model_bios_blocks_play(m)) {
        launcher_model_bios_play_prompt(m);
        return;
    }
    if (s_launch_commit) {
        const int r = s_launch_commit->launch(m->mod_provider, m->settings.in_game != 0,
                                              launcher_model_effective_rom_path(m));
        if (r == 1) {
            m->mod_status_text[0] = 0;
            m->launch_request = 1;
        } else {
            std::snprintf(m->mod_status_text, sizeof m->mod_status_text, "%.255s", s_launch_commit->error_text);
            launcher_model_set_view(m, 4);
        }
        return;
    }
    if (mod_commit_launch(m)) m->launch_request = 1;
}

}  // namespace

void draw_footer(LauncherModel* m, const LauncherTheme& th, float) {
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float W = ImGui::GetContentRegionAvail().x;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImU32 left = theme_u32(th, kThBorder, 0.2f), right = theme_u32(th, kThLink, 0.7f);
    dl->AddRectFilledMultiColor(p, ImVec2(p.x + W, p.y + 1.5f), left, right, right, left);
    const ImVec2 origin = ImGui::GetCursorPos();
    const float y = origin.y + 23.75f;
    const bool resume = m->settings.in_game != 0;

    if (m->view == 0) {
        ImGui::SetCursorPos(ImVec2(origin.x, y + (46 - ImGui::GetFrameHeight()) / 2));
        bool skip = m->settings.skip_launcher != 0;
        if (ImGui::Checkbox(launcher_i18n_text("Skip launcher on boot"), &skip)) launcher_model_request_skip_toggle(m);
        ImGui::SameLine(0, 16);
        bool heartbeat = m->settings.freeze_heartbeat != 0;
        if (ImGui::Checkbox(launcher_i18n_text("Heartbeat diagnostics"), &heartbeat))
            m->settings.freeze_heartbeat = heartbeat ? 1 : 0;
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("%s", launcher_i18n_text("Logs runtime stats to psx_freeze_heartbeat.json to diagnose "
                                                       "freezes (disabled by default)"));
    } else if (m->view == 1 && launcher_model_can_restore_defaults(m)) {
        ImGui::SetCursorPos(ImVec2(origin.x, y + 6));
        if (ImGui::Button(launcher_i18n_text("Restore Defaults"), ImVec2(150, 34)))
            launcher_model_request_restore_defaults(m);
    }
    // Where the left side's controls end (the keys' line stays clear of them).
    const bool left_drawn = m->view == 0 || (m->view == 1 && launcher_model_can_restore_defaults(m));
    const float left_end = left_drawn ? ImGui::GetItemRectMax().x - ImGui::GetWindowPos().x + 16 : origin.x;

    const ImGuiIO& io = ImGui::GetIO();
    // The footer's keys are the player's while nothing else takes keys (a
    // field being typed into, a control held, a popup).
    const bool keys_free = !io.WantTextInput && !ImGui::IsAnyItemActive() &&
                           !ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
    const bool focus_shortcut =
        keys_free && (g_pad_focus_press || ImGui::IsKeyPressed(io.KeyMap[ImGuiKey_Backspace], false));
    g_pad_focus_press = false;

    const float x_play = origin.x + W - 210, x_second = x_play - 170 - 12;
    bool focus_done = false;
    if (resume) {
        ImGui::SetCursorPos(ImVec2(x_second, y));
        ImGui::PushID("quit_game");
        const char* label = launcher_i18n_text("QUIT GAME");
        if (focus_shortcut) {
            ImGui::SetFocusID(ImGui::GetID(label), ImGui::GetCurrentWindow());
            GImGui->NavDisableHighlight = false;
            focus_done = true;
        }
        if (ImGui::Button(label, ImVec2(170, 46))) m->launch_request = 2;
        ImGui::PopID();
    }
    const bool enabled = launcher_model_can_launch(m) || launcher_model_bios_blocks_play(m);
    ImGui::SetCursorPos(ImVec2(x_play, y));
    if (focus_shortcut && !focus_done && enabled) {
        ImGui::SetFocusID(ImGui::GetID("##play"), ImGui::GetCurrentWindow());
        GImGui->NavDisableHighlight = false;
    }
    const bool pressed = neon_cta("##play", launcher_i18n_text(resume ? "RESUME" : "PLAY"), ImVec2(210, 46), enabled, true);
    if (enabled) ImGui::SetItemDefaultFocus();
    // PLAY with its focus ring takes Return, the keypad's Enter and Space.
    // Dear ImGui (1.86) gives a button Space alone, and only once a key has
    // moved the focus: the ring drawn from the start would otherwise
    // promise a press that does not come.
    // The press is taken from the frame's own list, so the key that answered
    // a question is not taken again here.
    const bool keyed = enabled && keys_free && ImGui::IsItemFocused() && launcher_keys_take_control_press();
    // Which keys press it, beside it.
    if (enabled) {
        const char* keys = launcher_i18n_text(resume ? "Return, Enter or Space: RESUME" : "Return, Enter or Space: PLAY");
        const float w = ImGui::CalcTextSize(keys).x;
        const float x = (resume ? x_second : x_play) - 16 - w;
        if (x >= left_end) {
            ImGui::SetCursorPos(ImVec2(x, y + (46 - ImGui::GetTextLineHeight()) / 2));
            ImGui::TextDisabled("%s", keys);
        }
    }
    if (!enabled && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
        play_tooltip(m);
        if (ImGui::IsMouseClicked(ImGuiMouseButton_Left) && m->codegen_setup) m->setup_open = true;
    }
    if (pressed || keyed) press_play(m);
}
