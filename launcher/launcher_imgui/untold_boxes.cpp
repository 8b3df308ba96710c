/*
 * One static list carries the boxes from frame to frame: opening a window empties it, taking
 * appends to it, and measuring and drawing walk it in the same order.
 */
#include "launcher/launcher_imgui/untold_boxes.h"

#include <imgui.h>

#include <cstdio>
#include <utility>

#include "launcher/launcher_imgui/frontend.h"

namespace {

std::vector<PsxUnshownBox> s_told;

}  // namespace

void launcher_untold_boxes_open() { s_told.clear(); }

void launcher_untold_boxes_take() {
    for (PsxUnshownBox& box : psx_message_boxes_unshown()) {
        // Logged before the move below, which may leave the title empty.
        std::fprintf(stderr, "[launcher] told in the window: %s\n", box.title.c_str());
        s_told.push_back(std::move(box));
    }
}

// Two spacings per box match the two text items the draw submits.
float launcher_untold_boxes_height(float w) {
    const ImGuiStyle& style = ImGui::GetStyle();
    float h = 0;
    for (const PsxUnshownBox& box : s_told)
        h += ImGui::CalcTextSize(box.title.c_str(), nullptr, false, w).y +
             ImGui::CalcTextSize(box.text.c_str(), nullptr, false, w).y + 2 * style.ItemSpacing.y;
    return h;
}

void launcher_untold_boxes_draw(const LauncherTheme& th) {
    for (const PsxUnshownBox& box : s_told) {
        ImGui::PushTextWrapPos(0);
        ImGui::TextColored(theme_color(th, kThWarn), "%s", box.title.c_str());
        ImGui::TextUnformatted(box.text.c_str());
        ImGui::PopTextWrapPos();
    }
}
