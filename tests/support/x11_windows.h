// The names of an X display's windows, for tests that look for the windows a
// program opened (its launcher, its message boxes).
#pragma once
#include <X11/Xlib.h>

#include <string>
#include <vector>

namespace psx_test {

// A window's name: _NET_WM_NAME (UTF-8, what SDL's message boxes set), else
// WM_NAME.
inline bool window_name(Display* d, Window w, std::string& out) {
    const Atom net_name = XInternAtom(d, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, net_name, 0, 1024, False, utf8, &type, &format, &count, &after, &data) == Success &&
        data) {
        const bool named = type == utf8 && format == 8;
        if (named) out.assign(reinterpret_cast<const char*>(data), count);
        XFree(data);
        if (named) return true;
    }
    char* name = nullptr;
    if (!XFetchName(d, w, &name) || !name) return false;
    out = name;
    XFree(name);
    return true;
}

// The names of the display's windows, all levels down.
inline void collect_window_names(Display* d, Window w, std::vector<std::string>& out) {
    std::string name;
    if (window_name(d, w, name)) out.push_back(name);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d, w, &root, &parent, &children, &n)) return;
    for (unsigned i = 0; i < n; ++i) collect_window_names(d, children[i], out);
    if (children) XFree(children);
}

// A window the program closes while the walk reaches it answers BadWindow;
// Xlib's default handler would end the test process for it.
inline int ignore_x_error(Display*, XErrorEvent*) { return 0; }

// The windows of the display DISPLAY names (none when it cannot be opened).
inline std::vector<std::string> window_names() {
    std::vector<std::string> out;
    Display* d = XOpenDisplay(nullptr);
    if (!d) return out;
    XErrorHandler previous = XSetErrorHandler(ignore_x_error);
    collect_window_names(d, DefaultRootWindow(d), out);
    XSync(d, False);
    XSetErrorHandler(previous);
    XCloseDisplay(d);
    return out;
}

}  // namespace psx_test
