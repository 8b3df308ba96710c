/*
 * Runs the launcher window with Dear ImGui on SDL and OpenGL until a launch is requested or the
 * window is closed. Each frame pump_events turns SDL events into ImGui input, except those that
 * capture_event takes for a binding; then pads are polled, draw builds the page and passes edits
 * on to the model, and the result is rendered, shown to the debug script and presented. The
 * model's launch_request and the platform's quit_requested are the two ways out of the loop. Input
 * and Fields carry what has to outlive a frame: the mouse and key state, and the text being
 * edited.
 */
#include "launcher/launcher_backend.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_opengl.h>
#include <cstdio>
#include <cstring>
#include <imgui.h>
#include <imgui/backends/imgui_impl_opengl3.h>
#include <string>
#include <vector>

#include "launcher/boot_timing.h"
#include "launcher/emoji.h"
#include "launcher/moderation.h"
#include "launcher/file_pickers.h"
#include "launcher/launcher_binds.h"
#include "launcher/launcher_debug.h"
#include "launcher/launcher_gamepads.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_platform.h"
#include "ui/launcher_theme.h"

namespace {

// Rows of the launcher's one page, in logical units; the automation script
// clicks at these places.
constexpr float kLabelX = 20, kFieldX = 140, kFieldW = 600, kButtonX = 760;
constexpr float kRowDisc = 60, kRowBios = 100, kRowCard1 = 140, kRowCard2 = 180, kRowBind = 220, kRowStatus = 260,
                kRowPlay = 380;

// Input state kept between frames, so that a press and release arriving together are still seen by
// ImGui, which only samples the state once a frame.
struct Input {
    // mouse_held follows the button itself; mouse_latch records that it went down at some point
    // during this frame.
    bool mouse_latch = false, mouse_held = false;
    std::vector<int> key_up_next;  // releases that arrive with their press wait a frame
};

// Tells ImGui which index of KeysDown stands for which key. The values are scancodes because
// pump_events fills KeysDown by scancode; the two must agree.
void set_key_map(ImGuiIO& io) {
    io.KeyMap[ImGuiKey_Tab] = SDL_SCANCODE_TAB;
    io.KeyMap[ImGuiKey_LeftArrow] = SDL_SCANCODE_LEFT;
    io.KeyMap[ImGuiKey_RightArrow] = SDL_SCANCODE_RIGHT;
    io.KeyMap[ImGuiKey_UpArrow] = SDL_SCANCODE_UP;
    io.KeyMap[ImGuiKey_DownArrow] = SDL_SCANCODE_DOWN;
    io.KeyMap[ImGuiKey_Home] = SDL_SCANCODE_HOME;
    io.KeyMap[ImGuiKey_End] = SDL_SCANCODE_END;
    io.KeyMap[ImGuiKey_Delete] = SDL_SCANCODE_DELETE;
    io.KeyMap[ImGuiKey_Backspace] = SDL_SCANCODE_BACKSPACE;
    io.KeyMap[ImGuiKey_Enter] = SDL_SCANCODE_RETURN;
    io.KeyMap[ImGuiKey_Escape] = SDL_SCANCODE_ESCAPE;
    io.KeyMap[ImGuiKey_KeyPadEnter] = SDL_SCANCODE_KP_ENTER;
    io.KeyMap[ImGuiKey_A] = SDL_SCANCODE_A;
    io.KeyMap[ImGuiKey_C] = SDL_SCANCODE_C;
    io.KeyMap[ImGuiKey_V] = SDL_SCANCODE_V;
    io.KeyMap[ImGuiKey_X] = SDL_SCANCODE_X;
}

// Picks ImGui's colours out of the theme by fixed index, so the order of the theme's colour table
// matters here. Style colours not named keep ImGui's own values.
void apply_theme(const LauncherTheme& t) {
    ImGuiStyle& s = ImGui::GetStyle();
    auto c = [&](int i) { return ImVec4(t.colors[i][0], t.colors[i][1], t.colors[i][2], t.colors[i][3]); };
    s.Colors[ImGuiCol_WindowBg] = c(0);
    s.Colors[ImGuiCol_FrameBg] = c(2);
    s.Colors[ImGuiCol_FrameBgHovered] = c(5);
    s.Colors[ImGuiCol_Button] = c(8);
    s.Colors[ImGuiCol_ButtonHovered] = c(7);
    s.Colors[ImGuiCol_ButtonActive] = c(10);
    s.Colors[ImGuiCol_Text] = c(11);
    s.Colors[ImGuiCol_TextDisabled] = c(12);
    s.FrameRounding = t.rounding;
}

// Keys that cannot be a hotkey alone. capture_event swallows their press and goes on waiting, so
// holding Ctrl and then pressing a key captures the pair.
bool is_modifier(SDL_Keycode k) {
    return k == SDLK_LCTRL || k == SDLK_RCTRL || k == SDLK_LSHIFT || k == SDLK_RSHIFT || k == SDLK_LALT ||
           k == SDLK_RALT || k == SDLK_LGUI || k == SDLK_RGUI;
}

// Called once an input has been dealt with. When all buttons are being mapped in turn it moves on
// to the next; otherwise cancelling is simply how a single capture ends.
void end_button_capture(LauncherModel* m) {
    if (m->map_all_active)
        launcher_model_map_all_advance(m);
    else
        launcher_model_cancel_capture(m);
}

// A capture takes the next key, mouse button or pad input; true when the
// event was used.
bool capture_event(LauncherModel* m, const SDL_Event& e) {
    // config_player counts from 0, while the launcher_binds calls below are given a player counted
    // from 1.
    const int player = m->config_player + 1;
    if (m->hotkey_capture_active && e.type == SDL_KEYDOWN) {
        const SDL_Keycode k = e.key.keysym.sym;
        // Escape leaves the hotkey as it was; Backspace below stores 0 for key and modifiers,
        // which clears it.
        if (k == SDLK_ESCAPE) {
            launcher_model_cancel_hk_capture(m);
        } else if (!is_modifier(k)) {
            if (k == SDLK_BACKSPACE)
                launcher_binds_set_hotkey(m, m->hotkey_capture_index, 0, 0);
            else
                launcher_binds_set_hotkey(m, m->hotkey_capture_index, int(k), int(e.key.keysym.mod));
            launcher_model_cancel_hk_capture(m);
        }
        // Every key press is used up while a hotkey is awaited, so none of them types into a
        // field.
        return true;
    }
    if (!m->capture_active) return false;
    // Escape goes straight to the cancel call and not through end_button_capture, so it does not
    // advance a run that maps all buttons.
    if (e.type == SDL_KEYDOWN && e.key.keysym.sym == SDLK_ESCAPE) {
        launcher_model_cancel_capture(m);
        return true;
    }
    if (!m->capture_pad && (e.type == SDL_KEYDOWN || e.type == SDL_MOUSEBUTTONDOWN)) {
        // Mouse buttons share the number space of scancodes: the left button, 1 in SDL, becomes
        // 513, the code that the keyboard bindings name Mouse1.
        uint32_t code = e.type == SDL_KEYDOWN ? uint32_t(e.key.keysym.scancode) : 512u + e.button.button;
        // Backspace unbinds the slot, so it cannot itself be bound by a capture.
        if (e.type == SDL_KEYDOWN && e.key.keysym.sym == SDLK_BACKSPACE) code = 0;
        // Buttons outside 1 to 5 have no code in the bindings. The press is swallowed and the
        // capture stays open.
        if (e.type == SDL_MOUSEBUTTONDOWN && (e.button.button < 1 || e.button.button > 5)) return true;
        // An assist capture leaves the player's bindings alone; the model alone receives the code.
        if (!m->capture_assist) launcher_binds_set_button_slot(m, player, m->capture_button, m->capture_slot, code);
        launcher_model_set_captured_key(m, int(code));
        end_button_capture(m);
        return true;
    }
    if (m->capture_pad && e.type == SDL_CONTROLLERBUTTONDOWN) {
        // Kind 1 is a button, which has no direction. The model gets the button number plus one
        // outside assist, so button 0 is reported as 1.
        if (!m->capture_assist) launcher_binds_set_pad_button(m, player, m->capture_button, 1, e.cbutton.button, 0);
        launcher_model_set_captured_pad(
            m, m->capture_assist ? launcher_model_assist_pad_button_capture_binding(m, m->capture_button, e.cbutton.button)
                                 : e.cbutton.button + 1);
        end_button_capture(m);
        return true;
    }
    // About half of the axis range has to be passed, so a stick resting slightly off centre does
    // not bind itself.
    if (m->capture_pad && e.type == SDL_CONTROLLERAXISMOTION && (e.caxis.value > 16000 || e.caxis.value < -16000)) {
        if (!m->capture_assist)
            launcher_binds_set_pad_button(m, player, m->capture_button, 2, e.caxis.axis, e.caxis.value > 0 ? 1 : -1);
        // Each axis takes two numbers from 100 up, negative first: axis 3 gives 106 when pushed
        // negative and 107 when pushed positive.
        launcher_model_set_captured_pad(m, 100 + e.caxis.axis * 2 + (e.caxis.value > 0 ? 1 : 0));
        end_button_capture(m);
        return true;
    }
    // In a pad capture the keyboard still offers Escape to cancel and Backspace to clear, the
    // latter stored as kind 0. Other keys fall through to ImGui.
    if (m->capture_pad && e.type == SDL_KEYDOWN && e.key.keysym.sym == SDLK_BACKSPACE) {
        if (!m->capture_assist) launcher_binds_set_pad_button(m, player, m->capture_button, 0, 0, 0);
        end_button_capture(m);
        return true;
    }
    return false;
}

void pump_events(LauncherPlatform* p, LauncherModel* m, Input& in) {
    ImGuiIO& io = ImGui::GetIO();
    // Releases held back in the last frame take effect now, after ImGui has seen those keys down
    // for one frame.
    for (int k : in.key_up_next) io.KeysDown[k] = false;
    in.key_up_next.clear();
    in.mouse_latch = false;
    std::vector<int> pressed_now;
    SDL_Event e;
    bool first = true;
    // The first call waits up to 16 ms, which keeps an idle launcher from spinning; the rest
    // empties the queue without waiting. A timeout ends the loop and the frame is drawn anyway.
    while (first ? SDL_WaitEventTimeout(&e, 16) : SDL_PollEvent(&e)) {
        first = false;
        if (e.type == SDL_QUIT ||
            (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE)) {
            p->quit_requested = 1;
            continue;
        }
        if (capture_event(m, e)) continue;
        // Mouse events come in window coordinates and the page is laid out in logical units: at a
        // content scale of 1.5, x = 300 becomes 200. A scale of zero or less counts as 1.
        const float s = p->content_scale > 0 && p->content_scale != 1.0f ? p->content_scale : 1.0f;
        switch (e.type) {
            case SDL_MOUSEMOTION:
                io.MousePos = ImVec2(float(e.motion.x) / s, float(e.motion.y) / s);
                break;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP:
                io.MousePos = ImVec2(float(e.button.x) / s, float(e.button.y) / s);
                if (e.button.button == SDL_BUTTON_LEFT) {
                    const bool down = e.type == SDL_MOUSEBUTTONDOWN;
                    // Stays set even if the release follows in this same loop, which puts
                    // mouse_held back to false.
                    if (down) in.mouse_latch = true;
                    in.mouse_held = down;
                }
                break;
            case SDL_MOUSEWHEEL:
                io.MouseWheel += float(e.wheel.y);
                break;
            case SDL_TEXTINPUT:
                io.AddInputCharactersUTF8(e.text.text);
                break;
            case SDL_KEYDOWN:
            case SDL_KEYUP: {
                const int sc = e.key.keysym.scancode;
                // KeysDown is a fixed array indexed by scancode, so a code beyond its end has to
                // be dropped.
                if (sc < 0 || sc >= int(IM_ARRAYSIZE(io.KeysDown))) break;
                if (e.type == SDL_KEYDOWN) {
                    io.KeysDown[sc] = true;
                    pressed_now.push_back(sc);
                } else {
                    // If the press came in this same loop, clearing the key now would hide it from
                    // ImGui altogether; the release is queued for the next frame instead.
                    bool same_frame = false;
                    for (int k : pressed_now) same_frame = same_frame || k == sc;
                    if (same_frame)
                        in.key_up_next.push_back(sc);
                    else
                        io.KeysDown[sc] = false;
                }
                const SDL_Keymod mod = SDL_GetModState();
                io.KeyShift = (mod & KMOD_SHIFT) != 0;
                io.KeyCtrl = (mod & KMOD_CTRL) != 0;
                io.KeyAlt = (mod & KMOD_ALT) != 0;
                break;
            }
            default:
                break;
        }
    }
    // A quick click reads as down in this frame through the latch and as up in the next, which is
    // the pair ImGui needs to register a click.
    io.MouseDown[0] = in.mouse_latch || in.mouse_held;
    // Comes after the events, so a resize among them is reflected in the sizes this frame is drawn
    // with.
    launcher_platform_refresh_metrics(p);
}

// Draws one labelled path field. apply is overwritten on each call and becomes true on Enter or
// when an edited field loses focus, so half-typed paths do not reach the model.
void path_row(const char* label, float y, char* buf, size_t cap, bool& apply) {
    ImGui::SetCursorPos(ImVec2(kLabelX, y));
    ImGui::TextUnformatted(label);
    ImGui::SetCursorPos(ImVec2(kFieldX, y));
    ImGui::PushItemWidth(kFieldW);
    // All rows use the same "##path" id; the label pushed here keeps them apart and must differ
    // between rows.
    ImGui::PushID(label);
    apply = ImGui::InputText("##path", buf, cap, ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_AutoSelectAll);
    apply = apply || ImGui::IsItemDeactivatedAfterEdit();
    ImGui::PopID();
    ImGui::PopItemWidth();
}

// Edit buffers for the path fields. They hold typed text until it is applied, separately from the
// model's own paths.
struct Fields {
    char disc[512], bios[512], card[2][512];
};

// Builds the whole page anew each frame from the model and the edit buffers, and acts at once on
// whatever was clicked or applied.
void draw(LauncherModel* m, Fields& f, int width, int height) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(float(width), float(height)));
    ImGui::Begin("launcher", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus);
    ImGui::SetCursorPos(ImVec2(kLabelX, 20));
    ImGui::Text("%s", m->title ? m->title : "");

    bool apply = false;
    path_row(m->media_word ? m->media_word : "Disc", kRowDisc, f.disc, sizeof f.disc, apply);
    if (apply) launcher_model_set_rom(m, f.disc);
    ImGui::SetCursorPos(ImVec2(kButtonX, kRowDisc));
    if (ImGui::Button("Browse##disc")) {
        static const char* const kDiscPatterns[] = {"*.cue", "*.bin", "*.iso", "*.chd"};
        char chosen[512];
        if (launcher_try_pick_file("Select disc image", kDiscPatterns, 4, "PlayStation discs", chosen, sizeof chosen) == 1) {
            // The field and the model are both updated, since the buffers are not refilled from
            // the model each frame. Any other answer from the picker leaves both alone.
            lm_copy(f.disc, sizeof f.disc, chosen);
            launcher_model_set_rom(m, chosen);
        }
    }
    if (m->bios_selectable) {
        path_row("BIOS", kRowBios, f.bios, sizeof f.bios, apply);
        if (apply) {
            launcher_model_request_bios_path(m, f.bios);
            // The field is reloaded from the settings after the request, so it shows the path they
            // now hold rather than the one typed.
            lm_copy(f.bios, sizeof f.bios, m->settings.bios_path);
        }
    }
    for (int slot = 0; slot < 2; ++slot) {
        const float y = slot == 0 ? kRowCard1 : kRowCard2;
        path_row(slot == 0 ? "Card 1" : "Card 2", y, f.card[slot], sizeof f.card[slot], apply);
        if (apply) launcher_model_set_memcard_path(m, slot, f.card[slot]);
        ImGui::SetCursorPos(ImVec2(kButtonX, y));
        ImGui::PushID(slot);
        if (ImGui::Button("New card")) launcher_model_new_memcard(m, slot, f.card[slot]);
        ImGui::SameLine();
        // The used blocks come as a bit mask, one bit per block: a mask with bits 0, 1 and 4 set
        // shows as 3/15.
        ImGui::Text("%s %d/15 used", m->settings.memcard_inserted[slot] ? "in" : "out",
                    __builtin_popcount(launcher_model_memcard_blocks_used(m, slot)));
        ImGui::PopID();
    }
    const int player = m->config_player;
    ImGui::SetCursorPos(ImVec2(kLabelX, kRowBind));
    // Index 6 is cross, as in the names of the keyboard bindings; the capture started below uses
    // the same index.
    ImGui::Text("Player %d Cross: %s", player + 1, m->key_labels[player][6]);
    ImGui::SetCursorPos(ImVec2(kButtonX, kRowBind));
    if (ImGui::Button(m->capture_active ? "Press a key..." : "Bind Cross")) launcher_model_begin_capture(m, 6);

    ImGui::SetCursorPos(ImVec2(kLabelX, kRowStatus));
    char headline[128];
    launcher_model_rom_headline(m, headline, sizeof headline);
    ImGui::Text("%s: %s  %s  serial %s  verdict %d", m->media_word, m->rom_display_name, m->rom_size_text,
                m->disc_serial, m->disc_verdict);
    ImGui::SetCursorPosX(kLabelX);
    ImGui::Text("BIOS: %s", m->bios_message);
    if (m->job_running || m->job_status[0] || m->job_error[0]) {
        ImGui::SetCursorPosX(kLabelX);
        ImGui::Text("%s %s", m->job_status, m->job_error);
    }
    ImGui::SetCursorPos(ImVec2(kLabelX, kRowPlay));
    // Read once, so that the style push and pop stay paired even if the click changes the model in
    // between.
    const bool can = launcher_model_can_launch(m);
    if (!can) ImGui::PushStyleVar(ImGuiStyleVar_Alpha, 0.5f);
    // The button is drawn and tested either way, but a click on the dimmed one does nothing.
    if (ImGui::Button("Play", ImVec2(200, 40)) && can) {
        if (launcher_model_bios_blocks_play(m))
            launcher_model_bios_play_prompt(m);
        else
            m->launch_request = 1;
    }
    if (!can) ImGui::PopStyleVar();
    ImGui::End();
}

}  // namespace

int launcher_backend_run(LauncherPlatform* p, LauncherModel* m, const LauncherTheme& theme) {
    launcher_boot_timing_mark("rui:backend_run:begin");
    IMGUI_CHECKVERSION();
    // A caller may have an ImGui context of its own. It is remembered here and made current again
    // at the end.
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGuiContext* ctx = ImGui::CreateContext();
    // CreateContext does not take over when another context is already current, so the switch is
    // made explicitly.
    ImGui::SetCurrentContext(ctx);
    ImGuiIO& io = ImGui::GetIO();
    // Keeps ImGui from writing its own ini file with window positions.
    io.IniFilename = nullptr;
    set_key_map(io);
    // Guards the later calls of the OpenGL backend, its shutdown included.
    const bool gl_ready = ImGui_ImplOpenGL3_Init("#version 330 core");
    launcher_boot_timing_mark("rui:imgui_gl_ready");
    apply_theme(theme);
    const std::string assets = lm_program_folder();
    if (!recomp_emoji_flags_load((assets + "/assets/img/flags.png").c_str()))
        std::fprintf(stderr, "[rui] no flag sheet at assets/img/flags.png; flags fall back to the emoji provider\n");
    std::fprintf(stderr, "[rui] color emoji backend: %s; flags: %s\n", recomp_emoji_backend_name(),
                 recomp_emoji_flags_available() ? "bundled sheet" : "provider");
    recomp_moderation_load(assets.c_str());
    launcher_debug_init();
    // Without this SDL sends no text events, and the path fields would receive keys but no
    // characters.
    SDL_StartTextInput();

    // Filled from the model once, before the loop; draw has to copy back any path it changes by
    // other means than typing.
    Fields f{};
    lm_copy(f.disc, sizeof f.disc, m->rom_path);
    lm_copy(f.bios, sizeof f.bios, m->settings.bios_path);
    lm_copy(f.card[0], sizeof f.card[0], m->settings.memcard_path[0]);
    lm_copy(f.card[1], sizeof f.card[1], m->settings.memcard_path[1]);

    Input in;
    LauncherGamepadInfo pads[8];
    int pad_count = 0;
    Uint64 last = SDL_GetPerformanceCounter();
    bool first_swap = true;
    while (m->launch_request == 0 && !p->quit_requested) {
        pump_events(p, m, in);
        io.DisplaySize = ImVec2(float(p->logical_width), float(p->logical_height));
        io.DisplayFramebufferScale = ImVec2(p->display_scale, p->display_scale);
        const Uint64 now = SDL_GetPerformanceCounter();
        // ImGui requires a time step above zero, which two very close counter readings might not
        // give.
        io.DeltaTime = std::max(1e-4f, float(double(now - last) / double(SDL_GetPerformanceFrequency())));
        last = now;
        pad_count = launcher_input_poll(pads, 8, 0);
        launcher_binds_sync_psx_pad_sources(m, pads, pad_count);
        if (m->codegen_setup && (m->setup_open || m->job_running)) launcher_model_poll_prepare_disc(m);
        if (gl_ready) ImGui_ImplOpenGL3_NewFrame();
        ImGui::NewFrame();
        draw(m, f, p->logical_width, p->logical_height);
        ImGui::Render();
        // The viewport is in real pixels, while ImGui was given logical units and the scale
        // between them.
        glViewport(0, 0, p->pixel_width, p->pixel_height);
        glClearColor(theme.colors[0][0], theme.colors[0][1], theme.colors[0][2], 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        if (gl_ready) ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        // Placed between rendering and presenting so that a screenshot command reads the finished
        // frame. Events the script pushes are picked up by pump_events in the next frame.
        launcher_debug_step(p, m);
        launcher_platform_present(p);
        if (first_swap) launcher_boot_timing_mark("rui:first_swap");
        first_swap = false;
    }
    const int request = m->launch_request;
    // Closing the window wins over a launch request. Any request other than 1 or 3, such as the 2
    // set when the script ends, also counts as closed.
    int result = p->quit_requested ? 0 : request == 1 ? 1 : request == 3 ? 3 : 0;
    if (result == 1 || result == 3) {
        launcher_boot_timing_mark("rui:action_requested");
        // Uses the pads of the last poll, so it runs before the input is shut down.
        launcher_binds_prepare_psx_launch(m, pads, pad_count);
    }
    SDL_StopTextInput();
    launcher_input_shutdown();
    launcher_boot_timing_mark("rui:input_closed");
    // The backend keeps its data in the current context, so it must go before the context is
    // destroyed.
    if (gl_ready) ImGui_ImplOpenGL3_Shutdown();
    ImGui::DestroyContext(ctx);
    ImGui::SetCurrentContext(previous);
    launcher_boot_timing_mark("rui:backend_closed");
    return result;
}
