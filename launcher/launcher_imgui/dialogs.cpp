// The launcher core's questions as modal dialogs: each opens while its flag
// is raised, each button calls one core operation, and the dialog closes on
// the first frame its flag is down.
#include <imgui.h>

#include <string>

#include "launcher/launcher_imgui/frontend.h"
#include "launcher/launcher_imgui/questions.h"
#include "launcher/launcher_imgui/setup.h"
#include "launcher/launcher_model.h"
#include "launcher/mod_listing.h"

namespace {

// Opens the question while its flag is raised; false when it is not drawn
// this frame (closed, or closing now).
bool begin_modal(const char* name, bool raised) {
    // Opening is skipped while the popup is already up, so later frames don't reopen it. If ImGui
    // closes the popup while the flag is still raised, the next frame opens it again: the flag
    // decides, not the popup.
    if (raised && !ImGui::IsPopupOpen(name)) ImGui::OpenPopup(name);
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    // The pivot of 0.5, 0.5 puts the window's middle on the viewport's middle: a 1280 by 720
    // viewport at 0,0 gives 640,360. The position is set only as the window appears, so the player
    // can move it afterwards.
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Appearing,
                            ImVec2(0.5f, 0.5f));
    // ImGui wants EndPopup only after a BeginPopupModal that returned true, so this path returns
    // without it. The null pointer leaves the title bar without a close button, so each way out
    // goes through the dialog's own buttons or keys.
    if (!ImGui::BeginPopupModal(name, nullptr, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings))
        return false;
    // The flag went down while the popup was still open. CloseCurrentPopup works only between
    // begin and end, so the popup is begun once more just to be closed, and it is ended here
    // because the caller returns at once on false.
    if (!raised) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return false;
    }
    // From here the caller owes the matching ImGui::EndPopup.
    return true;
}

// The model of a question the list opens for a tool.
LauncherModel* model_of(void* context) { return static_cast<LauncherModel*>(context); }

// The settings page offers the optimisation only once the game's code is
// translated, and the restore only when the program knows default settings.
int pgo_offered(void* c, std::string* why) {
    if (model_of(c)->pgo_hook) return 1;
    // The caller may pass no string when it wants only the yes or no.
    if (why) *why = "offered once the game's code is translated from the disc";
    return 0;
}
int restore_offered(void* c, std::string* why) {
    if (launcher_model_can_restore_defaults(model_of(c))) return 1;
    if (why) *why = "this program knows no default settings to restore";
    return 0;
}

// Draws text wrapped to a width in pixels. ImGui takes the wrap position as an x inside the
// window, so the cursor's x is added. The text is drawn unformatted, so a percent sign in a path
// or message stays as it is.
void wrapped(const char* text, float wrap) {
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + wrap);
    ImGui::TextUnformatted(text);
    ImGui::PopTextWrapPos();
}

// ImGui adds its usual item spacing around the empty item, so the visible distance is larger than
// h.
void gap(float h) { ImGui::Dummy(ImVec2(0, h)); }

// The generate-or-prepare button of the two BIOS dialogs; true when pressed
// (or when Return asked for it), and whether it can be pressed now.
bool generate_button(LauncherModel* m, bool* can) {
    // When the model can prepare the BIOS itself, neither a hook nor a disc is asked for, and the
    // button carries the model's own label.
    if (launcher_model_bios_prepare_available(m)) {
        *can = true;
        return ImGui::Button(launcher_model_bios_prepare_button(m), ImVec2(200, 32));
    }
    // Either hook is enough to do the work, but a chosen disc with a non-empty path is needed as
    // well.
    const bool host_can = m->prepare_disc_hook || m->generate_hook;
    const bool medium = m->rom_chosen && m->rom_path[0];
    const bool enabled = host_can && medium;
    *can = enabled;
    if (!enabled) ImGui::BeginDisabled();
    const bool pressed = ImGui::Button(launcher_i18n_text("Generate & rebuild\xE2\x80\xA6"), ImVec2(200, 32));
    if (!enabled) ImGui::EndDisabled();
    // A disabled item reports no hover unless asked to, and the tooltip is wanted exactly then.
    // The missing host is named before the missing disc, since choosing a disc would not help
    // without a host.
    if (!enabled && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
        if (!host_can)
            ImGui::SetTooltip("%s", launcher_i18n_text("Generate is unavailable: this program has no code generation "
                                                       "host, or it cannot find its project files."));
        else if (!medium)
            ImGui::SetTooltip("%s", launcher_i18n_text("Select a disc image first"));
        else
            ImGui::SetTooltip("%s", launcher_i18n_text("Generate is unavailable."));
    }
    // Only a press of the button itself is reported. Return reaches the dialogs through
    // launcher_question_keys, which is why they hand it the value of can.
    return enabled && pressed;
}

// Describes the question to the menu code by its id, its key line, a way to open it and a test for
// being open. Opening raises the same flag bios_switch_dialog reads, so both agree on whether it
// is up. The test accepts a null context; the opener needs a real model.
PsxMenuSurface s_switch_bios = launcher_question(
    "launcher.switch_bios", "question", [] { return "Return: Generate & rebuild   Escape: Cancel"; },
    [](void* c, std::string*) {
        model_of(c)->bios_confirm_open = true;
        return 1;
    },
    [](void* c) { return c && model_of(c)->bios_confirm_open ? 1 : 0; });

// Asks what to do about a newly picked BIOS that is still pending: build with it, use ZazeRAZI
// instead, or drop the pick.
void bios_switch_dialog(LauncherModel* m, const LauncherTheme& th) {
    if (!begin_modal("Switch BIOS?", m->bios_confirm_open)) return;
    wrapped(launcher_model_bios_prepare_available(m)
                ? launcher_model_bios_prepare_note(m)
                : launcher_i18n_text("This retail BIOS is not compiled into the current build yet. Generate & rebuild "
                                     "will emit its BIOS C and rebuild the game binary with your current disc and "
                                     "toolchain. ZazeRAZI switches never need this \xE2\x80\x94 use Use ZazeRAZI "
                                     "instead."),
            420);
    gap(8);
    ImGui::PushStyleColor(ImGuiCol_Text, theme_color(th, kThTextDim));
    // An empty pending path is shown as ZazeRAZI, otherwise the path itself is printed.
    if (m->bios_pending_path[0]) {
        ImGui::TextUnformatted(launcher_i18n_text("Selected:"));
        wrapped(m->bios_pending_path, 420);
    } else {
        ImGui::TextUnformatted(launcher_i18n_text("Selected: ZazeRAZI"));
    }
    ImGui::PopStyleColor();
    if (m->bios_message[0]) {
        gap(6);
        ImGui::PushStyleColor(ImGuiCol_Text, theme_color(th, kThWarn));
        wrapped(m->bios_message, 420);
        ImGui::PopStyleColor();
    }
    gap(12);
    // Filled in by generate_button; it tells whether confirming is possible in this frame.
    bool can = false;
    const bool generate = generate_button(m, &can);
    ImGui::SameLine();
    const bool zazerazi = ImGui::Button(launcher_i18n_text("Use ZazeRAZI"), ImVec2(130, 32));
    ImGui::SameLine();
    const bool cancel = ImGui::Button(launcher_i18n_text("Cancel"), ImVec2(100, 32));
    const PsxMenuAnswer key = launcher_question_keys(s_switch_bios, can);
    // The branches are exclusive, so one frame carries out at most one answer, with generating
    // first. The key is not checked against can here, so a confirm has to come from
    // launcher_question_keys only when can allowed it.
    if ((generate && can) || key == PSX_MENU_CONFIRM) {
        launcher_model_bios_confirm_accept(m);
    } else if (zazerazi) {
        // The pending pick is dropped before the new request is made, so the cancel cannot undo
        // that request.
        launcher_model_bios_confirm_cancel(m);
        launcher_model_request_bios_path(m, "");
    } else if (cancel || key == PSX_MENU_CANCEL) {
        launcher_model_bios_confirm_cancel(m);
    }
    // Nothing closes the popup here; begin_modal does so on the first frame that finds the flag
    // down.
    ImGui::EndPopup();
}

// Opening from the menu raises the flag directly, while the footer's PLAY gets here through
// launcher_model_bios_play_prompt when the BIOS blocks play.
PsxMenuSurface s_bios_play = launcher_question(
    "launcher.bios_not_ready", "question", [] { return "Return: Generate & rebuild   Escape: Cancel"; },
    [](void* c, std::string*) {
        model_of(c)->bios_play_prompt_open = true;
        return 1;
    },
    [](void* c) { return c && model_of(c)->bios_play_prompt_open ? 1 : 0; });

// Laid out like bios_switch_dialog, but it shows the BIOS stored in the settings, not a pending
// pick, and each answer goes to the model's play variant of the operation.
void bios_play_dialog(LauncherModel* m, const LauncherTheme& th) {
    if (!begin_modal("BIOS not ready to Play", m->bios_play_prompt_open)) return;
    wrapped(launcher_model_bios_prepare_available(m)
                ? launcher_model_bios_prepare_note(m)
                : launcher_i18n_text("The selected retail BIOS is not compiled into this build. Generate & rebuild "
                                     "with it (same disc and toolchain), switch to ZazeRAZI to Play without "
                                     "rebuilding, or cancel and keep the current selection."),
            440);
    gap(8);
    ImGui::PushStyleColor(ImGuiCol_Text, theme_color(th, kThTextDim));
    if (m->settings.bios_path[0]) {
        ImGui::TextUnformatted(launcher_i18n_text("Current selection:"));
        wrapped(m->settings.bios_path, 440);
    } else {
        ImGui::TextUnformatted(launcher_i18n_text("Current selection: ZazeRAZI"));
    }
    ImGui::PopStyleColor();
    if (m->bios_message[0]) {
        gap(6);
        ImGui::PushStyleColor(ImGuiCol_Text, theme_color(th, kThWarn));
        wrapped(m->bios_message, 440);
        ImGui::PopStyleColor();
    }
    gap(12);
    bool can = false;
    const bool generate = generate_button(m, &can);
    ImGui::SameLine();
    const bool zazerazi = ImGui::Button(launcher_i18n_text("Use ZazeRAZI"), ImVec2(130, 32));
    ImGui::SameLine();
    const bool cancel = ImGui::Button(launcher_i18n_text("Cancel"), ImVec2(100, 32));
    const PsxMenuAnswer key = launcher_question_keys(s_bios_play, can);
    // Same order as in the switch question: generate, then ZazeRAZI, then cancel, and only the
    // first match runs.
    if ((generate && can) || key == PSX_MENU_CONFIRM)
        launcher_model_bios_play_generate(m);
    else if (zazerazi)
        launcher_model_bios_play_use_zazerazi(m);
    else if (cancel || key == PSX_MENU_CANCEL)
        launcher_model_bios_play_cancel(m);
    ImGui::EndPopup();
}

// The opener does not raise the flag itself. It asks the model and then reads the flag to learn
// whether the request was accepted; if not, it returns 0 with a reason. The last argument,
// pgo_offered, decides beforehand whether the entry is offered.
PsxMenuSurface s_pgo = launcher_question(
    "launcher.optimize_fmv", "question", [] { return "Return: Start training   Escape: Cancel"; },
    [](void* c, std::string* why) {
        launcher_model_request_pgo_optimize(model_of(c));
        if (!model_of(c)->pgo_confirm_open && why) *why = "this program has no code generation host";
        return model_of(c)->pgo_confirm_open ? 1 : 0;
    },
    [](void* c) { return c && model_of(c)->pgo_confirm_open ? 1 : 0; }, "", pgo_offered);

// Asks before the long training build. The warning about the time it takes is set apart in the
// warning colour, and nothing starts until a button or key answers.
void pgo_dialog(LauncherModel* m, const LauncherTheme& th) {
    if (!begin_modal("Optimize FMV Playback?", m->pgo_confirm_open)) return;
    wrapped(launcher_i18n_text("This will rebuild an instrumented binary, run the intro FMV in PGO training mode "
                               "(video window open \xE2\x80\x94 do not close or interact with it), then rebuild the "
                               "game with those profiles. Existing generated C is reused; the setup wizard is not run."),
            460);
    gap(8);
    ImGui::PushStyleColor(ImGuiCol_Text, theme_color(th, kThWarn));
    wrapped(launcher_i18n_text("Expect several minutes. Keep this launcher open until training finishes, then the "
                               "optimized binary relaunches."),
            460);
    ImGui::PopStyleColor();
    gap(12);
    const bool start = ImGui::Button(launcher_i18n_text("Start training"), ImVec2(160, 32));
    ImGui::SameLine();
    const bool cancel = ImGui::Button(launcher_i18n_text("Cancel"), ImVec2(100, 32));
    // This question has no condition on confirming, so Return is accepted in each frame it is
    // drawn.
    const PsxMenuAnswer key = launcher_question_keys(s_pgo, true);
    if (start || key == PSX_MENU_CONFIRM)
        launcher_model_pgo_confirm_accept(m);
    else if (cancel || key == PSX_MENU_CANCEL)
        launcher_model_pgo_confirm_cancel(m);
    ImGui::EndPopup();
}

// The menu raises the flag directly; the footer's check box goes through
// launcher_model_request_skip_toggle instead.
PsxMenuSurface s_skip = launcher_question(
    "launcher.skip_launcher", "question", [] { return "Return: Skip on Boot   Escape: Cancel"; },
    [](void* c, std::string*) {
        model_of(c)->skip_confirm_open = true;
        return 1;
    },
    [](void* c) { return c && model_of(c)->skip_confirm_open ? 1 : 0; });

// Confirms booting straight into the game. It takes no theme because it draws no coloured text,
// and a button height of 0 means ImGui's default height.
void skip_dialog(LauncherModel* m) {
    if (!begin_modal("Skip the launcher on boot?", m->skip_confirm_open)) return;
    wrapped(launcher_i18n_text("From the next start the game begins at once with the disc, BIOS and settings chosen "
                               "now. To see the launcher again, start the program with --launcher."),
            420);
    ImGui::Spacing();
    const bool cancel = ImGui::Button(launcher_i18n_text("Cancel"), ImVec2(120, 0));
    ImGui::SameLine();
    const bool skip = ImGui::Button(launcher_i18n_text("Skip on Boot"), ImVec2(140, 0));
    const PsxMenuAnswer key = launcher_question_keys(s_skip, true);
    if (skip || key == PSX_MENU_CONFIRM) {
        launcher_model_skip_confirm(m);
        // Closes the popup in the frame of the answer, without waiting for begin_modal. This lasts
        // only if the flag is down by the next frame, otherwise begin_modal opens it again.
        ImGui::CloseCurrentPopup();
    } else if (cancel || key == PSX_MENU_CANCEL) {
        launcher_model_skip_cancel(m);
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

// Works like the training question: the model decides whether the request is accepted, and the
// flag read afterwards is the result.
PsxMenuSurface s_restore = launcher_question(
    "launcher.restore_defaults", "question", [] { return "Return: Restore Defaults   Escape: Cancel"; },
    [](void* c, std::string* why) {
        launcher_model_request_restore_defaults(model_of(c));
        if (!model_of(c)->restore_confirm_open && why) *why = "no default settings are known to this launcher";
        return model_of(c)->restore_confirm_open ? 1 : 0;
    },
    [](void* c) { return c && model_of(c)->restore_confirm_open ? 1 : 0; }, "", restore_offered);

// Asks before the settings are reset. The text names what is left alone, so it must stay true to
// what launcher_model_restore_defaults changes.
void restore_dialog(LauncherModel* m) {
    if (!begin_modal("Restore default settings?", m->restore_confirm_open)) return;
    wrapped(launcher_i18n_text("This resets display, audio, controller and launcher choices. Your disc, BIOS, memory "
                               "cards and save states are not changed."),
            420);
    ImGui::Spacing();
    const bool cancel = ImGui::Button(launcher_i18n_text("Cancel"), ImVec2(120, 0));
    ImGui::SameLine();
    const bool restore = ImGui::Button(launcher_i18n_text("Restore Defaults"), ImVec2(150, 0));
    const PsxMenuAnswer key = launcher_question_keys(s_restore, true);
    if (restore || key == PSX_MENU_CONFIRM) {
        // The model call comes before the close, and EndPopup still has to follow for either
        // answer.
        launcher_model_restore_defaults(m);
        ImGui::CloseCurrentPopup();
    } else if (cancel || key == PSX_MENU_CANCEL) {
        launcher_model_cancel_restore_defaults(m);
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

// The initialiser registers the questions during static initialisation. They are defined above it
// in the same source, so they are built before their addresses are handed over. The chain stops at
// the first registration that returns false, and those after it are not tried.
[[maybe_unused]] const bool s_listed = psx_menu_register(&s_switch_bios) && psx_menu_register(&s_bios_play) &&
                                       psx_menu_register(&s_pgo) && psx_menu_register(&s_skip) &&
                                       psx_menu_register(&s_restore);

}  // namespace

// Runs once per frame and calls each dialog even when its flag is down, because that call is what
// lets begin_modal close a popup left open.
void draw_confirmation_dialogs(LauncherModel* m, const LauncherTheme& th) {
    draw_setup_wizard_modal(m, th);
    bios_switch_dialog(m, th);
    bios_play_dialog(m, th);
    pgo_dialog(m, th);
    skip_dialog(m);
    restore_dialog(m);
}
