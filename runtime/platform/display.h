// Whether the windowing library's video, once started, reaches a display.
// Without one it falls back on its own to drivers that draw nowhere
// ("offscreen", "dummy"): a window there is never seen and a session in it
// never ends. A driver the player names in SDL_VIDEODRIVER is taken as asked.
#pragma once
#include <string>

// The driver that started goes to *driver when given.
bool psx_video_reaches_display(const char** driver = nullptr);

// True when SDL_VIDEODRIVER names a driver that shows nothing ("dummy",
// "offscreen", "evdev"): whoever started the program asked for no display.
bool psx_video_asked_for_no_display();

// The player's line on standard error when no display could be opened:
// why, and that --headless runs without one. A display the program held from
// its start and that went since is a lost one instead: nothing is said here
// (the loss was), and the start ends as on any loss where it can. True when
// the start found no display (the line was said), false for a lost one.
bool psx_report_no_display(const char* why);

// Why no driver that shows windows started: each one the environment names
// (x11 for DISPLAY, wayland for WAYLAND_DISPLAY) is started again by name
// and SDL's refusal kept, with the display it was given. Leaves SDL's video
// subsystem down.
std::string psx_video_display_error();
