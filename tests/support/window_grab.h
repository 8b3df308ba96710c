// What the game window shows on the screen, read back from the X server (the
// picture a player sees, not one the program draws for a shot), and a change
// of its size made there.
#pragma once
#include <string>
#include <vector>

struct SDL_Window;

namespace psx_test {

// The window's pixels as 8-bit RGB rows from the top, also written to the
// PNG at path; empty (and a line on standard output) when the window cannot
// be read.
std::vector<unsigned char> grab_window_png(SDL_Window* window, const std::string& path);

// The X window behind an SDL window; 0 when it is not one.
unsigned long x11_window(SDL_Window* window);
// What an X window shows, as 8-bit RGB rows from the top; false when it
// cannot be read (also when it is gone, or goes while it is read).
bool read_x_window(unsigned long window, std::vector<unsigned char>& rgb, int& width, int& height);

// A shown window of the process pid other than except; 0 when none is.
unsigned long shown_x_window_of(long pid, unsigned long except = 0);

// Resizes the window (moved to the screen's top-left corner) through the X
// server from a connection of its own, as a window manager or another
// program does (the program learns of it only from
// the server's events); false when the window is not an X window.
bool resize_window_from_outside(SDL_Window* window, int width, int height);
// The same for an X window by its id (another process's window); false when
// the display cannot be opened.
bool resize_x_window(unsigned long window, int width, int height);

}  // namespace psx_test
