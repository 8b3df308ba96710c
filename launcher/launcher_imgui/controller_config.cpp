// The controller view: one player's bindings editor (input source with the
// gamepad's stored profile, deadzone, the 24 PlayStation buttons bound to
// the gamepad or to two keys each, map-all, reset and save) and the host
// shortcuts with the fast-forward settings. The view only starts captures;
// the window loop's capture pump completes them.
#include <SDL2/SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

#include "launcher/launcher_binds.h"
#include "launcher/launcher_gamepads.h"
#include "launcher/launcher_imgui/capture_pump.h"
#include "launcher/launcher_imgui/controller.h"
#include "launcher/launcher_imgui/frontend.h"
#include "launcher/launcher_imgui/questions.h"
#include "launcher/launcher_imgui/widgets.h"
#include "launcher/launcher_model.h"
#include "launcher/mod_listing.h"

namespace {

// Asks for the rename box; the "Rename Gamepad" button and the registered question both set it.
// source_section turns it into an open ImGui popup, and it must be cleared whenever that popup
// closes, or the popup is opened again on the next frame.
bool s_rename_open = false;
// Holds the name being edited, at most 63 characters and the terminator; a longer stored name is
// cut when copied in.
char s_rename_buf[64] = {};
// Times on the ImGui::GetTime clock, in seconds, until which "Input Profile Saved!" is shown. The
// gamepad and keyboard editors have one each, so saving in one never shows the message in the
// other.
double s_profile_saved_until = 0, s_kb_profile_saved_until = 0;

// Both drawn and compared with strcmp against the model's labels, so it is used untranslated. A
// label that is empty or equal to this text counts as no binding.
const char kUnbound[] = "(unbound)";

// Clamps the configured player to 0..7, because the result indexes the per-player arrays: -1 gives
// 0 and 9 gives 7.
int player_of(const LauncherModel* m) { return m->config_player < 0 ? 0 : m->config_player > 7 ? 7 : m->config_player; }

// Takes the name from the profile's own table when that reaches b, else from the standard
// PlayStation names, so a table shorter than 24 entries is fine. The result is untranslated;
// callers pass it through launcher_i18n_text.
const char* button_name(const LauncherModel* m, int b) {
    if (b < 0 || b > 23) return "?";
    if (m->profile && m->profile->pad_buttons && b < m->profile->pad_button_count) return m->profile->pad_buttons[b];
    return kPsxPadButtons[b];
}

// Needs both source 2 and a stored GUID. A player with source 2 but an empty GUID gets the
// keyboard editor and a disabled rename and delete row.
bool on_gamepad(const LauncherModel* m, int c) { return m->settings.source[c] == 2 && m->settings.pad_guid[c][0]; }

// The rename box of the configured player's gamepad.
PsxMenuSurface s_rename = launcher_question(
    "launcher.rename_gamepad", "question", [] { return "Return: OK   Escape: Cancel"; },
    [](void* c, std::string* why) {
        LauncherModel* m = static_cast<LauncherModel*>(c);
        // Takes the lowest-numbered player on a gamepad and makes that one the configured player,
        // since source_section renames the pad of the configured player and draws the box only in
        // this view.
        for (int p = 0; p < 8; ++p) {
            if (!on_gamepad(m, p)) continue;
            m->config_player = p;
            launcher_model_set_view(m, 2);
            // An unnamed pad starts with a stand-by text, as the box refuses OK while the field is
            // empty.
            std::snprintf(s_rename_buf, sizeof s_rename_buf, "%s", m->pad_name[p][0] ? m->pad_name[p] : "Gamepad");
            s_rename_open = true;
            return 1;
        }
        if (why) *why = "no player plays on a gamepad (the controller page's input source)";
        return 0;
    },
    [](void*) { return s_rename_open ? 1 : 0; });
// The variable exists only so that registration runs during static initialisation. It has to stay
// below s_rename, because objects in one source file are initialised in the order they are
// defined.
[[maybe_unused]] const bool s_rename_listed = psx_menu_register(&s_rename);

void link_title(const LauncherTheme& th, const char* text) { ImGui::TextColored(theme_color(th, kThLink), "%s", text); }

// Measures the translated names, as those are what is drawn, and leaves 12 pixels after the
// widest, with 90 as the least: a widest name of 70 gives 90, one of 100 gives 112. Both editors
// line their buttons up at this offset.
float label_width(const LauncherModel* m) {
    float widest = 0;
    for (int b = 0; b < 24; ++b) widest = std::max(widest, ImGui::CalcTextSize(launcher_i18n_text(button_name(m, b))).x);
    return std::max(90.0f, widest + 12);
}

// The binding buttons keep a narrow margin beside their text (pushed around
// the tables), so that three columns of whole key names fit a window of
// the launcher's default width.
constexpr float kBindButtonMargin = 6;

// The width a binding button needs to show each of the texts whole.
float button_width_for(std::initializer_list<const char*> texts) {
    // Adds the margin on both sides, so a text 100 wide needs 112. This holds only while
    // kBindButtonMargin is pushed as the horizontal frame padding, and the texts must be given as
    // they will be drawn.
    float widest = 0;
    for (const char* t : texts) widest = std::max(widest, ImGui::CalcTextSize(t).x);
    return widest + 2 * kBindButtonMargin;
}

// How many columns of the 24 buttons, each cell cell_w wide, the view holds
// (three at most, one at least); the buttons then read down each column.
int bind_columns(float cell_w) {
    // Has to be read before BeginTable, since inside a table this is the space of the current
    // column. For example, with cells of 300, a cell padding of 4 and 700 available, three columns
    // need 924 and two need 616, so the result is 2.
    const float avail = ImGui::GetContentRegionAvail().x;
    const float cell = cell_w + 2 * ImGui::GetStyle().CellPadding.x;
    int cols = 3;
    while (cols > 1 && cols * cell > avail) --cols;
    return cols;
}

// Starts waiting for the pad to come to rest when a capture began while the
// player's pad was still held.
void wait_if_held(const LauncherModel* m, int c) {
    // Call this after the capture has been started, as it does nothing while capture_active is
    // false. An instance of 0 is taken as no open pad. Without the wait, the button still held
    // could be caught as the new binding.
    if (m->capture_active && m->pad_instance[c] != 0 && !launcher_input_gamepad_at_rest(uint32_t(m->pad_instance[c])))
        launcher_capture_set_wait_for_rest(true);
}

// Draws the source row, the rename box and the deadzone. It runs before the bindings are drawn, so
// a source picked here already decides which editor appears in the same frame.
void source_section(LauncherModel* m, const LauncherTheme& th, int c) {
    // The launcher_binds_ calls that take a player count from 1, as the title does, while the
    // model's arrays and launcher_model_ calls use c, which counts from 0.
    const int P = c + 1;
    // Tried again on each frame for as long as the pad's name stays empty.
    if (on_gamepad(m, c) && !m->pad_name[c][0]) launcher_binds_hydrate_psx_pad_names(m);
    char text[128];
    std::snprintf(text, sizeof text, "%s %d", launcher_i18n_text("CONTROLLER - PLAYER"), P);
    link_title(th, text);
    ImGui::Spacing();
    const float G = theme_spacing_x(th);
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(theme_color(th, kThTextDim), "%s", launcher_i18n_text("Input source"));
    ImGui::SameLine(0, G);
    ImGui::SetNextItemWidth(200);
    if (ImGui::BeginCombo("##csrc", launcher_i18n_text(launcher_model_player_src_label(m, c)))) {
        draw_source_selectables(m, c);
        ImGui::EndCombo();
    }
    // Read after the combo, which may just have changed the source, and then kept: deleting the
    // gamepad below can change the settings, yet BeginDisabled and EndDisabled must still match.
    const bool pad = on_gamepad(m, c);
    ImGui::SameLine();
    if (!pad) ImGui::BeginDisabled();
    if (ImGui::Button(launcher_i18n_text("Rename Gamepad"))) {
        std::snprintf(s_rename_buf, sizeof s_rename_buf, "%s", m->pad_name[c]);
        // The flag is set before the popup check further down, so the box opens in the same frame.
        s_rename_open = true;
    }
    // At least 130 wide, and never narrower than its caption.
    const char* del = launcher_i18n_text("Delete Gamepad");
    const float del_w = std::max(130.0f, ImGui::CalcTextSize(del).x + 2 * ImGui::GetStyle().FramePadding.x);
    // At the right edge, unless the row is too narrow for it there: then
    // on the row below, never over "Rename Gamepad".
    const float right = ImGui::GetWindowContentRegionMax().x - del_w;
    if (ImGui::GetItemRectMax().x - ImGui::GetWindowPos().x + ImGui::GetStyle().ItemSpacing.x <= right)
        ImGui::SameLine(right);
    if (ImGui::Button(del, ImVec2(del_w, 0))) launcher_binds_delete_psx_gamepad(m, P);
    if (!pad) ImGui::EndDisabled();

    // Serves as the popup's title and its ImGui id, so the check, the opening and the drawing must
    // use the same string in the same child window.
    const char* kRename = "Rename Gamepad";
    // Opens the popup only on the frame where the flag is set and no popup is up yet; after that
    // BeginPopupModal keeps it going. The pivot of 0.5 centres the box on the main viewport
    // whatever its size.
    if (s_rename_open && !ImGui::IsPopupOpen(kRename)) {
        ImGui::OpenPopup(kRename);
        const ImGuiViewport* vp = ImGui::GetMainViewport();
        ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Always,
                                ImVec2(0.5f, 0.5f));
    }
    // Passing the flag gives the box a close button that clears it, so closing it that way counts
    // as a cancel and leaves the name alone.
    if (ImGui::BeginPopupModal(kRename, &s_rename_open, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings)) {
        ImGui::TextUnformatted(launcher_i18n_text("Display name for this gamepad:"));
        ImGui::SetNextItemWidth(320);
        // The field's own Enter is Return's answer below (the window loop
        // keeps a Return made with a modifier from the field).
        ImGui::InputText("##rename_pad", s_rename_buf, sizeof s_rename_buf);
        ImGui::Spacing();
        const bool cancel = ImGui::Button(launcher_i18n_text("Cancel"), ImVec2(120, 0));
        ImGui::SameLine();
        // One value governs the disabled state, the keyboard answer and the final test, so an
        // empty name cannot be stored by the button or by Return.
        const bool filled = s_rename_buf[0] != 0;
        if (!filled) ImGui::BeginDisabled();
        const bool ok = ImGui::Button(launcher_i18n_text("OK"), ImVec2(120, 0));
        if (!filled) ImGui::EndDisabled();
        const PsxMenuAnswer key = launcher_question_keys(s_rename, filled);
        // Cancel is tested first and wins if both answers arrive in one frame. Each branch clears
        // the flag as well as closing the popup, since the flag alone would open it again.
        if (cancel || key == PSX_MENU_CANCEL) {
            s_rename_open = false;
            ImGui::CloseCurrentPopup();
        } else if (filled && (ok || key == PSX_MENU_CONFIRM)) {
            launcher_binds_rename_psx_gamepad(m, P, s_rename_buf);
            s_rename_open = false;
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
    }

    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(theme_color(th, kThTextDim), "%s", launcher_i18n_text("Deadzone"));
    ImGui::SameLine(0, G);
    int dz = m->settings.deadzone[c];
    ImGui::SetNextItemWidth(240);
    // The range ends at 50 unless the stored value is already higher. A stored 60 gets 0 to 100,
    // so that the clamp does not pull it down; once it is lowered to 50 or less, the next frame's
    // slider ends at 50.
    if (ImGui::SliderInt("##dz", &dz, 0, dz <= 50 ? 50 : 100, "%d%%", ImGuiSliderFlags_AlwaysClamp))
        launcher_model_set_deadzone(m, c, dz);
}

void capture_line(const LauncherTheme& th, const char* text) { ImGui::TextColored(theme_color(th, kThWarn), "%s", text); }

// Draws the 24 buttons with the single gamepad binding of each. A click only starts a capture
// through the model; the new label appears here once the model has it.
void pad_bindings(LauncherModel* m, const LauncherTheme& th, int c) {
    const int P = c + 1;
    char text[192];
    std::snprintf(text, sizeof text, "%s %d", launcher_i18n_text("GAMEPAD BINDINGS - PLAYER"), P);
    link_title(th, text);
    ImGui::Spacing();
    const float W = label_width(m);
    // Shortcut captures are left out because capture_button then holds a shortcut's row and would
    // light an unrelated pad button. The value is taken once, so a capture started by a click
    // below shows its prompt from the next frame.
    const bool pad_capture = m->capture_active && m->capture_pad && !m->capture_assist;
    // Wide enough for every binding's text and the capture's prompts.
    float pad_w = std::max(140.0f, button_width_for({kUnbound, launcher_i18n_text("[ release button... ]"),
                                                     launcher_i18n_text("[ press a button... ]")}));
    // All buttons share the width of the longest label, so the columns stay aligned and do not
    // move when a prompt replaces a label.
    for (int b = 0; b < 24; ++b) pad_w = std::max(pad_w, button_width_for({m->pad_labels[c][b]}));
    const int cols = bind_columns(W + 16 + pad_w);
    // Rounds up so that every button gets a row: three columns give 8 rows, two give 12 and one
    // gives 24.
    const int rows = (24 + cols - 1) / cols;
    // Must match the margin button_width_for assumed, or long labels are cut off. It stays pushed
    // until after EndTable.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(kBindButtonMargin, ImGui::GetStyle().FramePadding.y));
    if (ImGui::BeginTable("psx_pad_binds", cols, ImGuiTableFlags_SizingFixedFit)) {
        for (int col = 0; col < cols; ++col)
            ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, W + 16 + pad_w);
        for (int row = 0; row < rows; ++row) {
            ImGui::TableNextRow();
            // The table is filled by rows but reads down its columns: with 8 rows, the cell in
            // column 1, row 0 takes entry 8 of the order. The bound stops short columns from
            // reading past entry 23.
            for (int col = 0; col < cols && col * rows + row < 24; ++col) {
                ImGui::TableSetColumnIndex(col);
                const int b = kPsxGamepadBindOrder[col * rows + row];
                // Many buttons can show the same text, such as "(unbound)", so the button number
                // keeps their ImGui ids apart.
                ImGui::PushID(b);
                const char* name = launcher_i18n_text(button_name(m, b));
                ImGui::AlignTextToFramePadding();
                ImGui::TextColored(theme_color(th, kThTextDim), "%s", name);
                ImGui::SameLine(0, std::max(6.0f, W - ImGui::CalcTextSize(name).x));
                const bool here = pad_capture && m->capture_button == b;
                const char* label = here ? launcher_i18n_text(launcher_capture_waiting_for_rest() ? "[ release button... ]"
                                                                                                 : "[ press a button... ]")
                                    : m->pad_labels[c][b][0] ? m->pad_labels[c][b]
                                                             : kUnbound;
                if (here) ImGui::PushStyleColor(ImGuiCol_Button, theme_color(th, kThAccent));
                if (ImGui::Button(label, ImVec2(pad_w, 0))) {
                    // A click on one button ends a running map-all, so only this button is bound.
                    // The old wait is cleared before the capture starts, and wait_if_held comes
                    // last because it needs the active capture and may set the wait again.
                    m->map_all_active = false;
                    launcher_capture_set_wait_for_rest(false);
                    launcher_model_begin_pad_capture(m, b);
                    wait_if_held(m, c);
                }
                // Tests the value from before the click, so the pop matches the push even when the
                // click has just moved the capture.
                if (here) ImGui::PopStyleColor();
                ImGui::PopID();
            }
        }
        ImGui::EndTable();
    }
    ImGui::PopStyleVar();
    ImGui::Spacing();
    if (ImGui::Button(launcher_i18n_text("Map All Bindings"))) {
        launcher_model_begin_map_all(m);
        wait_if_held(m, c);
    }
    ImGui::SameLine();
    if (ImGui::Button(launcher_i18n_text("Reset to Defaults"))) launcher_binds_reset_player(m, P);
    ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - 120);
    if (ImGui::Button(launcher_i18n_text("Save Profile"), ImVec2(120, 0))) {
        launcher_binds_save_psx_gamepad(m, P);
        s_profile_saved_until = ImGui::GetTime() + 2.5;
    }
    if (pad_capture) {
        // The translated texts below are used as snprintf formats, so a translation must keep the
        // same %s fields in the same order.
        const char* tail = m->map_all_active ? " \xE2\x80\x94 Map All" : "";
        if (launcher_capture_waiting_for_rest())
            std::snprintf(text, sizeof text, launcher_i18n_text("Release Button (Esc cancels, Backspace unbinds)%s"), tail);
        else
            std::snprintf(text, sizeof text, launcher_i18n_text("Map an input to %s (Esc cancels, Backspace unbinds)%s"),
                          launcher_i18n_text(button_name(m, m->capture_button)), tail);
        capture_line(th, text);
    }
    if (ImGui::GetTime() < s_profile_saved_until) link_title(th, launcher_i18n_text("Input Profile Saved!"));
}

// Draws two key slots for each of the 24 buttons, primary and alternate, and works like
// pad_bindings otherwise. It is also the editor for players whose source is not a gamepad.
void key_bindings(LauncherModel* m, const LauncherTheme& th, int c) {
    const int P = c + 1;
    char text[256];
    std::snprintf(text, sizeof text, "%s %d", launcher_i18n_text("KEYBOARD BINDINGS - PLAYER"), P);
    link_title(th, text);
    // Beside the title where it fits whole, else wrapped below it.
    const char* hint = launcher_i18n_text("  (click to rebind, right-click to clear; yellow = bound more than once)");
    ImGui::SameLine();
    if (ImGui::CalcTextSize(hint).x > ImGui::GetContentRegionAvail().x) {
        // NewLine takes back the SameLine above. The hint's leading spaces are only the gap beside
        // the title, so they are skipped when it starts its own line.
        ImGui::NewLine();
        while (*hint == ' ') ++hint;
    }
    ImGui::PushStyleColor(ImGuiCol_Text, theme_color(th, kThTextDim));
    ImGui::TextWrapped("%s", hint);
    ImGui::PopStyleColor();
    ImGui::Spacing();
    const float W = label_width(m);
    // Leaves out gamepad and shortcut captures, so that capture_button is sure to mean one of the
    // 24 buttons here.
    const bool key_capture = m->capture_active && !m->capture_pad && !m->capture_assist;
    // Each key button shows its key's whole name ("(unbound)", "Right
    // Shift"); a view too narrow for three columns of them gets fewer.
    float key_w = std::max(90.0f, button_width_for({kUnbound, launcher_i18n_text("[ press... ]")}));
    // Covers both slots, so primary and alternate buttons share one width.
    for (int b = 0; b < 24; ++b)
        key_w = std::max(key_w, button_width_for({m->key_labels[c][b], m->key_alt_labels[c][b]}));
    // The name, then two buttons with gaps of 6: with W and key_w both 90 a cell is 282 wide.
    const float cell_w = W + 6 + key_w + 6 + key_w;
    const int cols = bind_columns(cell_w);
    const int rows = (24 + cols - 1) / cols;
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(kBindButtonMargin, ImGui::GetStyle().FramePadding.y));
    if (ImGui::BeginTable("psx_key_binds", cols, ImGuiTableFlags_SizingFixedFit)) {
        for (int col = 0; col < cols; ++col) ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, cell_w);
        for (int row = 0; row < rows; ++row) {
            ImGui::TableNextRow();
            for (int col = 0; col < cols && col * rows + row < 24; ++col) {
                ImGui::TableSetColumnIndex(col);
                const int b = kPsxGamepadBindOrder[col * rows + row];
                ImGui::PushID(b);
                const char* name = launcher_i18n_text(button_name(m, b));
                ImGui::AlignTextToFramePadding();
                ImGui::TextColored(theme_color(th, kThTextDim), "%s", name);
                ImGui::SameLine(0, std::max(6.0f, W - ImGui::CalcTextSize(name).x));
                // Slot 0 is the primary key and slot 1 the alternate; the same numbers go to the
                // capture, the clearing call and the duplicate checks.
                for (int s = 0; s < 2; ++s) {
                    if (s == 1) ImGui::SameLine(0, 6);
                    ImGui::PushID(s);
                    const char* label = s == 0 ? m->key_labels[c][b] : m->key_alt_labels[c][b];
                    const char* t = label[0] ? label : kUnbound;
                    const bool unbound = std::strcmp(t, kUnbound) == 0;
                    const bool here = key_capture && m->capture_button == b && m->capture_slot == s;
                    char others[160] = {};
                    // This count feeds the tooltip only. The colour comes from binding_doubled,
                    // which forgives a direction shared with the left stick, so a key drawn in the
                    // normal colour can still list where else it is bound.
                    const int same = unbound ? 0 : binding_duplicates(m, c, b, s, others, sizeof others);
                    int pushed = 0;
                    const char* shown = t;
                    // At most one of these cases applies, so at most one colour is pushed. A
                    // running capture hides the doubled warning, and an empty alternate shows a
                    // dim "-" while an empty primary keeps the full "(unbound)".
                    if (here) {
                        ImGui::PushStyleColor(ImGuiCol_Button, theme_color(th, kThAccent));
                        shown = launcher_i18n_text("[ press... ]");
                        pushed = 1;
                    } else if (!unbound && binding_doubled(m, c, b, s)) {
                        ImGui::PushStyleColor(ImGuiCol_Text, theme_color(th, kThWarn));
                        pushed = 1;
                    } else if (unbound && s == 1) {
                        ImGui::PushStyleColor(ImGuiCol_Text, theme_color(th, kThTextDim));
                        shown = "-";
                        pushed = 1;
                    }
                    if (ImGui::Button(shown, ImVec2(key_w, 0))) {
                        m->map_all_active = false;
                        launcher_model_begin_capture_slot(m, b, s);
                    }
                    // Popped straight after the button, so the tooltip text is not tinted with the
                    // button's colour.
                    if (pushed) ImGui::PopStyleColor(pushed);
                    const bool hovered = ImGui::IsItemHovered();
                    // Clearing is blocked during a capture, because the right mouse button may
                    // then be the input being bound. Storing 0 empties the slot.
                    if (!launcher_capture_in_progress(m) && hovered && ImGui::IsMouseReleased(ImGuiMouseButton_Right) &&
                        !unbound)
                        launcher_binds_set_button_slot(m, P, b, s, 0);
                    if (hovered && !here) {
                        const char* slot = launcher_i18n_text(s == 0 ? "Primary" : "Alternate");
                        // The count includes this slot itself, so 1 means the key is used nowhere
                        // else.
                        if (same >= 2)
                            ImGui::SetTooltip(launcher_i18n_text("%s bind: %s\nAlso bound to: %s\nClick to rebind (key or "
                                                                 "mouse button), right-click to clear"),
                                              slot, t, others);
                        else
                            ImGui::SetTooltip(launcher_i18n_text("%s bind: %s\nClick to rebind (key or mouse button), "
                                                                 "right-click to clear"),
                                              slot, t);
                    }
                    ImGui::PopID();
                }
                ImGui::PopID();
            }
        }
        ImGui::EndTable();
    }
    ImGui::PopStyleVar();
    ImGui::Spacing();
    if (ImGui::Button(launcher_i18n_text("Map All Bindings"))) launcher_model_begin_map_all(m);
    ImGui::SameLine();
    if (ImGui::Button(launcher_i18n_text("Reset to Defaults"))) launcher_binds_reset_player(m, P);
    ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - 120);
    if (ImGui::Button(launcher_i18n_text("Save Profile"), ImVec2(120, 0))) {
        launcher_binds_save_psx_keyboard(m, P);
        s_kb_profile_saved_until = ImGui::GetTime() + 2.5;
    }
    if (key_capture) {
        std::snprintf(text, sizeof text, launcher_i18n_text("Map %s to %s (Esc cancels, Backspace unbinds)%s"),
                      launcher_i18n_text(m->capture_slot == 1 ? "an alternate key / mouse button" : "a key"),
                      launcher_i18n_text(button_name(m, m->capture_button)),
                      m->map_all_active ? " \xE2\x80\x94 Map All" : "");
        capture_line(th, text);
    }
    if (ImGui::GetTime() < s_kb_profile_saved_until) link_title(th, launcher_i18n_text("Input Profile Saved!"));
}

// Accepts a pad by its open instance or else by the stored GUID. SDL gives pads of one model the
// same GUID, so another pad of that model counts as connected too.
bool player1_pad_connected(const LauncherModel* m) {
    if (m->settings.source[0] != 2) return false;
    for (int i = 0; i < g_pad_count; ++i) {
        if (m->pad_instance[0] != 0 && g_pads[i].instance_id == uint32_t(m->pad_instance[0])) return true;
        if (m->settings.pad_guid[0][0] && std::strcmp(m->settings.pad_guid[0], g_pads[i].guid) == 0) return true;
    }
    return false;
}

void fast_forward(LauncherModel* m, const LauncherTheme& th) {
    // Stored speeds are whole numbers of 1/scale: at a scale of 10, a stored 25 is 2.5x. With a
    // scale below 2 the whole block is left out.
    const int scale = m->fast_forward_step;
    if (scale < 2) return;
    ImGui::TextColored(theme_color(th, kThTextDim), "%s", launcher_i18n_text("FAST FORWARD"));
    ImGui::Separator();
    const float lo = float(m->fast_forward_min) / scale, hi = float(m->fast_forward_max) / scale;
    float v = float(m->settings.fast_forward_speed) / scale;
    ImGui::SetNextItemWidth(220);
    bool changed = ImGui::SliderFloat("##ff_slider", &v, lo, hi, "%.1fx");
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", launcher_i18n_text("Set fast-forward speed in 0.1 steps. Music and sound also speed up. "
                                                   "Normal play remains at the original speed."));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(120);
    // Works on the same v, so it starts from what the slider has just set. The |= keeps this field
    // drawn on every frame; a short-circuiting || would skip it while the slider moves.
    changed |= ImGui::InputFloat(launcher_i18n_text("Speed"), &v, 0.1f, 1.0f, "%.1f");
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", launcher_i18n_text("Enter a target speed from 1.0x to 5.0x. Actual speed depends on your PC."));
    int units = 0;
    // Typed values can lie outside the slider's range; the conversion brings them back within it
    // and rounds to a whole unit before anything is stored.
    if (changed && fast_forward_units(v, scale, m->fast_forward_min, m->fast_forward_max, &units))
        m->settings.fast_forward_speed = units;
    for (int n = 2; n <= 5; ++n) {
        if (n > 2) ImGui::SameLine();
        char label[8];
        std::snprintf(label, sizeof label, "%dx", n);
        // Converts the preset to stored units: at a scale of 10, "3x" stores 30.
        if (ImGui::Button(label)) m->settings.fast_forward_speed = scale * n;
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", launcher_i18n_text("Select this fast-forward speed preset."));
    }
    const char* modes[2] = {launcher_i18n_text("Hold"), launcher_i18n_text("Toggle")};
    // Any nonzero stored mode counts as Toggle, which keeps the combo's index within its two
    // entries.
    int mode = m->settings.fast_forward_mode ? 1 : 0;
    if (ImGui::Combo(launcher_i18n_text("Shortcut mode"), &mode, modes, 2)) m->settings.fast_forward_mode = mode;
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", launcher_i18n_text("Hold: fast-forward while pressed. Toggle: press once to start and "
                                                   "again to stop."));
    // Wraps at the window's right edge.
    ImGui::PushTextWrapPos(0);
    ImGui::TextUnformatted(launcher_i18n_text("Target speed: 1.0x to 5.0x in 0.1 steps. Actual speed depends on "
                                              "hardware. Fast-forward Toggle always switches on/off independently."));
    ImGui::PopTextWrapPos();
}

void shortcuts(LauncherModel* m, const LauncherTheme& th) {
    link_title(th, launcher_i18n_text("HOST SHORTCUTS"));
    ImGui::SameLine();
    ImGui::TextColored(theme_color(th, kThTextDim), "%s", launcher_i18n_text("(keyboard and controller)"));
    fast_forward(m, th);
    // Read once, because the column count, the column setup, each row and the note below must
    // agree within the frame.
    const bool pad_col = player1_pad_connected(m);
    const int n = m->assist_count;
    if (ImGui::BeginTable("controller_assist_binds", pad_col ? 3 : 2,
                          ImGuiTableFlags_SizingStretchProp | ImGuiTableFlags_RowBg)) {
        ImGui::TableSetupColumn(launcher_i18n_text("Action"), ImGuiTableColumnFlags_WidthStretch, 1.1f);
        ImGui::TableSetupColumn(launcher_i18n_text("Keyboard"), ImGuiTableColumnFlags_WidthStretch, 1.0f);
        if (pad_col) ImGui::TableSetupColumn(launcher_i18n_text("Controller"), ImGuiTableColumnFlags_WidthStretch, 1.0f);
        ImGui::TableHeadersRow();
        for (int i = 0; i < n; ++i) {
            ImGui::TableNextRow();
            ImGui::PushID(i);
            ImGui::TableSetColumnIndex(0);
            ImGui::AlignTextToFramePadding();
            ImGui::TextUnformatted(launcher_i18n_text(m->assist_labels[i] ? m->assist_labels[i] : ""));
            ImGui::TableSetColumnIndex(1);
            ImGui::PushID("key");
            // A shortcut that is a host hotkey shows and captures that
            // hotkey's binding, the one the settings page's hotkeys show.
            const int hk = m->assist_hotkey[i];
            const bool key_here = hk >= 0 ? m->hotkey_capture_active && m->hotkey_capture_index == hk
                                          : m->capture_active && m->capture_assist && !m->capture_pad && m->capture_button == i;
            const int key = m->settings.assist_key_binds[i];
            // Codes below 1 are unbound. SDL returns an empty name for a scancode it has no name
            // for, and that too is shown as "(unbound)" below.
            const char* key_name = hk >= 0   ? m->hotkey_labels[hk]
                                   : key >= 1 ? SDL_GetScancodeName(static_cast<SDL_Scancode>(key))
                                              : "";
            const char* key_text = key_here                    ? launcher_i18n_text("[ key... ]")
                                   : key_name && *key_name ? key_name
                                                           : kUnbound;
            // A width of -FLT_MIN stretches the button to the right edge of its cell. The click
            // starts the kind of capture that key_here tests for, so the prompt appears on this
            // row.
            if (ImGui::Button(key_text, ImVec2(-FLT_MIN, 0))) {
                if (hk >= 0)
                    launcher_model_begin_hk_capture(m, hk);
                else
                    launcher_model_begin_assist_capture(m, i, false);
            }
            ImGui::PopID();
            if (pad_col) {
                ImGui::TableSetColumnIndex(2);
                ImGui::PushID("pad");
                const bool pad_here = m->capture_active && m->capture_assist && m->capture_pad && m->capture_button == i;
                char label[128];
                const int code = m->settings.assist_pad_binds[i];
                if (pad_here) {
                    std::snprintf(label, sizeof label, "%s", launcher_i18n_text("[ button... ]"));
                } else {
                    char pad[96];
                    settings_pad_label(code, pad, sizeof pad);
                    // Codes 1 to 999 are single buttons, which fire only with Select held, so the
                    // label says so. Other codes show the text of settings_pad_label unchanged.
                    if (code >= 1 && code <= 999)
                        std::snprintf(label, sizeof label, "select + %s", pad);
                    else
                        std::snprintf(label, sizeof label, "%s", pad);
                }
                if (ImGui::Button(label, ImVec2(-FLT_MIN, 0))) launcher_model_begin_assist_capture(m, i, true);
                ImGui::PopID();
            }
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    const char* note = nullptr;
    if (pad_col) {
        // The hint about Select appears as soon as one shortcut has a single-button code; with
        // none, there is no note.
        for (int i = 0; i < n; ++i)
            if (m->settings.assist_pad_binds[i] >= 1 && m->settings.assist_pad_binds[i] <= 999)
                note = "Single-button shortcuts fire with Select held; capture two buttons together for a chord "
                       "without Select.";
    } else {
        note = m->settings.source[0] == 2 ? "Controller shortcuts hidden: Player 1's gamepad is not connected."
                                          : "Controller shortcuts hidden: set Player 1's input source to a gamepad.";
    }
    if (note) ImGui::TextColored(theme_color(th, kThTextDim), "%s", launcher_i18n_text(note));
    bool listening = m->capture_active && m->capture_assist;
    // A hotkey capture counts only when one of these rows shows that hotkey; for any other hotkey
    // this panel stays silent.
    for (int i = 0; i < n; ++i) listening |= m->hotkey_capture_active && m->assist_hotkey[i] == m->hotkey_capture_index;
    if (listening)
        ImGui::TextColored(theme_color(th, kThWarn), "%s", launcher_i18n_text("Listening... (Esc cancels, Backspace unbinds)"));
}

}  // namespace

// Compares label texts, not key codes, within one player. With one key on buttons 5 and 9, asking
// for 5 returns 2 and lists 9. A button holding the key in both slots counts twice but is named
// once, and the asked button is named itself when its other slot has the same key.
int binding_duplicates(const LauncherModel* m, int player, int button, int slot, char* others, size_t others_size) {
    // Done before the early returns, so a caller never reads an unset buffer.
    if (others && others_size) others[0] = 0;
    if (!m || button < 0 || button > 23) return 0;
    const int c = player < 0 ? 0 : player > 7 ? 7 : player;
    const char* t = slot == 1 ? m->key_alt_labels[c][button] : m->key_labels[c][button];
    if (!t[0] || std::strcmp(t, kUnbound) == 0) return 0;
    int count = 0;
    size_t len = 0;
    for (int b = 0; b < 24; ++b) {
        bool listed = false;
        for (int s = 0; s < 2; ++s) {
            const char* other = s == 0 ? m->key_labels[c][b] : m->key_alt_labels[c][b];
            if (std::strcmp(other, t) != 0) continue;
            ++count;
            // Stands after the count, so the total stays right when the caller passes no buffer.
            if ((b == button && s == slot) || listed || !others || others_size == 0) continue;
            listed = true;
            const int n = std::snprintf(others + len, std::min(others_size, size_t(160)) - len, "%s%s", len ? ", " : "",
                                        button_name(m, b));
            // snprintf returns the length it wanted, not what it wrote. With a limit of 160, len
            // 155 and 10 more characters, len becomes 159, so the next call gets a size of 1 and
            // writes only the terminator instead of running past the end.
            if (n > 0) len = std::min(len + size_t(n), std::min(others_size, size_t(160)) - 1);
        }
    }
    return count;
}

// Takes the partner direction's labels off the count. The Up key on buttons 0 and 16 gives 2 - 1 =
// 1, not doubled; the same key on button 5 as well gives 3 - 1 = 2, doubled. Button 5 has no
// partner, so there a count of 2 is enough.
bool binding_doubled(const LauncherModel* m, int player, int button, int slot) {
    const int same = binding_duplicates(m, player, button, slot, nullptr, 0);
    if (same < 2) return false;
    // Up, Down, Left, Right (0..3) and the left stick's (16..19).
    const int partner = button < 4 ? button + 16 : button >= 16 && button < 20 ? button - 16 : -1;
    if (partner < 0) return true;
    // A count of 2 or more already proves that the model is not null and the button is within
    // 0..23, so neither is checked again.
    const int c = player < 0 ? 0 : player > 7 ? 7 : player;
    const char* t = slot == 1 ? m->key_alt_labels[c][button] : m->key_labels[c][button];
    int paired = 0;
    for (int s = 0; s < 2; ++s)
        paired += std::strcmp(s == 0 ? m->key_labels[c][partner] : m->key_alt_labels[c][partner], t) == 0;
    return same - paired >= 2;
}

bool fast_forward_units(double v, int scale, int lo, int hi, int* units) {
    if (!std::isfinite(v) || scale <= 0) return false;
    v = std::min(double(hi) / scale, std::max(double(lo) / scale, v));
    if (units) *units = int(std::lround(v * scale));
    return true;
}

// Draws up to three boxes from top to bottom: source, bindings, shortcuts. end_fit_child is called
// whether or not begin_fit_child returned true, and that pairing has to be kept.
void draw_controller_config_view(LauncherModel* m, const LauncherTheme& th) {
    if (!m) return;
    const int c = player_of(m);
    if (begin_fit_child("cfg_src", 0, true)) source_section(m, th, c);
    end_fit_child();
    if (begin_fit_child("cfg_binds", 0, true)) {
        // Asked again after source_section, so the editor follows a source picked or a gamepad
        // deleted earlier in this frame.
        if (on_gamepad(m, c))
            pad_bindings(m, th, c);
        else
            key_bindings(m, th, c);
    }
    end_fit_child();
    // The shortcuts box needs both a count and a label table, as its rows read the table without
    // checking the pointer.
    if (m->assist_count > 0 && m->assist_labels) {
        if (begin_fit_child("cfg_assist_binds", 0, true)) shortcuts(m, th);
        end_fit_child();
    }
}

// Pointer form of the view for callers that may hold a null model or theme; with either missing,
// nothing is drawn.
void panel_controller_config_draw(LauncherModel* m, const LauncherTheme* theme) {
    if (m && theme) draw_controller_config_view(m, *theme);
}
