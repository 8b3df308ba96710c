// What the set-up wizard shows while a job runs on the prepare thread (a
// window that cannot be dismissed, with a status of fixed height so that
// the window keeps still), and its disc step for a set of several discs.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/launcher_imgui/frontend.h"
#include "launcher/launcher_imgui/pickers.h"
#include "launcher/launcher_imgui/setup.h"
#include "launcher/launcher_imgui/widgets.h"
#include "launcher/launcher_model.h"
#include "launcher/mod_listing.h"

// Draws the two parts of the set-up that stand beside the wizard's own pages: the modal window
// shown while a job runs, and the list of slots for a game of several discs. Both read the model
// afresh on each call and keep no state; the disc list writes its search result to job_status,
// which the wizard's page prints further down. The job window trims its status with
// setup_status_fit, which is handed its measuring function and so makes no ImGui calls itself. The
// wording helpers are shared by the disc list and the wizard.
const char* const kDiscPatterns[6] = {"*.cue", "*.bin", "*.img", "*.iso", "*.car", "*.chd"};
const char kSetupDumpToolUrl[] = "https://github.com/superg/redumper";

const char* setup_disc_formats_note() {
    return launcher_i18n_text(
        "Accepted disc images: .cue (with its .bin track files beside it), .bin, .iso, .img, .chd, and the .car "
        "files of the official re-release. A disc with several tracks needs its .cue. To make an image of your own "
        "disc, use a disc-dumping program such as redumper.");
}

// The translated text is the format, so a translation has to keep its one %s. A title too long for
// out_size is cut and still terminated.
void setup_disc_browse_title(const char* disc_label, char* out, size_t out_size) {
    std::snprintf(out, out_size, launcher_i18n_text("Select %s (.cue/.bin/.iso/.img/.chd/.car)"), disc_label);
}

namespace {

const char kEllipsis[] = "\xE2\x80\xA6";

// Copies n bytes, or out_size - 1 if that is less, and terminates them: 300 bytes into a buffer of
// 260 become 259. The text need not end at n, so a caller can pass a prefix.
void copy_cut(char* out, size_t out_size, const char* text, size_t n) {
    if (!out || out_size == 0) return;
    if (n >= out_size) n = out_size - 1;
    std::memcpy(out, text, n);
    out[n] = 0;
}

// Back to the first byte of the UTF-8 sequence the cut falls in.
size_t char_start(const char* text, size_t cut) {
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    // The loop has walked back over continuation bytes (10xxxxxx). For "ab" followed by the
    // three-byte ellipsis, cuts at 3 and 4 both give 2, while a cut at 5, behind it, stays.
    return cut;
}

struct WrapMeasure {
    float wrap;
};
// user must point to a WrapMeasure; it brings the wrap width through setup_status_fit, which knows
// nothing of it.
float wrapped_height(const char* text, void* user) {
    return ImGui::CalcTextSize(text, nullptr, false, static_cast<WrapMeasure*>(user)->wrap).y;
}

}  // namespace

// "WARNING" counts only at the start, the other two phrases anywhere, and upper and lower case are
// told apart.
bool setup_status_is_warning(const char* s) {
    if (!s) return false;
    return std::strncmp(s, "WARNING", 7) == 0 || std::strstr(s, "Do not close") || std::strstr(s, "DO NOT");
}

// Cuts the status to 259 bytes and measures that whole; only if it is too high does it search by
// halving for the longest prefix that fits with the ellipsis. The search relies on the height not
// falling as the text grows. Null counts as empty text.
void setup_status_fit(const char* status, float max_h, char* out, size_t out_size,
                      float (*height)(const char* text, void* user), void* user) {
    if (!out || out_size == 0) return;
    char whole[260];
    size_t n = std::min(std::strlen(status ? status : ""), sizeof whole - 1);
    // Only a status that fills the buffer can have been cut inside a character. Reading status[n]
    // stays in bounds, since n is at most its length and the terminator stands there.
    n = status && n == sizeof whole - 1 ? char_start(status, n) : n;
    copy_cut(whole, sizeof whole, status ? status : "", n);
    if (height(whole, user) <= max_h) {
        copy_cut(out, out_size, whole, n);
        return;
    }
    char trial[264];
    auto fits = [&](size_t len) {
        // Rounding down to a whole character means neighbouring lengths can give the same trial.
        // The longest trial is 258 bytes and 4 more for the ellipsis with its terminator, 262 of
        // the 264.
        len = char_start(whole, len);
        std::memcpy(trial, whole, len);
        std::memcpy(trial + len, kEllipsis, sizeof kEllipsis);
        return height(trial, user) <= max_h;
    };
    // The longest prefix (with "…") that fits: lo always fits, hi never.
    size_t lo = 0, hi = n;
    // With n = 100 and room for 40 bytes this tries 50, 25, 37, 43, 40 and 41 and stops at lo =
    // 40. Length 0, the ellipsis alone, is taken to fit untested, so there is a result even for a
    // box too low for it.
    while (hi - lo > 1) {
        const size_t mid = (lo + hi) / 2;
        if (fits(mid))
            lo = mid;
        else
            hi = mid;
    }
    // fits rounded its own copy of the length, so lo may still lie inside a character; the same
    // rounding makes the text shown the one that was measured.
    lo = char_start(whole, lo);
    char shown[264];
    std::memcpy(shown, whole, lo);
    std::memcpy(shown + lo, kEllipsis, sizeof kEllipsis);
    copy_cut(out, out_size, shown, std::strlen(shown));
}

// Opens its popup by itself while a job runs, and closes it when called with none running. The
// null passed for the open flag leaves the window without a close button.
void draw_setup_progress_modal(LauncherModel* m, const LauncherTheme& th) {
    const char* kName = "Setup progress";
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSizeConstraints(ImVec2(480, 0), ImVec2(480, vp->Size.y));
    if (m->job_running && !ImGui::IsPopupOpen(kName)) ImGui::OpenPopup(kName);
    if (!ImGui::BeginPopupModal(kName, nullptr,
                                ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoMove |
                                    ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings))
        return;
    if (!m->job_running) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return;
    }
    const float W = ImGui::GetContentRegionAvail().x;
    // The first text that is not empty wins: the job's title, the prepare button's label, then a
    // general word.
    const char* heading = m->job_title[0]                                           ? m->job_title
                          : m->prepare_button_label && *m->prepare_button_label ? m->prepare_button_label
                                                                                  : launcher_i18n_text("Setup");
    ImGui::TextColored(theme_color(th, kThAccent), "%s", heading);
    char line[320];
    std::snprintf(line, sizeof line, launcher_i18n_text("Please wait \xE2\x80\x94 %s is working. Do not close this window."),
                  m->title && *m->title ? m->title : "this game");
    // Wraps at the same width W that wrapped_height measures with; if the two differed, a status
    // found to fit two lines could be drawn in three.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + W);
    ImGui::TextColored(theme_color(th, kThTextDim), "%s", line);

    const char* status = m->job_status[0] ? m->job_status : launcher_i18n_text("Working\xE2\x80\xA6");
    // Two lines with 1 to spare for rounding: at a line height of 16 the box is 33, so two lines
    // (32) fit and three (48) do not.
    const float box_h = 2 * ImGui::GetTextLineHeight() + 1;
    WrapMeasure wm{W};
    char shown[300];
    setup_status_fit(status, box_h, shown, sizeof shown, wrapped_height, &wm);
    const float top = ImGui::GetCursorPosY();
    // The colour is judged from the full status, so a warning phrase cut off by the ellipsis still
    // counts.
    ImGui::TextColored(theme_color(th, setup_status_is_warning(status) ? kThWarn : kThAccent), "%s", shown);
    // Moves on by the height of the box, not of the text, so the bar keeps its place when the
    // status grows from one line to two.
    ImGui::SetCursorPosY(top + box_h + ImGui::GetStyle().ItemSpacing.y);

    // With a negative job_progress the bar shows job_spinner instead. Either is clamped to 0 to 1,
    // and the empty overlay text replaces ImGui's percentage.
    const float fraction = m->job_progress >= 0 ? m->job_progress : m->job_spinner;
    ImGui::ProgressBar(std::min(1.0f, std::max(0.0f, fraction)), ImVec2(W, 14), "");
    if (m->job_error[0]) ImGui::TextColored(theme_color(th, kThWarn), "%s", m->job_error);
    ImGui::PopTextWrapPos();
    ImGui::EndPopup();
}

void draw_setup_disc_frame(LauncherModel* m, const LauncherTheme& th) {
    const int n = launcher_model_disc_count(m), r = launcher_model_discs_ready_count(m);
    char text[768];
    std::snprintf(text, sizeof text, launcher_i18n_text("%d of %d located"), r, n);
    ImGui::TextColored(theme_color(th, r >= n ? kThOk : kThWarn), "%s", text);
    ImGui::SameLine();
    ImGui::TextColored(theme_color(th, kThTextDim), "%s", launcher_i18n_text("- all discs are required."));
    ImGui::SameLine();
    ImGui::TextColored(theme_color(th, kThTextDim), "%s", "(?)");
    if (ImGui::IsItemHovered()) {
        ImGui::BeginTooltip();
        ImGui::PushTextWrapPos(32 * ImGui::GetFontSize());
        std::snprintf(text, sizeof text, "%s\n\n%s", setup_disc_formats_note(),
                      launcher_i18n_text("All discs of the set are needed. Pick one, then \"Find other discs\" looks "
                                         "for the rest beside it."));
        ImGui::TextUnformatted(text);
        ImGui::PopTextWrapPos();
        ImGui::EndTooltip();
    }

    const ImGuiStyle& st = ImGui::GetStyle();
    // One row for each disc plus the padding above and below, so the list needs no scrollbar: 4
    // discs at 27 with a padding of 8 give 124.
    const float area_h = n * ImGui::GetFrameHeightWithSpacing() + 2 * st.WindowPadding.y;
    begin_panel_child("##setup_discs", ImVec2(0, area_h), true, ImGuiWindowFlags_NoScrollbar);
    for (int i = 0; i < n; ++i) {
        // The rows' buttons share one label; the index on the id stack keeps them apart.
        ImGui::PushID(i);
        const float x0 = ImGui::GetCursorPosX();
        const char* label = launcher_model_disc_label(m, i);
        ImGui::AlignTextToFramePadding();
        ImGui::TextColored(theme_color(th, kThText), "%s", label);
        ImGui::SameLine(x0 + 72);
        // Leaves 100 for the button, 88 wide, and a gap of 12, but keeps at least 40 for the text.
        const float room = std::max(40.0f, ImGui::GetContentRegionAvail().x - 100);
        char shown[320];
        if (launcher_model_disc_ready(m, i)) {
            const char* path = launcher_model_disc_path(m, i);
            elide_left(path, room, shown, sizeof shown);
            ImGui::TextColored(theme_color(th, kThText), "%s", shown);
            if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", path);
        } else if (const char* name = launcher_model_disc_suggested_name(m, i); name && *name) {
            elide_left(name, room, shown, sizeof shown);
            ImGui::TextColored(theme_color(th, kThTextDim), "%s", shown);
            if (ImGui::IsItemHovered())
                ImGui::SetTooltip("%s\n%s", launcher_i18n_text("Look for a file named:"), name);
        } else {
            ImGui::TextColored(theme_color(th, kThTextDim), "%s", launcher_i18n_text("(not selected)"));
        }
        ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - 88);
        if (ImGui::Button(launcher_i18n_text("Browse"), ImVec2(88, 0))) {
            char title[96];
            setup_disc_browse_title(label, title, sizeof title);
            // The 6 is the length of kDiscPatterns; a pattern added there has to change this count
            // and the declaration too.
            request_disc_slot_picker(m, i, title, kDiscPatterns, 6,
                                     launcher_i18n_text("Disc image (.cue .bin .iso .img .chd .car)"));
        }
        ImGui::PopID();
    }
    ImGui::EndChild();

    // The search needs one located disc to start from and one still missing to look for.
    const bool enabled = r > 0 && r < n;
    if (!enabled) ImGui::BeginDisabled();
    if (ImGui::Button(launcher_i18n_text("Find other discs"), ImVec2(150, 28))) {
        const int k = launcher_model_autofill_sibling_discs(m);
        // The wizard prints job_status after it has drawn this list, so the result appears in the
        // same frame.
        if (k > 0)
            std::snprintf(m->job_status, sizeof m->job_status, launcher_i18n_text("Located %d more disc image(s)."), k);
        else
            std::snprintf(m->job_status, sizeof m->job_status, "%s",
                          launcher_i18n_text("No sibling disc images found next to the one you picked -- browse for "
                                             "them."));
    }
    if (!enabled) ImGui::EndDisabled();
    // EndDisabled adds no item, so this still asks about the button. It is grey with all discs
    // located too, but then this tip would not apply.
    if (r == 0 && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", launcher_i18n_text("Pick one disc first, then this looks for the rest."));
}
