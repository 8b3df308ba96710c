// Editors of one mod feature option, the integer field's clamp and step
// rules, author lines with their links, and the package search.
#include <imgui.h>
#include <imgui_internal.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>

#include "launcher/launcher_imgui/folder_links.h"
#include "launcher/launcher_imgui/frontend.h"
#include "launcher/launcher_imgui/mods.h"
#include "launcher/launcher_model.h"

namespace {

// Draws the editor of one feature option and hands a finished change to the provider as text,
// whatever the option's type. Check boxes and choices are rebuilt from the option on each frame,
// but a number being typed needs memory, so a map keyed by widget id holds the number in progress
// and the provider text it was based on. The shown number is limited to the option's range, and
// the committed number is also brought onto its step. Apart from this, author lines are cut into
// plain and linked pieces, and packages are matched against a search text.
struct IntegerEdit {
    int64_t value;
    std::string seen;
};

// The map is created on first use and its entries are not erased here; a stale one is overwritten
// when its text no longer matches the option.
std::unordered_map<ImGuiID, IntegerEdit>& edits() {
    static std::unordered_map<ImGuiID, IntegerEdit> map;
    return map;
}

// The minimum is applied last, so it wins if the two limits contradict each other.
// mod_integer_commit_value relies on the result not being below o.min.
int64_t clamp_to(const RecompLauncherCModOption& o, int64_t v) {
    if (v > o.max) v = o.max;
    if (v < o.min) v = o.min;
    return v;
}

std::string lowered(const std::string& s) {
    std::string r = s;
    for (char& c : r) c = char(std::tolower(static_cast<unsigned char>(c)));
    return r;
}

}  // namespace

// Text with trailing characters, or a number too large for 64 bits, becomes the minimum. With a
// range of 0 to 10, "12" shows 10 and "12x" shows 0. The step is not applied here, so a stored
// value between two steps is shown as it is.
int64_t mod_integer_shown_value(const RecompLauncherCModOption& o) {
    const char* text = o.value;
    // strtoll sets errno on overflow but does not clear it on success, so an older error would
    // otherwise be taken for this one.
    errno = 0;
    char* end = nullptr;
    int64_t v = std::strtoll(text, &end, 10);
    if (errno != 0 || (end && *end)) v = o.min;
    return clamp_to(o, v);
}

// Rounds down to the nearest whole number of steps above the minimum. With min 3, max 20 and step
// 5, typing 17 leaves a remainder of 14 % 5 = 4 and commits 13; typing 20 commits 18. Rounding
// down keeps the result within the limits.
int64_t mod_integer_commit_value(const RecompLauncherCModOption& o, int64_t typed) {
    int64_t v = clamp_to(o, typed);
    // A step of zero would divide by zero below, and a negative one would turn into a huge
    // unsigned number.
    const int64_t step = o.step < 2 ? 1 : o.step;
    // Unsigned arithmetic, because the distance from minimum to value can exceed the signed 64-bit
    // range.
    const uint64_t rem = (uint64_t(v) - uint64_t(o.min)) % uint64_t(step);
    v = int64_t(uint64_t(v) - rem);
    return v;
}

// Returns true only on the frame an edit is finished, and writes out only then. The buffer must
// hold at least 128 bytes.
bool draw_mod_integer_option(const RecompLauncherCModOption& o, char* out) {
    ImGui::TextUnformatted(o.label);
    ImGui::SameLine(260);
    ImGui::SetNextItemWidth(230);
    // The field's own id, looked up without keeping it alive: Dear ImGui 1.86's
    // GetID marks the active id alive, and then the step-button group around
    // the field no longer sees the edit as its own (MarkItemEdited asserts).
    const ImGuiID id = ImGui::GetCurrentWindow()->GetIDNoKeepAlive("##integer");
    auto found = edits().find(id);
    // Starts over from the option when its text is not the one this entry was based on. While the
    // player types, the option's text stays the same and the typed number survives.
    if (found == edits().end() || found->second.seen != o.value) {
        edits()[id] = IntegerEdit{mod_integer_shown_value(o), o.value};
        // Looked up again because the insertion may rehash the map and invalidate the iterator.
        found = edits().find(id);
    }
    IntegerEdit& e = found->second;
    const int64_t step = o.step < 2 ? 1 : o.step;
    const bool changed = ImGui::InputScalar("##integer", ImGuiDataType_S64, &e.value, &step, nullptr, nullptr, 0);
    // An edit is finished when the item is released after a change, or when the value changed
    // while the item is not active.
    const bool commit = ImGui::IsItemDeactivatedAfterEdit() || (changed && !ImGui::IsItemActive());
    if (!commit) return false;
    e.value = mod_integer_commit_value(o, e.value);
    std::snprintf(out, 128, "%lld", static_cast<long long>(e.value));
    // Records the text about to be sent. If the provider refuses it, the next frame brings the old
    // text, the two differ, and the field returns to the stored value.
    e.seen = out;
    return true;
}

// The editors only fill buf and set changed; the provider is called once, at the end. The id scope
// keeps labels such as "##choice" apart between options and also enters the key of the integer
// map.
void draw_mod_feature_option(LauncherModel* m, const RecompLauncherCModFeature& f, const RecompLauncherCModOption& o) {
    const RecompLauncherCModProvider* p = m->mod_provider;
    ImGui::PushID(o.id);
    char buf[128];
    std::snprintf(buf, sizeof buf, "%s", o.value);
    const bool disabled = o.disabled != 0;
    if (disabled) ImGui::BeginDisabled();
    bool changed = false;
    if (o.type == 0) {
        // Only the exact text "true" counts as on.
        bool on = std::strcmp(o.value, "true") == 0;
        if (ImGui::Checkbox(o.label, &on)) {
            std::snprintf(buf, sizeof buf, "%s", on ? "true" : "false");
            changed = true;
        }
    } else if (o.type == 1) {
        ImGui::TextUnformatted(o.label);
        ImGui::SameLine(260);
        ImGui::SetNextItemWidth(230);
        // The raw value stays as the preview if no choice matches it.
        std::string preview = o.value;
        RecompLauncherCModChoice c;
        // This pass finds the label for the closed combo box; the second pass below runs only
        // while the list is open.
        for (int i = 0; p->feature_choice_get && i < o.choice_count; ++i) {
            std::memset(&c, 0, sizeof c);
            if (!p->feature_choice_get(p->ctx, f.package_id, f.id, o.id, i, &c)) continue;
            if (std::strcmp(c.value, o.value) == 0) {
                preview = c.label[0] ? c.label : c.value;
                break;
            }
        }
        if (ImGui::BeginCombo("##choice", preview.c_str())) {
            for (int i = 0; p->feature_choice_get && i < o.choice_count; ++i) {
                std::memset(&c, 0, sizeof c);
                if (!p->feature_choice_get(p->ctx, f.package_id, f.id, o.id, i, &c)) continue;
                const bool current = std::strcmp(c.value, o.value) == 0;
                ImGui::PushID(i);
                if (ImGui::Selectable(c.label[0] ? c.label : c.value, current)) {
                    std::snprintf(buf, sizeof buf, "%s", c.value);
                    changed = true;
                }
                if (current) ImGui::SetItemDefaultFocus();
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
    } else {
        // Every type other than 0 and 1 is edited as an integer.
        changed = draw_mod_integer_option(o, buf);
    }
    // Asks about the item drawn last, so it must directly follow the editor. The flag lets a
    // disabled option still explain itself.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled) && o.description[0]) {
        ImGui::BeginTooltip();
        ImGui::PushTextWrapPos(420);
        ImGui::TextUnformatted(o.description);
        ImGui::PopTextWrapPos();
        ImGui::EndTooltip();
    }
    if (disabled) ImGui::EndDisabled();
    if (changed && !disabled) {
        if (p->feature_set_option(p->ctx, f.package_id, f.id, o.id, buf))
            m->mod_status_text[0] = 0;  // an earlier refusal no longer stands
        else
            mod_note_error(m);
    }
    ImGui::PopID();
}

// Walks the text and takes the earliest link name each time; on a tie the link listed first wins.
// For "Foo, Bar" with Bar as link 0 and Foo as link 1, the pieces are "Foo" (1), ", " (-1) and
// "Bar" (0). Joined together, the pieces give the original text. At most eight links are
// considered.
std::vector<ModAuthorPiece> mod_author_pieces(const char* author, const RecompLauncherCModAuthorLink* links, int count) {
    std::vector<ModAuthorPiece> pieces;
    if (!author || !*author) return pieces;
    const std::string text = author;
    size_t at = 0;
    while (at < text.size()) {
        size_t best = std::string::npos;
        int which = -1;
        for (int i = 0; links && i < count && i < 8; ++i) {
            // An empty name would match at every position without moving forward, and the loop
            // would not end.
            if (!links[i].name[0] || !links[i].url[0]) continue;
            const size_t hit = text.find(links[i].name, at);
            if (hit != std::string::npos && (best == std::string::npos || hit < best)) {
                best = hit;
                which = i;
            }
        }
        if (which < 0) {
            pieces.push_back({text.substr(at), -1});
            break;
        }
        if (best > at) pieces.push_back({text.substr(at, best - at), -1});
        pieces.push_back({links[which].name, which});
        at = best + std::strlen(links[which].name);
    }
    return pieces;
}

// Writes to the status line only on failure.
void open_mod_link(LauncherModel* m, const char* url) {
    std::string error;
    if (!launcher_open_web_url(url, error))
        std::snprintf(m->mod_status_text, sizeof m->mod_status_text, "Could not open link: %.200s", error.c_str());
}

void draw_linkified_mod_author(LauncherModel* m, const char* author, const RecompLauncherCModAuthorLink* links,
                               int count, const LauncherTheme& th) {
    if (!author || !*author) return;
    ImGui::TextColored(theme_color(th, kThTextDim), "by: ");
    int n = 0;
    for (const ModAuthorPiece& piece : mod_author_pieces(author, links, count)) {
        ImGui::SameLine(0, 0);
        // The same name can occur twice in one line, so the pieces are told apart by number.
        ImGui::PushID(n++);
        if (piece.link < 0) {
            ImGui::TextColored(theme_color(th, kThTextDim), "%s", piece.text.c_str());
        } else {
            if (text_link(piece.text.c_str(), th)) open_mod_link(m, links[piece.link].url);
            if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", links[piece.link].url);
        }
        ImGui::PopID();
    }
}

// Matches like the feature search: one piece of text, ASCII case ignored, with an empty query
// accepting every package.
bool mod_text_matches(const char* query, const RecompLauncherCModPackage& pkg) {
    if (!query || !*query) return true;
    const std::string text = std::string(pkg.name) + " " + pkg.id + " " + pkg.author + " " + pkg.description;
    return lowered(text).find(lowered(query)) != std::string::npos;
}
