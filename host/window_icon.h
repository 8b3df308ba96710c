// The game window's icon: kestrune.png in assets/ beside the program (or
// beside it, or in ../assets), found once.
#pragma once

struct SDL_Window;

const char* psx_window_icon_path(const char* argv0);
void psx_apply_window_icon(SDL_Window* window, const char* argv0);
