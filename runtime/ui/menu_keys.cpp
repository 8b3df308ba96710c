#include "ui/menu_keys.h"

#include <cstring>

#include "platform/json_text.h"
#include "recomp_runtime_ui.h"

namespace {

// SDL's modifier bits, by class: either Shift, either Ctrl, either Alt,
// either GUI, AltGr. Num Lock and Caps Lock are locks, not keys held.
constexpr uint32_t kShift = 0x0003, kCtrl = 0x00C0, kAlt = 0x0300, kGui = 0x0C00, kMode = 0x4000;

uint32_t held(uint32_t mods) {
    uint32_t out = 0;
    for (uint32_t c : {kShift, kCtrl, kAlt, kGui, kMode})
        if (mods & c) out |= c;
    return out;
}

PsxMenuSurface* s_first = nullptr;

const char* key_name(int scancode) {
    switch (scancode) {
    case PSX_SC_S: return "S";
    case PSX_SC_L: return "L";
    case PSX_SC_RETURN: return "Return (or Keypad Enter)";
    case PSX_SC_ESCAPE: return "Escape";
    case PSX_SC_BACKSPACE: return "Backspace";
    case PSX_SC_SPACE: return "Space";
    default: return "?";
    }
}

const char* const kAnswers[] = {"none", "confirm", "second", "cancel"};

// "Shift+Return: second", as the list gives each row.
std::string row_text(const PsxMenuKey& k) {
    std::string t = k.with & PSX_MENU_SHIFT ? "Shift+" : "";
    return t + key_name(k.scancode) + ": " + kAnswers[k.answer];
}

// "a: confirm": a controller's row, the button by SDL's own name.
std::string button_text(const PsxMenuButton& b) {
    static const char* const kNames[] = {"a",         "b",         "x",      "y",      "back",
                                         "guide",     "start",     "leftstick", "rightstick",
                                         "leftshoulder", "rightshoulder", "dpup", "dpdown",
                                         "dpleft",    "dpright"};
    const bool named = b.button >= 0 && b.button < int(sizeof kNames / sizeof kNames[0]);
    return std::string(named ? kNames[b.button] : "?") + ": " + kAnswers[b.answer];
}

PsxMenuAnswer counted(PsxMenuSurface& s, PsxMenuAnswer a) {
    if (a == PSX_MENU_CONFIRM) ++s.confirms;
    if (a == PSX_MENU_SECOND) ++s.seconds;
    if (a == PSX_MENU_CANCEL) ++s.cancels;
    return a;
}

}  // namespace

bool psx_menu_register(PsxMenuSurface* s) {
    // Kept in the order of registration (each appended at the end).
    PsxMenuSurface** at = &s_first;
    while (*at) at = &(*at)->next;
    *at = s;
    return true;
}

PsxMenuAnswer psx_menu_answer(const PsxMenuKey* keys, int count, int scancode, uint32_t mods, bool repeat) {
    if (repeat) return PSX_MENU_NONE;
    // The keypad's Enter is Return wherever a row names Return.
    if (scancode == PSX_SC_KP_ENTER) scancode = PSX_SC_RETURN;
    for (int i = 0; i < count; ++i) {
        const PsxMenuKey& k = keys[i];
        if (k.scancode != scancode) continue;
        if (k.answer == PSX_MENU_CANCEL || held(mods) == held(k.with)) return k.answer;
    }
    return PSX_MENU_NONE;
}

PsxMenuAnswer psx_menu_key(PsxMenuSurface& s, int scancode, uint32_t mods, bool repeat) {
    ++s.presses;
    return counted(s, psx_menu_answer(s.keys, s.key_count, scancode, mods, repeat));
}

void psx_menu_note(PsxMenuSurface& s, PsxMenuAnswer answer) { counted(s, answer); }

int psx_menu_arrow(int scancode) {
    switch (scancode) {
    case 82: return RECOMP_RUNTIME_UI_IN_UP;  // SDL's scancodes of the arrows
    case 81: return RECOMP_RUNTIME_UI_IN_DOWN;
    case 80: return RECOMP_RUNTIME_UI_IN_LEFT;
    case 79: return RECOMP_RUNTIME_UI_IN_RIGHT;
    default: return -1;
    }
}

bool psx_menu_any_open(const char* window) {
    for (PsxMenuSurface* s = s_first; s; s = s->next)
        if (window && std::strcmp(window, s->window) == 0 && (s->key_count > 0 || s->button_count > 0) && s->is_open &&
            s->is_open(nullptr))
            return true;
    return false;
}

PsxMenuSurface* psx_menu_surface(const char* id) {
    for (PsxMenuSurface* s = s_first; s; s = s->next)
        if (id && std::strcmp(s->id, id) == 0) return s;
    return nullptr;
}

std::string psx_menu_surfaces_json(const char* window, void* context) {
    std::string out = "[";
    for (PsxMenuSurface* s = s_first; s; s = s->next) {
        if (window && std::strcmp(window, s->window) != 0) continue;
        if (out.size() > 1) out += ",";
        out += "{\"id\":" + psx::json_quote(s->id) + ",\"window\":" + psx::json_quote(s->window) +
               ",\"kind\":" + psx::json_quote(s->kind) + ",\"shows\":" + psx::json_quote(s->shows ? s->shows() : "") +
               ",\"needs\":" + psx::json_quote(s->needs ? s->needs : "") + ",\"takes\":[";
        for (int i = 0; i < s->key_count; ++i) out += std::string(i ? "," : "") + psx::json_quote(row_text(s->keys[i]));
        out += "],\"pad_takes\":[";
        for (int i = 0; i < s->button_count; ++i)
            out += std::string(i ? "," : "") + psx::json_quote(button_text(s->buttons[i]));
        std::string why;
        // A surface of the game window needs no context: a run's own list
        // of them (asked by that window) answers as each one's opening
        // would now; the launcher's need its model, and a list of every
        // window's (--list-menus) is no run's.
        const bool asked = context || (window && std::strcmp(window, "game") == 0);
        const int offered = !s->offered ? 1 : !asked ? -1 : s->offered(context, &why) ? 1 : 0;
        out += std::string("]") + ",\"offered\":" + std::to_string(offered) + ",\"why_not\":" + psx::json_quote(why) +
               ",\"open\":" + std::to_string(s->is_open && s->is_open(context) ? 1 : 0) +
               ",\"presses\":" + std::to_string(s->presses.load()) + ",\"confirms\":" + std::to_string(s->confirms.load()) +
               ",\"seconds\":" + std::to_string(s->seconds.load()) + ",\"cancels\":" + std::to_string(s->cancels.load()) +
               ",\"confirm_ready\":" + std::to_string(s->confirm_ready.load()) + "}";
    }
    return out + "]";
}
