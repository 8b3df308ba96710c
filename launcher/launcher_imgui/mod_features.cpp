// The Features view of the mods page: the install and "Disable all"
// buttons, the searchable grouped list with a check box per feature, and
// the detail pane of the selected feature.
#include <imgui.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/launcher_imgui/frontend.h"
#include "launcher/launcher_imgui/launch_commit.h"
#include "launcher/launcher_imgui/mods.h"
#include "launcher/launcher_imgui/pickers.h"
#include "launcher/launcher_imgui/widgets.h"
#include "launcher/launcher_model.h"
#include "launcher/mod_listing.h"

namespace {

// Shows the provider's features as a filtered, grouped list beside a detail pane, and passes the
// player's switches back to the provider. draw_mod_features reads the features again on every
// frame, so what lasts between frames is the selection, the search text and the status line, all
// held in LauncherModel. The selection is the provider's feature index, not a row position,
// because sorting and searching move rows. Calls that change something report a refusal through
// the status line, usually by way of mod_note_error, and leave the provider's own state to decide
// what the next frame shows.
const char* const kChannelShort[3] = {"", "EXP", "DEV"};
const char* const kChannelLong[3] = {"", "EXPERIMENTAL", "DEVELOPER"};
const char* const kChannelWhy[3] = {
    "",
    "Works, but has not been validated on this game. Expect rough edges, and turn it off if something looks wrong.",
    "A work-in-progress instrument rather than a player feature. Released builds do not include it -- you are seeing "
    "it because this is a local build."};

// Any value other than 1 or 2 becomes 0, so the result can index the three-entry tables above; a
// channel of 7, for example, gives 0. Zero also serves as "no badge": the callers test the result
// before they draw one.
int channel_of(const RecompLauncherCModFeature& f) { return f.channel == 1 || f.channel == 2 ? f.channel : 0; }

// Called for channels 1 and 2; everything that is not 1 gets the link color.
ImVec4 channel_color(const LauncherTheme& th, int channel) {
    return theme_color(th, channel == 1 ? kThWarn : kThLink);
}

// The cast matters because std::tolower is undefined for negative values, which bytes above 127
// become where char is signed.
std::string lowered(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// These five slots are called in the view without another null check, so a slot that becomes
// necessary there belongs in this test. Optional slots such as feature_set_quick and
// diagnostic_get are tested where they are used.
bool has_feature_slots(const RecompLauncherCModProvider* p) {
    return p && p->feature_count && p->feature_get && p->feature_option_get && p->feature_enable &&
           p->feature_set_option;
}

// Longer text is cut to the buffer and stays terminated.
void set_status(LauncherModel* m, const char* text) {
    std::snprintf(m->mod_status_text, sizeof m->mod_status_text, "%s", text);
}

}  // namespace

// Asks for the provider's error text at the moment of the call, so it belongs directly after the
// call that failed. The provider may be null here, since change_mod_feature also comes this way
// when there is none.
void mod_note_error(LauncherModel* m) {
    const RecompLauncherCModProvider* p = m->mod_provider;
    std::snprintf(m->mod_status_text, sizeof m->mod_status_text, "%.255s", mod_provider_error_text(p));
}

// The query is looked for as one piece of text, ignoring ASCII case, and is not split into words.
// The fields are joined with spaces, so a query can also match across the end of one field and the
// start of the next. An empty or null query matches everything.
bool mod_feature_matches(const char* query, const RecompLauncherCModFeature& f) {
    if (!query || !*query) return true;
    std::string text = std::string(f.name) + " " + f.id + " " + f.group + " " + f.author + " " + f.description + " " +
                       f.package_name + " " + f.package_id + " " + f.diagnostic;
    // The badge word is added in its translated form, so the player can search for the word shown
    // on screen.
    if (channel_of(f)) text += std::string(" ") + launcher_i18n_text(kChannelLong[channel_of(f)]);
    return lowered(text).find(lowered(query)) != std::string::npos;
}

// Group comes first because the list draws one heading per run of equal groups, and a group split
// in two would get two headings. The empty group sorts before all others. Package id and feature
// id settle equal names, so the rows do not depend on the provider's order.
bool mod_feature_less(const ModFeatureListItem& a, const ModFeatureListItem& b) {
    if (int c = std::strcmp(a.feature.group, b.feature.group)) return c < 0;
    if (int c = std::strcmp(a.feature.name, b.feature.name)) return c < 0;
    if (int c = std::strcmp(a.feature.package_id, b.feature.package_id)) return c < 0;
    return std::strcmp(a.feature.id, b.feature.id) < 0;
}

// Reports an error without asking the provider when the slot is absent, mods cannot be opened now,
// or the feature is not listed. After a successful enable it starts the prompts for missing files;
// disabling asks for nothing.
void change_mod_feature(LauncherModel* m, const RecompLauncherCModFeature& f, bool enabled) {
    const RecompLauncherCModProvider* p = m->mod_provider;
    const bool tried = p && p->feature_enable && launcher_model_can_open_mods(m) && launcher_mod_feature_listed(p, &f);
    if (!tried || !p->feature_enable(p->ctx, f.package_id, f.id, enabled ? 1 : 0)) {
        mod_note_error(m);
        return;
    }
    // An earlier refusal no longer stands beside what just succeeded.
    m->mod_status_text[0] = 0;
    // Comes after the status line is cleared, because the prompts write their own messages there.
    if (enabled) prompt_missing_mod_resources(m, f.package_id, f.id, 0);
}

// Works as all or nothing. Every feature is read before the first one is switched, so a failed
// read changes nothing, and a refused switch makes it ask for the earlier ones back. With A, B and
// C enabled and C refusing, B and then A are enabled again.
void mod_disable_all(LauncherModel* m) {
    const RecompLauncherCModProvider* p = m->mod_provider;
    if (!p || !p->feature_count || !p->feature_get || !p->feature_enable) return;
    const int n = p->feature_count(p->ctx);
    // A negative count is treated as zero; the cast to size_t would otherwise ask for an enormous
    // vector.
    std::vector<RecompLauncherCModFeature> snapshot(size_t(n > 0 ? n : 0));
    for (int i = 0; i < n; ++i) {
        // Zeroed first, so a field the provider leaves unwritten reads as zero or as an empty
        // string.
        std::memset(&snapshot[size_t(i)], 0, sizeof snapshot[size_t(i)]);
        if (!p->feature_get(p->ctx, i, &snapshot[size_t(i)])) {
            mod_note_error(m);
            return;
        }
    }
    std::vector<int> switched;
    for (int i = 0; i < n; ++i) {
        const RecompLauncherCModFeature& f = snapshot[size_t(i)];
        // Concealed features keep their state. Those already off are skipped too, so they never
        // enter the rollback list and cannot be enabled by it.
        if (launcher_mod_feature_concealed(p, &f) || !f.enabled) continue;
        if (p->feature_enable(p->ctx, f.package_id, f.id, 0)) {
            switched.push_back(i);
            continue;
        }
        // The reason is copied before the rollback, because the calls below go through the same
        // provider and may replace its error text.
        char why[256] = {};
        const char* e = p->error ? p->error(p->ctx) : nullptr;
        if (e) std::snprintf(why, sizeof why, "%s", e);
        // Undone in reverse, so the last feature switched off is the first one asked back.
        for (auto it = switched.rbegin(); it != switched.rend(); ++it) {
            const RecompLauncherCModFeature& back = snapshot[size_t(*it)];
            p->feature_enable(p->ctx, back.package_id, back.id, back.enabled);
        }
        // Without a text from the provider, mod_note_error supplies the message.
        if (why[0])
            set_status(m, why);
        else
            mod_note_error(m);
        return;
    }
    set_status(m, "All mod features disabled. Changes apply on PLAY.");
}

// Draws two separate sources: the single text carried by the feature itself, then the list of
// findings asked from the provider. The first needs no provider, which is why the null check
// stands between them.
void draw_mod_feature_diagnostics(LauncherModel* m, const LauncherTheme& th, const RecompLauncherCModFeature& f) {
    const RecompLauncherCModProvider* p = m->mod_provider;
    if (f.diagnostic[0]) {
        ImGui::Spacing();
        // The text can be present without has_diagnostic being set; it is then a dim note and not
        // a warning.
        ImGui::PushStyleColor(ImGuiCol_Text, theme_color(th, f.has_diagnostic ? kThWarn : kThTextDim));
        ImGui::TextWrapped("%s", f.diagnostic);
        ImGui::PopStyleColor();
    }
    if (!p || !p->diagnostic_count || !p->diagnostic_get) return;
    const int n = p->diagnostic_count(p->ctx, f.package_id, f.id);
    if (n <= 0) return;
    ImGui::Spacing();
    ImGui::TextColored(theme_color(th, kThAccent), "Validation");
    ImGui::Separator();
    for (int i = 0; i < n; ++i) {
        RecompLauncherCModDiagnostic d;
        std::memset(&d, 0, sizeof d);
        // An entry that cannot be read is skipped and the rest are still drawn.
        if (!p->diagnostic_get(p->ctx, f.package_id, f.id, i, &d)) continue;
        ImGui::PushID(i);
        ImGui::PushStyleColor(ImGuiCol_Text, theme_color(th, d.severity == 2 ? kThWarn : kThTextDim));
        ImGui::TextWrapped("%s", d.message);
        ImGui::PopStyleColor();
        if (d.key[0]) ImGui::TextColored(theme_color(th, kThTextDim), "Resource: %s", d.key);
        // With both ids present this reads "Also involved: package / feature"; without a package
        // id the separator is dropped as well.
        if (d.related_feature_id[0])
            ImGui::TextColored(theme_color(th, kThTextDim), "Also involved: %s%s%s", d.related_package_id,
                               d.related_package_id[0] ? " / " : "", d.related_feature_id);
        ImGui::PopID();
    }
}

// The install button shared by both tabs of the mods page.
void draw_mod_install_button(LauncherModel* m, bool translated_success) {
    // A null or empty extension or filter label falls back to the built-in one. The extension
    // ".psxmod" gives the button "Install .psxmod" and the pattern "*.psxmod".
    const RecompLauncherCModProvider* p = m->mod_provider;
    const char* ext = p && p->package_extension && *p->package_extension ? p->package_extension : ".psxmod";
    const char* label_text = p && p->package_filter_label && *p->package_filter_label ? p->package_filter_label
                                                                                     : "Mod package (.psxmod)";
    char label[96], pattern[64];
    std::snprintf(label, sizeof label, "%s %s", launcher_i18n_text("Install"), ext);
    std::snprintf(pattern, sizeof pattern, "*%s", ext);
    if (!ImGui::Button(label)) return;
    // The callback holds the model pointer and takes the provider from it again when it runs, so
    // the model must outlive the pick. A null path means nothing was chosen and leaves the status
    // line as it was.
    ui_pick_file(m, "Install Mod Package", {pattern}, label_text, [m, translated_success](const char* path) {
        if (!path) return;
        const RecompLauncherCModProvider* prov = m->mod_provider;
        if (prov && prov->install && prov->install(prov->ctx, path)) {
            const char* ok = "Package installed. Changes apply when you press PLAY.";
            // The flag affects the success text alone; a failure goes through mod_note_error in
            // both tabs.
            set_status(m, translated_success ? launcher_i18n_text(ok) : ok);
        } else {
            mod_note_error(m);
        }
    });
}

// The order within a frame matters. The buttons come first, so "Disable all" is already reflected
// in the rows read below, and the list comes before the detail pane, so a click on a row shows its
// details in the same frame.
void draw_mod_features(LauncherModel* m, const LauncherTheme& th) {
    const RecompLauncherCModProvider* p = m->mod_provider;
    if (!has_feature_slots(p)) return;
    draw_mod_install_button(m, true);
    ImGui::SameLine();
    if (ImGui::Button(launcher_i18n_text("Disable all"))) mod_disable_all(m);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", launcher_i18n_text("Disable every installed mod feature"));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(300);
    ImGui::InputTextWithHint("##mod_search", launcher_i18n_text("Search features, groups, packages..."), m->mod_search,
                             sizeof m->mod_search);
    // A message set by the widgets further down first appears on the next frame, since this line
    // has already been drawn.
    if (m->mod_status_text[0]) {
        ImGui::PushStyleColor(ImGuiCol_Text, theme_color(th, kThWarn));
        ImGui::TextWrapped("%s", m->mod_status_text);
        ImGui::PopStyleColor();
    }
    ImGui::Spacing();

    const int count = p->feature_count(p->ctx);
    // Brings the index back into range after the feature count shrinks: with 5 features left, a
    // selection of 7 becomes 4.
    if (count <= 0)
        m->mod_feature_selected = 0;
    else if (m->mod_feature_selected >= count)
        m->mod_feature_selected = count - 1;
    std::vector<ModFeatureListItem> rows;
    // These three are worked out before the search filter, so they tell "nothing installed" from
    // "nothing matches", and a selection the search hides still counts as listed.
    int listed = 0, first_listed = -1;
    bool selected_listed = false;
    for (int i = 0; i < count; ++i) {
        ModFeatureListItem item;
        // Keeps the provider's index, because skipped features and the sort below make the row
        // number differ from it.
        item.index = i;
        std::memset(&item.feature, 0, sizeof item.feature);
        if (!p->feature_get(p->ctx, i, &item.feature) || !launcher_mod_feature_listed(p, &item.feature)) continue;
        ++listed;
        if (first_listed < 0) first_listed = i;
        if (i == m->mod_feature_selected) selected_listed = true;
        if (mod_feature_matches(m->mod_search, item.feature)) rows.push_back(item);
    }
    std::stable_sort(rows.begin(), rows.end(), mod_feature_less);
    // Moves the selection only when its feature is no longer listed: to the top visible row, or to
    // the first listed feature when the search hides them all. A selection hidden by the search
    // alone stays, and the detail pane keeps showing it.
    if (listed > 0 && !selected_listed) m->mod_feature_selected = rows.empty() ? first_listed : rows.front().index;

    begin_panel_child("##mod_feature_list", ImVec2(330, 0), true);
    if (rows.empty())
        ImGui::TextColored(theme_color(th, kThTextDim), "%s",
                           launcher_i18n_text(listed > 0 ? "No matching features." : "No mod features installed."));
    // Has no increment of its own; the inner loop moves r past one whole group. Rows with the
    // groups "", "" and "HUD" give two passes: "General" with two rows, then "HUD" with one.
    for (size_t r = 0; r < rows.size();) {
        const std::string group = rows[r].feature.group;
        // The separate id keeps ungrouped features apart from a group that is really named
        // "General".
        ImGui::PushID(group.empty() ? "##general" : group.c_str());
        // While a search is active the headings are forced open on every frame, so a match cannot
        // stay hidden in a collapsed group.
        if (m->mod_search[0]) ImGui::SetNextItemOpen(true);
        const bool open = ImGui::CollapsingHeader(group.empty() ? launcher_i18n_text("General") : group.c_str(),
                                                  ImGuiTreeNodeFlags_DefaultOpen);
        for (; r < rows.size() && group == rows[r].feature.group; ++r) {
            // A closed group must still be walked to its end. Leaving the loop here would keep r
            // in place, and the outer loop would draw the same heading forever.
            if (!open) continue;
            const RecompLauncherCModFeature& f = rows[r].feature;
            // Both ids are needed, since two packages may use the same feature id and every row
            // repeats the label "##enabled".
            ImGui::PushID(f.package_id);
            ImGui::PushID(f.id);
            bool on = f.enabled != 0;
            // The check box edits a local copy. After a refusal the next frame reads the old state
            // again and the mark goes back.
            if (ImGui::Checkbox("##enabled", &on)) change_mod_feature(m, f, on);
            if (ImGui::IsItemHovered())
                ImGui::SetTooltip("%s %s\n%s%s%s", launcher_i18n_text(f.enabled ? "Disable" : "Enable"), f.name,
                                  f.description, f.diagnostic[0] ? "\n" : "", f.diagnostic);
            if (f.has_diagnostic) {
                ImGui::SameLine();
                ImGui::TextColored(theme_color(th, kThWarn), "!");
                if (ImGui::IsItemHovered() && f.diagnostic[0]) ImGui::SetTooltip("%s", f.diagnostic);
            }
            if (const int ch = channel_of(f)) {
                ImGui::SameLine();
                ImGui::TextColored(channel_color(th, ch), "%s", kChannelShort[ch]);
                if (ImGui::IsItemHovered())
                    ImGui::SetTooltip("%s\n%s", launcher_i18n_text(kChannelLong[ch]), launcher_i18n_text(kChannelWhy[ch]));
            }
            ImGui::SameLine();
            // A name wider than the list ends in "…"; the whole one is in its
            // tooltip (and at the top of the detail pane).
            const float room = ImGui::GetContentRegionAvail().x - ImGui::GetStyle().ItemSpacing.x;
            char name[256], from[192], from_shown[192];
            elide_right(f.name, room, name, sizeof name);
            // Reads like "Some Pack  1.2"; the package id stands in for a missing name, and the
            // gap is dropped along with a missing version.
            std::snprintf(from, sizeof from, "%s%s%s", f.package_name[0] ? f.package_name : f.package_id,
                          f.version[0] ? "  " : "", f.version);
            elide_right(from, room, from_shown, sizeof from_shown);
            char label[400];
            std::snprintf(label, sizeof label, "%s\n%s", name, from_shown);
            // One selectable holds both text lines, so a click on either selects the row. It
            // stores the provider's index and not r.
            if (ImGui::Selectable(label, rows[r].index == m->mod_feature_selected, 0, ImVec2(0, 44)))
                m->mod_feature_selected = rows[r].index;
            // The tooltip appears only if the name or the package line was actually shortened.
            if ((std::strcmp(name, f.name) != 0 || std::strcmp(from, from_shown) != 0) && ImGui::IsItemHovered())
                ImGui::SetTooltip("%s\n%s", f.name, from);
            // One that cannot be switched on says why under its name from
            // the start, not only once the player tries.
            if (f.has_diagnostic && f.diagnostic[0]) {
                ImGui::PushStyleColor(ImGuiCol_Text, theme_color(th, kThWarn));
                ImGui::TextWrapped("%s", f.diagnostic);
                ImGui::PopStyleColor();
            }
            ImGui::PopID();
            ImGui::PopID();
        }
        ImGui::PopID();
    }
    ImGui::EndChild();

    ImGui::SameLine();
    begin_panel_child("##mod_feature_detail", ImVec2(0, 0), true);
    RecompLauncherCModFeature f;
    std::memset(&f, 0, sizeof f);
    // The feature is read again because a click in the list may have changed the selection or the
    // enabled state since the rows were gathered.
    if (listed == 0 || !p->feature_get(p->ctx, m->mod_feature_selected, &f) || !launcher_mod_feature_listed(p, &f)) {
        ImGui::TextColored(theme_color(th, kThTextDim), "%s",
                           launcher_i18n_text("Install or select a feature to configure it."));
        // The child window was begun above, so this early exit must end it too, or Dear ImGui's
        // window stack is left unbalanced.
        ImGui::EndChild();
        return;
    }
    ImGui::PushStyleColor(ImGuiCol_Text, theme_color(th, kThLink));
    ImGui::TextWrapped("%s", f.name);
    ImGui::PopStyleColor();
    // Needs both the model's quick controls and the provider's optional slot.
    if (m->quick_controls && p->feature_set_quick) {
        bool quick = f.quick_visible != 0;
        // The provider is called only on the frame the box is clicked, because && stops at an
        // unchanged check box.
        if (ImGui::Checkbox(launcher_i18n_text("Show in Quick Mods"), &quick) &&
            !p->feature_set_quick(p->ctx, f.package_id, f.id, quick ? 1 : 0))
            mod_note_error(m);
    }
    const int ch = channel_of(f);
    if (ch) ImGui::TextColored(channel_color(th, ch), "%s", launcher_i18n_text(kChannelLong[ch]));
    if (f.group[0]) {
        // The group joins the badge's line only if a badge was drawn; otherwise it starts its own.
        if (ch) ImGui::SameLine();
        ImGui::TextColored(theme_color(th, kThTextDim), "%s", f.group);
    }
    ImGui::TextColored(theme_color(th, kThTextDim), "%s %s%s%s", launcher_i18n_text("From"),
                       f.package_name[0] ? f.package_name : f.package_id, f.version[0] ? " " : "", f.version);
    if (f.author[0]) draw_linkified_mod_author(m, f.author, f.author_links, f.author_link_count, th);
    if (f.source_url[0]) {
        ImGui::TextColored(theme_color(th, kThTextDim), "%s", launcher_i18n_text("Source: "));
        ImGui::SameLine(0, 0);
        if (text_link(f.source_name[0] ? f.source_name : launcher_i18n_text("Project page"), th))
            open_mod_link(m, f.source_url);
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", f.source_url);
    }
    if (ch) {
        ImGui::PushStyleColor(ImGuiCol_Text, channel_color(th, ch));
        ImGui::TextWrapped("%s", launcher_i18n_text(kChannelWhy[ch]));
        ImGui::PopStyleColor();
        ImGui::Spacing();
    }
    if (f.description[0]) {
        ImGui::TextWrapped("%s", f.description);
        ImGui::Spacing();
    }
    draw_mod_feature_resources(m, th, f.package_id, f.id);
    draw_mod_feature_diagnostics(m, th, f);
    if (f.option_count > 0) {
        ImGui::Spacing();
        ImGui::Separator();
        std::string section;
        for (int i = 0; i < f.option_count; ++i) {
            RecompLauncherCModOption o;
            std::memset(&o, 0, sizeof o);
            if (!p->feature_option_get(p->ctx, f.package_id, f.id, i, &o)) continue;
            // Options are drawn in provider order, and a heading is drawn whenever the group
            // differs from the option before. The groups "Video", "Audio", "Video" therefore give
            // three headings, so a provider should keep a group's options together.
            if (section != o.group) {
                section = o.group;
                ImGui::Spacing();
                ImGui::TextColored(theme_color(th, kThAccent), "%s",
                                   section.empty() ? launcher_i18n_text("Configuration") : section.c_str());
                ImGui::Separator();
            }
            draw_mod_feature_option(m, f, o);
        }
    }
    ImGui::EndChild();
}
