// The dashboard's game panel: the cover, whether the chosen disc is this
// game, the disc switch of a multi-disc set, the file name and the button
// that opens the disc picker. The verdict block and its marks are shared
// with the set-up wizard.
#include <imgui.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/disc_verdict.h"
#include "launcher/launcher_imgui/artwork.h"
#include "launcher/launcher_imgui/frontend.h"
#include "launcher/launcher_imgui/panels.h"
#include "launcher/launcher_imgui/pickers.h"
#include "launcher/launcher_imgui/untold_boxes.h"
#include "launcher/launcher_imgui/widgets.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_notices.h"
#include "launcher/mod_listing.h"

namespace {

const ImVec4 kFailRed(0.945f, 0.322f, 0.322f, 1.0f);
const char kDash[] = "\xE2\x80\x94";

const char* media_word(const LauncherModel* m) { return m->media_word && *m->media_word ? m->media_word : "ROM"; }

// The number of the selected disc when the set has several, else 0.
int selected_disc_number(const LauncherModel* m) {
    if (launcher_model_disc_count(m) < 2) return 0;
    const int sel = launcher_model_disc_selected(m);
    if (sel < 0) return 0;
    const int n = launcher_model_disc_number(m, sel);
    return n >= 1 ? n : 0;
}

// Why the chosen disc was refused or what its caveat is, naming the serial
// this game's disc carries; null when there is nothing to say.
const char* verdict_reason(const LauncherModel* m) {
    // A refused generation explains itself in the job's own line.
    if (!m->rom_chosen || m->disc_code_refused) return nullptr;
    RecompLauncherCDiscVerify v{};
    v.verdict = m->disc_verdict;
    v.readable = m->disc_readable;
    std::snprintf(v.serial, sizeof v.serial, "%s", m->disc_serial);
    std::snprintf(v.expected_serial, sizeof v.expected_serial, "%s", m->disc_expected_serial);
    std::snprintf(v.other_program, sizeof v.other_program, "%s", m->disc_other_program);
    std::snprintf(v.unreadable, sizeof v.unreadable, "%s", m->disc_unreadable);
    static std::string text;
    text = launcher_disc_verdict_reason(v, m->title);
    return text.empty() ? nullptr : text.c_str();
}

}  // namespace

float game_cover_height(float visible_h, float window_padding_y, int disc_count, float error_h) {
    float reserved = 372;
    if (disc_count >= 2) reserved += 62;
    reserved += error_h;
    const float h = std::min(visible_h - 2 * window_padding_y - reserved, 368.0f);
    return h < 96 ? 0 : h;
}

void game_browse_texts(const LauncherModel* m, char* label, size_t label_size, char* title, size_t title_size) {
    const char* word = media_word(m);
    const int n = selected_disc_number(m);
    if (n >= 1) {
        if (label) std::snprintf(label, label_size, "%s %s %d", launcher_i18n_text("Browse For"), word, n);
        if (title) std::snprintf(title, title_size, launcher_i18n_text("Select %s %d"), word, n);
    } else {
        if (label) std::snprintf(label, label_size, "%s %s", launcher_i18n_text("Browse For"), word);
        if (title) std::snprintf(title, title_size, launcher_i18n_text("Select %s"), word);
    }
}

void state_mark(bool ok, const LauncherTheme& th) {
    const ImVec2 c = ImGui::GetCursorScreenPos();
    const float L = ImGui::GetTextLineHeight(), m = c.y + 0.5f * L, x = c.x;
    const ImU32 col = theme_u32(th, ok ? kThOk : kThWarn);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    if (ok) {
        const ImVec2 knee(x + 0.40f * L, m + 0.26f * L);
        dl->AddLine(ImVec2(x + 0.16f * L, m), knee, col, 2);
        dl->AddLine(knee, ImVec2(x + 0.84f * L, m - 0.26f * L), col, 2);
    } else {
        dl->AddLine(ImVec2(x + 0.22f * L, m - 0.24f * L), ImVec2(x + 0.78f * L, m + 0.24f * L), col, 2);
        dl->AddLine(ImVec2(x + 0.78f * L, m - 0.24f * L), ImVec2(x + 0.22f * L, m + 0.24f * L), col, 2);
    }
    ImGui::Dummy(ImVec2(L, L));
    // The frame's text log (the automation's "texts:") holds the mark as
    // the character it draws, so a log of the checklist reads as it looks.
    ImGui::LogText("%s", ok ? "\xE2\x9C\x93" : "\xE2\x9C\x97");
}

void kv_row(const char* label, const char* value, const LauncherTheme& th, bool show_mark, bool mark_ok) {
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    ImGui::TextColored(theme_color(th, kThTextDim), "%s", launcher_i18n_text(label));
    ImGui::TableSetColumnIndex(1);
    ImGui::TextUnformatted(value ? value : "");
    ImGui::TableSetColumnIndex(2);
    if (show_mark) state_mark(mark_ok, th);
}

void draw_verdict_block(LauncherModel* m, const LauncherTheme& th, float width) {
    const char* text;
    const LauncherTexture* icon;
    ImVec4 colour;
    if (!m->rom_chosen) {
        text = "No disc selected", icon = &g_verdict_none, colour = theme_color(th, kThTextDim);
    } else if (m->disc_verdict == 1) {
        text = "Disc verified", icon = &g_verdict_ok, colour = theme_color(th, kThOk);
    } else if (m->disc_verdict == 2) {
        text = "Disc verified (warnings)", icon = &g_verdict_warn, colour = theme_color(th, kThWarn);
    } else if (m->disc_verdict == 3) {
        text = "Disc verification failed", icon = &g_verdict_bad, colour = kFailRed;
    } else {
        text = "Disc not recognized", icon = &g_verdict_none, colour = theme_color(th, kThWarn);
    }
    text = launcher_i18n_text(text);
    const bool loaded = icon->gl_name != 0;
    const float h = ImGui::GetTextLineHeight() * 1.35f;
    const float w = loaded && icon->height > 0 ? h * float(icon->width) / float(icon->height) : h;
    const float tw = ImGui::CalcTextSize(text).x;
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (width - (tw + 6 + w)) * 0.5f);
    if (loaded)
        ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(icon->gl_name)), ImVec2(w, h));
    else if (m->rom_chosen)
        state_mark(m->disc_verdict == 1, th);
    else
        ImGui::Dummy(ImVec2(w, h));
    ImGui::SameLine(0, 6);
    ImGui::TextColored(colour, "%s", text);
    ImGui::Dummy(ImVec2(0, 8));

    const int count = launcher_model_disc_count(m);
    if (!m->disc_selection_locked && count >= 2) {
        ImGui::TextColored(theme_color(th, kThTextDim), "%s", launcher_i18n_text("Disc Selection"));
        ImGui::Dummy(ImVec2(0, 4));
        const int sel = launcher_model_disc_selected(m);
        const char* preview = sel >= 0 ? launcher_model_disc_label(m, sel) : "";
        ImGui::SetNextItemWidth(width);
        if (ImGui::BeginCombo("##disc_selection", preview ? preview : "")) {
            for (int i = 0; i < count; ++i) {
                const bool selected = i == sel;
                const char* label = launcher_model_disc_label(m, i);
                ImGui::PushID(i);
                if (ImGui::Selectable(label ? label : "", selected)) launcher_model_select_disc(m, i);
                if (selected) ImGui::SetItemDefaultFocus();
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
        ImGui::Dummy(ImVec2(0, 10));
    }

    const float k = std::max(ImGui::CalcTextSize(launcher_i18n_text("ISO header")).x + 18, 96.0f);
    if (ImGui::BeginTable("verdict_checklist", 3, ImGuiTableFlags_SizingStretchProp)) {
        ImGui::TableSetupColumn("k", ImGuiTableColumnFlags_WidthFixed, k);
        ImGui::TableSetupColumn("v", ImGuiTableColumnFlags_WidthStretch);
        ImGui::TableSetupColumn("m", ImGuiTableColumnFlags_WidthFixed, 28);
        if (m->rom_chosen) {
            // Each mark is true of its own row, whatever the verdict: a right
            // serial and region keep their ticks on a disc refused for its
            // boot file, and the header is OK only where the console reads
            // it. A disc whose code the generator refused gets a cross for
            // its game code.
            kv_row("Serial", m->disc_serial[0] ? m->disc_serial : kDash, th, true, m->disc_serial_ok);
            // A readable disc that names no region plays as NTSC, as the
            // session says when it starts.
            kv_row("Region", m->disc_region[0] ? m->disc_region : m->disc_readable ? "None (NTSC)" : kDash, th, true,
                   m->disc_region_ok);
            kv_row("ISO header", m->disc_header_ok ? "OK" : "Mismatch", th, true, m->disc_header_ok);
            if (m->disc_code_refused) kv_row("Game code", "Refused", th, true, false);
        } else {
            kv_row("Serial", kDash, th, false, false);
            kv_row("Region", kDash, th, false, false);
            kv_row("ISO header", kDash, th, false, false);
        }
        ImGui::EndTable();
    }
    if (const char* why = verdict_reason(m)) {
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
        ImGui::TextColored(theme_color(th, kThWarn), "%s", why);
        ImGui::PopTextWrapPos();
    }
}

void panel_game_draw(LauncherModel* m, const LauncherTheme* theme) {
    if (!m || !theme) return;
    const LauncherTheme& th = *theme;
    // The panel fills its column when it is alone there, else fits its rows.
    const bool fill = g_game_fill_h;
    const bool visible = fill ? begin_panel_child("game", ImVec2(0, 0), true) : begin_fit_child("game", 0, true);
    if (!visible) {
        fill ? ImGui::EndChild() : end_fit_child();
        return;
    }
    const float W = ImGui::GetContentRegionAvail().x;
    const ImGuiStyle& style = ImGui::GetStyle();
    float error_h = 0;
    if (m->job_error[0]) error_h += ImGui::CalcTextSize(m->job_error, nullptr, false, W).y + style.ItemSpacing.y;
    for (const std::string& warn : launcher_notices())
        error_h += ImGui::CalcTextSize(warn.c_str(), nullptr, false, W).y + style.ItemSpacing.y;
    error_h += launcher_untold_boxes_height(W);
    const float H = game_cover_height(g_game_visible_h, style.WindowPadding.y, launcher_model_disc_count(m), error_h);
    if (H > 0) {
        draw_artwork_gallery(m, W, H);
        ImGui::Dummy(ImVec2(0, 10));
    }
    draw_verdict_block(m, th, W);
    ImGui::Dummy(ImVec2(0, 10));
    if (ImGui::BeginTable("meta", 2, ImGuiTableFlags_SizingStretchProp)) {
        ImGui::TableSetupColumn("k", ImGuiTableColumnFlags_WidthFixed, 76);
        ImGui::TableSetupColumn("v", ImGuiTableColumnFlags_WidthStretch);
        ImGui::TableNextRow();
        ImGui::TableSetColumnIndex(0);
        ImGui::TextColored(theme_color(th, kThTextDim), "%s", launcher_i18n_text("File"));
        ImGui::TableSetColumnIndex(1);
        ImGui::TextUnformatted(m->rom_display_name);
        ImGui::EndTable();
    }
    ImGui::Dummy(ImVec2(0, 12));
    if (m->disc_selection_locked) {
        ImGui::PushTextWrapPos(0);
        ImGui::TextDisabled("%s", launcher_i18n_text(
                                      "This disc was chosen before the game started. To change it, quit and start again."));
        ImGui::PopTextWrapPos();
    } else {
        char label[48], title[64];
        game_browse_texts(m, label, sizeof label, title, sizeof title);
        if (ImGui::Button(label, ImVec2(W, 34))) {
            const LauncherSystemProfile* p = m->profile;
            const bool patterns = p && p->disc_patterns && p->disc_pattern_count > 0;
            request_rom_picker(m, title, patterns ? p->disc_patterns : nullptr, patterns ? p->disc_pattern_count : 0,
                               patterns ? p->disc_filter_label : nullptr);
        }
    }
    // Whole, however long (a notice ends in its file's own name).
    auto warn = [&](const char* text) {
        ImGui::PushTextWrapPos(0);
        ImGui::TextColored(theme_color(th, kThWarn), "%s", text);
        ImGui::PopTextWrapPos();
    };
    if (m->job_error[0]) warn(m->job_error);
    for (const std::string& notice : launcher_notices()) warn(notice.c_str());
    launcher_untold_boxes_draw(th);
    fill ? ImGui::EndChild() : end_fit_child();
}
