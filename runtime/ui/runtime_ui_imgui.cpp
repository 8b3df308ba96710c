// The Dear ImGui renderer of the runtime menu (ImGui 1.86: BeginDisabled
// and the child/window flags used here all exist there).
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "ui/launcher_theme.h"
#include "ui/runtime_ui_internal.h"

namespace {

// Draws the menu model with Dear ImGui, once per frame, inside the host's ImGui frame. While the
// menu is closed the entry point draws the toast alone; while it is open it dims the screen, fills
// a centred window with a body and a footer, and puts the toast last. The body shows the section
// list beside the page in a wide window, or one of the two in a narrow one. The selection lives in
// the shared model: hovering and clicking write its section and row or call its functions. Drawing
// the footer also runs down the status timer, on which the model's confirmation questions depend.
ImVec4 col(const LauncherTheme& t, int i, float alpha_scale = 1.0f) {
    return ImVec4(t.colors[i][0], t.colors[i][1], t.colors[i][2], t.colors[i][3] * alpha_scale);
}

// The measures of one frame, in pixels apart from touch and the factor k. margin is taken off the
// display size once, so it covers both sides: 48 leaves 24 at each edge of a window that is not
// capped. breakpoint is compared with the window's width, not the display's.
struct Layout {
    bool touch;
    float k, breakpoint, margin, cap_w, cap_h;
    float spacing, label_inset, padding, rounding, window_rounding, row_height;
};

// On touch, k scales the theme's metrics from the display's short side. With 1200 pixels, 0.085 *
// 1200 = 102 is inside 92 to 124, so k = 102 / 44, about 2.32, and margin = 2 * 30 = 60. With 800
// pixels, 68 is raised to 92, so k is about 2.09 and margin is 2 * 20 = 40. Without touch, k stays
// 1 and the theme's numbers are used as they are.
Layout make_layout(const RecompRuntimeUi* ui, const LauncherTheme& th, ImVec2 display) {
    Layout l{};
    l.touch = (ui->desc.layout_flags & 1) != 0;
    l.k = 1.0f;
    if (l.touch) {
        const float m = std::min(display.x, display.y);
        l.k = std::clamp(0.085f * m, 92.0f, 124.0f) / 44.0f;
        l.breakpoint = 900;
        l.margin = 2 * std::max(0.025f * m, 20.0f);
        // A cap this large drops out of the later std::min, so a touch window fills the display
        // less its margin.
        l.cap_w = l.cap_h = 1e9f;
    } else {
        l.breakpoint = 640;
        l.margin = 48;
        l.cap_w = 780;
        l.cap_h = 680;
    }
    l.spacing = th.spacing * l.k;
    l.label_inset = th.label_inset * l.k;
    l.padding = th.window_padding * l.k;
    l.rounding = th.rounding * l.k;
    l.window_rounding = th.window_rounding * l.k;
    l.row_height = th.row_height * l.k;
    return l;
}

// Words a row's value for this renderer, which differs from format_value: an empty text, an action
// and an unreadable value get words of their own here. Named choices still go through format_value
// so that the lookup exists once.
void value_text(RecompRuntimeUi* ui, const RecompRuntimeUiItem* item, char* out, size_t size) {
    if (item->kind == RECOMP_RUNTIME_UI_TEXT) {
        recomp_runtime_ui_current_text(ui, item, out, size);
        if (!out[0]) runtime_ui::copy_text(out, size, "(not set)");
        return;
    }
    if (item->kind == RECOMP_RUNTIME_UI_ACTION) {
        runtime_ui::copy_text(out, size, "OPEN");
        return;
    }
    int v = 0;
    if (!recomp_runtime_ui_current_value(ui, item, &v)) {
        runtime_ui::copy_text(out, size, "Unavailable");
        return;
    }
    if (item->kind == RECOMP_RUNTIME_UI_CHOICE && item->choices) {
        runtime_ui::format_value(ui, item, out, size);
        // format_value answers "?" when the value matches no named choice; it is reworded to match
        // the unreadable case above. A choice item without names skips this block and is printed
        // as a number at the end.
        if (std::strcmp(out, "?") == 0) runtime_ui::copy_text(out, size, "Unavailable");
        return;
    }
    if (item->kind == RECOMP_RUNTIME_UI_TOGGLE) {
        runtime_ui::copy_text(out, size, v ? "On" : "Off");
        return;
    }
    // This one setting is held in hundredths: a value of 150 is shown as "1.50x".
    if (item->id && std::strcmp(item->id, "input.gyro_sensitivity") == 0) std::snprintf(out, size, "%.2fx", v / 100.0);
    else std::snprintf(out, size, "%d", v);
}

// The toast has no timer: it is drawn in each frame until the model's title and body are both
// empty.
void draw_toast(RecompRuntimeUi* ui, const LauncherTheme& th) {
    if (!recomp_runtime_ui_toast_visible(ui)) return;
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    // The pivot (0.5, 0) puts the window's top centre at this point, so it stays centred whatever
    // width the auto-resize gives it.
    ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, 24), ImGuiCond_Always, ImVec2(0.5f, 0));
    ImGui::SetNextWindowBgAlpha(ui->panel_opacity * 0.92f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, th.window_rounding);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(24, 16));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1);
    ImGui::PushStyleColor(ImGuiCol_Border, col(th, 10, 0.85f));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, col(th, 2));
    ImGui::PushStyleColor(ImGuiCol_Text, col(th, 11));
    // NoInputs lets clicks pass to what lies under the toast, and the focus and navigation flags
    // keep it from taking the keyboard from the menu when it appears.
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                                   ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_NoSavedSettings |
                                   ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav;
    if (ImGui::Begin("##recomp-runtime-ui-toast", nullptr, flags)) {
        if (ui->toast_title[0]) ImGui::TextColored(col(th, 10), "%s", ui->toast_title);
        if (ui->toast_title[0] && ui->toast_body[0]) ImGui::Separator();
        if (ui->toast_body[0]) ImGui::TextUnformatted(ui->toast_body);
    }
    // ImGui wants End after Begin whatever Begin returned, so this stands outside the if. The two
    // pop counts must match the three colours and three style variables pushed above.
    ImGui::End();
    ImGui::PopStyleColor(3);
    ImGui::PopStyleVar(3);
}

void section_list(RecompRuntimeUi* ui, const Layout& l, bool side_by_side) {
    for (uint64_t s = 0; s < ui->section_count; ++s) {
        ImGui::PushID(int(s));
        const bool selected = s == ui->section;
        if (ImGui::Selectable(ui->sections[s], selected, 0, ImVec2(0, l.row_height))) {
            // Side by side, the page is already visible next to the list, so a click only picks
            // the section. In the narrow layout the page has to replace the list, which entering
            // the section does.
            if (side_by_side) {
                ui->section = s;
            } else {
                recomp_runtime_ui_enter_section(ui, s);
            }
        }
        // Hovering moves the model's highlight too, so mouse and keys share one selection and the
        // page beside the list follows the pointer.
        if (ImGui::IsItemHovered() && !selected) ui->section = s;
        ImGui::PopID();
    }
}

// Returns false when a folder was entered (the page changed mid-frame).
bool item_rows(RecompRuntimeUi* ui, const LauncherTheme& th, const Layout& l) {
    // The count is taken once for the loop, which holds only while the page stays the same; that
    // is why entering a folder leaves the function at once.
    const uint64_t n = recomp_runtime_ui_page_entry_count(ui);
    const float line = ImGui::GetTextLineHeight();
    for (uint64_t r = 0; r < n; ++r) {
        char name[96];
        const RecompRuntimeUiItem* item = recomp_runtime_ui_page_entry(ui, r, name, sizeof name);
        ImGui::PushID(int(r));
        const bool selected = r == ui->row;
        // A null item means the row is a folder, and name then holds the folder's name.
        if (!item) {
            char label[112];
            std::snprintf(label, sizeof label, "%s  >", name);
            if (ImGui::Selectable(label, selected, 0, ImVec2(0, l.row_height))) {
                ui->row = r;
                recomp_runtime_ui_enter_folder(ui, r);
                // The early return skips the PopID at the loop's end, so the ID is popped here to
                // keep ImGui's stack balanced.
                ImGui::PopID();
                return false;
            }
            if (ImGui::IsItemHovered()) ui->row = r;
            ImGui::PopID();
            continue;
        }
        // Read once and kept for the whole row: a click below can change a setting that this
        // answer depends on, and a second reading could leave BeginDisabled without its
        // EndDisabled.
        const bool enabled = recomp_runtime_ui_item_enabled(ui, item) != 0;
        const float h = l.row_height + (item->help ? l.spacing : 0);
        // Position and width are taken before the Selectable moves the cursor; the label, help,
        // value, field and buttons are all placed from them on top of the row.
        const ImVec2 pos = ImGui::GetCursorScreenPos();
        const float width = ImGui::GetContentRegionAvail().x;
        if (!enabled) ImGui::BeginDisabled();
        const bool integer = item->kind == RECOMP_RUNTIME_UI_INTEGER;
        // Without the overlap flag the row-wide Selectable would take the hover and clicks meant
        // for the buttons or the text field laid over it.
        const ImGuiSelectableFlags sf =
            (integer || item->kind == RECOMP_RUNTIME_UI_TEXT) ? ImGuiSelectableFlags_AllowItemOverlap : 0;
        if (ImGui::Selectable("##setting", selected, sf, ImVec2(width, h))) {
            // The row is set first because recomp_runtime_ui_adjust_current acts on ui->row.
            // Integer rows ignore a click on the row itself, as it gives no direction; their two
            // buttons do the stepping.
            ui->row = r;
            if (!integer) recomp_runtime_ui_adjust_current(ui, 1, 1, 0);
        }
        if (ImGui::IsItemHovered()) ui->row = r;
        ImDrawList* dl = ImGui::GetWindowDrawList();
        dl->AddText(ImVec2(pos.x + l.label_inset, pos.y + l.spacing),
                    ImGui::GetColorU32(enabled ? col(th, 11) : col(th, 12, 0.65f)), item->label ? item->label : "");
        if (item->help)
            dl->AddText(ImVec2(pos.x + l.label_inset, pos.y + l.spacing + line + 2), ImGui::GetColorU32(col(th, 12)),
                        item->help);
        float buttons = 0;
        const float bw = l.touch ? std::max(0.9f * l.row_height, 76.0f) : 38.0f;
        const float gap = l.touch ? 12.0f : 6.0f;
        // Room kept at the right edge so the value ends left of the buttons: 2 * 38 + 6 = 82
        // pixels without touch.
        if (integer && enabled) buttons = 2 * bw + gap;
        const bool editing = selected && ui->text_entry && item->kind == RECOMP_RUNTIME_UI_TEXT;
        if (editing) {
            const float ew = l.touch ? std::clamp(0.42f * width, 240.0f, 520.0f) : 200.0f;
            ImGui::SetCursorScreenPos(ImVec2(pos.x + width - l.label_inset - ew, pos.y + (h - ImGui::GetFrameHeight()) / 2));
            ImGui::SetNextItemWidth(ew);
            // Gives the new field the keyboard without a click. The test keeps it from asking
            // again while the field, or another widget, is already active; the call must come just
            // before the InputText it is meant for.
            if (!ImGui::IsAnyItemActive()) ImGui::SetKeyboardFocusHere();
            if (ImGui::InputText("##edit", ui->text, sizeof ui->text,
                                 ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_AutoSelectAll)) {
                // The field edits ui->text in place, which the model filled when editing began.
                // Entry ends whether or not the owner takes the text; after a refusal the row
                // shows the owner's value again.
                recomp_runtime_ui_commit_text(ui, item, ui->text);
                ui->text_entry = 0;
            } else if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape))) {
                // Escape ends entry without a commit. What was typed stays in ui->text but is
                // overwritten from the owner when editing next begins.
                ui->text_entry = 0;
            }
        } else {
            char value[128];
            value_text(ui, item, value, sizeof value);
            const float tw = ImGui::CalcTextSize(value).x;
            dl->AddText(ImVec2(pos.x + width - l.label_inset - buttons - tw, pos.y + (h - line) / 2),
                        ImGui::GetColorU32(selected && enabled ? col(th, 10) : col(th, 12)), value);
        }
        if (integer && enabled) {
            const float bh = l.touch ? std::max(0.72f * l.row_height, ImGui::GetFrameHeight()) : ImGui::GetFrameHeight();
            const float y = pos.y + (h - bh) / 2;
            ImGui::SetCursorScreenPos(ImVec2(pos.x + width - 2 * bw - gap, y));
            if (ImGui::Button("-", ImVec2(bw, bh))) {
                ui->row = r;
                recomp_runtime_ui_adjust_current(ui, -1, 1, 0);
            }
            ImGui::SetCursorScreenPos(ImVec2(pos.x + width - bw, y));
            if (ImGui::Button("+", ImVec2(bw, bh))) {
                ui->row = r;
                recomp_runtime_ui_adjust_current(ui, 1, 1, 0);
            }
            // The buttons moved the cursor inside the row; this puts it back at the left edge
            // below the row, where the next one starts.
            ImGui::SetCursorScreenPos(ImVec2(pos.x, pos.y + h + ImGui::GetStyle().ItemSpacing.y));
        }
        if (!enabled) ImGui::EndDisabled();
        ImGui::PopID();
    }
    return true;
}

void page(RecompRuntimeUi* ui, const LauncherTheme& th, const Layout& l, bool side_by_side) {
    char title[256];
    recomp_runtime_ui_page_title(ui, title, sizeof title);
    // Side by side, the list is the way back from a section's top page, so the button is needed
    // only inside a folder. The narrow layout has no list in view and needs it on any page.
    if (!side_by_side || ui->folder_path[0]) {
        if (ImGui::SmallButton("< Back")) {
            // recomp_runtime_ui_leave_folder answers 0 at the section's top page, and only then is
            // the section left. The title was read before this change, so the rest of the page
            // waits for the next frame.
            if (!recomp_runtime_ui_leave_folder(ui)) recomp_runtime_ui_leave_section(ui);
            return;
        }
        ImGui::SameLine();
    }
    ImGui::TextColored(col(th, 10), "%s", title);
    ImGui::Separator();
    // The result can be dropped because nothing is drawn after the rows; code added below must
    // stop when it is false.
    item_rows(ui, th, l);
}

}  // namespace

extern "C" void recomp_runtime_ui_render_imgui(RecompRuntimeUi* ui) {
    if (!ui || !ImGui::GetCurrentContext()) return;
    const LauncherTheme th = launcher_theme_by_name(ui->desc.theme);
    if (!ui->open) {
        draw_toast(ui, th);
        return;
    }
    ImGuiIO& io = ImGui::GetIO();
    const ImVec2 display = io.DisplaySize;
    // A display without area, such as a minimised window, would give the window a negative size.
    if (display.x <= 0 || display.y <= 0) return;
    // The background list lies behind ImGui's windows, so the game is dimmed but the menu is not.
    // The model's starting dim of 0.5882353 gives an alpha of 150.
    ImGui::GetBackgroundDrawList()->AddRectFilled(ImVec2(0, 0), display,
                                                  IM_COL32(0, 0, 0, int(std::lround(ui->backdrop_dim * 255))));
    const Layout l = make_layout(ui, th, display);
    const ImVec2 size(std::min(display.x - l.margin, l.cap_w), std::min(display.y - l.margin, l.cap_h));
    ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, display.y * 0.5f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(size, ImGuiCond_Always);
    ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                             ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                             ImGuiWindowFlags_NoSavedSettings;
    // ImGui's own navigation is off except during text entry, so key presses do not move a second
    // focus beside the model's selection.
    if (!ui->text_entry) flags |= ImGuiWindowFlags_NoNav;
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, l.window_rounding);
    ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, l.rounding);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, l.rounding);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(l.padding, l.padding));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(l.spacing, l.spacing));
    // Counts the pushes for PopStyleVar at the end; a push added here must be counted too.
    int vars = 5;
    if (l.touch) {
        ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, std::max(1.5f * l.padding, 30.0f));
        ImGui::PushStyleVar(ImGuiStyleVar_GrabMinSize, std::max(1.5f * l.padding, 30.0f));
        vars += 2;
    }
    // slots and colours are paired by index, so an entry added to one needs its partner in the
    // other. Panel opacity scales only the two backgrounds, which keeps text and buttons readable
    // on a faint panel.
    const ImGuiCol slots[] = {ImGuiCol_WindowBg, ImGuiCol_ChildBg, ImGuiCol_Border, ImGuiCol_Text,
                              ImGuiCol_TextDisabled, ImGuiCol_Header, ImGuiCol_HeaderHovered, ImGuiCol_HeaderActive,
                              ImGuiCol_Button, ImGuiCol_ButtonHovered, ImGuiCol_ButtonActive};
    const ImVec4 colours[] = {col(th, 0, 0.98f * ui->panel_opacity), col(th, 2, 0.96f * ui->panel_opacity), col(th, 6),
                              col(th, 11), col(th, 12), col(th, 5), col(th, 3), col(th, 8), col(th, 4), col(th, 5),
                              col(th, 8)};
    for (size_t i = 0; i < sizeof slots / sizeof slots[0]; ++i) ImGui::PushStyleColor(slots[i], colours[i]);
    if (ImGui::Begin("##recomp-runtime-ui", nullptr, flags)) {
        if (l.touch) {
            const float m = std::min(display.x, display.y);
            const float scale = std::clamp(
                std::clamp(0.036f * m, 34.0f, 48.0f) / (ImGui::GetFontSize() * io.FontGlobalScale), 1.0f, 4.0f);
            ImGui::SetWindowFontScale(scale);
        }
        ImGui::TextColored(col(th, 10), "%s", ui->desc.title ? ui->desc.title : "Settings");
        if (ui->desc.subtitle && ui->desc.subtitle[0]) {
            const float w = ImGui::CalcTextSize(ui->desc.subtitle).x;
            // When the subtitle is too wide the offset becomes 0, which SameLine reads as "right
            // after the title" rather than as the left edge.
            ImGui::SameLine(std::max(ImGui::GetWindowContentRegionMax().x - w, 0.0f));
            ImGui::TextDisabled("%s", ui->desc.subtitle);
        }
        ImGui::Separator();
        const ImGuiStyle& st = ImGui::GetStyle();
        const float button_h = std::max(0.82f * l.row_height, ImGui::GetFrameHeight());
        // The footer: the hint, the status and Resume on one line when they
        // fit it, else the hint alone above the other two.
        char hint[192];
        runtime_ui::imgui_footer_keys(ui, hint, sizeof hint);
        float rw = 2 * st.FramePadding.x + ImGui::CalcTextSize("Resume").x;
        if (l.touch) rw = std::max(rw, 320.0f);
        const float status_w = ui->status_timer > 0 ? ImGui::CalcTextSize(ui->status).x + st.ItemSpacing.x : 0.0f;
        const float line_w = ImGui::GetWindowContentRegionMax().x - ImGui::GetWindowContentRegionMin().x;
        // With a line of 732 pixels, a hint of 520, spacing of 8, a status of 150 with its spacing
        // and a button of 70 need 748, so the footer takes two lines.
        const bool two_lines = ImGui::CalcTextSize(hint).x + st.ItemSpacing.x + status_w + rw > line_w;
        // The footer's height is worked out before anything of it is drawn, because the body's
        // child windows get a fixed height. A change to the footer's drawing below has to be
        // matched here.
        const float footer = (l.touch ? 2 * st.ItemSpacing.y + button_h
                                      : ImGui::GetTextLineHeightWithSpacing() + st.WindowPadding.y + 2) +
                             (two_lines ? std::max(ImGui::GetFrameHeightWithSpacing(), button_h + st.ItemSpacing.y) : 0.0f);
        const float body = ImGui::GetContentRegionAvail().y - footer;
        const float ww = ImGui::GetWindowWidth();
        // Without touch, a display 700 wide gives a window of 652 and both panes; one 680 wide
        // gives 632, below the breakpoint of 640, and a single pane.
        if (ww >= l.breakpoint) {
            const float list_w = l.touch ? std::clamp(0.2f * ww, 280.0f, 520.0f) : 190.0f;
            ImGui::BeginChild("##sections", ImVec2(list_w, body), true);
            section_list(ui, l, true);
            ImGui::EndChild();
            ImGui::SameLine();
            ImGui::BeginChild("##items", ImVec2(0, body), true);
            if (!ui->in_section && ui->section < ui->section_count) {
                // Show the highlighted section's page without moving focus.
                const uint64_t keep = ui->row;
                ui->in_section = 1;
                page(ui, th, l, true);
                // Hovering another row is enough to move the focus, since item_rows then writes
                // ui->row. A folder entered from the preview leaves folder_path set, so neither
                // branch runs and in_section stays 1 on the folder's page.
                if (ui->in_section && !ui->folder_path[0] && ui->row != keep) {
                    // a row was picked: the page takes focus
                } else if (ui->in_section && !ui->folder_path[0]) {
                    ui->in_section = 0;
                    ui->row = keep;
                }
            } else {
                page(ui, th, l, true);
            }
            ImGui::EndChild();
        } else {
            ImGui::BeginChild("##content", ImVec2(0, body), true);
            if (ui->in_section) page(ui, th, l, false);
            else section_list(ui, l, false);
            ImGui::EndChild();
        }
        ImGui::Separator();
        ImGui::TextDisabled("%s", hint);
        if (ui->status_timer > 0) {
            if (!two_lines) ImGui::SameLine();
            ImGui::TextColored(col(th, 10), "%s", ui->status);
            // A status set since the last frame is charged nothing of that
            // frame's time, which passed before it was set: a question asked
            // while frames take seconds is not over before it is seen.
            const float ticks = ui->status_fraction < 0 ? 0.0f : io.DeltaTime * 60.0f + ui->status_fraction;
            // Ticks are sixtieths of a second and the remainder is carried over: at 144 frames a
            // second a frame is worth about 0.42, so the third frame after the start reaches 1.25,
            // takes one tick and keeps 0.25.
            const uint32_t whole = uint32_t(ticks);
            ui->status_fraction = ticks - float(whole);
            // The comparison keeps the unsigned timer from wrapping after a long frame. Reaching 0
            // also ends a standing question, because the model tests this timer along with
            // pending_confirm.
            ui->status_timer = whole >= ui->status_timer ? 0 : ui->status_timer - whole;
        }
        // With two lines and no status, the hint is the last item drawn and SameLine would go back
        // up to its line, so only the x position is set.
        if (!two_lines || ui->status_timer > 0) ImGui::SameLine(std::max(ImGui::GetWindowContentRegionMax().x - rw, 0.0f));
        else ImGui::SetCursorPosX(std::max(ImGui::GetWindowContentRegionMax().x - rw, 0.0f));
        if (ImGui::Button("Resume", ImVec2(rw, l.touch ? button_h : 0))) recomp_runtime_ui_close(ui);
    }
    // End and the pops run whether or not Begin let the contents be drawn. The toast comes after
    // them so that it does not inherit the menu's style.
    ImGui::End();
    ImGui::PopStyleColor(int(sizeof slots / sizeof slots[0]));
    ImGui::PopStyleVar(vars);
    draw_toast(ui, th);
}
