// The first-run set-up wizard: a modal window over the launcher that leads
// the player through the build tools, the BIOS, the disc and generating the
// game from it. It keeps no state: it shows the model's set-up state,
// starts the model's jobs and gives way to the progress window while one
// runs.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/launcher_imgui/folder_links.h"
#include "launcher/launcher_imgui/frontend.h"
#include "launcher/launcher_imgui/panels.h"
#include "launcher/launcher_imgui/pickers.h"
#include "launcher/launcher_imgui/questions.h"
#include "launcher/launcher_imgui/setup.h"
#include "launcher/launcher_imgui/widgets.h"
#include "launcher/launcher_model.h"
#include "launcher/mod_listing.h"

namespace {

// Draws the first-run set-up as one modal popup: a page for the build tools, then one for the
// BIOS, the disc and generating the game. draw_setup_wizard_modal polls the job, hands over to the
// progress window while one runs, and otherwise clears s_primary, draws the page and then reads
// the keys. The page tells through set_primary what Return may do, so key and button share one
// condition and one action. Choices and messages live in the model; statics here hold what Return
// may do, the key line and the measured height of the page.
const char kPopup[] = "First-run setup";
const char kDash[] = "\xE2\x80\x94";

// The page's answer to Return: the button that carries it on (Next, Update,
// Continue to launcher, Generate & rebuild), as the page drew it.
struct Primary {
    // A copy, not a pointer, because a page may build its label in a local buffer that is gone by
    // the time the keys are read.
    char label[96] = "";
    bool ready = false;
    // Null while the page has nothing to carry on; Return then does nothing and the key line names
    // Escape alone.
    void (*action)(LauncherModel*) = nullptr;
    bool finishes = false;  // the wizard is done once it is taken
};
Primary s_primary;
// The question's callback returns a pointer to this buffer, so it is rewritten in place before the
// line is drawn.
char s_setup_keys[160] = "Escape: Close";

// ready has to be the condition that enables the page's button, or Return could do what a click
// cannot. A later call in the same frame replaces an earlier one.
void set_primary(const char* label, bool ready, void (*action)(LauncherModel*), bool finishes = false) {
    std::snprintf(s_primary.label, sizeof s_primary.label, "%s", label);
    s_primary.ready = ready;
    s_primary.action = action;
    s_primary.finishes = finishes;
}

// How the list of questions opens and sees the wizard. Opening sets setup_open, and the popup
// follows when the wizard is next drawn. To count as open the question must also have been drawn
// in the last frame, because setup_open stays set while a job or the file browser takes the
// wizard's place.
PsxMenuSurface s_setup = launcher_question(
    "launcher.setup", "box", [] { return static_cast<const char*>(s_setup_keys); },
    [](void* c, std::string* why) {
        LauncherModel* m = static_cast<LauncherModel*>(c);
        if (!m->codegen_setup) {
            // A caller that wants no reason may pass null for why.
            if (why) *why = "this program has no set-up (it carries no code generation host)";
            return 0;
        }
        m->setup_open = true;
        return 1;
    },
    [](void* c) { return c && static_cast<LauncherModel*>(c)->setup_open && launcher_question_drawn(s_setup) ? 1 : 0; });
// The variable exists to run the call during static initialisation; it stands below s_setup
// because objects in one file are initialised in the order of their definitions.
[[maybe_unused]] const bool s_setup_listed = psx_menu_register(&s_setup);

const char* media_word(const LauncherModel* m) { return m->media_word && *m->media_word ? m->media_word : "ROM"; }
const char* game_title(const LauncherModel* m) { return m->title && *m->title ? m->title : "this game"; }
// Either hook is enough. Both the generate step and the footer's choice of button depend on this.
bool has_prepare(const LauncherModel* m) { return m->prepare_disc_hook || m->generate_hook; }
bool has_text(const char* s) { return s && *s; }

// Prints the text as it is, so a percent sign in a path or a message is not read as a format. It
// wraps at the position the caller has pushed.
void text_in(const LauncherTheme& th, int slot, const char* text) {
    ImGui::PushStyleColor(ImGuiCol_Text, theme_color(th, slot));
    ImGui::TextUnformatted(text);
    ImGui::PopStyleColor();
}

void heading(const LauncherTheme& th, const char* text) { text_in(th, kThAccent, text); }

void status_lines(const LauncherModel* m, const LauncherTheme& th) {
    if (m->job_status[0]) text_in(th, kThOk, m->job_status);
    if (m->job_error[0]) text_in(th, kThWarn, m->job_error);
}

// Ends with SameLine, so whatever the caller draws next stands beside the word.
void ok_or_needed(bool ok, const LauncherTheme& th) {
    ImGui::AlignTextToFramePadding();
    text_in(th, ok ? kThOk : kThWarn, launcher_i18n_text(ok ? "OK" : "Needed"));
    ImGui::SameLine();
}

// Asks about the item drawn last, so it must directly follow its button. A null tip shows nothing,
// which lets a caller pass on a blocker text that may be null.
void disabled_tip(const char* tip) {
    if (tip && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", tip);
}

bool button_if(bool enabled, const char* label, ImVec2 size) {
    if (!enabled) ImGui::BeginDisabled();
    const bool pressed = ImGui::Button(label, size);
    if (!enabled) ImGui::EndDisabled();
    return pressed && enabled;
}

// Leaves the wizard for the launcher without finishing: nothing is
// generated, and PLAY stays unavailable until the set-up is done (a click on
// it brings the wizard back).
void close_button(LauncherModel* m) {
    if (ImGui::Button(launcher_i18n_text("Close##setup_close"), ImVec2(100, 34))) {
        // The popup itself closes at the end of the frame, when draw_setup_wizard_modal finds the
        // flag lowered. Both messages are emptied so that they do not greet the player when the
        // set-up is opened again.
        m->setup_open = false;
        m->job_status[0] = m->job_error[0] = 0;
    }
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", launcher_i18n_text("Leave the set-up for now. PLAY opens it again."));
}

// One page serves two cases: the first choice of tools, and an update offered while the tools are
// ready and the update has not been skipped. Both use the same choice of source and the same start
// function; they differ in wording, colour and the extra Skip button.
void toolchain_page(LauncherModel* m, const LauncherTheme& th) {
    const bool update = m->toolchain_ready && m->toolchain_update_available && !m->toolchain_update_skipped;
    char text[512];
    heading(th, launcher_i18n_text(update ? "Build tools update" : "Build tools"));
    // Both texts take the game's title as their one %s, so a translation of either has to keep it.
    std::snprintf(text, sizeof text,
                  launcher_i18n_text(update ? "%s found newer build tools. Update now (recommended), keep the installed "
                                              "ones for this session, or install them from a .zip file."
                                            : "%s translates the game's code on this computer and builds it with a C++ "
                                              "compiler. The one installed on this system is used; a build-tools pack "
                                              "(.zip) is needed only on a computer without one."),
                  game_title(m));
    text_in(th, kThTextDim, text);
    ImGui::Spacing();
    ImGui::TextUnformatted(launcher_i18n_text("1. Build tools"));
    text_in(th, kThTextDim,
            launcher_i18n_text("Untick to choose a build-tools pack (.zip) instead of the tools installed here."));
    const char* installed = m->toolchain_update_version;
    const char* latest = m->toolchain_update_note;
    // toolchain_update_version is shown as the installed version and toolchain_update_note as the
    // latest. If one is empty a dash stands for it; with both empty and no update the line is left
    // out.
    if (update || installed[0] || latest[0]) {
        char line[160];
        std::snprintf(line, sizeof line, launcher_i18n_text("Installed: %s   Latest: %s"), installed[0] ? installed : kDash,
                      latest[0] ? latest : kDash);
        text_in(th, update ? kThWarn : kThOk, line);
    }
    bool automatic = m->toolchain_download_allowed;
    // ImGui writes to the local copy, and the model changes only on a click. Ticking the box also
    // drops the last error.
    if (ImGui::Checkbox(launcher_i18n_text("Use the build tools installed on this system##tc"), &automatic)) {
        m->toolchain_download_allowed = automatic;
        if (automatic) m->job_error[0] = 0;
    }
    if (!m->toolchain_download_allowed) {
        ImGui::Spacing();
        ImGui::TextUnformatted(launcher_i18n_text("Build-tools pack"));
        text_in(th, kThTextDim, launcher_i18n_text("Choose the build-tools pack (.zip) to install."));
        // This mark says that a pack has been chosen; it does not look into the file.
        ok_or_needed(m->toolchain_zip_path[0] != 0, th);
        char shown[320];
        if (m->toolchain_zip_path[0])
            elide_left(m->toolchain_zip_path, 320, shown, sizeof shown);
        else
            std::snprintf(shown, sizeof shown, "%s", launcher_i18n_text("(none selected)"));
        ImGui::AlignTextToFramePadding();
        text_in(th, m->toolchain_zip_path[0] ? kThText : kThTextDim, shown);
        ImGui::SameLine();
        ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(12, 6));
        if (ImGui::Button(launcher_i18n_text("Browse zip\xE2\x80\xA6##tc"), ImVec2(128, 32))) {
            PickRequest r;
            r.kind = open_file;
            r.title = launcher_i18n_text("Select a build-tools pack (.zip)");
            r.filters = {"*.zip"};
            r.filter_label = launcher_i18n_text("Build-tools packs (.zip)");
            if (m->toolchain_zip_path[0]) r.start_path = m->toolchain_zip_path;
            // May run in a later frame, when the picker answers, so it captures the model pointer
            // and none of this function's locals; the model must outlive the request. A null path
            // changes nothing, and a pack chosen earlier stays.
            r.on_pick = [m](const char* path) {
                if (!path) return;
                lm_copy(m->toolchain_zip_path, sizeof m->toolchain_zip_path, path);
                m->job_error[0] = 0;
            };
            ui_pick(m, std::move(r));
        }
        ImGui::PopStyleVar();
    }
    ImGui::Spacing();
    status_lines(m, th);
    ImGui::Spacing();
    // Asked after the checkbox has been handled, and once, so that the button, its tip and Return
    // agree within the frame.
    const bool can = launcher_model_can_advance_toolchain(m);
    set_primary(update ? "Update" : "Next", can, launcher_model_start_ensure_toolchain);
    // If this starts a job, the end of the wizard's frame closes the popup and brings up the
    // progress window.
    if (button_if(can, launcher_i18n_text(update ? "Update##tc_next" : "Next##tc_next"), ImVec2(140, 34)))
        launcher_model_start_ensure_toolchain(m);
    if (!can) disabled_tip(launcher_i18n_text("Tick \"Use the build tools installed on this system\" or choose a pack"));
    if (update) {
        ImGui::SameLine();
        if (ImGui::Button(launcher_i18n_text("Skip for now##tc_skip"), ImVec2(140, 34)))
            launcher_model_skip_toolchain_update(m);
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("%s", launcher_i18n_text("Keep the installed build tools for this session."));
    }
    ImGui::SameLine();
    close_button(m);
    ImGui::SameLine();
    // A launch_request other than 0 also makes the wizard close its popup at the end of the frame.
    if (ImGui::Button(launcher_i18n_text("Quit"), ImVec2(100, 34))) m->launch_request = 2;
}

// The first case that applies wins: files to confirm for a finished build, a reason given by the
// model, a rebuild for another BIOS, then the plain first set-up. With both a reason and a needed
// rebuild, the reason is therefore the one shown.
void media_heading(LauncherModel* m, const LauncherTheme& th, bool confirm_only, bool needs_rebuild) {
    char head[160], text[640];
    const bool bios = m->bios_selectable;
    if (confirm_only && !needs_rebuild) {
        std::snprintf(head, sizeof head, launcher_i18n_text(bios ? "Confirm BIOS and %s" : "Confirm %s"), media_word(m));
        if (bios)
            std::snprintf(text, sizeof text,
                          launcher_i18n_text("This build is already generated. Select a PlayStation BIOS (or keep "
                                             "ZazeRAZI) and a Redump-style .cue with sibling .bin tracks so %s can "
                                             "launch. Your previous disc/BIOS picks were cleared from settings."),
                          game_title(m));
        else
            std::snprintf(text, sizeof text,
                          launcher_i18n_text("This build is already ready. Confirm a playable %s below \xE2\x80\x94 the "
                                             "previous pick was cleared from settings."),
                          media_word(m));
    } else if (has_text(m->setup_reason_title)) {
        std::snprintf(head, sizeof head, "%s", launcher_i18n_text(m->setup_reason_title));
        std::snprintf(text, sizeof text, "%s", has_text(m->setup_reason_text) ? m->setup_reason_text : "");
    } else if (needs_rebuild) {
        // The footer makes the same test to choose its button's label, so heading and button speak
        // of the same action.
        if (launcher_model_bios_prepare_available(m)) {
            std::snprintf(head, sizeof head, "%s", launcher_model_bios_prepare_title(m));
            std::snprintf(text, sizeof text, "%s", launcher_model_bios_prepare_note(m));
        } else {
            std::snprintf(head, sizeof head, "%s", launcher_i18n_text("Rebuild required for this BIOS"));
            std::snprintf(text, sizeof text,
                          launcher_i18n_text("%s was built against a different BIOS. Keep your selection below and "
                                             "choose Generate & rebuild to compile this one in (you need a disc image "
                                             "for that), or switch back to ZazeRAZI to play now."),
                          game_title(m));
        }
    } else {
        std::snprintf(head, sizeof head, launcher_i18n_text("Set up %s"), game_title(m));
        std::snprintf(text, sizeof text,
                      launcher_i18n_text("%s plays from an image of your own game disc. Choose it below; the first "
                                         "time, the game's code is translated from it on this computer, which takes "
                                         "several minutes, once. You must own the disc."),
                      game_title(m));
    }
    heading(th, head);
    text_in(th, kThTextDim, text);
    ImGui::Spacing();
}

void bios_step(LauncherModel* m, const LauncherTheme& th) {
    // With no path set, the built-in BIOS is the selected one. This is separate from bios_ok: a
    // chosen image can fail its check, and so can the built-in one.
    const bool set = m->settings.bios_path[0] != 0;
    // The built-in BIOS is offered as working only when its check passed.
    const bool builtin_works = !set && m->bios_ok;
    ImGui::TextUnformatted(launcher_i18n_text(builtin_works ? "1. PlayStation BIOS (optional)" : "1. PlayStation BIOS"));
    text_in(th, kThTextDim,
            launcher_i18n_text(builtin_works ? "The built-in BIOS (ZazeRAZI) works; nothing to do here. Choose a BIOS "
                                               "image of your own console only if you want to use it (a 512 KB file)."
                                             : "Choose a BIOS image of your own console (a 512 KB file), or use the "
                                               "built-in BIOS (ZazeRAZI) when this build offers it."));
    ok_or_needed(m->bios_ok, th);
    // The path gives way to the two buttons in a narrow window.
    const float room = std::min(300.0f, ImGui::GetContentRegionAvail().x - 120 - 128 - 3 * ImGui::GetStyle().ItemSpacing.x);
    char shown[320];
    elide_left(set ? m->settings.bios_path : "ZazeRAZI", std::max(60.0f, room), shown, sizeof shown);
    ImGui::AlignTextToFramePadding();
    text_in(th, set ? kThText : kThTextDim, shown);
    ImGui::SameLine();
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(12, 6));
    if (ImGui::Button(launcher_i18n_text("Browse BIOS##setup"), ImVec2(120, 32)))
        request_bios_picker(m, launcher_i18n_text("Select PlayStation BIOS (SCPH1001.BIN)"));
    ImGui::SameLine();
    // Goes through the model rather than writing bios_path here, since bios_ok and the message on
    // this page have to follow the choice.
    if (button_if(set, launcher_i18n_text("Use ZazeRAZI##setup"), ImVec2(128, 32))) launcher_model_request_bios_path(m, "");
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", launcher_i18n_text(set ? "Switch to bundled ZazeRAZI (no rebuild)."
                                                       : "ZazeRAZI is already selected."));
    ImGui::PopStyleVar();
    // Each of the three flags alone turns the message into a warning; without them it is a plain
    // note.
    if (m->bios_message[0])
        text_in(th, m->bios_mismatch || m->bios_unusable || m->bios_needs_regen ? kThWarn : kThTextDim, m->bios_message);
    ImGui::Spacing();
}

void disc_step(LauncherModel* m, const LauncherTheme& th) {
    // The number follows whether the BIOS step stands above: 2 with it, 1 without. generate_step
    // counts on in the same way with 3 or 2.
    const char* number = m->bios_selectable ? "2" : "1";
    char text[640];
    const int discs = launcher_model_disc_count(m);
    // A set of discs gets one row for each, with the formats in a tip; a single disc shows the
    // formats and the link on the page. The path row below is drawn in both cases.
    if (discs > 1) {
        std::snprintf(text, sizeof text, launcher_i18n_text("%s. Disc images (%d)"), number, discs);
        ImGui::TextUnformatted(text);
        draw_setup_disc_frame(m, th);
    } else {
        std::snprintf(text, sizeof text, launcher_i18n_text("%s. %s image"), number, media_word(m));
        ImGui::TextUnformatted(text);
        std::snprintf(text, sizeof text, "%s", setup_disc_formats_note());
        text_in(th, kThTextDim, text);
        setup_url_link(launcher_i18n_text("Open redumper"), kSetupDumpToolUrl);
    }
    ok_or_needed(setup_disc_ok(m), th);
    const char* path = launcher_model_rom_path(m);
    // The path counts only together with rom_chosen, and it may be null, so it is tested before it
    // is read.
    const bool chosen = m->rom_chosen && path && *path;
    char shown[320];
    if (chosen)
        elide_left(path, 360, shown, sizeof shown);
    else
        std::snprintf(shown, sizeof shown, "%s", launcher_i18n_text("(none selected)"));
    ImGui::AlignTextToFramePadding();
    text_in(th, kThText, shown);
    ImGui::SameLine();
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(12, 6));
    char label[96];
    std::snprintf(label, sizeof label, launcher_i18n_text("Browse %s##setup"), media_word(m));
    if (ImGui::Button(label, ImVec2(128, 32))) {
        char title[96];
        setup_disc_browse_title(media_word(m), title, sizeof title);
        const LauncherSystemProfile* p = m->profile;
        // The profile decides which files the picker asks for; without patterns none are passed.
        if (p && p->disc_patterns && p->disc_pattern_count > 0)
            request_rom_picker(m, title, p->disc_patterns, p->disc_pattern_count, p->disc_filter_label);
        else
            request_rom_picker(m, title, nullptr, 0, nullptr);
    }
    ImGui::PopStyleVar();
    if (m->profile && m->profile->verdict_applies) draw_verdict_block(m, th, ImGui::GetContentRegionAvail().x);
    if (const char* ext = setup_track_image_extension(m)) {
        std::snprintf(text, sizeof text,
                      launcher_i18n_text("You picked a track image (%s). Prefer the matching .cue in the same folder "
                                         "so multitrack discs are handled correctly."),
                      ext);
        text_in(th, kThWarn, text);
    }
    ImGui::Spacing();
}

// Starts the job from the disc chosen above or, with none chosen, from a file asked for here.
void generate_step(LauncherModel* m, const LauncherTheme& th) {
    const char* number = m->bios_selectable ? "3" : "2";
    char text[640];
    if (has_text(m->prepare_step_title))
        std::snprintf(text, sizeof text, "%s. %.127s", number, m->prepare_step_title);
    else
        std::snprintf(text, sizeof text, "%s. %s", number, launcher_i18n_text("Build the game from your disc"));
    ImGui::TextUnformatted(text);
    text_in(th, kThTextDim,
            has_text(m->prepare_step_text)
                ? m->prepare_step_text
                : launcher_i18n_text("Reads the game's code from the disc chosen above and translates it for this "
                                     "computer."));
    // In order: the model's own label, the label for a build that is compiled again afterwards,
    // which takes both the flag and its hook, then the plain one.
    const char* label = has_text(m->prepare_button_label)                ? m->prepare_button_label
                        : m->rebuild_after_generate && m->rebuild_hook ? launcher_i18n_text("Generate & rebuild\xE2\x80\xA6")
                                                                       : launcher_i18n_text("Prepare disc\xE2\x80\xA6");
    // The disc chosen in the step above is the one the job reads; only
    // with none chosen yet does the button ask for one.
    const char* path = launcher_model_rom_path(m);
    const bool chosen = m->rom_chosen && path && *path;
    // With prepare_uses_selected_disc set and no disc chosen, this branch still applies: the
    // button is grey, its tip points to the step above, and no picker is offered here.
    if (chosen || m->prepare_uses_selected_disc) {
        const bool ok = setup_disc_ok(m);
        if (button_if(ok, label, ImVec2(240, 32))) {
            // path is not null here, because setup_disc_ok refuses a null or empty one. The copy
            // gives the call a string of its own, whatever it does to the model's path.
            const std::string disc = path;
            launcher_model_start_prepare_disc(m, disc.c_str());
        }
        if (!ok) {
            std::snprintf(text, sizeof text, launcher_i18n_text("Choose this game's %s above first"), media_word(m));
            disabled_tip(text);
        }
    } else if (ImGui::Button(label, ImVec2(240, 32))) {
        // Every form the disc panel accepts: the generate job reads the boot
        // executable out of any of them.
        PickRequest r;
        r.kind = open_file;
        char title[96];
        setup_disc_browse_title(media_word(m), title, sizeof title);
        r.title = title;
        const LauncherSystemProfile* p = m->profile;
        if (p && p->disc_patterns)
            for (int i = 0; i < p->disc_pattern_count; ++i) r.filters.push_back(p->disc_patterns[i]);
        if (p && p->disc_filter_label) r.filter_label = p->disc_filter_label;
        // A pick starts the job straight away, with no second click; a null path starts nothing.
        r.on_pick = [m](const char* picked) {
            if (picked) launcher_model_start_prepare_disc(m, picked);
        };
        ui_pick(m, std::move(r));
    }
    ImGui::Spacing();
}

// The messages come after the steps, so one written by a step, such as the result of the search
// for other discs, shows in the same frame. The generate step is left out when the files only need
// confirming or there is no hook to run.
void media_body(LauncherModel* m, const LauncherTheme& th) {
    const bool confirm_only = launcher_model_setup_media_confirm_only(m);
    media_heading(m, th, confirm_only, launcher_model_setup_needs_bios_regen(m));
    if (m->bios_selectable) bios_step(m, th);
    disc_step(m, th);
    if (!confirm_only && has_prepare(m)) generate_step(m, th);
    status_lines(m, th);
    ImGui::Spacing();
}

// The buttons under the page. Returns true when the wizard finished (the
// popup is to close).
bool media_footer(LauncherModel* m) {
    const bool confirm_only = launcher_model_setup_media_confirm_only(m);
    const bool needs_rebuild = launcher_model_setup_needs_bios_regen(m);
    bool finished = false;
    bool first = true;
    // Joins the buttons into one row. Which of them comes first depends on the branches below, so
    // SameLine goes before each one except the first.
    auto next = [&] {
        if (!first) ImGui::SameLine();
        first = false;
    };
    if (m->toolchain_step) {
        next();
        if (ImGui::Button(launcher_i18n_text("Back"), ImVec2(100, 34))) {
            m->setup_step = 0;
            // Lifts an earlier skip, so an update that is still available is offered again on the
            // tools page.
            m->toolchain_update_skipped = false;
            m->job_status[0] = m->job_error[0] = 0;
        }
    }
    // The second half is exactly the case in which media_body leaves out the generate step. A
    // needed rebuild thus has one button: here, or in that step.
    if (needs_rebuild && (confirm_only || !has_prepare(m))) {
        next();
        // Null means that the rebuild can start; otherwise this is the text that tells why not, so
        // one pointer serves as both condition and tip.
        const char* blocker = launcher_model_setup_bios_regen_blocker(m);
        const char* label = launcher_model_bios_prepare_available(m) ? launcher_model_bios_prepare_button(m)
                                                                     : launcher_i18n_text("Generate & rebuild");
        set_primary(label, !blocker, launcher_model_setup_start_bios_regen);
        if (button_if(!blocker, label, ImVec2(220, 34))) launcher_model_setup_start_bios_regen(m);
        disabled_tip(blocker);
        ImGui::SameLine();
        if (ImGui::Button(launcher_i18n_text("Use ZazeRAZI"), ImVec2(130, 34))) launcher_model_request_bios_path(m, "");
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("%s", launcher_i18n_text("Play now with the bundled ZazeRAZI (no rebuild)."));
    } else if (m->finish_when_ready) {
        // Here the wizard finishes by itself, without a button, as soon as the model allows it; a
        // launch_request of 3 holds it back. No primary is set, so Return has nothing to take in
        // the meantime.
        if (launcher_model_can_finish_setup(m) && m->launch_request != 3) {
            launcher_model_finish_setup(m);
            finished = true;
        }
    } else {
        next();
        char label[64];
        if (confirm_only)
            std::snprintf(label, sizeof label,
                          launcher_i18n_text(m->bios_selectable ? "Confirm BIOS and %s" : "Confirm %s"), media_word(m));
        else
            std::snprintf(label, sizeof label, "%s", launcher_i18n_text("Continue to launcher"));
        const bool can = launcher_model_can_finish_setup(m);
        // The one primary that finishes the wizard: after Return takes it the popup closes, just
        // as it does after a click. The other actions leave the wizard open unless they start a
        // job.
        set_primary(label, can, launcher_model_finish_setup, true);
        if (button_if(can, label, ImVec2(220, 34))) {
            launcher_model_finish_setup(m);
            finished = true;
        }
        if (!can) disabled_tip(launcher_model_setup_finish_blocker(m));
    }
    next();
    close_button(m);
    next();
    if (ImGui::Button(launcher_i18n_text("Quit"), ImVec2(100, 34))) m->launch_request = 2;
    return finished;
}

}  // namespace

// Folds A to Z by hand, so the result does not depend on the locale. The end of a string is
// compared like any other character: ".bin" and ".bins" differ at the fifth, 0 against 's'.
bool lps_streq_ci(const char* a, const char* b) {
    if (!a || !b) return false;
    for (;; ++a, ++b) {
        char x = *a, y = *b;
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        if (x != y) return false;
        if (!x) return true;
    }
}

// A failure can come at once, from launcher_open_web_url, or later, from
// launcher_take_opener_failure, so each call looks for both. The message is kept in one static
// shared by the links drawn here and stays until the next click.
void setup_url_link(const char* label, const char* url) {
    if (!g_th) return;
    // A page that could not be opened is said under the link, with its
    // address for the player to open by hand.
    static std::string s_failed;
    const bool clicked = text_link(label, *g_th);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", url);
    std::string error;
    if (clicked) {
        s_failed.clear();
        if (!launcher_open_web_url(url, error)) std::fprintf(stderr, "[rui] %s\n", error.c_str());
    }
    // Asked only when the click itself brought no error, so a fresh failure is not replaced by one
    // reported later.
    if (error.empty()) error = launcher_take_opener_failure();
    if (!error.empty()) {
        // The reason is put in brackets within a sentence, so its full stop has to go.
        if (error.back() == '.') error.pop_back();
        s_failed = std::string(launcher_i18n_text("The page could not be opened")) + " (" + error + "): " + url;
    }
    if (!s_failed.empty()) {
        ImGui::PushTextWrapPos(0);
        ImGui::TextColored(theme_color(*g_th, kThWarn), "%s", s_failed.c_str());
        ImGui::PopTextWrapPos();
    }
}

// Asks for a chosen path that is not empty and a size text other than "--"; where the profile has
// verdicts, 0 and 3 are refused as well. The step's mark and the generate button both go by this
// result.
bool setup_disc_ok(const LauncherModel* m) {
    if (!m) return false;
    const char* path = launcher_model_rom_path(m);
    if (!m->rom_chosen || !path || !*path || std::strcmp(m->rom_size_text, "--") == 0) return false;
    if (m->profile && m->profile->verdict_applies) return m->disc_verdict != 0 && m->disc_verdict != 3;
    return true;
}

// Searches the whole path for its last dot, which may belong to a folder: "/my.games/disc" gives
// ".games/disc", which matches neither ending and yields null. The result points into the model's
// path, so it is good only while that path is unchanged.
const char* setup_track_image_extension(const LauncherModel* m) {
    if (!m || !m->rom_chosen) return nullptr;
    const char* path = launcher_model_rom_path(m);
    if (!path || !*path) return nullptr;
    const char* dot = std::strrchr(path, '.');
    if (!dot) return nullptr;
    return lps_streq_ci(dot, ".bin") || lps_streq_ci(dot, ".img") ? dot : nullptr;
}

// setup_open is the lasting wish to show the wizard, and the ImGui popup merely follows it: closed
// for a job, it is opened again here once the job has ended. A running job gets its window even
// with setup_open lowered.
void draw_setup_wizard_modal(LauncherModel* m, const LauncherTheme& th) {
    if (!m || !m->codegen_setup || !(m->setup_open || m->job_running)) return;
    // Comes before job_running is tested, since polling may change it; the other way round, the
    // progress window could be drawn once more after the job had ended.
    launcher_model_poll_prepare_disc(m);
    if (m->job_running) {
        draw_setup_progress_modal(m, th);
        return;
    }
    // The launcher's own file browser (when no desktop dialog can open)
    // takes the wizard's place until it answers; the wizard opens again.
    if (!m->setup_open || builtin_browser_open()) return;
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
    // As wide as the work area between 520 and 640: 600 stays 600, 1280 gives 640, and 400 gives
    // 520.
    const float w = std::max(520.0f, std::min(640.0f, vp->WorkSize.x));
    ImGui::SetNextWindowSizeConstraints(ImVec2(w, 0), ImVec2(w, vp->WorkSize.y * 0.92f));
    if (!ImGui::IsPopupOpen(kPopup)) ImGui::OpenPopup(kPopup);
    if (!ImGui::BeginPopupModal(kPopup, nullptr,
                                ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoMove |
                                    ImGuiWindowFlags_NoSavedSettings))
        return;
    ImGui::PushTextWrapPos(0.0f);
    bool finished = false;
    // Has to come before the page. A page that sets no primary would otherwise leave Return with
    // the action of the frame before.
    set_primary("", false, nullptr);
    if (m->toolchain_step && m->setup_step == 0) {
        toolchain_page(m, th);
    } else {
        // The page scrolls when it is taller than the window allows (a set
        // of several discs); its buttons stay below it, always in view.
        const ImGuiStyle& st = ImGui::GetStyle();
        // The window's greatest height less the title bar, the padding, the button row of 34 and
        // two gaps. With a work area of 720, a frame height of 22 and padding and spacing of 8,
        // that is 662.4 - 22 - 16 - 34 - 16 = 574.4.
        const float cap = vp->WorkSize.y * 0.92f - ImGui::GetFrameHeight() - 2 * st.WindowPadding.y - 34 -
                          2 * st.ItemSpacing.y;
        // The page's height as last measured; it is 0 until the page has been drawn once, and cap
        // is used then.
        static float s_body_h = 0;
        const float h = std::max(60.0f, std::min(s_body_h > 0 ? s_body_h : cap, cap));
        // A page that fits gets its own height and no scrollbar. When its content grows, the child
        // follows one frame later, since the height comes from the last measurement.
        begin_panel_child("##setup_body", ImVec2(0, h), false, s_body_h > cap ? 0 : ImGuiWindowFlags_NoScrollbar);
        // ImGui keeps the wrap position for each window, so the one pushed outside does not reach
        // into this child.
        ImGui::PushTextWrapPos(0.0f);
        media_body(m, th);
        ImGui::PopTextWrapPos();
        // Read inside the child, where the cursor counts from the top of the content, so this is
        // the full height even when the page is scrolled.
        s_body_h = ImGui::GetCursorPosY();
        ImGui::EndChild();
        finished = media_footer(m);
    }
    ImGui::PopTextWrapPos();
    // Return takes the page's button that carries it on; Escape leaves the
    // set-up for the launcher, as "Close" does.
    if (s_primary.action)
        std::snprintf(s_setup_keys, sizeof s_setup_keys, "Return: %s   Escape: Close", s_primary.label);
    else
        std::snprintf(s_setup_keys, sizeof s_setup_keys, "Escape: Close");
    // Comes after the page has set s_primary and the key line has been rebuilt, since it uses
    // both. While the page's button is grey it is told that no answer is ready.
    const PsxMenuAnswer key = launcher_question_keys(s_setup, s_primary.action && s_primary.ready);
    // finished is tested first, so a click and Return in the same frame do not finish the set-up
    // twice.
    if (!finished && key == PSX_MENU_CONFIRM && s_primary.action) {
        s_primary.action(m);
        finished = s_primary.finishes;
    }
    if (!finished && key == PSX_MENU_CANCEL) {
        m->setup_open = false;
        m->job_status[0] = m->job_error[0] = 0;
    }
    // The popup closes when the set-up is done, a job has started, the player has left it, or a
    // launch request waits. After a job started with setup_open still set, the wizard comes back
    // by itself.
    if (finished || m->job_running || !m->setup_open || m->launch_request != 0) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    // Stands after EndPopup, so the progress popup is opened from the same window as in the early
    // branch above and gets the same id. Drawing it here shows it in the very frame that started
    // the job.
    if (m->job_running) draw_setup_progress_modal(m, th);
}
