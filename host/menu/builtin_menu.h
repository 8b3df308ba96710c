// The built-in menu provider: the standard runtime menu with a render-thread
// switch and the disc items, driven by keys and pad buttons, drawn with
// Dear ImGui over the game's OpenGL frame.
#pragma once
#include <cstdint>
#include <mutex>

#include "psx_menu_provider.h"

struct RecompRuntimeUi;

namespace rui_psx {

// One host input as the provider sees it.
struct Input {
    enum Kind { Other, KeyDown, KeyUp, PadDown, PadUp, Text, MouseMotion, MouseDown, MouseUp, PadAxis } kind;
    int scancode;    // SDL scancode numbers
    uint32_t mods;   // the modifiers held as the key went down (SDL's KMOD_* bits)
    bool repeat;
    int pad_button;  // SDL game controller button numbers
};

std::mutex& lock();
RecompRuntimeUi* model();
// Feeds one input (takes the lock); answers whether it was consumed: 1, or
// kNotItsKey for a key the open menu does not take (the window's keys, the
// full-screen key among them, are the caller's to act on; the game sees none).
constexpr int kNotItsKey = 3;
int input_event(const Input& in);
// Code 0 toggles the menu; others go to the model (caller holds the lock).
void input(int code);
void draw(int width, int height);
// Without an OpenGL path the menu is drawn by the software renderer into a
// 640 x 480 image the presentation shows over the game.
int overlay_image(const uint32_t** pixels, int* width, int* height);
void release_gl();
// Before the menu is attached (--list-menus): the key lines it gives are
// those of the renderer named (true: OpenGL, drawn with Dear ImGui).
void list_as_drawn_by(bool imgui);

}  // namespace rui_psx
