// The dashboard's save panel: one cell per memory card (picture, on/off,
// name, blocks used, block map, choose or create a card) and, when the
// game asks for quick controls, a cell of the mod features marked for quick
// access.
#include <imgui.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "launcher/launcher_imgui/frontend.h"
#include "launcher/launcher_imgui/mods.h"
#include "launcher/launcher_imgui/panels.h"
#include "launcher/launcher_imgui/pickers.h"
#include "launcher/launcher_imgui/widgets.h"
#include "launcher/launcher_model.h"
#include "launcher/mod_listing.h"

namespace {

// The card image types the runtime reads; both pickers offer the same.
const char* const kCardLabel = "PS1 memory card (.mcd .mcr .mc)";
std::vector<std::string> card_patterns() { return {"*.mcd", "*.mcr", "*.mc"}; }

// Set by panel_save_draw before its cells and cleared after them; draw_memcard_slot reads it to
// size the picture and the gap above the buttons.
bool s_fill = false;  // fill mode of the grid being drawn

// Collects the features first, then sorts and draws them from a local list, so a toggle does not
// disturb the loop. Without a provider or one of its three callbacks, just the heading appears.
void draw_quick_mods(LauncherModel* m) {
    eyebrow_tracked(launcher_i18n_text("Quick Mods"));
    const RecompLauncherCModProvider* p = m->mod_provider;
    if (!p || !p->feature_count || !p->feature_get || !p->feature_enable) return;
    std::vector<ModFeatureListItem> rows;
    const int n = p->feature_count(p->ctx);
    for (int j = 0; j < n; ++j) {
        ModFeatureListItem item;
        std::memset(&item, 0, sizeof item);
        item.index = j;
        if (p->feature_get(p->ctx, j, &item.feature) && item.feature.quick_visible &&
            launcher_mod_feature_listed(p, &item.feature))
            rows.push_back(item);
    }
    // Stable, so features that compare equal keep the provider's order.
    std::stable_sort(rows.begin(), rows.end(), mod_feature_less);
    const bool enabled = launcher_model_can_open_mods(m);
    if (!enabled) ImGui::BeginDisabled();
    begin_panel_child("##quick_mod_list", ImVec2(0, 0), false);
    for (const ModFeatureListItem& row : rows) {
        const RecompLauncherCModFeature& f = row.feature;
        // Every checkbox has the same label, and a feature id is scoped by its package, so both
        // ids go on the stack and both come off below.
        ImGui::PushID(f.package_id);
        ImGui::PushID(f.id);
        bool value = f.enabled != 0;
        bool changed = ImGui::Checkbox("##enabled", &value);
        bool hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled);
        ImGui::SameLine();
        ImGui::PushTextWrapPos(0);
        ImGui::TextUnformatted(f.name);
        ImGui::PopTextWrapPos();
        // The name is plain text with no click action of its own; a click on it flips the value
        // just as the checkbox does, unless the list is disabled.
        if (ImGui::IsItemClicked(ImGuiMouseButton_Left) && enabled) {
            value = !value;
            changed = true;
        }
        // Checkbox and name count as one hover target, also while disabled, so the tooltip can
        // still explain a greyed row. The feature's diagnostic goes before the general status
        // text.
        hovered = hovered || ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled);
        if (changed) change_mod_feature(m, f, value);
        if (hovered) {
            if (f.has_diagnostic)
                ImGui::SetTooltip("%s", f.diagnostic);
            else if (m->mod_status_text[0])
                ImGui::SetTooltip("%s", m->mod_status_text);
        }
        ImGui::PopID();
        ImGui::PopID();
    }
    ImGui::EndChild();
    if (!enabled) ImGui::EndDisabled();
}

}  // namespace

// Fits cells 300 wide with gaps of G into the width A. With G = 20 and A = 940, 960 / 320 gives 3
// per row, cut to the number of cells. At A = 280 the fit is 0, so one cell takes the whole 280. A
// slot count other than 1 or 2 becomes 2, and per_row is at least 1 because panel_save_draw
// divides by it.
SaveGrid save_grid_layout(int card_slots, bool quick_controls, float G, float A) {
    SaveGrid g;
    g.slots = card_slots == 1 || card_slots == 2 ? card_slots : 2;
    g.cells = g.slots + (quick_controls ? 1 : 0);
    const int fit = int((G + A) / (G + 300));
    const int first = std::min(g.cells, std::max(fit, 1));
    g.cell_w = A < 300 && first == 1 ? A : 300;
    g.per_row = std::min(g.cells, std::max(int((G + A) / (G + g.cell_w)), 1));
    return g;
}

// Takes what follows the last separator of either kind, cut to 39 bytes: "cards/a.mcd" gives
// "a.mcd". A null or empty path, or one ending in a separator, gives the numbered name, counted
// from 1.
void memcard_display_name(const char* path, int slot, char* out, size_t out_size) {
    if (!out || out_size == 0) return;
    const char* p = path ? path : "";
    const char* a = std::strrchr(p, '/');
    const char* b = std::strrchr(p, '\\');
    const char* name = a > b ? a + 1 : b ? b + 1 : p;
    if (*name) {
        char cut[40];
        std::snprintf(cut, sizeof cut, "%s", name);
        std::snprintf(out, out_size, "%s", cut);
    } else {
        std::snprintf(out, out_size, "%s %d", launcher_i18n_text("Memory Card"), slot + 1);
    }
}

PickRequest memcard_browse_request(LauncherModel* m, int slot) {
    PickRequest r;
    r.kind = open_file;
    r.title = "Select memory card image";
    r.filters = card_patterns();
    r.filter_label = kCardLabel;
    // The callback keeps the model's pointer, so the model must outlive the request. A null path
    // leaves the slot as it is.
    r.on_pick = [m, slot](const char* path) {
        if (path) launcher_model_set_memcard_path(m, slot, path);
    };
    return r;
}

PickRequest memcard_new_request(LauncherModel* m, int slot) {
    PickRequest r;
    r.kind = save_file;
    r.title = "Create new memory card";
    // A new card is a .mcd file: the filter shows what its label names.
    r.filters = {"*.mcd"};
    r.filter_label = "PS1 memory card (.mcd)";
    // Where the slot's card lies (the card folder when it has none), not
    // wherever the last pick went.
    if (m) {
        const std::string card = m->settings.memcard_path[slot];
        // "cards/a.mcd" starts the picker in "cards". A path with no slash, or with its last one
        // at position 0, falls back to the card folder.
        const size_t cut = card.find_last_of('/');
        r.start_path = cut != std::string::npos && cut > 0 ? card.substr(0, cut) : std::string(m->settings.memcard_folder);
    }
    r.on_pick = [m, slot](const char* path) {
        if (path) launcher_model_new_memcard(m, slot, path);
    };
    return r;
}

// Counts the low 15 bits, one per block of the map; bit 15 is ignored, so 0x8003 gives 2.
int memcard_used_blocks(uint16_t mask) { return __builtin_popcount(unsigned(mask) & 0x7FFFu); }

// Draws top down from a saved start position: picture, text column beside it, block map, error,
// buttons. The slot indexes the settings arrays and must be in range; save_grid_layout allows at
// most two slots.
void draw_memcard_slot(LauncherModel* m, const LauncherTheme& th, int slot) {
    ImGui::PushID(slot);
    const bool on = m->settings.memcard_inserted[slot] != 0;
    const ImVec2 start = ImGui::GetCursorPos();
    const float Aw = ImGui::GetContentRegionAvail().x;
    const uint16_t mask = launcher_model_memcard_blocks_used(m, slot);
    const int used = memcard_used_blocks(mask);

    float g = 108;
    // The picture's height comes from half the cell's width, but leaves 110 pixels below it and
    // stays within 92 to 200. With 272 wide and 230 high, the width allows about 151 and the
    // height 120, so it is 120.
    if (s_fill) g = std::clamp(std::min(Aw * 0.5f * 1.1081081f, ImGui::GetContentRegionAvail().y - 110), 92.0f, 200.0f);
    float iw;
    if (g_memcard.width > 0 && g_memcard.height > 0) {
        iw = float(g_memcard.width) * (g / float(g_memcard.height));
        ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(g_memcard.gl_name)), ImVec2(iw, g));
    } else {
        iw = g * 0.902439f;
        ImGui::Dummy(ImVec2(iw, g));
    }

    const float x1 = start.x + iw + 14;
    ImGui::SetCursorPos(ImVec2(x1, start.y));
    bool checked = on;
    // The rest of the cell still uses the state read before the click, so colour and dimming
    // follow on the next frame.
    if (ImGui::Checkbox(launcher_i18n_text("Enabled"), &checked)) launcher_model_toggle_memcard(m, slot);
    float y = start.y + ImGui::GetFrameHeight() + 10;
    ImGui::SetCursorPos(ImVec2(x1, y));
    char name[64];
    memcard_display_name(m->settings.memcard_path[slot], slot, name, sizeof name);
    ImGui::TextColored(theme_color(th, on ? kThAccent : kThTextDim), "%s", name);
    y += ImGui::GetTextLineHeight() + 6;
    ImGui::SetCursorPos(ImVec2(x1, y));
    ImGui::TextColored(theme_color(th, kThTextDim), "%d / 15", used);

    ImGui::SetCursorPos(ImVec2(start.x, start.y + g + 14));
    // Dims everything down to the buttons when the card is off; the buttons can still be clicked.
    ImGui::PushStyleVar(ImGuiStyleVar_Alpha, ImGui::GetStyle().Alpha * (on ? 1.0f : 0.4f));
    // 15 squares have 14 gaps of 4, which makes the 56. A width of 272 gives squares of 14.4, and
    // from 326 on they stay at 18.
    const float s = std::min(18.0f, (ImGui::GetContentRegionAvail().x - 56) / 15);
    const ImVec2 X = ImGui::GetCursorScreenPos();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    for (int j = 0; j < 15; ++j) {
        const ImVec2 a(X.x + j * (s + 4), X.y), b(a.x + s, a.y + s);
        dl->AddRectFilled(a, b, theme_u32(th, (mask >> j) & 1 ? kThAccent : kThSurface), 3);
        dl->AddRect(a, b, theme_u32(th, kThBorder), 3, 0, 1);
    }
    // Draw list shapes take no room in the layout, so this reserves the map's area; the minimum of
    // 1 covers a very narrow cell.
    ImGui::Dummy(ImVec2(std::max(15 * s + 56, 1.0f), std::max(s, 1.0f)));

    const float G = theme_spacing_x(th);
    const float half = (ImGui::GetContentRegionAvail().x - G) * 0.5f;
    // Why the last "New" failed stands right above the buttons.
    const char* error = m->memcard_error[slot];
    float error_h = 0;
    if (*error) {
        const float wrap = ImGui::GetContentRegionAvail().x;
        error_h = ImGui::CalcTextSize(error, nullptr, false, wrap).y + ImGui::GetStyle().ItemSpacing.y;
    }
    // In fill mode the spacer pushes the buttons to the bottom, which is why the error is measured
    // before it is drawn: 150 left, less 32 for the buttons and 20 for the error, makes 98.
    ImGui::Dummy(ImVec2(0, s_fill ? std::max(ImGui::GetContentRegionAvail().y - 32 - error_h, 16.0f) : 16));
    if (*error) {
        ImGui::PushStyleColor(ImGuiCol_Text, theme_color(th, kThWarn));
        ImGui::TextWrapped("%s", error);
        ImGui::PopStyleColor();
    }
    if (ImGui::Button(launcher_i18n_text("Browse"), ImVec2(half, 32))) ui_pick(m, memcard_browse_request(m, slot));
    ImGui::SameLine(0, G);
    if (ImGui::Button(launcher_i18n_text("New"), ImVec2(half, 32))) ui_pick(m, memcard_new_request(m, slot));
    ImGui::PopStyleVar();
    ImGui::PopID();
}

void panel_save_draw(LauncherModel* m, const LauncherTheme* theme) {
    if (!m || !theme) return;
    const LauncherTheme& th = *theme;
    const int slots = m->profile ? m->profile->save_slots : 2;
    const float G = theme_spacing_x(th);
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const SaveGrid grid = save_grid_layout(slots, m->quick_controls, G, avail.x);
    // The fill request holds for one draw: it is dropped when 180 pixels or less are left, and
    // cleared at the end, so it must be set again before the next draw.
    const bool fill = g_save_fill_h && avail.y > 180;
    g_save_fill_h = fill;
    s_fill = fill;
    for (int i = 0; i < grid.cells; ++i) {
        // Cells of one row stand G apart. A new row moves down by G less the item spacing ImGui
        // has already added.
        if (i % grid.per_row != 0)
            ImGui::SameLine(0, G);
        else if (i > 0)
            ImGui::SetCursorPosY(ImGui::GetCursorPosY() + G - ImGui::GetStyle().ItemSpacing.y);
        ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
        char outer[16], inner[16];
        std::snprintf(outer, sizeof outer, "mcc%d", i);
        std::snprintf(inner, sizeof inner, "mcp%d", i);
        const bool card = i < grid.slots;
        if (card && !fill) {
            // Compact cells fit their contents.
            begin_fit_child(outer, grid.cell_w, false);
            // The contents depend on the begin call's result, but both ends run regardless to keep
            // the children balanced.
            if (begin_fit_child(inner, 0, true)) draw_memcard_slot(m, th, i);
            end_fit_child();
            end_fit_child();
        } else if (card) {
            // Fill cells take the height measured before the first cell, so all cards are equally
            // tall.
            begin_panel_child(outer, ImVec2(grid.cell_w, avail.y), false);
            if (begin_panel_child(inner, ImVec2(0, 0), true,
                                  ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse))
                draw_memcard_slot(m, th, i);
            ImGui::EndChild();
            ImGui::EndChild();
        } else {
            // The quick mods cell is 250 high in both modes, and its list scrolls inside.
            begin_panel_child(outer, ImVec2(grid.cell_w, 250), false);
            if (begin_panel_child(inner, ImVec2(0, 0), true)) draw_quick_mods(m);
            ImGui::EndChild();
            ImGui::EndChild();
        }
        ImGui::PopStyleColor();
    }
    s_fill = false;
    g_save_fill_h = false;
}
