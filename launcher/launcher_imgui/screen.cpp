// The launcher screen: header with brand mark, title and navigation, the
// body of the current view built from the registered panels, the footer
// and the dialogs.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/launcher_imgui/frontend.h"
#include "launcher/launcher_imgui/launcher_panels.h"
#include "launcher/launcher_imgui/panels.h"
#include "launcher/launcher_imgui/pickers.h"
#include "launcher/launcher_imgui/widgets.h"
#include "launcher/launcher_model.h"
#include "launcher/mod_listing.h"

// Lays out one frame of the launcher in a single borderless window: draw_ui settles the view, then
// draws the header, a body child holding the page of that view, the footer and the dialogs. A page
// takes its panels by name from the profile's list, and a name counts only if its panel is
// registered and available for the model. These globals carry layout decisions to the panels' draw
// functions, so they are set before the draw call they concern. The header's buttons change the
// view before the body's switch reads it, so a click can show in the same frame.
float g_game_visible_h = 0;
bool g_game_fill_h = false, g_save_fill_h = false, g_settings_two_col = false;

namespace {

// Gives the panel only when the null-terminated list names it, the registry knows it and it is
// available for this model. A null list, as when there is no profile, yields null, which means
// "leave this panel out".
const LauncherPanel* listed_panel(const char* const* list, const char* name, const LauncherModel* m) {
    if (!list) return nullptr;
    for (const char* const* n = list; *n; ++n)
        if (std::strcmp(*n, name) == 0) {
            const LauncherPanel* p = launcher_panel_find(name);
            return p && launcher_panel_available(p, m) ? p : nullptr;
        }
    return nullptr;
}

// Accepts null, so a page can pass on what listed_panel returned without testing it; the dashboard
// does so with the game panel.
void draw_panel(const LauncherPanel* p, LauncherModel* m, const LauncherTheme& th) {
    if (p && p->draw) p->draw(m, &th);
}

// Scales by the smaller of the two ratios, so the picture keeps its proportions inside the box:
// 480 by 80 in a box of 240 by 20 has ratios 0.5 and 0.25 and is drawn 120 by 20. A texture
// without a name or a size leaves an empty item as large as the box, which holds the layout in
// place and keeps zero out of the division.
void draw_fitted(const LauncherTexture& t, float box_w, float box_h) {
    if (t.gl_name == 0 || t.width <= 0 || t.height <= 0) {
        ImGui::Dummy(ImVec2(box_w, box_h));
        return;
    }
    const float s = std::min(box_w / float(t.width), box_h / float(t.height));
    ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(t.gl_name)), ImVec2(t.width * s, t.height * s));
}

// Draws the mark and title from the left, then places the buttons at the right edge by absolute
// position and returns to the cursor saved below the title block, so the buttons do not push the
// body down.
void draw_header(LauncherModel* m, const LauncherTheme& th) {
    const float y0 = ImGui::GetCursorPosY();
    const float x0 = ImGui::GetCursorPosX();
    const float L = ImGui::GetTextLineHeight();
    if (g_brand.gl_name && g_brand.width > 0) {
        float bw = 44, bh = 33;
        const bool named = m->profile && m->profile->brand_picture && *m->profile->brand_picture;
        // A picture named by the profile gets a box shaped like itself, 32 high and at most 130
        // wide: 256 by 64 gives 32 * 256 / 64 = 128. Otherwise the box stays 44 by 33.
        if (named && g_brand.height > 0) {
            bh = 32;
            bw = std::min(130.0f, 32.0f * float(g_brand.width) / float(g_brand.height));
        }
        float drawn_h = 0;
        if (g_brand.height > 0) drawn_h = float(g_brand.height) * std::min(bw / float(g_brand.width), bh / float(g_brand.height));
        // Centres the picture on the title line, the item spacing and one plain text line
        // together. drawn_h uses the same smaller ratio as draw_fitted, so a picture limited by
        // the width of its box is centred too.
        ImGui::SetCursorPos(ImVec2(x0, y0 + (1.55f * L + ImGui::GetStyle().ItemSpacing.y + L - drawn_h) / 2));
        if (g_brand.height > 0)
            draw_fitted(g_brand, bw, bh);
        else
            ImGui::Dummy(ImVec2(bw, bh));
        ImGui::SameLine(0, 12);
        // SameLine goes back to the picture's own top, which was moved for centring; the title has
        // to start at the top of the header.
        ImGui::SetCursorPosY(y0);
    }
    ImGui::BeginGroup();
    ImGui::SetWindowFontScale(1.55f);
    ImGui::TextUnformatted(m->title ? m->title : "(null)");
    ImGui::SetWindowFontScale(1.0f);
    if (g_wordmark.gl_name && g_wordmark.width > 0) {
        ImGui::Dummy(ImVec2(0, 2));
        if (g_wordmark.height > 0)
            draw_fitted(g_wordmark, 240, 20);
        else
            ImGui::Dummy(ImVec2(240, 20));
    } else if (m->subtitle && *m->subtitle) {
        ImGui::TextColored(theme_color(th, kThTextDim), "%s", m->subtitle);
    }
    ImGui::EndGroup();
    const ImVec2 after = ImGui::GetCursorPos();

    const float right = ImGui::GetWindowContentRegionMax().x;
    if (m->view == 0) {
        const bool mods = m->mod_provider;
        const int n = mods ? 2 : 1;
        // Aligned to the right edge from the number of buttons: two take 2 * 110 + 6 = 226, one
        // takes 110.
        ImGui::SetCursorPos(ImVec2(right - ((n - 1) * 6 + n * 110.0f), y0 + 6));
        if (ImGui::Button(launcher_i18n_text("Settings"), ImVec2(110, 34))) launcher_model_set_view(m, 1);
        if (mods) {
            ImGui::SameLine(0, 6);
            // Kept in a local because the click may change the model, and EndDisabled must still
            // match BeginDisabled.
            const bool can = launcher_model_can_open_mods(m);
            if (!can) ImGui::BeginDisabled();
            if (ImGui::Button(launcher_i18n_text("Mods"), ImVec2(110, 34))) launcher_model_set_view(m, 4);
            if (!can) ImGui::EndDisabled();
            // Asked right after the button, while that is the last item; ImGui reports no hover
            // over a disabled item without this flag.
            if (!can && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
                ImGui::SetTooltip("%s", launcher_i18n_text("Please select a valid game disc first."));
        }
    } else {
        ImGui::SetCursorPos(ImVec2(right - 110, y0 + 6));
        if (ImGui::Button(launcher_i18n_text("< Back"), ImVec2(110, 34))) launcher_model_set_view(m, 0);
    }
    ImGui::SetCursorPos(after);
    ImGui::Dummy(ImVec2(0, 8));
}

void draw_header_rule(const LauncherTheme& th) {
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float W = ImGui::GetContentRegionAvail().x;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImU32 left = theme_u32(th, kThLink, 0.9f), right = theme_u32(th, kThLink, 0.15f);
    // The colours go clockwise from the top left corner, so this order makes a purely horizontal
    // fade.
    dl->AddRectFilledMultiColor(p, ImVec2(p.x + W, p.y + 2), left, right, right, left);
    // Three rounded boxes over the left half make a glow: each is smaller and stronger than the
    // one before, so their alphas add up towards the rule.
    const float grow[3] = {6, 4, 2}, alpha[3] = {1.0f / 60, 1.0f / 30, 1.0f / 20};
    for (int i = 0; i < 3; ++i)
        dl->AddRectFilled(ImVec2(p.x - grow[i], p.y - grow[i]), ImVec2(p.x + W / 2 + grow[i], p.y + 2 + grow[i]),
                          theme_u32(th, kThLink, alpha[i]), grow[i]);
    ImGui::Dummy(ImVec2(W, 2));
    // ImGui adds its item spacing after the rule by itself, so this item is shorter by that much:
    // with a spacing of 8 it is 4 high, and the two make 12.
    ImGui::Dummy(ImVec2(0, 12 - ImGui::GetStyle().ItemSpacing.y));
}

// From a width of 820 on, the game panel stands in a left column of 400 and the others share the
// right; below that they all stand in one column. Each branch sets g_game_fill_h before it draws
// the game panel, so a value from an earlier frame does not reach it.
void draw_dashboard(LauncherModel* m, const LauncherTheme& th, int width) {
    // Taken before the page draws anything, so it is the whole height the body has to give.
    g_game_visible_h = ImGui::GetContentRegionAvail().y;
    const char* const* list = m->profile ? m->profile->dashboard_panels : nullptr;
    const LauncherPanel* game = listed_panel(list, "game", m);
    const LauncherPanel* ctrl = listed_panel(list, "controller", m);
    const LauncherPanel* save = listed_panel(list, "save", m);
    const float gap = theme_spacing_x(th);
    const ImGuiWindowFlags clear = ImGuiWindowFlags_NoBackground;
    if (width >= 820 && save) {
        g_game_fill_h = false;
        // The left column is sized to its content here; the branch without a save panel leaves out
        // this flag and sets g_game_fill_h instead.
        begin_panel_child("dash_l", ImVec2(400, 0), false, clear | ImGuiWindowFlags_AlwaysAutoResize);
        draw_panel(game, m, th);
        ImGui::EndChild();
        ImGui::SameLine(0, gap);
        if (!ctrl) {
            // Without a controller panel the cards still get the right column.
            begin_panel_child("dash_r", ImVec2(0, 0), false, clear);
            draw_panel(save, m, th);
            ImGui::EndChild();
        } else if (launcher_model_visible_player_count(m) < 3) {
            begin_panel_child("dash_r", ImVec2(0, 0), false, clear);
            if (ctrl) {
                draw_panel(ctrl, m, th);
                ImGui::Dummy(ImVec2(0, gap));
            }
            draw_panel(save, m, th);
            ImGui::EndChild();
        } else {
            // From three players on, the controllers get a child of their own, so a long list
            // scrolls there and leaves the save panel in its place.
            begin_panel_child("dash_r", ImVec2(0, std::max(80.0f, ImGui::GetContentRegionAvail().y)), false,
                              clear | ImGuiWindowFlags_NoScrollbar);
            if (ctrl) {
                // Holds back about 300 for the save panel: with 700 available and a gap of 16 the
                // controllers get 384, and in a low window they keep at least 100.
                begin_panel_child("dash_ctrl", ImVec2(0, std::max(100.0f, ImGui::GetContentRegionAvail().y - 300 - gap)),
                                  false, clear);
                draw_panel(ctrl, m, th);
                ImGui::EndChild();
                ImGui::Dummy(ImVec2(0, gap));
            }
            // Raised around this one call, so the save panel finds it lowered in the other
            // layouts.
            g_save_fill_h = true;
            draw_panel(save, m, th);
            g_save_fill_h = false;
            ImGui::EndChild();
        }
    } else if (width >= 820) {
        g_game_fill_h = true;
        begin_panel_child("dash_l", ImVec2(400, 0), false, clear);
        draw_panel(game, m, th);
        ImGui::EndChild();
        if (ctrl) {
            ImGui::SameLine(0, gap);
            begin_panel_child("dash_r", ImVec2(0, 0), false, clear);
            draw_panel(ctrl, m, th);
            ImGui::EndChild();
        }
    } else {
        g_game_fill_h = false;
        draw_panel(game, m, th);
        for (const LauncherPanel* p : {ctrl, save})
            if (p) {
                ImGui::Spacing();
                draw_panel(p, m, th);
            }
    }
}

// Places video on the left and audio on the right when there is room, otherwise one below the
// other, then stacks further panels under audio. It keeps the bottom of both columns itself,
// because ImGui's cursor follows just the last item.
void draw_settings(LauncherModel* m, const LauncherTheme& th) {
    const float G = theme_spacing_x(th), A = ImGui::GetContentRegionAvail().x;
    const float T = ImGui::CalcTextSize(launcher_i18n_text("Affine background smoothing")).x;
    // Each half must hold the measured label, three gaps and 150 more. With G = 16 and T = 200
    // that is 398, so two columns start at A = 2 * 398 + 16 = 812. Measuring the translated label
    // moves this limit with the language.
    const bool two = (A - G) / 2 >= 3 * G + T + 150;
    g_settings_two_col = two;
    const float C = two ? (A - G) / 2 : A;
    const char* const* list = m->profile ? m->profile->settings_panels : nullptr;
    const LauncherPanel* video = listed_panel(list, "video", m);
    const LauncherPanel* audio = listed_panel(list, "audio", m);
    const ImGuiWindowFlags clear = ImGuiWindowFlags_NoBackground;
    const ImVec2 top = ImGui::GetCursorPos();
    float left_bottom = top.y, right_bottom = top.y;
    float right_x = top.x;
    // A panel with only its fixed rows gets a fixed height in two columns
    // (the audio panel then fills it); others fit their rows.
    auto column = [&](const char* id, const LauncherPanel* p, bool fixed) {
        if (fixed) {
            begin_panel_child(id, ImVec2(C, 240), false, clear);
            draw_panel(p, m, th);
            ImGui::EndChild();
        } else {
            begin_fit_child(id, C, false, clear);
            draw_panel(p, m, th);
            end_fit_child();
        }
        // Turns the child's bottom from screen into window coordinates, which SetCursorPos takes:
        // a bottom at 500, in a window at 100 scrolled by 50, gives 450. Without the scroll term
        // the panels below would shift as the page scrolls. The child has to be the last item
        // here.
        return ImGui::GetItemRectMax().y - ImGui::GetWindowPos().y + ImGui::GetScrollY();
    };
    if (video) left_bottom = column("set_l", video, two && !video_has_optional_rows(m));
    if (audio) {
        if (two && video) {
            ImGui::SameLine(0, G);
        } else if (video) {
            ImGui::SetCursorPosY(left_bottom + G);
        }
        // Read after the placement above, so further panels line up with audio in one column as
        // well as in two.
        right_x = ImGui::GetCursorPosX();
        right_bottom = column("set_r", audio, two && !audio_has_optional_rows(m));
    }
    bool further = false;
    if (list)
        for (const char* const* n = list; *n; ++n) {
            if (std::strcmp(*n, "video") == 0 || std::strcmp(*n, "audio") == 0) continue;
            const LauncherPanel* p = listed_panel(list, *n, m);
            if (!p) continue;
            // Of the remaining panels, those with column 1 are shown, and "hotkeys" whatever its
            // column.
            if (p->column != 1 && std::strcmp(p->name, "hotkeys") != 0) continue;
            if (audio) {
                ImGui::SetCursorPos(ImVec2(right_x, right_bottom + G));
                char id[64];
                // ImGui tells children apart by id; with one shared id these panels would run
                // together in a single child.
                std::snprintf(id, sizeof id, "set_r_%s", p->name);
                right_bottom = column(id, p, false);
                further = true;
            } else {
                draw_panel(p, m, th);
            }
        }
    // The cursor stands under the right column now; what follows starts at the left edge, below
    // the taller column.
    if (audio && further) ImGui::SetCursorPos(ImVec2(top.x, std::max(left_bottom, right_bottom) + G));
}

void draw_controller(LauncherModel* m, const LauncherTheme& th) {
    const char* const* list = m->profile ? m->profile->controller_panels : nullptr;
    draw_panel(listed_panel(list, "controller_config", m), m, th);
}

}  // namespace

void draw_ui(LauncherModel* m, const LauncherTheme& th, int width, int) {
    // Views this system does not offer (netplay, assist tools, credits) lead
    // back to the dashboard, as does the mods view without its page.
    if (m->view != 0 && m->view != 1 && m->view != 2 && !(m->view == 4 && m->mod_provider))
        launcher_model_set_view(m, 0);
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->Pos);
    ImGui::SetNextWindowSize(vp->Size);
    draw_crt_background(vp->Pos, vp->Size);
    // Begin paints the background with the colour then in force, so the clear one can be popped
    // right after it, and popups drawn later keep the theme's colour.
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0, 0, 0, 0));
    // The window covers the viewport, so NoBringToFrontOnFocus keeps a click on it from raising it
    // over other windows.
    ImGui::Begin("##launcher", nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoBringToFrontOnFocus |
                     ImGuiWindowFlags_NoSavedSettings);
    ImGui::PopStyleColor();
    draw_header(m, th);
    draw_header_rule(th);
    // Holds back 92 for the footer: with 600 left the body gets 508, and it does not go below 80.
    const float body_h = std::max(80.0f, ImGui::GetContentRegionAvail().y - 92);
    begin_panel_child("body", ImVec2(ImGui::GetContentRegionAvail().x, body_h), false, ImGuiWindowFlags_NoBackground);
    switch (m->view) {
        case 0: draw_dashboard(m, th, width); break;
        case 1: draw_settings(m, th); break;
        case 2: draw_controller(m, th); break;
        case 4: draw_mods_page(m, th); break;
        default: break;
    }
    // The footer and the dialogs come after this, so they stay outside the body's scrolling.
    ImGui::EndChild();
    draw_footer(m, th, ImGui::GetContentRegionAvail().x);
    draw_confirmation_dialogs(m, th);
    draw_builtin_browser();
    ImGui::End();
}
