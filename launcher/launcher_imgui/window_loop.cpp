// The launcher window's frame loop: Dear ImGui with its OpenGL 3 renderer,
// fonts and style from the theme, the pictures the views draw, the event
// pump (with the binding captures), gamepad polling and navigation, one
// drawn frame per iteration, until PLAY or close.
#include <SDL2/SDL.h>
#include <SDL2/SDL_opengl.h>
#include <imgui.h>
#include <imgui/backends/imgui_impl_opengl3.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/boot_timing.h"
#include "launcher/emoji.h"
#include "launcher/font_file.h"
#include "launcher/launcher_backend.h"
#include "launcher/launcher_binds.h"
#include "launcher/launcher_debug.h"
#include "launcher/launcher_gamepads.h"
#include "launcher/launcher_imgui/artwork.h"
#include "launcher/launcher_imgui/capture_pump.h"
#include "launcher/launcher_imgui/frontend.h"
#include "launcher/launcher_imgui/launch_commit.h"
#include "launcher/launcher_imgui/pickers.h"
#include "launcher/launcher_imgui/questions.h"
#include "launcher/launcher_imgui/untold_boxes.h"
#include "psx_fatal.h"
#include "psx_stop_request.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_platform.h"
#include "platform/regular_file.h"

const LauncherTheme* g_th = nullptr;
LauncherTexture g_boxart, g_pad, g_pad_analog, g_pad_digital, g_brand, g_wordmark;
LauncherTexture g_verdict_ok, g_verdict_warn, g_verdict_bad, g_verdict_none, g_memcard;
LauncherGamepadInfo g_pads[8];
int g_pad_count = 0;
LauncherModPreparation* s_launch_commit = nullptr;
int s_automap_i = -1;
extern bool g_pad_focus_press;

namespace {

bool s_pad_nav_armed = false;

// The keys and controller buttons down when the game was asked for (the
// key that pressed PLAY, the one that answered the question that starts
// it): the launcher's until each is let go, so the game starts once they
// are all up and never reads one of them as pressed.
struct LaunchHold {
    bool taken = false;
    std::vector<int> keys;
    std::vector<std::pair<uint32_t, uint32_t>> buttons;  // controller, its buttons down

    void take() {
        taken = true;
        int n = 0;
        const Uint8* state = SDL_GetKeyboardState(&n);
        for (int i = 1; state && i < n; ++i)
            if (state[i]) keys.push_back(i);
        for (int i = 0; i < g_pad_count; ++i)
            if (const uint32_t mask = launcher_input_gamepad_button_mask(g_pads[i].instance_id))
                buttons.emplace_back(g_pads[i].instance_id, mask);
        if (!keys.empty() || !buttons.empty())
            std::fprintf(stderr, "[launcher] the game starts once the %zu key(s) and %zu controller(s) held at PLAY are "
                                 "let go\n",
                         keys.size(), buttons.size());
    }
    // Whether one of them is still down.
    bool held() const {
        int n = 0;
        const Uint8* state = SDL_GetKeyboardState(&n);
        for (int k : keys)
            if (state && k < n && state[k]) return true;
        for (const auto& [pad, mask] : buttons)
            if (launcher_input_gamepad_button_mask(pad) & mask) return true;
        return false;
    }
};

// Fonts of the launcher: a shipped font beside the program when one is
// there, else DejaVu Sans from the system (it carries "×", arrows and the
// common symbols), else Dear ImGui's own.
const char* const kSystemSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* const kSystemCjk = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
const ImWchar kRanges[] = {0x0020, 0x00FF, 0x2010, 0x2027, 0};
const ImWchar kSymbolRanges[] = {0x2000, 0x206F, 0x2190, 0x21FF, 0x2300, 0x23FF, 0x2460, 0x24FF, 0x25A0, 0x25FF,
                                 0x2600, 0x26FF, 0x2700, 0x27BF, 0x2B00, 0x2BFF, 0};

// A font's file read whole (Dear ImGui draws from the bytes, kept here).
struct FontFile {
    std::string path;
    std::string bytes;
};

// The first of the paths that holds a font the launcher can use; the first
// path is the one beside the program.
FontFile first_font(std::initializer_list<std::string> paths) {
    bool shipped = true;
    for (const std::string& p : paths) {
        FontFile f{p, {}};
        if (launcher_read_font(p, shipped, f.bytes)) return f;
        shipped = false;
    }
    return {};
}

struct Fonts {
    FontFile main, cjk, symbols;
    float built_scale = -1;
    bool reported = false;
};

ImFont* add_font(FontFile& f, float pixels, ImFontConfig cfg, const ImWchar* ranges) {
    if (f.bytes.empty()) return nullptr;
    cfg.FontDataOwnedByAtlas = false;
    return ImGui::GetIO().Fonts->AddFontFromMemoryTTF(f.bytes.data(), int(f.bytes.size()), pixels, &cfg, ranges);
}

void apply_style(const LauncherTheme& t) {
    ImGuiStyle style;
    ImGui::StyleColorsDark(&style);
    style.WindowPadding = ImVec2(t.window_padding, t.window_padding);
    style.WindowRounding = style.ChildRounding = t.window_rounding;
    style.FrameRounding = style.GrabRounding = theme_frame_rounding(t);
    style.FramePadding = style.ItemSpacing = ImVec2(theme_spacing_x(t), theme_spacing_y(t));
    style.ChildBorderSize = style.FrameBorderSize = 1;
    ImVec4* c = style.Colors;
    c[ImGuiCol_Text] = theme_color(t, kThText);
    c[ImGuiCol_TextDisabled] = theme_color(t, kThTextDim);
    c[ImGuiCol_WindowBg] = c[ImGuiCol_ScrollbarBg] = theme_color(t, kThBg);
    c[ImGuiCol_ChildBg] = c[ImGuiCol_PopupBg] = theme_color(t, kThPanel);
    c[ImGuiCol_Border] = c[ImGuiCol_Separator] = c[ImGuiCol_ScrollbarGrab] = theme_color(t, kThBorder);
    c[ImGuiCol_FrameBg] = c[ImGuiCol_Button] = theme_color(t, kThSurface);
    c[ImGuiCol_FrameBgHovered] = c[ImGuiCol_FrameBgActive] = c[ImGuiCol_ButtonHovered] = c[ImGuiCol_Header] =
        c[ImGuiCol_HeaderHovered] = c[ImGuiCol_ScrollbarGrabHovered] = theme_color(t, kThHover);
    c[ImGuiCol_ButtonActive] = c[ImGuiCol_HeaderActive] = c[ImGuiCol_CheckMark] = theme_color(t, kThAccent);
    c[ImGuiCol_NavHighlight] = theme_color(t, kThFocus);
    ImGui::GetStyle() = style;
}

// Dear ImGui 1.86 has no rasterizer density: the fonts are rasterized at
// the display scale and drawn back at the logical size.
void apply_scale(Fonts& f, const LauncherTheme& t, float ui_scale) {
    ImGuiIO& io = ImGui::GetIO();
    io.Fonts->Clear();
    const float size = theme_font_size(t) > 0 ? theme_font_size(t) : 18.0f;
    const float density = ui_scale > 0 ? ui_scale : 1.0f;
    ImFontConfig cfg;
    cfg.OversampleH = cfg.OversampleV = 2;
    cfg.SizePixels = size * density;
    ImFont* main = nullptr;
    main = add_font(f.main, size * density, cfg, kRanges);
    if (!main) {
        ImFontConfig d = cfg;
        main = io.Fonts->AddFontDefault(&d);
    }
    ImFontConfig merge = cfg;
    merge.MergeMode = true;
    add_font(f.cjk, size * density, merge, io.Fonts->GetGlyphRangesJapanese());
    ImFontConfig sym = merge;
    sym.PixelSnapH = true;
    add_font(f.symbols, size * density, sym, kSymbolRanges);
    io.Fonts->Build();
    io.FontGlobalScale = 1.0f / density;
    if (!f.reported) {
        std::fprintf(stderr, "[rui] color emoji backend: %s; flags: %s\n", recomp_emoji_backend_name(),
                     recomp_emoji_flags_available() ? "bundled sheet" : "provider");
        f.reported = true;
    }
    ImGui_ImplOpenGL3_DestroyFontsTexture();
    ImGui_ImplOpenGL3_CreateFontsTexture();
    apply_style(t);
    f.built_scale = ui_scale;
}

void set_key_map(ImGuiIO& io) {
    const int map[][2] = {{ImGuiKey_Tab, SDL_SCANCODE_TAB},         {ImGuiKey_LeftArrow, SDL_SCANCODE_LEFT},
                          {ImGuiKey_RightArrow, SDL_SCANCODE_RIGHT}, {ImGuiKey_UpArrow, SDL_SCANCODE_UP},
                          {ImGuiKey_DownArrow, SDL_SCANCODE_DOWN},   {ImGuiKey_PageUp, SDL_SCANCODE_PAGEUP},
                          {ImGuiKey_PageDown, SDL_SCANCODE_PAGEDOWN}, {ImGuiKey_Home, SDL_SCANCODE_HOME},
                          {ImGuiKey_End, SDL_SCANCODE_END},         {ImGuiKey_Insert, SDL_SCANCODE_INSERT},
                          {ImGuiKey_Delete, SDL_SCANCODE_DELETE},   {ImGuiKey_Backspace, SDL_SCANCODE_BACKSPACE},
                          {ImGuiKey_Space, SDL_SCANCODE_SPACE},     {ImGuiKey_Enter, SDL_SCANCODE_RETURN},
                          {ImGuiKey_Escape, SDL_SCANCODE_ESCAPE},   {ImGuiKey_KeyPadEnter, SDL_SCANCODE_KP_ENTER},
                          {ImGuiKey_A, SDL_SCANCODE_A},             {ImGuiKey_C, SDL_SCANCODE_C},
                          {ImGuiKey_V, SDL_SCANCODE_V},             {ImGuiKey_X, SDL_SCANCODE_X},
                          {ImGuiKey_Y, SDL_SCANCODE_Y},             {ImGuiKey_Z, SDL_SCANCODE_Z}};
    for (const auto& k : map) io.KeyMap[k[0]] = k[1];
}

// Copy and paste go through the desktop's clipboard (Dear ImGui alone keeps
// a clipboard of its own that no other program sees).
const char* clipboard_text(void*) {
    static std::string text;
    char* from = SDL_GetClipboardText();
    text = from ? from : "";
    SDL_free(from);
    return text.c_str();
}
void set_clipboard_text(void*, const char* text) { SDL_SetClipboardText(text); }

void load_textures(const LauncherModel* m) {
    const LauncherSystemProfile* prof = m->profile;
    auto img = [](const char* name) { return asset((std::string("assets/img/") + name).c_str()); };
    const std::string pad = img(prof && prof->pad_picture && *prof->pad_picture ? prof->pad_picture : "pad.tga");
    // A pad picture without alpha gets its backdrop keyed out.
    // Its header alone (the picture's own reader says what is wrong with
    // something that is no picture).
    std::string h;
    const bool rgba = psx::read_file_head(pad, h, 18) && h.size() == 18 && h[16] == 32;
    if (rgba)
        launcher_texture_load(&g_pad, pad.c_str());
    else
        launcher_texture_load_colorkey(&g_pad, pad.c_str(), 24);
    g_boxart = {};
    launcher_texture_load(&g_boxart, asset("assets/img/boxart.tga").c_str());
    if (prof && prof->pad_analog_picture) launcher_texture_load(&g_pad_analog, img(prof->pad_analog_picture).c_str());
    if (prof && prof->pad_digital_picture) launcher_texture_load(&g_pad_digital, img(prof->pad_digital_picture).c_str());
    const char* brand = prof && prof->brand_picture ? prof->brand_picture : "brand_mark.tga";
    if (*brand) launcher_texture_load(&g_brand, img(brand).c_str());
    if (prof && prof->wordmark_picture && *prof->wordmark_picture)
        launcher_texture_load(&g_wordmark, img(prof->wordmark_picture).c_str());
    launcher_texture_load(&g_verdict_ok, img("verdict_ok.tga").c_str());
    launcher_texture_load(&g_verdict_warn, img("verdict_warn.tga").c_str());
    launcher_texture_load(&g_verdict_bad, img("verdict_bad.tga").c_str());
    launcher_texture_load(&g_verdict_none, img("verdict_none.tga").c_str());
    launcher_texture_load(&g_memcard, img("memcard.tga").c_str());
    if (!recomp_emoji_flags_load(img("flags.png").c_str()))
        std::fprintf(stderr, "[rui] no flag sheet at assets/img/flags.png; flags fall back to the emoji provider\n");
}

void free_textures() {
    for (LauncherTexture* t : {&g_boxart, &g_pad, &g_pad_analog, &g_pad_digital, &g_brand, &g_verdict_ok,
                               &g_verdict_warn, &g_verdict_bad, &g_verdict_none, &g_memcard, &g_wordmark}) {
        launcher_texture_free(t);
        *t = {};
    }
}

struct Input {
    bool mouse_latch[3] = {}, mouse_held[3] = {};
    int tabs = 0;  // Tab presses (and repeats) of this pump; Shift+Tab counts -1
    std::vector<int> key_up_next;  // a release that arrives with its press waits a frame
    bool mods_next = false;        // and so do the modifiers it came with
    Uint16 mod_next = KMOD_NONE;
    // Keys that came after a Tab whose focus move has not landed yet: a
    // Space typed after two Tabs presses what the Tabs reached, however slow
    // the frames (the moves take a frame or two each).
    std::vector<SDL_Event> after_tab;
};

// The modifiers as the key event carries them (the keyboard state SDL keeps
// may already be a later one).
void set_key_modifiers(ImGuiIO& io, Uint16 mod) {
    io.KeyShift = (mod & KMOD_SHIFT) != 0;
    io.KeyCtrl = (mod & KMOD_CTRL) != 0;
    io.KeyAlt = (mod & KMOD_ALT) != 0;
    io.KeySuper = (mod & KMOD_GUI) != 0;
}

void handle_event(LauncherPlatform* p, LauncherModel* m, Input& in, SDL_Event& e, std::vector<int>& pressed_now) {
    const float r = p->content_scale;
    if (r > 0 && r != 1.0f) {
        if (e.type == SDL_MOUSEMOTION) {
            e.motion.x = int(float(e.motion.x) / r);
            e.motion.y = int(float(e.motion.y) / r);
            e.motion.xrel = int(float(e.motion.xrel) / r);
            e.motion.yrel = int(float(e.motion.yrel) / r);
        } else if (e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP) {
            e.button.x = int(float(e.button.x) / r);
            e.button.y = int(float(e.button.y) / r);
        }
    }
    if (e.type == SDL_QUIT || (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE))
        p->quit_requested = 1;
    if (launcher_capture_in_progress(m)) {
        launcher_capture_event(m, e);
        return;
    }
    ImGuiIO& io = ImGui::GetIO();
    switch (e.type) {
        case SDL_CONTROLLERBUTTONDOWN:
            s_pad_nav_armed = true;
            if (e.cbutton.button == SDL_CONTROLLER_BUTTON_B || e.cbutton.button == SDL_CONTROLLER_BUTTON_START)
                g_pad_focus_press = true;
            break;
        case SDL_JOYBUTTONDOWN:
            s_pad_nav_armed = true;
            break;
        case SDL_MOUSEMOTION:
            io.MousePos = ImVec2(float(e.motion.x), float(e.motion.y));
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            io.MousePos = ImVec2(float(e.button.x), float(e.button.y));
            const int b = e.button.button == SDL_BUTTON_LEFT ? 0 : e.button.button == SDL_BUTTON_RIGHT ? 1
                          : e.button.button == SDL_BUTTON_MIDDLE ? 2 : -1;
            if (b < 0) break;
            const bool down = e.type == SDL_MOUSEBUTTONDOWN;
            if (down) in.mouse_latch[b] = true;
            in.mouse_held[b] = down;
            break;
        }
        case SDL_MOUSEWHEEL:
            io.MouseWheel += float(e.wheel.y);
            io.MouseWheelH += float(e.wheel.x);
            break;
        case SDL_TEXTINPUT:
            io.AddInputCharactersUTF8(e.text.text);
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            const int sc = e.key.keysym.scancode;
            if (sc < 0 || sc >= int(IM_ARRAYSIZE(io.KeysDown))) break;
            if (e.type == SDL_KEYDOWN) {
                // Every press, with the modifiers it went down with, for the
                // questions; a confirming key pressed with a modifier held
                // (Alt+Return) reaches none of the controls.
                launcher_keys_pressed(sc, e.key.keysym.mod, e.key.repeat != 0);
                if (!launcher_key_reaches_controls(sc, e.key.keysym.mod, e.key.repeat != 0)) break;
                // Tab moves the focus here, in the direction Shift gave it
                // as the key went down (Dear ImGui never sees it).
                if (sc == SDL_SCANCODE_TAB) {
                    if (!(e.key.keysym.mod & (KMOD_CTRL | KMOD_ALT | KMOD_GUI)))
                        in.tabs += (e.key.keysym.mod & KMOD_SHIFT) ? -1 : 1;
                    break;
                }
                io.KeysDown[sc] = true;
                pressed_now.push_back(sc);
                set_key_modifiers(io, e.key.keysym.mod);
                in.mods_next = false;
            } else if (std::find(pressed_now.begin(), pressed_now.end(), sc) != pressed_now.end()) {
                in.key_up_next.push_back(sc);
                in.mods_next = true;
                in.mod_next = e.key.keysym.mod;
            } else {
                io.KeysDown[sc] = false;
                set_key_modifiers(io, e.key.keysym.mod);
                in.mods_next = false;
            }
            break;
        }
        default:
            break;
    }
}

bool is_key_event(const SDL_Event& e) {
    return e.type == SDL_KEYDOWN || e.type == SDL_KEYUP || e.type == SDL_TEXTINPUT || e.type == SDL_TEXTEDITING;
}

// tabbing: a Tab's focus move is still to land, so keys wait behind it.
void pump_events(LauncherPlatform* p, LauncherModel* m, Input& in, bool tabbing) {
    ImGuiIO& io = ImGui::GetIO();
    for (int k : in.key_up_next) io.KeysDown[k] = false;
    in.key_up_next.clear();
    if (in.mods_next) set_key_modifiers(io, in.mod_next);
    in.mods_next = false;
    for (bool& l : in.mouse_latch) l = false;
    std::vector<int> pressed_now;
    bool keys_wait = tabbing;
    auto take = [&](SDL_Event& e) {
        if (keys_wait && is_key_event(e)) {
            in.after_tab.push_back(e);
            return;
        }
        handle_event(p, m, in, e, pressed_now);
        if (in.tabs != 0) keys_wait = true;
    };
    if (!tabbing && !in.after_tab.empty()) {
        std::vector<SDL_Event> waiting;
        waiting.swap(in.after_tab);
        for (SDL_Event& w : waiting) take(w);
    }
    SDL_Event e;
    if (SDL_WaitEventTimeout(&e, 16)) {
        take(e);
        while (SDL_PollEvent(&e)) take(e);
    }
    for (int b = 0; b < 3; ++b) io.MouseDown[b] = in.mouse_latch[b] || in.mouse_held[b];
}

// Dear ImGui 1.86 tabs from one text field to the next alone, and its
// arrows leave a panel only through its border: Tab is taken from it by the
// event pump (each press, and each repeat of a held key) and moves the
// keyboard focus to the next control in the order the window draws them,
// into and out of the panels (which are drawn flattened for the keyboard),
// Shift+Tab to the one before; past the last it wraps.
// After NewFrame, so that the frame's controls are scored for it as they
// are drawn.
void request_tab_move(int direction) {
    ImGuiContext& g = *GImGui;
    ImGuiWindow* w = g.NavWindow;
    if (!direction || !w || g.NavMoveSubmitted || g.NavWindowingTarget || (w->Flags & ImGuiWindowFlags_NoNavInputs))
        return;
    g.NavTabbingDir = direction < 0 ? -1 : g.NavId ? +1 : 0;
    ImGui::NavMoveRequestSubmit(ImGuiDir_None, direction < 0 ? ImGuiDir_Up : ImGuiDir_Down,
                                ImGuiNavMoveFlags_Tabbing | ImGuiNavMoveFlags_FocusApi,
                                ImGuiScrollFlags_KeepVisibleEdgeX | ImGuiScrollFlags_KeepVisibleEdgeY);
    g.NavTabbingResultFirst.Clear();
    g.NavTabbingCounter = -1;
}

// The Tab presses still to move the focus for (Shift+Tab counts -1): one
// move a frame, each scored over the frame's controls. Dear ImGui scores
// greyed controls too when asked to reach every control: a move that lands
// on one takes one more step past it (a bounded number, should everything
// be greyed).
struct TabMoves {
    int waiting = 0, past_greyed = 0;
    int next() {
        const int d = waiting > 0 ? 1 : waiting < 0 ? -1 : 0;
        waiting -= d;
        return d;
    }
    void landed(int direction) {
        const ImGuiContext& g = *GImGui;
        const ImGuiNavItemData& r = g.NavMoveResultLocal.ID ? g.NavMoveResultLocal : g.NavTabbingResultFirst;
        if (direction && r.ID && (r.InFlags & ImGuiItemFlags_Disabled) && ++past_greyed <= 64)
            waiting += direction;
        else if (direction)
            past_greyed = 0;
    }
};

// Dear ImGui 1.86 navigates a gamepad through its nav inputs.
void feed_gamepad_nav(ImGuiIO& io) {
    std::memset(io.NavInputs, 0, sizeof io.NavInputs);
    if (!(io.ConfigFlags & ImGuiConfigFlags_NavEnableGamepad) || g_pad_count <= 0) {
        io.BackendFlags &= ~ImGuiBackendFlags_HasGamepad;
        return;
    }
    SDL_GameController* pad = SDL_GameControllerFromInstanceID(SDL_JoystickID(g_pads[0].instance_id));
    if (!pad) return;
    io.BackendFlags |= ImGuiBackendFlags_HasGamepad;
    auto button = [&](ImGuiNavInput n, SDL_GameControllerButton b) {
        if (SDL_GameControllerGetButton(pad, b)) io.NavInputs[n] = 1.0f;
    };
    button(ImGuiNavInput_Activate, SDL_CONTROLLER_BUTTON_A);
    button(ImGuiNavInput_Cancel, SDL_CONTROLLER_BUTTON_B);
    button(ImGuiNavInput_Menu, SDL_CONTROLLER_BUTTON_X);
    button(ImGuiNavInput_Input, SDL_CONTROLLER_BUTTON_Y);
    button(ImGuiNavInput_DpadLeft, SDL_CONTROLLER_BUTTON_DPAD_LEFT);
    button(ImGuiNavInput_DpadRight, SDL_CONTROLLER_BUTTON_DPAD_RIGHT);
    button(ImGuiNavInput_DpadUp, SDL_CONTROLLER_BUTTON_DPAD_UP);
    button(ImGuiNavInput_DpadDown, SDL_CONTROLLER_BUTTON_DPAD_DOWN);
    button(ImGuiNavInput_FocusPrev, SDL_CONTROLLER_BUTTON_LEFTSHOULDER);
    button(ImGuiNavInput_FocusNext, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER);
    auto axis = [&](ImGuiNavInput n, SDL_GameControllerAxis a, float from, float to) {
        const float v = (float(SDL_GameControllerGetAxis(pad, a)) - from) / (to - from);
        if (v > 0) io.NavInputs[n] = v > 1 ? 1 : v;
    };
    axis(ImGuiNavInput_LStickLeft, SDL_CONTROLLER_AXIS_LEFTX, -8000, -32768);
    axis(ImGuiNavInput_LStickRight, SDL_CONTROLLER_AXIS_LEFTX, 8000, 32767);
    axis(ImGuiNavInput_LStickUp, SDL_CONTROLLER_AXIS_LEFTY, -8000, -32768);
    axis(ImGuiNavInput_LStickDown, SDL_CONTROLLER_AXIS_LEFTY, 8000, 32767);
}

}  // namespace

std::string asset_in(const char* base_folder, const char* rel) {
    std::string r = rel ? rel : "";
    for (char& c : r)
        if (c == '\\') c = '/';
    const bool drive = r.size() >= 3 && ((r[0] >= 'a' && r[0] <= 'z') || (r[0] >= 'A' && r[0] <= 'Z')) && r[1] == ':' &&
                       r[2] == '/';
    if (!r.empty() && (r[0] == '/' || drive)) return r;
    std::string base = base_folder ? base_folder : "";
    for (char& c : base)
        if (c == '\\') c = '/';
    if (!base.empty() && !r.empty() && base.back() != '/') base += '/';
    return base + r;
}

std::string asset(const char* rel) {
    char* base = SDL_GetBasePath();
    const std::string r = asset_in(base ? base : "", rel);
    SDL_free(base);
    return r;
}

extern "C" const char* launcher_backend_name() { return "Dear ImGui"; }

int launcher_backend_run(LauncherPlatform* p, LauncherModel* m, const LauncherTheme& theme) {
    LauncherModPreparation* prep = new LauncherModPreparation{};
    s_launch_commit = prep;
    launcher_boot_timing_mark("rui:backend_run:begin");
    IMGUI_CHECKVERSION();
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGuiContext* ctx = ImGui::CreateContext();
    ImGui::SetCurrentContext(ctx);
    ImGuiIO& io = ImGui::GetIO();
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    io.IniFilename = nullptr;
    io.BackendPlatformName = "kestrune_launcher_sdl2";
    set_key_map(io);
    io.GetClipboardTextFn = clipboard_text;
    io.SetClipboardTextFn = set_clipboard_text;
    s_pad_nav_armed = false;
    const char* nav_always = SDL_getenv("ZOV_NAV_ALWAYS");
    const bool show_nav_always = nav_always && nav_always[0] == '1';
    g_th = &theme;
    const bool gl_ready = ImGui_ImplOpenGL3_Init("#version 330");
    launcher_boot_timing_mark("rui:imgui_gl_ready");
    load_textures(m);
    launcher_boot_timing_mark("rui:textures_loaded");
    Fonts fonts;
    fonts.main = first_font({asset("assets/fonts/LatoLatin-Regular.ttf"), kSystemSans});
    fonts.cjk = first_font({asset("assets/fonts/NotoSansJP-Subset.ttf"), kSystemCjk});
    fonts.symbols = first_font({asset("assets/fonts/NotoSansSymbols2-Regular.ttf"), kSystemSans});
    launcher_debug_init();
    launcher_untold_boxes_open();
    const char* smoke = SDL_getenv("ZOV_SMOKE_FRAMES");
    const int smoke_frames = smoke ? SDL_atoi(smoke) : 0;
    SDL_StartTextInput();

    Input in;
    TabMoves tabs;
    Uint64 last = SDL_GetPerformanceCounter();
    bool first_swap = true;
    int frame = 0;
    LaunchHold hold;
    for (;; ++frame) {
        if (p->quit_requested) break;
        if (m->launch_request != 0) {
            // Closing the launcher starts nothing: it goes at once.
            if (m->launch_request == 2) break;
            if (!hold.taken) hold.take();
            if (!hold.held()) break;
        }
        if (smoke_frames > 0 && frame >= smoke_frames) {
            p->quit_requested = 1;
            break;
        }
        pump_events(p, m, in, tabs.waiting != 0 || GImGui->NavMoveSubmitted);
        launcher_keys_begin_frame();
        // A stop signal closes the launcher as its window's close button
        // does, without resuming a game it was opened over.
        if (psx_stop_take()) {
            m->launch_request = 2;
            break;
        }
        launcher_platform_refresh_metrics(p);
        if (gl_ready && fonts.built_scale != p->display_scale) {
            apply_scale(fonts, theme, p->display_scale);
            if (first_swap) launcher_boot_timing_mark("rui:fonts_built");
        }
        g_pad_count = launcher_input_poll(g_pads, 8, 0);
        launcher_binds_sync_psx_pad_sources(m, g_pads, g_pad_count);
        launcher_capture_poll(m);
        // A box the program could not show (before this window, or while it
        // is open) is told here.
        launcher_untold_boxes_take();

        if (gl_ready) ImGui_ImplOpenGL3_NewFrame();
        const bool nav_pad = s_pad_nav_armed && !launcher_capture_in_progress(m) && s_automap_i < 0;
        if (nav_pad)
            io.ConfigFlags |= ImGuiConfigFlags_NavEnableGamepad;
        else
            io.ConfigFlags &= ~ImGuiConfigFlags_NavEnableGamepad;
        feed_gamepad_nav(io);
        tabs.waiting += in.tabs;
        in.tabs = 0;
        const int tab = GImGui->NavMoveSubmitted ? 0 : tabs.next();
        const bool minimized = p->window && (SDL_GetWindowFlags(p->window) & SDL_WINDOW_MINIMIZED);
        io.DisplaySize = minimized ? ImVec2(0, 0) : ImVec2(float(p->logical_width), float(p->logical_height));
        io.DisplayFramebufferScale = ImVec2(p->display_scale, p->display_scale);
        const Uint64 now = SDL_GetPerformanceCounter();
        io.DeltaTime = std::max(1e-4f, float(double(now - last) / double(SDL_GetPerformanceFrequency())));
        last = now;

        ImGui::NewFrame();
        request_tab_move(tab);
        if (show_nav_always) GImGui->NavDisableHighlight = false;
        // The automation's "texts:" writes down what this frame shows: Dear
        // ImGui's own text log, into the file the platform opened (the log's
        // own opening by name would be a way past it). The frame's first
        // window ends the log, as ImGui's file log does.
        if (std::FILE* texts = launcher_debug_texts_begin()) {
            ImGui::LogBegin(ImGuiLogType_File, 0);
            GImGui->LogFile = texts;
        }
        draw_ui(m, theme, p->logical_width, p->logical_height);
        tabs.landed(tab);
        if (GImGui->LogEnabled) ImGui::LogFinish();
        launcher_debug_texts_end();
        ImGui::Render();
        glViewport(0, 0, p->pixel_width, p->pixel_height);
        glClearColor(theme.colors[kThBg][0], theme.colors[kThBg][1], theme.colors[kThBg][2], 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        if (gl_ready) ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        launcher_debug_step(p, m);
        launcher_platform_present(p);
        if (first_swap) launcher_boot_timing_mark("rui:first_swap");
        first_swap = false;
    }

    launcher_boot_timing_mark("rui:action_requested");
    builtin_browser_cancel();
    SDL_StopTextInput();
    launcher_input_shutdown();
    launcher_boot_timing_mark("rui:input_closed");
    g_artwork.clear();
    free_textures();
    if (gl_ready) ImGui_ImplOpenGL3_Shutdown();
    ImGui::DestroyContext(ctx);
    ImGui::SetCurrentContext(previous);
    g_th = nullptr;
    launcher_boot_timing_mark("rui:backend_closed");

    if (p->quit_requested && m->launch_request == 0) {
        if (m->settings.in_game) {
            mod_commit_launch(m);  // closing over a running game resumes it
            m->launch_request = 1;
        } else {
            psx_crash_trace_set_exit_origin("launcher_window_close");
            m->launch_request = 2;
        }
    }
    if (m->launch_request == 1 || m->launch_request == 3) launcher_binds_prepare_psx_launch(m, g_pads, g_pad_count);
    s_launch_commit = nullptr;
    delete prep;
    return m->launch_request;
}
