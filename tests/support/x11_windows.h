// The names of an X display's windows, for tests that look for the windows a
// program opened (its launcher, its message boxes), the window a process
// shows, and a window manager for tests that run under one; and the door
// through which a test connects to an X server itself.
#pragma once
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/child_process.h"
#include "tests/support/patience.h"

namespace psx_test {

// The test's own connections to X servers. The windows a test looks at,
// presses keys into or resizes are the program's: the program may close or
// replace one at any moment (a renderer that needs OpenGL makes its window
// anew), and the test's next request about it answers BadWindow, BadMatch
// or BadDrawable. Such an error on a connection of the test's is the
// test's to see (the request failed, as a read of a window that went
// does), never the end of the test process that Xlib's default handler
// makes of it; an error on any other connection (SDL's, in a test that
// opens windows itself) goes to the handler that was there.
struct TestXConnections {
    std::mutex m;
    std::set<Display*> ours;
    XErrorHandler previous = nullptr;
    unsigned long errors = 0;  // errors the test's connections answered
};
inline TestXConnections& test_x_connections() {
    static TestXConnections* c = new TestXConnections;
    return *c;
}
inline int test_x_error(Display* d, XErrorEvent* e) {
    TestXConnections& c = test_x_connections();
    XErrorHandler other = nullptr;
    {
        std::lock_guard<std::mutex> lock(c.m);
        if (c.ours.count(d)) {
            ++c.errors;
            return 0;
        }
        other = c.previous;
    }
    return other ? other(d, e) : 0;
}
// Every connection of a test's own is opened here (a check of the build
// reads the test objects for any other XOpenDisplay) and closed with
// close_x_display; nullptr when the display cannot be opened. (Never
// inlined, so that the check finds the door itself in an optimised object.)
__attribute__((noinline)) inline Display* open_x_display(const char* name = nullptr) {
    Display* d = XOpenDisplay(name);
    if (!d) return nullptr;
    TestXConnections& c = test_x_connections();
    std::lock_guard<std::mutex> lock(c.m);
    c.ours.insert(d);
    // (Again at each open: a test that set a handler of its own for a while
    // may have put back one from before.)
    const XErrorHandler was = XSetErrorHandler(test_x_error);
    if (was != test_x_error) c.previous = was;
    return d;
}
inline void close_x_display(Display* d) {
    if (!d) return;
    TestXConnections& c = test_x_connections();
    {
        std::lock_guard<std::mutex> lock(c.m);
        c.ours.erase(d);
    }
    XCloseDisplay(d);
}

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
    Display* d = open_x_display();
    if (!d) return out;
    XErrorHandler previous = XSetErrorHandler(ignore_x_error);
    collect_window_names(d, DefaultRootWindow(d), out);
    XSync(d, False);
    XSetErrorHandler(previous);
    close_x_display(d);
    return out;
}

// The windows named `name`, all levels down (not below a window of that
// name).
inline std::vector<Window> windows_named(Display* d, const std::string& name) {
    std::vector<Window> found, todo = {DefaultRootWindow(d)};
    while (!todo.empty()) {
        const Window w = todo.back();
        todo.pop_back();
        std::string n;
        if (w != DefaultRootWindow(d) && window_name(d, w, n) && n == name) {
            found.push_back(w);
            continue;
        }
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(d, w, &root, &parent, &children, &count)) continue;
        todo.insert(todo.end(), children, children + count);
        if (children) XFree(children);
    }
    return found;
}

// Ends the clients of the windows named `name` (as a window manager's
// "kill" does), for a test that closes a box the way its player would;
// the number of windows found.
inline int kill_windows_named(const std::string& name) {
    Display* d = open_x_display();
    if (!d) return 0;
    XErrorHandler previous = XSetErrorHandler(ignore_x_error);
    const std::vector<Window> found = windows_named(d, name);
    for (Window w : found) XKillClient(d, w);
    XSync(d, False);
    XSetErrorHandler(previous);
    close_x_display(d);
    return int(found.size());
}

// The first window named `name` on the display DISPLAY names; 0 when there
// is none.
inline unsigned long window_named(const std::string& name) {
    Display* d = open_x_display();
    if (!d) return 0;
    XErrorHandler previous = XSetErrorHandler(ignore_x_error);
    const std::vector<Window> found = windows_named(d, name);
    XSync(d, False);
    XSetErrorHandler(previous);
    close_x_display(d);
    return found.empty() ? 0 : found.front();
}

// A shown window of the process pid (its _NET_WM_PID, as SDL sets it), all
// levels down, other than except; 0 when there is none.
inline Window shown_window_of(Display* d, Window w, long pid, Window except = 0) {
    const Atom pid_atom = XInternAtom(d, "_NET_WM_PID", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool ours = false;
    if (XGetWindowProperty(d, w, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
        data) {
        ours = format == 32 && count == 1 && long(*reinterpret_cast<unsigned long*>(data)) == pid;
        XFree(data);
    }
    XWindowAttributes a{};
    if (ours && w != except && XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable) return w;
    Window root = 0, parent = 0, *children = nullptr, found = 0;
    unsigned n = 0;
    if (!XQueryTree(d, w, &root, &parent, &children, &n)) return 0;
    for (unsigned i = 0; i < n && !found; ++i) found = shown_window_of(d, children[i], pid, except);
    if (children) XFree(children);
    return found;
}

inline unsigned long shown_window_of(long pid, unsigned long except = 0) {
    Display* d = open_x_display();
    if (!d) return 0;
    XErrorHandler previous = XSetErrorHandler(ignore_x_error);
    const Window w = shown_window_of(d, DefaultRootWindow(d), pid, Window(except));
    XSync(d, False);
    XSetErrorHandler(previous);
    close_x_display(d);
    return w;
}

// How many of window w's pixels lie within tolerance of the colour rgb
// (0xRRGGBB) on each channel; -1 when the window cannot be read.
inline int pixels_like(Display* d, Window w, unsigned long rgb, int tolerance = 16) {
    if (!d || !w) return -1;
    XErrorHandler previous = XSetErrorHandler(ignore_x_error);
    XWindowAttributes a{};
    int count = -1;
    if (XGetWindowAttributes(d, w, &a) && a.width > 0 && a.height > 0)
        if (XImage* img = XGetImage(d, w, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap)) {
            count = 0;
            const int R = int((rgb >> 16) & 0xFF), G = int((rgb >> 8) & 0xFF), B = int(rgb & 0xFF);
            for (int y = 0; y < a.height; ++y)
                for (int x = 0; x < a.width; ++x) {
                    const unsigned long p = XGetPixel(img, x, y);
                    const int r = int((p >> 16) & 0xFF), g = int((p >> 8) & 0xFF), b = int(p & 0xFF);
                    count += std::abs(r - R) <= tolerance && std::abs(g - G) <= tolerance && std::abs(b - B) <= tolerance;
                }
            XDestroyImage(img);
        }
    XSync(d, False);
    XSetErrorHandler(previous);
    return count;
}

// Ends the X client that made window w, as xkill and xdotool's windowkill
// do (the server closes that client's connection).
inline bool kill_client_of(unsigned long w) {
    Display* d = open_x_display();
    if (!d) return false;
    XErrorHandler previous = XSetErrorHandler(ignore_x_error);
    XKillClient(d, Window(w));
    XSync(d, False);
    XSetErrorHandler(previous);
    close_x_display(d);
    return true;
}

// A window manager (Debian's twm) on the display DISPLAY names, for as long
// as the object lives; running once it has taken the root window's
// substructure redirect (from then on it places and sizes new windows).
struct WindowManager {
    psx::ChildProcess child;
    bool running = false;
    WindowManager() {
        psx::SpawnOptions o;
        o.stdin_null = true;
        // The C locale's font set is the server's own "fixed": twm ends at
        // start-up when a UTF-8 locale's set finds no fonts installed.
        o.extra_env = {"LC_ALL=C"};
        std::string error;
        if (!psx::spawn_process({"twm"}, o, child, &error)) return;
        Display* d = open_x_display();
        if (!d) return;
        wait_until(Progress(child.pid), [&] {
            XWindowAttributes a{};
            running = XGetWindowAttributes(d, DefaultRootWindow(d), &a) &&
                      (a.all_event_masks & SubstructureRedirectMask) != 0;
            return running;
        });
        close_x_display(d);
    }
    // Until the server has let go of its redirect, the next manager would
    // find one running.
    ~WindowManager() {
        if (child.pid <= 0) return;
        psx::kill_process_group(child);
        Display* d = running ? open_x_display() : nullptr;
        if (d)
            wait_until([&] {
                XWindowAttributes a{};
                return !XGetWindowAttributes(d, DefaultRootWindow(d), &a) ||
                       !(a.all_event_masks & SubstructureRedirectMask);
            });
        if (d) close_x_display(d);
    }
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;
};

}  // namespace psx_test
