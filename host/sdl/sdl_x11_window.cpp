#include "host/sdl/sdl_x11_window.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

bool x11_of(SDL_Window* window, Display** display, Window* xw) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    *display = info.info.x11.display;
    *xw = info.info.x11.window;
    return *display != nullptr && *xw != 0;
}

// The window a property of type WINDOW names, or 0.
Window window_property(Display* d, Window on, Atom name) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    Window out = 0;
    if (XGetWindowProperty(d, on, name, 0, 1, False, XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
        type == XA_WINDOW && format == 32 && count == 1 && data)
        out = Window(*reinterpret_cast<unsigned long*>(data));
    if (data) XFree(data);
    return out;
}

// A window that is gone answers BadWindow: taken here, not by the
// program's handler (which would end the program).
int s_x_error = 0;
int note_error(Display*, XErrorEvent* e) {
    s_x_error = e->error_code;
    return 0;
}

}  // namespace

bool host_sdl_x11_unmanaged(SDL_Window* window) {
    Display* d = nullptr;
    Window xw = 0;
    if (!x11_of(window, &d, &xw)) return false;
    const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == None) return true;
    const Window wm = window_property(d, DefaultRootWindow(d), check);
    if (!wm) return true;
    // A window manager that ended leaves the root's property behind: its
    // own window, which names itself, is the proof it still runs.
    XSync(d, False);
    s_x_error = 0;
    XErrorHandler before = XSetErrorHandler(note_error);
    const Window self = window_property(d, wm, check);
    XSync(d, False);
    XSetErrorHandler(before);
    return s_x_error != 0 || self != wm;
}

void host_sdl_x11_cover(SDL_Window* window, int x, int y, int w, int h) {
    Display* d = nullptr;
    Window xw = 0;
    if (!x11_of(window, &d, &xw) || w <= 0 || h <= 0) return;
    XMoveResizeWindow(d, xw, x, y, unsigned(w), unsigned(h));
    XRaiseWindow(d, xw);
    XFlush(d);
}
