/*
 * Draws the launcher's own look on top of ImGui: text shortened to a width, the backdrop, a
 * heading, a glowing button, a link and child panels. Colours come from theme slots through
 * theme_u32, and the backdrop, heading and button read the shared theme pointer g_th and cope when
 * it is null. Most shapes go straight to draw lists, which do not move the layout cursor, so an
 * ImGui item has to reserve their space. Children that fit their content need begin and end calls
 * in strict pairs, because a static stack links the two.
 */
#include "launcher/launcher_imgui/widgets.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "launcher/launcher_imgui/frontend.h"

namespace {

// Three bytes and the terminator, so sizeof is 4; the buffer sums below count on that.
const char kEllipsis[] = "\xE2\x80\xA6";

float imgui_measure(const char* text, void*) { return ImGui::CalcTextSize(text).x; }

// Cuts to the buffer and always terminates: ten characters into out_size 8 leave seven and the
// zero. The text must not be null, so callers swap null for an empty string first.
void copy_cut(char* out, size_t out_size, const char* text) {
    if (!out || out_size == 0) return;
    size_t n = std::strlen(text);
    if (n >= out_size) n = out_size - 1;
    std::memcpy(out, text, n);
    out[n] = 0;
}

}  // namespace

ImVec4 theme_color(const LauncherTheme& t, int slot, float alpha_scale) {
    return ImVec4(t.colors[slot][0], t.colors[slot][1], t.colors[slot][2], t.colors[slot][3] * alpha_scale);
}

// With the style's alpha, so that a disabled block dims what it draws.
ImU32 theme_u32(const LauncherTheme& t, int slot, float alpha_scale) {
    return ImGui::GetColorU32(theme_color(t, slot, alpha_scale));
}

// Drops characters from the front until the ellipsis and the rest fit, so the end of the text
// stays readable. Trying the smallest drop first makes the first fit the longest tail: "abcdef" is
// tried as "bcdef", then "cdef", each behind the ellipsis. The width comes from the callback, with
// user handed through untouched, so the search itself needs no ImGui font.
char* elide_left_measured(const char* text, float max_width, char* out, size_t out_size,
                          float (*measure)(const char* text, void* user), void* user) {
    if (!out || out_size == 0) return out;
    if (!text) text = "";
    if (measure(text, user) <= max_width) {
        copy_cut(out, out_size, text);
        return out;
    }
    const size_t n = std::strlen(text);
    char trial[320];
    if (n >= 2) {
        for (size_t drop = 1; drop < n; ++drop) {
            const char* rest = text + drop;
            // A cut inside a UTF-8 sequence would draw a broken glyph.
            if ((static_cast<unsigned char>(*rest) & 0xC0) == 0x80) continue;
            const size_t len = n - drop;
            // Tails over 316 bytes cannot fit in trial with the ellipsis, so they are passed over
            // unmeasured and the search goes on with shorter ones.
            if (len + sizeof kEllipsis > sizeof trial) continue;
            std::memcpy(trial, kEllipsis, sizeof kEllipsis - 1);
            // The extra byte brings the text's own terminator along.
            std::memcpy(trial + sizeof kEllipsis - 1, rest, len + 1);
            if (measure(trial, user) <= max_width) {
                copy_cut(out, out_size, trial);
                return out;
            }
        }
    }
    // Reached when not even the last character fits beside the ellipsis.
    copy_cut(out, out_size, kEllipsis);
    return out;
}

char* elide_left(const char* text, float max_width, char* out, size_t out_size) {
    return elide_left_measured(text, max_width, out, out_size, imgui_measure, nullptr);
}

char* elide_right(const char* text, float max_width, char* out, size_t out_size) {
    if (!out || out_size == 0) return out;
    if (!text) text = "";
    if (ImGui::CalcTextSize(text).x <= max_width) {
        copy_cut(out, out_size, text);
        return out;
    }
    char trial[320];
    // Starts at 316 bytes at most, leaving room for the ellipsis and its zero, and shrinks, so the
    // first fit is the longest head. text[keep] is the first byte left out, which is why the test
    // below looks there.
    for (size_t keep = std::min(std::strlen(text), sizeof trial - sizeof kEllipsis); keep > 0; --keep) {
        // A cut inside a UTF-8 sequence would draw a broken glyph.
        if ((static_cast<unsigned char>(text[keep]) & 0xC0) == 0x80) continue;
        std::memcpy(trial, text, keep);
        std::memcpy(trial + keep, kEllipsis, sizeof kEllipsis);
        if (ImGui::CalcTextSize(trial).x <= max_width) {
            copy_cut(out, out_size, trial);
            return out;
        }
    }
    copy_cut(out, out_size, kEllipsis);
    return out;
}

void draw_crt_background(ImVec2 p, ImVec2 size) {
    if (!g_th) return;
    const LauncherTheme& t = *g_th;
    ImDrawList* dl = ImGui::GetBackgroundDrawList();
    // The gradient is brightest in bg_mid at 42% of the height: 420 pixels down in an area 1000
    // high. Both halves share that edge colour, so no seam shows.
    const float mid = p.y + 0.42f * size.y;
    const ImU32 bg = theme_u32(t, kThBg), bg_mid = theme_u32(t, kThBgMid);
    dl->AddRectFilledMultiColor(p, ImVec2(p.x + size.x, mid), bg, bg, bg_mid, bg_mid);
    dl->AddRectFilledMultiColor(ImVec2(p.x, mid), ImVec2(p.x + size.x, p.y + size.y), bg_mid, bg_mid, bg, bg);
    const ImU32 haze = theme_u32(t, kThAccent, 0.1f), clear = theme_u32(t, kThAccent, 0.0f);
    dl->AddRectFilledMultiColor(p, ImVec2(p.x + size.x, p.y + 90), haze, haze, clear, clear);
    if (theme_scanlines(t)) {
        // The foreground list lies above every window, so the lines cross the widgets too, one
        // pixel in every three.
        ImDrawList* fg = ImGui::GetForegroundDrawList();
        const ImU32 line = theme_u32(t, kThScanline);
        for (float y = p.y; y < p.y + size.y; y += 3) fg->AddRectFilled(ImVec2(p.x, y), ImVec2(p.x + size.x, y + 1), line);
    }
}

void eyebrow_tracked(const char* text) {
    if (!text) text = "";
    const ImVec2 c = ImGui::GetCursorScreenPos();
    const float L = ImGui::GetTextLineHeight();
    const ImU32 a = g_th ? theme_u32(*g_th, kThLink) : ImGui::GetColorU32(ImGuiCol_Text);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(ImVec2(c.x, c.y + 0.12f * L), ImVec2(c.x + 3, c.y + 0.9f * L), a, 1.5f);
    float x = c.x + 10;
    // Each byte is placed by itself to add 2.2 pixels of tracking. Three letters 8 pixels wide
    // move x from 10 to 40.6 past the start.
    for (const char* s = text; *s; ++s) {
        dl->AddText(ImVec2(x, c.y), a, s, s + 1);
        x += ImGui::CalcTextSize(s, s + 1).x + 2.2f;
    }
    // Claims the drawn area in the layout; without it the next item would land on the heading.
    ImGui::Dummy(ImVec2(x - c.x, L));
    ImGui::Spacing();
}

bool neon_cta(const char* id, const char* label, ImVec2 s, bool enabled, bool arrow) {
    if (!label) label = "";
    const LauncherTheme fallback = launcher_theme_by_name("psx");
    const LauncherTheme& t = g_th ? *g_th : fallback;
    const ImVec2 p = ImGui::GetCursorScreenPos();
    // Stays in force until after the drawing, since the lowered style alpha also reaches the
    // colours theme_u32 makes.
    if (!enabled) ImGui::BeginDisabled();
    const bool pressed = ImGui::InvisibleButton(id, s);
    const bool hovered = enabled && ImGui::IsItemHovered();
    const bool focused = ImGui::IsItemFocused();
    const float r = theme_frame_rounding(t);
    const float d = hovered ? 0.16f : 0.1f;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 q(p.x + s.x, p.y + s.y);
    if (enabled) {
        // Widest and faintest first: k = 1 reaches 12 pixels out at a sixth of d, k = 6 only 2
        // pixels at full d. The layers overlap, so the glow thickens towards the button.
        for (int k = 1; k <= 6; ++k) {
            const float grow = float(14 - 2 * k);
            dl->AddRectFilled(ImVec2(p.x - grow, p.y - grow), ImVec2(q.x + grow, q.y + grow),
                              theme_u32(t, kThAccent, float(k) * d / 6.0f), r + grow);
        }
        dl->AddRectFilled(p, q, theme_u32(t, kThAccentDeep), r);
        dl->PushClipRect(p, q, true);
        const ImU32 top = theme_u32(t, kThAccent), bottom = theme_u32(t, kThAccentDeep);
        dl->AddRectFilledMultiColor(p, q, top, top, bottom, bottom);
        dl->PopClipRect();
        dl->AddRect(p, q, theme_u32(t, kThAccent, hovered ? 0.9f : 0.5f), r, 0, 1.0f);
    } else {
        // A button that cannot be pressed must not look as if it could:
        // no glow and no accent, a plain grey body.
        dl->AddRectFilled(p, q, theme_u32(t, kThSurface), r);
        dl->AddRect(p, q, theme_u32(t, kThBorder), r, 0, 1.0f);
    }
    if (focused && enabled)
        dl->AddRect(ImVec2(p.x - 2, p.y - 2), ImVec2(q.x + 2, q.y + 2), theme_u32(t, kThFocus), r + 2, 0,
                    theme_focus_thickness(t));
    const ImU32 text = theme_u32(t, enabled ? kThButtonText : kThTextDim);
    const ImVec2 ts = ImGui::CalcTextSize(label);
    const float m = p.y + s.y * 0.5f;
    if (arrow) {
        // The arrow takes 11 pixels and the gap 10, hence 21. With a button 200 wide and a label
        // of 79, the pair starts 50 pixels in.
        const float x = p.x + (s.x - (21 + ts.x)) * 0.5f;
        dl->AddTriangleFilled(ImVec2(x, m - 6.05f), ImVec2(x, m + 6.05f), ImVec2(x + 11, m), text);
        dl->AddText(ImVec2(x + 21, m - ts.y * 0.5f), text, label);
    } else {
        dl->AddText(ImVec2(p.x + (s.x - ts.x) * 0.5f, m - ts.y * 0.5f), text, label);
    }
    if (!enabled) ImGui::EndDisabled();
    return enabled && pressed;
}

bool text_link(const char* label, const LauncherTheme& theme) {
    ImGui::PushStyleColor(ImGuiCol_Text, theme_color(theme, kThLink));
    ImGui::TextUnformatted(label);
    ImGui::PopStyleColor();
    const bool hovered = ImGui::IsItemHovered();
    if (hovered) {
        const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
        ImGui::GetWindowDrawList()->AddLine(ImVec2(a.x, b.y - 1), ImVec2(b.x, b.y - 1), theme_u32(theme, kThLink));
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    }
    // Answers on the mouse press, not the release. Plain text has no id, so the keyboard cannot
    // activate it.
    return ImGui::IsItemClicked(ImGuiMouseButton_Left);
}

namespace {
struct FitChild {
    ImGuiStorage* storage;
    ImGuiID key;
};
// Innermost open child last, so nested fit children each get their own height back.
ImVector<FitChild> s_fit_stack;
}  // namespace

// The flattened flag lets keyboard and gamepad navigation pass between the parent and this child.
bool begin_panel_child(const char* id, ImVec2 size, bool border, ImGuiWindowFlags flags) {
    return ImGui::BeginChild(id, size, border, flags | ImGuiWindowFlags_NavFlattened);
}

// Uses the height that end_fit_child stored the frame before, so a change in content shows one
// frame late. Storage and key are taken before the child begins, while the parent is still the
// current window. The entry is pushed whatever this returns, so end_fit_child must follow even on
// false.
bool begin_fit_child(const char* id, float width, bool border, ImGuiWindowFlags flags) {
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID key = ImGui::GetID(id);
    // One pixel until the first measure, so the child is never skipped.
    const float h = std::max(storage->GetFloat(key, 1.0f), 1.0f);
    s_fit_stack.push_back(FitChild{storage, key});
    return begin_panel_child(id, ImVec2(width, h), border, flags | ImGuiWindowFlags_NoScrollbar);
}

void end_fit_child() {
    const FitChild top = s_fit_stack.back();
    s_fit_stack.pop_back();
    ImGuiWindow* w = ImGui::GetCurrentWindow();
    // A skipped child lays out nothing worth measuring, so its last height is kept.
    if (!w->SkipItems) {
        const float content = w->DC.CursorMaxPos.y - w->DC.CursorStartPos.y;
        // Content of 80.5 with a padding of 8 gives 96.5, stored as 96.
        top.storage->SetFloat(top.key, std::floor(content + 2 * w->WindowPadding.y));
    }
    ImGui::EndChild();
}

bool item_hovered_delayed() {
    // The timers follow whichever widget the context has hovered, so this check ties them to the
    // last item.
    if (!ImGui::IsItemHovered()) return false;
    const ImGuiContext& g = *GImGui;
    return g.HoveredIdTimer >= 0.40f || g.HoveredIdNotActiveTimer >= 0.40f;
}
