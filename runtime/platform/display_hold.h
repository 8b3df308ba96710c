// A connection of the program's own to the X display, held from start-up
// to exit. An X server whose last client leaves resets itself and drops the
// connections made while it does so; the program's windows come and go (the
// OpenGL probe, the launcher, the game, the launcher again after a session),
// so on a display it has to itself (a bare X session, xvfb-run) the next
// window would otherwise race the reset and find no display.
#pragma once

// Opens the connection when DISPLAY names one and SDL_VIDEODRIVER asks for
// no other driver than X11; true when it is held (also when it already was).
bool psx_display_hold_open();
