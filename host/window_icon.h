// The game window's icon: kestrune.png in assets/ beside the program (or
// beside it, or in ../assets), found once.
#pragma once

struct SDL_Window;

#include <filesystem>
#include <string>

const char* psx_window_icon_path(const char* argv0);
// The first regular file among base/assets/kestrune.png, base/kestrune.png
// and base/../assets/kestrune.png; empty when none is.
std::string window_icon_find(const std::filesystem::path& base);
void psx_apply_window_icon(SDL_Window* window, const char* argv0);
