#include "host/menu/builtin_menu.h"

#include <SDL2/SDL_gamecontroller.h>
#include <SDL2/SDL_scancode.h>
#include <imgui.h>
#include <imgui/backends/imgui_impl_opengl3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/input/sdl_input.h"
#include "recomp_runtime_ui.h"
#include "ui/menu_keys.h"
#include "ui/runtime_ui_internal.h"

namespace {

std::mutex g_mu;
RecompRuntimeUi* g_ui = nullptr;
const PsxMenuHost* g_host = nullptr;
// The menu is drawn through Dear ImGui (attached with the renderer's OpenGL
// context), else by the software overlay: each draws its own key line.
bool g_drawn_by_imgui = false;
// The hints the menu is made with (the Dear ImGui footer names them).
constexpr char kAcceptHint[] = "Enter / Cross", kBackHint[] = "Esc / Circle";
RecompRuntimeUiItem g_extra[3] = {
    {"graphics.render_thread", "Graphics", "Render thread", "Use a second CPU thread; restarts when this menu closes.", RECOMP_RUNTIME_UI_TOGGLE, 0, 1, 1, nullptr, 0, nullptr},
    {"media.disc", "Disc", "Selected disc", "Choose a disc, then Insert disc and resume.", RECOMP_RUNTIME_UI_INTEGER, 1, 1, 1, nullptr, 0, nullptr},
    {"media.insert", "Disc", "Insert disc and resume", "Change the disc while the game keeps running.", RECOMP_RUNTIME_UI_ACTION, 0, 0, 0, nullptr, 0, nullptr},
};
PsxHostVideoSettings g_video{};
int g_restart = 0;
bool g_paused = false;
int g_pause_in_menu = 1;
int g_disc = 1;
char g_subtitle[96] = {};
char g_status[160] = {};
uint32_t g_pad_held = 0;
ImGuiContext* g_ctx = nullptr;
bool g_gl_ready = false;
int64_t g_last_ns = 0;

bool is(const RecompRuntimeUiItem* item, const char* id) { return item && item->id && std::strcmp(item->id, id) == 0; }
int disc_count() { return g_host && g_host->disc_count ? g_host->disc_count() : 0; }

void set_status(const char* text) {
    std::snprintf(g_status, sizeof g_status, "%s", text);
    recomp_runtime_ui_set_status(g_ui, g_status);
}

int cb_get(void*, const RecompRuntimeUiItem* item, int* out) {
    if (!g_host) return 0;
    if (is(item, "display.fullscreen")) *out = g_video.fullscreen;
    else if (is(item, "graphics.render_thread")) *out = g_video.render_thread;
    else if (is(item, "system.pause_in_menu")) *out = g_pause_in_menu;
    else if (is(item, "media.disc")) *out = g_disc;
    else return 0;
    return 1;
}

int cb_set(void*, const RecompRuntimeUiItem* item, int value) {
    if (!g_host) return 0;
    if (is(item, "display.fullscreen") || is(item, "graphics.render_thread")) {
        if (is(item, "display.fullscreen")) g_video.fullscreen = value;
        else g_video.render_thread = value != 0;
        if (g_host->video_apply) {
            const int rc = g_host->video_apply(&g_video);
            if (rc < 0) {
                set_status("Applies after the match");
            } else {
                g_restart = rc & 7;
                if (g_restart) set_status("Applies with a quick restart when you close the menu");
            }
        }
        return 1;
    }
    if (is(item, "system.pause_in_menu")) {
        g_pause_in_menu = value != 0;
        const bool open = recomp_runtime_ui_is_open(g_ui);
        if (g_pause_in_menu && open && !g_paused && g_host->set_paused) {
            g_paused = g_host->set_paused(1) != 0;
        } else if ((!g_pause_in_menu || !open) && g_paused) {
            if (g_host->set_paused) g_host->set_paused(0);
            g_paused = false;
        }
        return 1;
    }
    if (is(item, "media.disc")) {
        if (value < 1 || value > disc_count()) return 0;
        g_disc = value;
        return 1;
    }
    return 0;
}

int cb_action(void*, const RecompRuntimeUiItem* item) {
    if (!g_host) return 0;
    if (is(item, "system.resume")) {
        recomp_runtime_ui_close(g_ui);
    } else if (is(item, "system.return_to_launcher")) {
        recomp_runtime_ui_close(g_ui);
        if (g_host->request_exit) g_host->request_exit(1);
    } else if (is(item, "system.quit")) {
        recomp_runtime_ui_close(g_ui);
        if (g_host->request_exit) g_host->request_exit(0);
    } else if (is(item, "media.insert")) {
        const int r = g_host->disc_insert ? g_host->disc_insert(g_disc) : -1;
        if (g_host->disc_insert && r == 0) recomp_runtime_ui_close(g_ui);
        else set_status(r == 3 ? "Disc changes are unavailable in this game mode." : "That disc could not be inserted.");
    }
    return 0;
}

int cb_enabled(void*, const RecompRuntimeUiItem* item) {
    if (item->id && std::strncmp(item->id, "media.", 6) == 0)
        return g_host && disc_count() >= 2 && !(g_host->netplay_active && g_host->netplay_active());
    return 1;
}

void cb_visibility(void*, int open) {
    if (!g_host) return;
    if (open) {
        recomp_runtime_ui_enter_section(g_ui, 0);
        recomp_runtime_ui_leave_section(g_ui);
        if (g_host->video_get) g_host->video_get(&g_video);
        g_restart = 0;
        const int m = g_host->disc_mounted ? g_host->disc_mounted() : 0;
        g_disc = std::max(m, 1);
        if (disc_count() >= 2) std::snprintf(g_subtitle, sizeof g_subtitle, "Mounted: Disc %d", m);
        else g_subtitle[0] = 0;
        g_paused = false;
        if (g_pause_in_menu == 1 && g_host->set_paused) {
            const int r = g_host->set_paused(1);
            g_paused = r != 0;
            if (!r) set_status("Online: the game keeps running");
        }
        return;
    }
    if (g_paused && g_host->set_paused) g_host->set_paused(0);
    g_paused = false;
    if (g_restart) {
        g_restart = 0;
        if (g_host->request_exit) g_host->request_exit(2);
    }
}

int p_attach(void*, SDL_Window*, void* gl_context, const PsxMenuHost* host) {
    std::lock_guard<std::mutex> l(g_mu);
    if (!host || host->version != 1) return 0;
    if (host->builtin && (!host->disc_count || host->disc_count() < 2)) return 0;
    g_host = host;
    g_drawn_by_imgui = gl_context != nullptr;
    recomp_runtime_ui_destroy(g_ui);
    g_ui = nullptr;
    const int n = host->disc_count ? host->disc_count() : 0;
    g_extra[1].max = std::max(n, 1);
    RecompRuntimeUiStandardDesc d{};
    d.base.title = "Game menu";
    d.base.subtitle = g_subtitle;
    d.base.theme = "psx";
    d.base.accept_hint = kAcceptHint;
    d.base.back_hint = kBackHint;
    d.base.get_value = cb_get;
    d.base.set_value = cb_set;
    d.base.action = cb_action;
    d.base.enabled = cb_enabled;
    d.base.open_changed = cb_visibility;
    d.items_mask = 0x161001;
    d.extra_items = g_extra;
    d.extra_count = n >= 2 ? 3 : 1;
    g_ui = recomp_runtime_ui_create_standard(&d);
    if (!g_ui) {
        g_host = nullptr;
        return 0;
    }
    return 1;
}

int p_event(void*, const HostInputEvent*);  // wired by the host's input layer (builtin_menu_events.cpp)

int p_is_open(void*) {
    std::lock_guard<std::mutex> l(g_mu);
    return g_ui && recomp_runtime_ui_is_open(g_ui);
}

void p_set_open(void*, int open) {
    std::lock_guard<std::mutex> l(g_mu);
    if (open) recomp_runtime_ui_open(g_ui);
    else recomp_runtime_ui_close(g_ui);
}

void p_draw(void*, int w, int h) { rui_psx::draw(w, h); }

void p_detach(void*) {
    rui_psx::release_gl();
    std::lock_guard<std::mutex> l(g_mu);
    recomp_runtime_ui_close(g_ui);
    recomp_runtime_ui_destroy(g_ui);
    g_ui = nullptr;
    g_host = nullptr;
}

const PsxMenuProvider g_provider = {1, "dezazo-du", nullptr, p_attach, p_event, p_is_open, p_set_open, p_draw, p_detach};

// The in-game menu's keys, and those of its questions ("Press again to
// quit"): Return (the keypad's Enter too) and Space select (answer yes),
// Escape and Backspace go back (answer no).
const PsxMenuKey kMenuKeys[] = {
    {PSX_SC_RETURN, 0, PSX_MENU_CONFIRM}, {PSX_SC_SPACE, 0, PSX_MENU_CONFIRM},
    {PSX_SC_ESCAPE, 0, PSX_MENU_CANCEL}, {PSX_SC_BACKSPACE, 0, PSX_MENU_CANCEL},
};
// A controller's: South (Cross) selects, East (Circle) goes back.
const PsxMenuButton kMenuButtons[] = {{SDL_CONTROLLER_BUTTON_A, PSX_MENU_CONFIRM},
                                      {SDL_CONTROLLER_BUTTON_B, PSX_MENU_CANCEL}};
constexpr int kMenuButtonCount = int(sizeof kMenuButtons / sizeof kMenuButtons[0]);

// Whether the run has the menu (and its questions) at all: what their own
// opening looks at first.
int menu_offered_locked(std::string* why) {
    if (g_ui) return 1;
    if (why) *why = "no in-game menu in this run (it comes with a game of two or more discs)";
    return 0;
}
int menu_offered(void*, std::string* why) {
    std::lock_guard<std::mutex> l(g_mu);
    return menu_offered_locked(why);
}

int menu_open_for_tool(void*, std::string* why) {
    std::lock_guard<std::mutex> l(g_mu);
    if (!menu_offered_locked(why)) return 0;
    if (!recomp_runtime_ui_is_open(g_ui)) recomp_runtime_ui_open(g_ui);
    return recomp_runtime_ui_is_open(g_ui);
}

int menu_is_open(void*) {
    std::lock_guard<std::mutex> l(g_mu);
    return g_ui && recomp_runtime_ui_is_open(g_ui) && !runtime_ui::question_pending(g_ui);
}

// Asks the System section's "Quit game" question, as its first press does.
int question_open_for_tool(void*, std::string* why) {
    std::lock_guard<std::mutex> l(g_mu);
    // Asked already: asking again would be its second press.
    if (runtime_ui::question_pending(g_ui)) return 1;
    if (!menu_offered_locked(why)) return 0;
    if (!recomp_runtime_ui_open_section(g_ui, "System")) {
        if (why) *why = "no in-game menu in this run (it comes with a game of two or more discs)";
        return 0;
    }
    for (uint64_t r = 0, n = recomp_runtime_ui_page_entry_count(g_ui); r < n; ++r)
        if (is(recomp_runtime_ui_page_entry(g_ui, r, nullptr, 0), "system.quit")) {
            g_ui->row = r;
            recomp_runtime_ui_adjust_current(g_ui, 1, 1, 0);
        }
    return runtime_ui::question_pending(g_ui);
}

int question_is_open(void*) {
    std::lock_guard<std::mutex> l(g_mu);
    return runtime_ui::question_pending(g_ui);
}

PsxMenuSurface s_menu_surface{.id = "ingame_menu",
                              .window = "game",
                              .kind = "menu",
                              .shows =
                                  [] {
                                      std::lock_guard<std::mutex> l(g_mu);
                                      static char drawn[192];
                                      if (g_drawn_by_imgui && !g_ui)
                                          return runtime_ui::imgui_footer_keys_for(kAcceptHint, kBackHint, drawn,
                                                                                   sizeof drawn);
                                      return g_drawn_by_imgui
                                                 ? runtime_ui::imgui_footer_keys(g_ui, drawn, sizeof drawn)
                                                 : runtime_ui::footer_keys(g_ui);
                                  },
                              .keys = kMenuKeys,
                              .key_count = int(sizeof kMenuKeys / sizeof kMenuKeys[0]),
                              .open = menu_open_for_tool,
                              .is_open = menu_is_open,
                              .offered = menu_offered,
                              .buttons = kMenuButtons,
                              .button_count = kMenuButtonCount};
PsxMenuSurface s_question_surface{.id = "ingame_question",
                                  .window = "game",
                                  .kind = "question",
                                  .shows =
                                      [] {
                                          std::lock_guard<std::mutex> l(g_mu);
                                          static char drawn[192];
                                          if (g_drawn_by_imgui && !g_ui)
                                              return runtime_ui::imgui_question_keys_for(kAcceptHint, kBackHint,
                                                                                         drawn, sizeof drawn);
                                          return g_drawn_by_imgui
                                                     ? runtime_ui::imgui_question_keys(g_ui, drawn, sizeof drawn)
                                                     : runtime_ui::kQuestionKeyLine;
                                      },
                                  .keys = kMenuKeys,
                                  .key_count = int(sizeof kMenuKeys / sizeof kMenuKeys[0]),
                                  .open = question_open_for_tool,
                                  .is_open = question_is_open,
                                  .offered = menu_offered,
                                  .buttons = kMenuButtons,
                                  .button_count = kMenuButtonCount};
[[maybe_unused]] const bool s_listed = psx_menu_register(&s_menu_surface) && psx_menu_register(&s_question_surface);

int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

namespace rui_psx {

void list_as_drawn_by(bool imgui) {
    std::lock_guard<std::mutex> l(g_mu);
    if (!g_host) g_drawn_by_imgui = imgui;
}

std::mutex& lock() { return g_mu; }
RecompRuntimeUi* model() { return g_ui; }

void input(int code) {
    if (code == 0) {
        if (recomp_runtime_ui_is_open(g_ui)) recomp_runtime_ui_close(g_ui);
        else recomp_runtime_ui_open(g_ui);
        return;
    }
    recomp_runtime_ui_handle_input(g_ui, code, 1, 0);
}

int input_event(const Input& in) {
    std::lock_guard<std::mutex> l(g_mu);
    if (!g_ui) return 0;
    const bool open = recomp_runtime_ui_is_open(g_ui);
    switch (in.kind) {
    case Input::PadDown:
    case Input::PadUp: {
        const uint32_t bit = in.pad_button >= 0 && in.pad_button < 32 ? 1u << in.pad_button : 0;
        const uint32_t chord = (1u << SDL_CONTROLLER_BUTTON_BACK) | (1u << SDL_CONTROLLER_BUTTON_LEFTSTICK);
        const uint32_t before = g_pad_held;
        if (in.kind == Input::PadDown) g_pad_held |= bit;
        else g_pad_held &= ~bit;
        if (in.kind == Input::PadDown && (g_pad_held & chord) == chord && (before & chord) != chord) {
            input(0);
            return 1;
        }
        if (!open) return 0;
        if (in.kind == Input::PadDown) {
            PsxMenuSurface& s = runtime_ui::question_pending(g_ui) ? s_question_surface : s_menu_surface;
            int code = -1;
            for (const PsxMenuButton& b : kMenuButtons)
                if (b.button == in.pad_button) {
                    psx_menu_note(s, b.answer);
                    code = b.answer == PSX_MENU_CONFIRM ? RECOMP_RUNTIME_UI_IN_ACCEPT : RECOMP_RUNTIME_UI_IN_BACK;
                }
            switch (in.pad_button) {
            case SDL_CONTROLLER_BUTTON_DPAD_UP: code = 2; break;
            case SDL_CONTROLLER_BUTTON_DPAD_DOWN: code = 3; break;
            case SDL_CONTROLLER_BUTTON_DPAD_LEFT: code = 4; break;
            case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: code = 5; break;
            default: break;
            }
            if (code >= 0) recomp_runtime_ui_handle_input(g_ui, code, 1, 0);
        }
        return 1;
    }
    case Input::KeyDown: {
        if (!in.repeat && (in.scancode == SDL_SCANCODE_F10 || (in.scancode == SDL_SCANCODE_L && (in.mods & HOST_KMOD_CTRL)))) {
            input(0);
            return 1;
        }
        if (!open) return 0;
        // A question that stands takes the keys that answer it.
        PsxMenuSurface& s = runtime_ui::question_pending(g_ui) ? s_question_surface : s_menu_surface;
        switch (psx_menu_key(s, in.scancode, in.mods, in.repeat)) {
        case PSX_MENU_CONFIRM: recomp_runtime_ui_handle_input(g_ui, RECOMP_RUNTIME_UI_IN_ACCEPT, 1, 0); return 1;
        case PSX_MENU_CANCEL: recomp_runtime_ui_handle_input(g_ui, RECOMP_RUNTIME_UI_IN_BACK, 1, 0); return 1;
        default: break;
        }
        const int code = psx_menu_arrow(in.scancode);
        if (code < 0) return kNotItsKey;
        recomp_runtime_ui_handle_input(g_ui, code, 1, in.repeat ? 1 : 0);
        return 1;
    }
    case Input::KeyUp:
    case Input::Text:
    case Input::MouseMotion:
    case Input::MouseDown:
    case Input::MouseUp:
    case Input::PadAxis: return open ? 1 : 0;
    default: return 0;
    }
}

void draw(int width, int height) {
    std::lock_guard<std::mutex> l(g_mu);
    if (!g_ui || !recomp_runtime_ui_is_open(g_ui) || width <= 0 || height <= 0) return;
    ImGuiContext* previous = ImGui::GetCurrentContext();
    if (!g_ctx) {
        g_ctx = ImGui::CreateContext();
        ImGui::SetCurrentContext(g_ctx);
        ImGui::GetIO().IniFilename = nullptr;
    }
    ImGui::SetCurrentContext(g_ctx);
    if (!g_gl_ready) {
        if (!ImGui_ImplOpenGL3_Init("#version 130")) {
            ImGui::SetCurrentContext(previous);
            return;
        }
        g_gl_ready = true;
    }
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(float(width), float(height));
    io.DisplayFramebufferScale = ImVec2(1, 1);
    io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    const int64_t now = now_ns();
    io.DeltaTime = g_last_ns ? std::max(1e-6f, float(double(now - g_last_ns) / 1e9)) : 1.0f / 60.0f;
    g_last_ns = now;
    ImGui_ImplOpenGL3_NewFrame();
    ImGui::NewFrame();
    recomp_runtime_ui_render_imgui(g_ui);
    ImGui::Render();
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    ImGui::SetCurrentContext(previous == g_ctx ? nullptr : previous);
}

int overlay_image(const uint32_t** pixels, int* width, int* height) {
    static std::vector<uint32_t> image;
    std::lock_guard<std::mutex> l(g_mu);
    if (!g_ui || !recomp_runtime_ui_is_open(g_ui)) return 0;
    image.assign(640 * 480, 0xFF10151Cu);
    recomp_runtime_ui_render_argb8888(g_ui, image.data(), 640, 480, 2560);
    *pixels = image.data();
    *width = 640;
    *height = 480;
    return 1;
}

void release_gl() {
    std::lock_guard<std::mutex> l(g_mu);
    if (!g_ctx) return;
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(g_ctx);
    if (g_gl_ready) ImGui_ImplOpenGL3_Shutdown();
    ImGui::DestroyContext(g_ctx);
    ImGui::SetCurrentContext(previous == g_ctx ? nullptr : previous);
    g_ctx = nullptr;
    g_gl_ready = false;
    g_last_ns = 0;
}

}  // namespace rui_psx

extern "C" const PsxMenuProvider* recomp_ui_psx_menu_provider(void) { return &g_provider; }

extern "C" void recomp_ui_psx_menu_input(int code) {
    std::lock_guard<std::mutex> l(g_mu);
    rui_psx::input(code);
}

int builtin_menu_host_event(const HostInputEvent* e);  // menu_events.cpp
namespace {
int p_event(void*, const HostInputEvent* e) { return e ? builtin_menu_host_event(e) : 0; }
}  // namespace
