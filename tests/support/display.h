#pragma once

#include <cstdlib>

// True when an X server is there to open windows on (ctest gives the window
// tests one of their own).
inline bool have_display() {
    const char* d = std::getenv("DISPLAY");
    return d && *d;
}
