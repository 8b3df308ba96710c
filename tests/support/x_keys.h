// Keys pressed and released through the X server from a connection of its
// own, as xdotool keydown and keyup send them (the XTEST extension): the
// server delivers them to the window with the keyboard focus as it
// delivers a keyboard's, with the modifier state its held keys make.
#pragma once

struct SDL_Window;

namespace psx_test {

class XKeys {
public:
    // Gives the window the keyboard focus, as a window manager does when it
    // is clicked.
    explicit XKeys(SDL_Window* focus);
    // The same for an X window by its id: another program's, found through
    // the X server (display: its name, the environment's when null).
    explicit XKeys(unsigned long x_window, const char* display = nullptr);
    ~XKeys();
    XKeys(const XKeys&) = delete;
    XKeys& operator=(const XKeys&) = delete;
    // False when the display or its XTEST extension cannot be had.
    bool ok() const { return display_ != nullptr; }
    // A key by its X name ("x", "Return", "Alt_L", "F7", "Left") down or
    // up; returns once the server has taken it.
    bool key(const char* name, bool down);
    bool tap(const char* name) { return key(name, true) && key(name, false); }
    // Down, held and let go as a hand does, and a pause before the next: two
    // presses of one key a millisecond apart would be the key's repeat.
    bool press(const char* name);

private:
    void open(unsigned long x_window, const char* display = nullptr);
    void* display_ = nullptr;
};

}  // namespace psx_test
