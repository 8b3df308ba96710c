// The launcher's shared drawing pieces: the CRT background, the tracked
// section heading, the glowing call-to-action button, left-elided paths and
// right-elided names.
#pragma once
#include <imgui.h>

#include <cstddef>

void draw_crt_background(ImVec2 pos, ImVec2 size);
void eyebrow_tracked(const char* text);
bool neon_cta(const char* id, const char* label, ImVec2 size, bool enabled, bool arrow);
// Writes the text, or "…" and as much of its tail as fits the width; always
// terminated; returns out.
char* elide_left(const char* text, float max_width, char* out, size_t out_size);
// The same rule with any measure of text width (the one above measures with
// the current ImGui font).
char* elide_left_measured(const char* text, float max_width, char* out, size_t out_size,
                          float (*measure)(const char* text, void* user), void* user);
// Writes the text, or as much of its head as fits the width and "…" (a
// name, whose start says most); always terminated; returns out.
char* elide_right(const char* text, float max_width, char* out, size_t out_size);

// A child region of a page or panel: the keyboard's Tab and arrows reach
// its controls as those of the window around it (Dear ImGui's
// NavFlattened), so no panel keeps the focus out or in.
bool begin_panel_child(const char* id, ImVec2 size, bool border = false, ImGuiWindowFlags flags = 0);

// A child region whose height follows its contents (Dear ImGui 1.86 sizes
// children only from outside): the height measured last frame is kept in
// the parent's storage under the child's id. Pair every begin with
// end_fit_child, whatever begin returned.
bool begin_fit_child(const char* id, float width, bool border, ImGuiWindowFlags flags = 0);
void end_fit_child();
// The last item is hovered and has been for the usual tooltip delay (Dear
// ImGui 1.86 has no delayed hover flag).
bool item_hovered_delayed();
