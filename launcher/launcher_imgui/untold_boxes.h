// The program's message boxes that no way could show (the windowing
// library's box failed on this display, or its process died): the launcher
// window tells each one it meets, its title and its whole text, beside its
// other notices. A box is told in the first window of the program that is
// open after it (this launcher's or the game's), and only there.
#pragma once
#include <vector>

#include "platform/message_box.h"

struct LauncherTheme;

// The window opened: none told in it yet.
void launcher_untold_boxes_open();
// Each frame: the boxes not shown since the last look join those told.
void launcher_untold_boxes_take();

// Their height at width w, and their lines (the title in the warning
// colour, the text under it).
float launcher_untold_boxes_height(float w);
void launcher_untold_boxes_draw(const LauncherTheme& theme);
