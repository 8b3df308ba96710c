// View 4: the switch between the feature list and the installed packages,
// and for packages a searchable list with a detail pane (version roll-back
// and removal).
#include <imgui.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/launcher_imgui/frontend.h"
#include "launcher/launcher_imgui/widgets.h"
#include "launcher/launcher_imgui/mods.h"
#include "launcher/launcher_imgui/questions.h"
#include "launcher/launcher_model.h"
#include "launcher/mod_listing.h"

namespace {

// Clears the record first, so fields the provider leaves alone read as empty instead of holding
// stale bytes. False means the provider refused the index or the package is not meant to be
// listed; callers skip it either way. Row numbers therefore stay provider indices, possibly with
// gaps, and are not positions in the visible list.
bool fetch_package(const RecompLauncherCModProvider* p, int index, RecompLauncherCModPackage& out) {
    std::memset(&out, 0, sizeof out);
    return p->package_get(p->ctx, index, &out) && launcher_mod_package_listed(p, out.id);
}

// Both the modal's title and its ImGui id: OpenPopup and BeginPopupModal must be given the same
// text in the same id scope, or the question never shows.
const char kRemovePopup[] = "Remove mod package?";
bool s_remove_asked = false;  // a tool asked for the question; the detail pane opens it

// The question of the selected package's Remove button.
PsxMenuSurface s_remove = launcher_question(
    "launcher.remove_package", "question", [] { return "Return: Remove   Escape: Cancel"; },
    [](void* c, std::string* why) {
        // The context is cast without a check, so the surface has to be opened with the
        // LauncherModel as its context.
        LauncherModel* m = static_cast<LauncherModel*>(c);
        const RecompLauncherCModProvider* p = m->mod_provider;
        // A provider lacking any of these callbacks counts as having no packages, which leads to
        // the refusal text below.
        const int count = p && p->package_count && p->package_get && p->remove ? p->package_count(p->ctx) : 0;
        for (int i = 0; i < count; ++i) {
            RecompLauncherCModPackage pkg;
            // Takes the first listed package that can be removed, whatever was selected before.
            if (!fetch_package(p, i, pkg) || !pkg.removable) continue;
            // The modal is opened only while the detail pane is drawn, so the view, tab and
            // selection are first set to lead there. Emptying the search keeps the chosen row
            // visible in the list. The flag then does the rest on the next draw.
            launcher_model_set_view(m, 4);
            m->mods_tab = 1;
            m->mod_selected = i;
            m->mod_search[0] = 0;
            s_remove_asked = true;
            return 1;
        }
        if (why) *why = "no installed package can be removed (mods/installed holds none)";
        return 0;
    },
    [](void*) { return s_remove_asked || launcher_question_drawn(s_remove) ? 1 : 0; });
// The bool exists only to run the registration during static initialization. It must stay below
// s_remove, because objects in one source file are initialized in order of definition.
[[maybe_unused]] const bool s_remove_listed = psx_menu_register(&s_remove);

// Works on the record the caller fetched for this frame. Switching a version or removing the
// package changes the provider at once, but pkg keeps its old values until the next frame fetches
// again.
void draw_package_detail(LauncherModel* m, const LauncherTheme& th, const RecompLauncherCModPackage& pkg) {
    const RecompLauncherCModProvider* p = m->mod_provider;
    ImGui::TextColored(theme_color(th, kThLink), "%s", pkg.name);
    ImGui::SameLine();
    ImGui::TextColored(theme_color(th, kThTextDim), "%s", pkg.version);
    if (pkg.author[0]) draw_linkified_mod_author(m, pkg.author, pkg.author_links, pkg.author_link_count, th);
    if (pkg.description[0]) ImGui::TextWrapped("%s", pkg.description);
    if (pkg.source_url[0]) {
        ImGui::TextColored(theme_color(th, kThTextDim), "%s", launcher_i18n_text("Source: "));
        ImGui::SameLine(0, 0);
        if (text_link(pkg.source_name[0] ? pkg.source_name : launcher_i18n_text("Project page"), th))
            open_mod_link(m, pkg.source_url);
        // The link text comes from the manifest and may be any name, so the tooltip shows the
        // address it really opens.
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", pkg.source_url);
    }
    if (pkg.license[0]) ImGui::TextColored(theme_color(th, kThTextDim), "License: %s", pkg.license);
    if (pkg.has_warning && pkg.warning[0]) {
        ImGui::PushStyleColor(ImGuiCol_Text, theme_color(th, kThWarn));
        ImGui::TextWrapped("%s", pkg.warning);
        ImGui::PopStyleColor();
    }
    ImGui::Spacing();
    // All three callbacks are needed to list and switch versions; without one of them the count is
    // 0 and the combo is left out. A single version leaves nothing to switch to, so it shows no
    // combo either.
    const int versions = p->version_count && p->version_get && p->select ? p->version_count(p->ctx, pkg.id) : 0;
    if (versions > 1) {
        ImGui::SameLine();
        ImGui::SetNextItemWidth(170);
        if (ImGui::BeginCombo("##mod_version", pkg.version)) {
            for (int i = 0; i < versions; ++i) {
                RecompLauncherCModVersion v;
                std::memset(&v, 0, sizeof v);
                if (!p->version_get(p->ctx, pkg.id, i, &v)) continue;
                // The index as id keeps two rows apart even if their version texts are equal.
                ImGui::PushID(i);
                if (ImGui::Selectable(v.version, v.selected != 0)) {
                    if (p->select(p->ctx, pkg.id, v.version))
                        m->mod_status_text[0] = 0;  // an earlier refusal no longer stands
                    else
                        mod_note_error(m);
                }
                if (v.selected) ImGui::SetItemDefaultFocus();
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", launcher_i18n_text("Select an installed version (rollback)"));
    }
    if (pkg.removable && p->remove) {
        ImGui::SameLine();
        // A request from the surface acts like one click on the button. Clearing the flag right
        // after keeps the modal from being reopened every frame. Since this happens only for a
        // removable package, the request stays pending until such a package is drawn.
        if (ImGui::Button(launcher_i18n_text("Remove")) || s_remove_asked) ImGui::OpenPopup(kRemovePopup);
        s_remove_asked = false;
        if (ImGui::BeginPopupModal(kRemovePopup, nullptr,
                                   ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings)) {
            ImGui::Text(launcher_i18n_text("Remove %s %s from this installation?"), pkg.name, pkg.version);
            ImGui::TextColored(theme_color(th, kThTextDim), "%s",
                               launcher_i18n_text(pkg.enabled ? "Its features are switched off and its files deleted."
                                                              : "Its files are deleted."));
            const bool cancel = ImGui::Button(launcher_i18n_text("Cancel"), ImVec2(110, 0));
            ImGui::SameLine();
            const bool remove = ImGui::Button(launcher_i18n_text("Remove"), ImVec2(110, 0));
            // Escape answers as Cancel does, Return as Remove.
            const PsxMenuAnswer key = launcher_question_keys(s_remove, true);
            if (cancel || key == PSX_MENU_CANCEL) ImGui::CloseCurrentPopup();
            if (remove || key == PSX_MENU_CONFIRM) {
                // Id and version go together: the request names the version on display, not every
                // installed version of the package.
                if (p->remove(p->ctx, pkg.id, pkg.version)) {
                    // Steps the selection back, for example from 3 to 2, so removing the last row
                    // does not leave it past the end; 0 stays 0. If the new index is not a listed
                    // package, the page's next pass over the list corrects it.
                    if (m->mod_selected > 0) --m->mod_selected;
                    m->mod_status_text[0] = 0;
                } else {
                    mod_note_error(m);
                }
                // The modal closes after a failure too; the error is then read in the page's
                // status line.
                ImGui::CloseCurrentPopup();
            }
            ImGui::EndPopup();
        }
    }
    ImGui::Separator();
}

}  // namespace

void draw_mods_page(LauncherModel* m, const LauncherTheme& th) {
    const RecompLauncherCModProvider* p = m->mod_provider;
    if (!p) return;
    // Any stored value other than 1 reads as the features tab, and the normalized value is written
    // back below.
    int tab = m->mods_tab == 1 ? 1 : 0;
    ImGui::RadioButton(launcher_i18n_text("Features"), &tab, 0);
    ImGui::SameLine();
    ImGui::RadioButton(launcher_i18n_text("Installed packages"), &tab, 1);
    m->mods_tab = uint8_t(tab);
    ImGui::Spacing();
    if (tab == 0) {
        draw_mod_features(m, th);
        return;
    }
    if (!p->package_count || !p->package_get) return;
    draw_mod_install_button(m, false);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(300);
    ImGui::InputTextWithHint("##mod_search", launcher_i18n_text("Search mods and options..."), m->mod_search,
                             sizeof m->mod_search);
    // A refusal can be a long sentence: on a line of its own, wrapped, as on
    // the features tab.
    if (m->mod_status_text[0]) {
        ImGui::PushStyleColor(ImGuiCol_Text, theme_color(th, kThWarn));
        ImGui::TextWrapped("%s", m->mod_status_text);
        ImGui::PopStyleColor();
    }
    ImGui::Spacing();

    const int count = p->package_count(p->ctx);
    // first is the lowest listed index. It and selected_listed are both settled before the search
    // filter is applied, so typing a search that hides the selected row does not change the
    // selection.
    int first = -1, shown = 0;
    bool selected_listed = false;
    begin_panel_child("##mod_list", ImVec2(300, 0), true);
    for (int i = 0; i < count; ++i) {
        RecompLauncherCModPackage pkg;
        if (!fetch_package(p, i, pkg)) continue;
        if (first < 0) first = i;
        if (i == m->mod_selected) selected_listed = true;
        if (!mod_text_matches(m->mod_search, pkg)) continue;
        ++shown;
        char label[200];
        std::snprintf(label, sizeof label, "%s\n%s", pkg.name, pkg.version);
        ImGui::PushID(i);
        // Stores the provider index, so a click is already reflected in the detail pane drawn
        // later in this frame.
        if (ImGui::Selectable(label, i == m->mod_selected, 0, ImVec2(0, 52))) m->mod_selected = i;
        ImGui::PopID();
    }
    if (shown == 0) ImGui::TextColored(theme_color(th, kThTextDim), "%s", launcher_i18n_text("No matching packages."));
    ImGui::EndChild();
    // Must run between the list and the detail pane: it replaces a selection that is gone or not
    // listed before the pane uses it.
    if (!selected_listed && first >= 0) m->mod_selected = first;

    ImGui::SameLine();
    begin_panel_child("##mod_detail", ImVec2(0, 0), true);
    RecompLauncherCModPackage pkg;
    // With no listed package the selection was not corrected and may hold any index, hence the
    // test of first before fetching.
    if (first >= 0 && fetch_package(p, m->mod_selected, pkg))
        draw_package_detail(m, th, pkg);
    else
        ImGui::TextColored(theme_color(th, kThTextDim), "%s",
                           launcher_i18n_text("Install or select a package to configure it."));
    ImGui::EndChild();
}
