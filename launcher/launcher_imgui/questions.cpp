#include "launcher/launcher_imgui/questions.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "launcher/launcher_imgui/frontend.h"
#include "launcher/launcher_model.h"
#include "launcher/mod_listing.h"

const PsxMenuKey kLauncherQuestionKeys[] = {
    {PSX_SC_RETURN, 0, PSX_MENU_CONFIRM},
    {PSX_SC_ESCAPE, 0, PSX_MENU_CANCEL},
};
const int kLauncherQuestionKeyCount = int(sizeof kLauncherQuestionKeys / sizeof kLauncherQuestionKeys[0]);

namespace {

struct Press {
    int scancode;
    uint32_t mods;
    bool repeat;
};
std::vector<Press> s_frame, s_next;
// The frame each question was last drawn in, and the last frame any was.
std::unordered_map<const PsxMenuSurface*, int> s_drawn;
int s_question_frame = -10;

// What a focused control takes: Space presses it, Return (the keypad's
// Enter too) answers a text field.
const PsxMenuKey kControlKeys[] = {
    {PSX_SC_RETURN, 0, PSX_MENU_CONFIRM},
    {PSX_SC_SPACE, 0, PSX_MENU_CONFIRM},
};

}  // namespace

void launcher_keys_begin_frame() {
    s_frame.swap(s_next);
    s_next.clear();
}

void launcher_keys_pressed(int scancode, uint32_t mods, bool repeat) { s_next.push_back({scancode, mods, repeat}); }

bool launcher_key_reaches_controls(int scancode, uint32_t mods, bool repeat) {
    if (scancode != PSX_SC_RETURN && scancode != PSX_SC_KP_ENTER && scancode != PSX_SC_SPACE) return true;
    return repeat || psx_menu_answer(kControlKeys, int(sizeof kControlKeys / sizeof kControlKeys[0]), scancode, mods,
                                     false) == PSX_MENU_CONFIRM;
}

bool launcher_keys_take_control_press() {
    // The frame a question answered to a key and the one after belong to it:
    // the key that answered it presses nothing behind it.
    if (ImGui::GetFrameCount() - s_question_frame <= 1) return false;
    for (auto it = s_frame.begin(); it != s_frame.end(); ++it) {
        if (it->repeat) continue;
        // Return (the keypad's Enter is Return here) or Space, made alone.
        if (psx_menu_answer(kControlKeys, int(sizeof kControlKeys / sizeof kControlKeys[0]), it->scancode, it->mods,
                            false) != PSX_MENU_CONFIRM)
            continue;
        s_frame.erase(it);
        return true;
    }
    return false;
}

PsxMenuSurface launcher_question(const char* id, const char* kind, const char* (*shows)(),
                                 int (*open)(void* model, std::string* why), int (*is_open)(void* model),
                                 const char* needs, int (*offered)(void* model, std::string* why)) {
    return PsxMenuSurface{.id = id,
                          .window = "launcher",
                          .kind = kind,
                          .shows = shows,
                          .keys = kLauncherQuestionKeys,
                          .key_count = kLauncherQuestionKeyCount,
                          .open = open,
                          .is_open = is_open,
                          .needs = needs,
                          .offered = offered};
}

bool launcher_question_drawn(const PsxMenuSurface& s) {
    const auto it = s_drawn.find(&s);
    return ImGui::GetCurrentContext() && it != s_drawn.end() && ImGui::GetFrameCount() - it->second <= 1;
}

PsxMenuAnswer launcher_question_keys(PsxMenuSurface& s, bool answer_ready) {
    s_drawn[&s] = ImGui::GetFrameCount();
    s_question_frame = ImGui::GetFrameCount();
    s.confirm_ready = answer_ready ? 1 : 0;
    // "Return: <answer>   Escape: Cancel": while the answer is greyed, its
    // key is not offered.
    const char* line = launcher_i18n_text(s.shows());
    const char* cancel = std::strstr(line, "Escape");
    if (!answer_ready && std::strncmp(line, "Return:", 7) == 0 && cancel) line = cancel;
    ImGui::PushStyleColor(ImGuiCol_Text, g_th ? theme_color(*g_th, kThTextDim) : ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
    ImGuiWindow* w = ImGui::GetCurrentWindow();
    if (!(w->Flags & ImGuiWindowFlags_NoTitleBar)) {
        // At the right end of its title bar, where no control moves for it;
        // written as text (the automation's texts: reads it).
        const ImRect bar = w->TitleBarRect();
        const ImGuiStyle& st = ImGui::GetStyle();
        const ImVec2 size = ImGui::CalcTextSize(line);
        const float close = w->HasCloseButton ? ImGui::GetFontSize() + 2 * st.ItemInnerSpacing.x : 0.0f;
        const float title = ImGui::CalcTextSize(w->Name, nullptr, true).x;
        // The window is made wide enough for its title and the keys (an
        // auto-resized one from the next frame on).
        const float wanted = 2 * st.FramePadding.x + title + 3 * st.ItemSpacing.x + size.x + close;
        w->DC.CursorMaxPos.x = std::max(w->DC.CursorMaxPos.x, w->Pos.x + wanted - st.WindowPadding.x);
        const ImVec2 at(std::max(bar.Min.x + st.FramePadding.x + title + 3 * st.ItemSpacing.x,
                                 bar.Max.x - st.FramePadding.x - close - size.x),
                        bar.Min.y + (bar.GetHeight() - size.y) * 0.5f);
        w->DrawList->PushClipRect(bar.Min, bar.Max, false);
        ImGui::RenderText(at, line);
        w->DrawList->PopClipRect();
    } else {
        ImGui::TextUnformatted(line);
    }
    ImGui::PopStyleColor();
    // Only the question in front hears the keys, and each press once.
    if (ImGui::GetTopMostPopupModal() != ImGui::GetCurrentWindow()->RootWindow) return PSX_MENU_NONE;
    PsxMenuAnswer answer = PSX_MENU_NONE;
    for (const Press& p : s_frame) {
        ++s.presses;
        PsxMenuAnswer a = psx_menu_answer(s.keys, s.key_count, p.scancode, p.mods, p.repeat);
        // A greyed answer is not given by its key either.
        if (a == PSX_MENU_CONFIRM && !answer_ready) a = PSX_MENU_NONE;
        psx_menu_note(s, a);
        if (answer == PSX_MENU_NONE) answer = a;
    }
    s_frame.clear();
    return answer;
}
