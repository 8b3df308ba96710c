#include "tests/support/x_keys.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "tests/support/patience.h"
#include "tests/support/window_grab.h"
#include "tests/support/x11_windows.h"

namespace psx_test {

namespace {

Display* display(void* d) { return static_cast<Display*>(d); }

// A focus request for a window not yet shown answers BadMatch; Xlib's
// default handler would end the program for it.
int ignore_error(Display*, XErrorEvent*) { return 0; }

}  // namespace

XKeys::XKeys(SDL_Window* focus) { open(x11_window(focus)); }

XKeys::XKeys(unsigned long x_window, const char* display) { open(x_window, display); }

void XKeys::open(unsigned long w, const char* name) {
    Display* d = psx_test::open_x_display(name);
    int event = 0, error = 0, major = 0, minor = 0;
    if (!d || !XTestQueryExtension(d, &event, &error, &major, &minor)) {
        std::printf("window test: no X display with XTEST for the keys\n");
        if (d) psx_test::close_x_display(d);
        return;
    }
    display_ = d;
    if (w) {
        // A window found by its name may not be shown yet (a box names its
        // window before it maps it): the focus is given once it is shown,
        // and asked again until the server has it there; keys sent before
        // that would go wherever the focus was.
        XErrorHandler previous = XSetErrorHandler(ignore_error);
        const bool focused = wait_until([&] {
            XWindowAttributes a{};
            if (!XGetWindowAttributes(d, Window(w), &a) || a.map_state != IsViewable) return false;
            XSetInputFocus(d, Window(w), RevertToPointerRoot, CurrentTime);
            XSync(d, False);
            Window now = 0;
            int revert = 0;
            XGetInputFocus(d, &now, &revert);
            return now == Window(w);
        });
        XSetErrorHandler(previous);
        if (!focused) std::printf("window test: window 0x%lx never took the keyboard focus\n", w);
        // The program takes the focus from its next look at its events (SDL
        // then reads which keys are down): the first key comes after it.
        pause_for(std::chrono::milliseconds(150));
    }
}

XKeys::~XKeys() {
    if (display_) psx_test::close_x_display(display(display_));
}

bool XKeys::press(const char* name) {
    if (!key(name, true)) return false;
    pause_for(std::chrono::milliseconds(60));
    const bool up = key(name, false);
    pause_for(std::chrono::milliseconds(40));
    return up;
}

bool XKeys::key(const char* name, bool down) {
    if (!display_) return false;
    Display* d = display(display_);
    const KeySym sym = XStringToKeysym(name);
    const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(d, sym);
    if (!code) {
        std::printf("window test: no X key named %s\n", name);
        return false;
    }
    XTestFakeKeyEvent(d, code, down ? True : False, CurrentTime);
    XSync(d, False);
    return true;
}

}  // namespace psx_test
