// The dashboard's controller panel: a tab per visible player, the player's
// pad picture, the pad mode, the input source and the way into the
// bindings editor. Everything changes through the launcher core; the only
// state of its own is the selected tab.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/launcher_binds.h"
#include "launcher/launcher_imgui/controller.h"
#include "launcher/launcher_imgui/frontend.h"
#include "launcher/launcher_imgui/widgets.h"
#include "launcher/launcher_model.h"
#include "launcher/mod_listing.h"

namespace {

// Counts from 0 and outlives the frame, so each draw checks it against the number of visible
// players before using it.
int s_player_tab = 0;

// Keeps an index inside the eight player slots of the settings arrays: -1 becomes 0 and 9 becomes
// 7.
int clamp_player(int p) { return p < 0 ? 0 : p > 7 ? 7 : p; }

// An empty name and the generic "Gamepad" both show as "Controller". Otherwise the result points
// into name and is good only as long as that string lives unchanged.
const char* shown_name(const std::string& name) {
    return name.empty() || name == "Gamepad" ? "Controller" : name.c_str();
}

// Pushes four colours, so every call has to be matched by PopStyleColor(4) after the button. A
// pressed button takes the accent colour unless both bg and hover are the surface colour.
void colored_button_style(const LauncherTheme& th, int bg, int hover, int text) {
    ImGui::PushStyleColor(ImGuiCol_Button, theme_color(th, bg));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, theme_color(th, hover));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, theme_color(th, bg == kThSurface && hover == kThSurface ? kThSurface : kThAccent));
    ImGui::PushStyleColor(ImGuiCol_Text, theme_color(th, text));
}

// Fits the texture into 120 by 78 without distorting it: 240 by 100 is scaled by 0.5 to 120 by 50.
// Without a usable texture an empty box of the full size takes its place.
void draw_pad_picture(const LauncherTexture& t, float A) {
    float w = 120, h = 78;
    const bool loaded = t.gl_name != 0 && t.width > 0 && t.height > 0;
    if (loaded) {
        const float s = std::min(120.0f / float(t.width), 78.0f / float(t.height));
        w = t.width * s;
        h = t.height * s;
    }
    const float shift = (A - (loaded ? w : 120.0f)) / 2;
    // In a region narrower than the picture the shift would be negative; the picture then starts
    // at the left edge.
    if (shift > 0) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + shift);
    if (loaded)
        ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(t.gl_name)), ImVec2(w, h));
    else
        ImGui::Dummy(ImVec2(120, 78));
}

}  // namespace

// Shares the width left after the gaps of 4 between tabs, up to 120 each: 300 for 4 tabs gives
// (300 - 12) / 4 = 72. A count below 1 is taken as 1, which avoids dividing by zero.
float controller_tab_width(float avail, int n) {
    if (n < 1) n = 1;
    return std::min(120.0f, (avail - 4.0f * float(n - 1)) / float(n));
}

// 0 means the profile names no analog picture, and the panel falls back to the general one.
// Otherwise the result is the shown pad mode, 1 or 2, which picks between the analog and digital
// pictures.
int controller_pad_picture(const LauncherModel* m, int player) {
    if (!m || !m->profile) return 0;
    if (!m->profile->pad_analog_picture || !*m->profile->pad_analog_picture) return 0;
    return controller_pad_mode_shown(m, player);
}

// The pad the game gives the player, whatever its source.
int controller_pad_mode_shown(const LauncherModel* m, int player) {
    // Only a stored 2 gives mode 2; other values, and a null model, read as 1.
    if (!m) return 1;
    return m->settings.pad_mode[clamp_player(player)] == 2 ? 2 : 1;
}

std::vector<KnownPad> controller_known_pads() {
    std::vector<KnownPad> out;
    const int n = launcher_binds_psx_known_count();
    for (int k = 0; k < n; ++k) {
        char guid[40] = {}, name[64] = {};
        // An entry that cannot be read is skipped, so the result may be shorter than the count.
        if (!launcher_binds_psx_known_at(k, guid, sizeof guid, name, sizeof name)) continue;
        out.push_back({guid, name, launcher_binds_psx_name_is_custom(guid) != 0});
    }
    return out;
}

// Collects from three places in order: remembered pads, the pad assigned to this player, then the
// connected ones. The first entry for a guid wins because later ones are dropped, so a remembered
// pad keeps its place and any custom name. Names, labels and flags are settled once the list is
// complete.
std::vector<SourceEntry> controller_source_list(const LauncherModel* m, int player, const std::vector<KnownPad>& known,
                                                const LauncherGamepadInfo* pads, int pad_count) {
    std::vector<SourceEntry> list;
    if (!m) return list;
    const int p = clamp_player(player);
    auto listed = [&](const std::string& guid) {
        for (const SourceEntry& e : list)
            if (e.guid == guid) return true;
        return false;
    };
    auto connected_pad = [&](const std::string& guid) -> const LauncherGamepadInfo* {
        for (int i = 0; i < pad_count && pads; ++i)
            if (guid == pads[i].guid) return &pads[i];
        return nullptr;
    };
    auto add = [&](SourceEntry e) {
        // Past 32 entries, without a guid or with one already listed, the entry is silently
        // dropped.
        if (list.size() >= 32 || e.guid.empty() || listed(e.guid)) return;
        list.push_back(std::move(e));
    };
    for (const KnownPad& k : known) {
        if (k.guid.empty()) continue;
        SourceEntry e;
        e.guid = k.guid;
        e.name = k.name;
        if (const LauncherGamepadInfo* pad = connected_pad(k.guid)) {
            e.instance = pad->instance_id;
            e.connected = true;
            // The name the pad reports replaces the remembered one, unless that was custom or the
            // report is empty or just "Gamepad".
            if (!k.custom_name && pad->name[0] && std::strcmp(pad->name, "Gamepad") != 0) e.name = pad->name;
        }
        add(e);
    }
    const RecompLauncherCSettings& s = m->settings;
    // Keeps the player's current pad in the list even when it is neither remembered nor connected,
    // so the choice stays visible. Its instance then comes from the model.
    if (s.source[p] == 2 && s.pad_guid[p][0]) {
        SourceEntry e;
        e.guid = s.pad_guid[p];
        e.name = m->pad_name[p];
        if (const LauncherGamepadInfo* pad = connected_pad(e.guid)) {
            e.instance = pad->instance_id;
            e.connected = true;
        } else {
            e.instance = uint32_t(m->pad_instance[p]);
        }
        add(e);
    }
    for (int i = 0; i < pad_count && pads; ++i) {
        if (!pads[i].guid[0]) continue;
        SourceEntry e;
        e.guid = pads[i].guid;
        e.name = pads[i].name;
        e.instance = pads[i].instance_id;
        e.connected = true;
        add(e);
    }
    const int visible = launcher_model_visible_player_count(m);
    for (SourceEntry& e : list) {
        // shown_name may return a pointer into e.name itself; std::string allows assignment from
        // its own characters.
        e.name = shown_name(e.name);
        e.label = e.connected ? e.name : e.name + " " + launcher_i18n_text("(disconnected)");
        e.selected = s.source[p] == 2 && e.guid == s.pad_guid[p];
        // A pad held by another visible player is greyed out. Assignments of players beyond the
        // visible count do not block it.
        for (int q = 0; q < visible && q < 8; ++q)
            if (q != p && s.source[q] == 2 && e.guid == s.pad_guid[q]) e.disabled = true;
    }
    return list;
}

void draw_source_selectables(LauncherModel* m, int player) {
    const int p = clamp_player(player);
    if (ImGui::Selectable(launcher_i18n_text("None"), m->settings.source[p] == 0)) {
        launcher_model_set_source(m, p, 0, 0, nullptr, nullptr);
        launcher_binds_refresh(m);
    }
    if (ImGui::Selectable(launcher_i18n_text("Keyboard"), m->settings.source[p] == 1)) {
        launcher_model_set_source(m, p, 1, 0, nullptr, nullptr);
        launcher_binds_refresh(m);
    }
    // The list is a local copy rebuilt on each draw, so the entry in use stays valid while the
    // calls below change the model.
    const std::vector<SourceEntry> list = controller_source_list(m, p, controller_known_pads(), g_pads, g_pad_count);
    for (size_t i = 0; i < list.size(); ++i) {
        const SourceEntry& e = list[i];
        // Pads of the same model can share a label, so the index keeps their rows apart.
        ImGui::PushID(int(i));
        if (ImGui::Selectable(e.label.c_str(), e.selected, e.disabled ? ImGuiSelectableFlags_Disabled : 0) &&
            !e.disabled) {
            // The order matters: the profile call is given only the player, so the new source has
            // to be in the model first. The refresh comes last, once both are in place.
            launcher_model_set_source(m, p, 2, int(e.instance), e.name.c_str(), e.guid.c_str());
            launcher_binds_apply_psx_pad_profile(m, p);
            launcher_binds_refresh(m);
        }
        ImGui::PopID();
    }
    if (list.empty()) ImGui::Selectable(launcher_i18n_text("(no gamepad connected)"), false, ImGuiSelectableFlags_Disabled);
}

void panel_controller_draw(LauncherModel* m, const LauncherTheme* theme) {
    if (!m || !theme || m->controller_panel_hidden) return;
    const LauncherTheme& th = *theme;
    const int n = std::min(8, std::max(1, launcher_model_visible_player_count(m)));
    // The number of visible players can shrink between frames; a tab that is gone falls back to
    // the first player.
    if (s_player_tab < 0 || s_player_tab > n - 1) s_player_tab = 0;
    // Copied before the tabs are drawn, so a click switches the panel on the next frame and this
    // one shows a single player throughout.
    const int p = s_player_tab;
    char text[96];
    if (n >= 2) {
        const float w = controller_tab_width(ImGui::GetContentRegionAvail().x, n);
        for (int j = 0; j < n; ++j) {
            if (j > 0) ImGui::SameLine(0, 4);
            // ImGui takes the id from the part after "###" alone, so a tab keeps its identity when
            // the language changes its text.
            std::snprintf(text, sizeof text, "%s %d###ptab%d", launcher_i18n_text("PLAYER"), j + 1, j);
            if (j == p)
                colored_button_style(th, kThAccent, kThAccent, kThButtonText);
            else
                colored_button_style(th, kThSurface, kThHover, m->settings.source[j] != 0 ? kThText : kThTextDim);
            if (ImGui::Button(text, ImVec2(w, 30))) s_player_tab = j;
            ImGui::PopStyleColor(4);
        }
        ImGui::Dummy(ImVec2(0, theme_spacing_y(th) - ImGui::GetStyle().ItemSpacing.y));
    }
    begin_fit_child("pc", 0, false, ImGuiWindowFlags_NoBackground);
    char id[24];
    // A region id per player gives each one its own ImGui state.
    std::snprintf(id, sizeof id, "player%d", p);
    const bool visible = begin_fit_child(id, 0, true);
    if (visible) {
        ImGui::PushID(p);
        std::snprintf(text, sizeof text, "%s %d", launcher_i18n_text("PLAYER"), p + 1);
        eyebrow_tracked(text);
        const float A = ImGui::GetContentRegionAvail().x;
        const int picture = controller_pad_picture(m, p);
        draw_pad_picture(picture == 0 ? g_pad : picture == 2 ? g_pad_digital : g_pad_analog, A);
        ImGui::Dummy(ImVec2(0, 6 - ImGui::GetStyle().ItemSpacing.y));

        if (m->pad_mode_per_player && m->pad_mode_editable) {
            static const struct {
                int id;
                const char* label;
            } kModes[] = {{1, "Analog"}, {2, "D-Pad"}};
            const int k = 2;
            const float bw = (A - 4.0f * (k - 1)) / k;
            // Read once before the buttons, so a click on the first cannot light the second as
            // well in the same frame.
            const int lit = controller_pad_mode_shown(m, p);
            for (int i = 0; i < k; ++i) {
                if (i > 0) ImGui::SameLine(0, 4);
                ImGui::PushID(i);
                if (kModes[i].id == lit)
                    colored_button_style(th, kThAccent, kThAccent, kThButtonText);
                else
                    colored_button_style(th, kThSurface, kThHover, kThText);
                if (ImGui::Button(launcher_i18n_text(kModes[i].label), ImVec2(bw, 28)))
                    launcher_model_set_pad_mode(m, p, kModes[i].id);
                ImGui::PopStyleColor(4);
                ImGui::PopID();
            }
            ImGui::Dummy(ImVec2(0, 6 - ImGui::GetStyle().ItemSpacing.y));
        }

        ImGui::SetNextItemWidth(A);
        if (ImGui::BeginCombo("##src", launcher_i18n_text(launcher_model_player_src_label(m, p)))) {
            draw_source_selectables(m, p);
            ImGui::EndCombo();
        }
        ImGui::Dummy(ImVec2(0, 4 - ImGui::GetStyle().ItemSpacing.y));

        const float sy = theme_spacing_y(th);
        const float half = (A - sy) / 2;
        if (ImGui::Button(launcher_i18n_text("Configure"), ImVec2(half, 32))) launcher_model_open_config(m, p);
        ImGui::SameLine(0, sy);
        // Tests only the stored assignment, where the keyboard counts as much as a pad.
        const bool connected = m->settings.source[p] != 0;
        const char* status = launcher_i18n_text(connected ? "connected" : "not assigned");
        const float L = ImGui::GetTextLineHeight();
        // 18 is the dot's 10 plus the gap of 8 before the text, so dot and text are centred as one
        // block.
        const float block = ImGui::CalcTextSize(status).x + 18;
        const ImVec2 c = ImGui::GetCursorPos();
        ImGui::SetCursorPos(ImVec2(c.x + std::max(0.0f, (half - block) / 2), c.y + (32 - L) / 2));
        // The draw list works in screen coordinates, unlike the window-relative cursor set above.
        const ImVec2 s = ImGui::GetCursorScreenPos();
        ImDrawList* dl = ImGui::GetWindowDrawList();
        const ImVec2 dot(s.x + 5, s.y + L / 2);
        if (connected)
            dl->AddCircleFilled(dot, 5, theme_u32(th, kThOk));
        else
            dl->AddCircle(dot, 5, theme_u32(th, kThTextDim), 0, 1.5f);
        // Drawing through the draw list does not move the cursor, so this reserves the dot's space
        // for the text to follow.
        ImGui::Dummy(ImVec2(10, L));
        ImGui::SameLine(0, 8);
        ImGui::TextColored(theme_color(th, connected ? kThOk : kThTextDim), "%s", status);
        ImGui::PopID();
    }
    // Closes the player's region and then the outer "pc" one. Both calls stay outside the
    // visibility test because both regions were begun in any case.
    end_fit_child();
    end_fit_child();
}
