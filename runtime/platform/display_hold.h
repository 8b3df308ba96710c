// A connection of the program's own to the X display, held from the start
// (before its first box or window) to exit. An X server whose last client
// leaves resets itself and drops the connections made while it does so; the
// program's windows come and go (the OpenGL probe, the launcher, the game,
// the launcher again after a session), so on a display it has to itself (a
// bare X session, xvfb-run) the next window would otherwise race the reset
// and find no display. It also tells a display that went before the first
// box or window (lost) from one that was never there.
#pragma once

// Opens the connection when DISPLAY names one and SDL_VIDEODRIVER asks for
// no other driver than X11; true when it is held (also when it already was).
bool psx_display_hold_open();

// The name of an atom the held connection put on its server (null when none
// is held): a process of the program's own (a box's) that finds no such atom
// on the server it reaches has reached another server on the display's
// number, the one it was meant for being gone.
const char* psx_display_hold_mark();

// Whether the display is gone: a watched connection was lost, or the one held
// here no longer answers (a round trip on it; a loss found so is said and
// handed to the stop path as any other). False when none is held and none
// was lost: then there was no display to lose.
bool psx_display_hold_lost();

// The held connection's descriptor (-1 when none is held).
int psx_display_hold_fd();

// psx_display_hold_lost() without a wait on a server that is there: the
// connection is asked only when something came on it (a server that ended
// leaves its end there at once, and before any server after it can take the
// display's number). So once anything of the program's reached a server on
// the display's number, a true answer here tells that it was another one.
bool psx_display_hold_gone();
