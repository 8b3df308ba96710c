// What the game window shows on the screen, read back from the X server (the
// picture a player sees, not one the program draws for a shot).
#pragma once
#include <string>
#include <vector>

struct SDL_Window;

namespace psx_test {

// The window's pixels as 8-bit RGB rows from the top, also written to the
// PNG at path; empty (and a line on standard output) when the window cannot
// be read.
std::vector<unsigned char> grab_window_png(SDL_Window* window, const std::string& path);

}  // namespace psx_test
