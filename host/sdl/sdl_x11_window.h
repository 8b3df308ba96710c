// The game window on an X server without a window manager (a bare X
// server, a kiosk session): nobody gives the window the screen when it asks
// for full screen, so the window takes it itself.
#pragma once

struct SDL_Window;

// True when the window is on an X server that no window manager manages
// (no _NET_SUPPORTING_WM_CHECK window on its root); false elsewhere (a
// window manager there, or another video driver).
bool host_sdl_x11_unmanaged(SDL_Window* window);
// Moves and sizes the window over the rectangle and raises it, at once (no
// window manager stands between the window and the server).
void host_sdl_x11_cover(SDL_Window* window, int x, int y, int w, int h);
