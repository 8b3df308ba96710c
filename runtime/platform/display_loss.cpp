#include "platform/display_loss.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xlibint.h>
#include <dlfcn.h>
#include <xcb/xcb.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include "platform/broken_pipe.h"
#include "platform/display_hold.h"
#include "platform/process_end.h"
#include "platform/terminal_text.h"

namespace {

std::atomic<bool> s_lost{false};
// The program's own connection is being opened (not yet watched).
std::atomic<bool> s_opening{false};
std::atomic<int> s_windows{0};
std::atomic<void (*)()> s_on_loss{nullptr};
XErrorHandler s_previous_error_handler = nullptr;
std::atomic<void (*)()> s_end_here{nullptr};
pthread_t s_end_thread{};
thread_local bool t_draws = false;
thread_local std::atomic<bool>* t_parked = nullptr;

// The main thread takes the end path; any other thread stops for good.
void end_or_stop_here() {
    if (void (*end)() = s_end_here.load(); end && pthread_equal(pthread_self(), s_end_thread)) end();
    if (pthread_equal(pthread_self(), s_end_thread)) return;  // the end is under way: it draws nothing
    if (t_parked) t_parked->store(true);
    for (;;) ::pause();
}

// A thread that draws never returns into the driver that noticed the loss.
void keep_out_of_the_driver() {
    if (t_draws) end_or_stop_here();
}

// On the terminal and in the log (a thread inside Xlib's handler uses no
// stream).
void say(const char* text) { psx_terminal_say(text); }

// The connections whose exit handler is ours.
constexpr int kWatched = 16;
std::atomic<Display*> s_watched[kWatched] = {};

bool watched(Display* d) {
    for (const auto& w : s_watched)
        if (w.load() == d) return true;
    return false;
}

void remember(Display* d) {
    if (watched(d)) return;
    for (auto& w : s_watched) {
        Display* none = nullptr;
        if (w.compare_exchange_strong(none, d)) return;
    }
}

void end_or_stop_here();

// Xlib calls this before the connection's exit handler, for every
// connection; it says nothing itself for a watched one, whose exit handler
// does. One not watched yet (the windowing library's, from its start until
// its first window is watched) would be ended by Xlib's own exit handler
// (exit(1)): its loss is taken here as any other, and the thread never
// returns into Xlib.
int quiet_io_error(Display* d) {
    if (watched(d)) return 0;
    XUnlockDisplay(d);
    psx_display_loss_report();
    end_or_stop_here();
    // The end was under way on this thread already: it goes on to the end
    // without Xlib's exit.
    psx_end_process(0);
}

// Errors of requests the server never carried out once the connection is
// gone (a swap of a window it destroyed with its client) are no news; before
// that, errors go where they went.
int error_after_loss(Display* d, XErrorEvent* e) {
    if (s_lost.load()) return 0;
    return s_previous_error_handler ? s_previous_error_handler(d, e) : 0;
}

// In place of Xlib's exit(): from here on the connection's calls return at
// once, and the program ends at its next safe point.
void on_connection_lost(Display* d, void*) {
    // Xlib takes the display's user lock for the exit it expects and never
    // gives it back: every other thread's next call would wait for it for
    // ever. Given back here, those calls return at once.
    XUnlockDisplay(d);
    psx_display_loss_report();
    keep_out_of_the_driver();
}

// Whether the connection of d went (Xlib marks it before any handler runs).
bool connection_gone(Display* d) { return d && (d->flags & XlibDisplayIOError); }

}  // namespace

// libxcb's call, defined here so that the process's other libraries are
// bound to it (the programs export it). Mesa's software GLX asks the server
// for its shared-memory extension right after loading its driver (a long
// while on a loaded machine) and reads the reply's fields without looking at
// it: the libGLX_mesa.so.0 of Mesa 22.3.6 that Debian 12 ships (22.3.6-1 and
// its updates 22.3.6-1+deb12u1 and +deb12u2; no entry of its Debian
// changelog, back to 19.1.2, mends it). A server that went in the meantime
// sends none, and the driver would read through a null pointer before any
// call of Xlib's noticed the loss. Here the loss is learnt of there, said
// and taken as any other (a thread that draws never returns into the
// driver); a caller that goes on is told the extension is absent.
// libxcb calls this one too, from xcb_get_extension_data, with the
// connection's extension lock held: a thread that draws stops here for good
// with that lock, which holds nobody up only because libxcb (1.15, Debian 12's
// libxcb1 1.15-1) looks at the connection's error before it takes the lock,
// in xcb_get_extension_data and xcb_prefetch_extension_data alike, and a
// connection that went has its error set before this is called.
extern "C" xcb_query_extension_reply_t* xcb_query_extension_reply(xcb_connection_t* c,
                                                                  xcb_query_extension_cookie_t cookie,
                                                                  xcb_generic_error_t** e) {
    using Reply = xcb_query_extension_reply_t* (*)(xcb_connection_t*, xcb_query_extension_cookie_t,
                                                   xcb_generic_error_t**);
    using HasError = int (*)(xcb_connection_t*);
    static const Reply real = reinterpret_cast<Reply>(::dlsym(RTLD_NEXT, "xcb_query_extension_reply"));
    static const HasError has_error = reinterpret_cast<HasError>(::dlsym(RTLD_NEXT, "xcb_connection_has_error"));
    xcb_query_extension_reply_t* reply = real ? real(c, cookie, e) : nullptr;
    if (reply || !c || !has_error || !has_error(c)) return reply;
    psx_display_loss_report();
    keep_out_of_the_driver();
    return static_cast<xcb_query_extension_reply_t*>(std::calloc(1, sizeof *reply));
}

// Xlib's call, written here on the protocol and defined for the same reason:
// the windowing library (SDL 2.26, in the modifier masks it works out when
// its window gets the focus, which comes right after the first frame) asks
// for the map twice in a row and reads it without looking, and Xlib's own
// (libX11 1.8.4, Debian 12's libx11-6) never looks at whether a reply came:
// on a connection that went, on this thread or another, it takes the length
// of the map from whatever its stack held (the reply to the call before, at
// the same depth) and asks the connection for bytes it never got, which
// aborts the process inside Xlib. Here a reply that did not come is none;
// the loss is learnt of and taken as any other, and a caller that goes on
// gets an empty map (no key in any modifier), which it reads and frees as
// any other. (The build's check tests/host/unread_reply_test.sh finds every
// call of Xlib's that reads past an answer it never looked at and that the
// programs or their libraries use.)
extern "C" XModifierKeymap* XGetModifierMapping(Display* dpy) {
    xGetModifierMappingReply rep;
    std::memset(&rep, 0, sizeof rep);
    XModifierKeymap* map = nullptr;
    LockDisplay(dpy);
    xReq* req;
    GetEmptyReq(GetModifierMapping, req);
    (void)req;
    if (_XReply(dpy, reinterpret_cast<xReply*>(&rep), 0, xFalse)) {
        // Eight modifiers of numKeyPerModifier key codes each.
        if (rep.length < (INT_MAX >> 2) && (rep.length >> 1) == rep.numKeyPerModifier)
            map = XNewModifiermap(rep.numKeyPerModifier);
        if (map && (rep.numKeyPerModifier == 0 || map->modifiermap)) {
            _XReadPad(dpy, reinterpret_cast<char*>(map->modifiermap), long(rep.length) << 2);
        } else {
            if (map) XFreeModifiermap(map);
            map = nullptr;
            _XEatDataWords(dpy, rep.length);
        }
    }
    UnlockDisplay(dpy);
    SyncHandle();
    if (map) return map;
    if (connection_gone(dpy) && watched(dpy)) {
        psx_display_loss_report();
        keep_out_of_the_driver();
    }
    return XNewModifiermap(0);
}

namespace {

// A connection that went ends a wait for an event: the event is none, and
// the loss is learnt of and taken as any other.
bool wait_ends(Display* d, XEvent* event) {
    if (!connection_gone(d)) return false;
    std::memset(event, 0, sizeof *event);
    if (watched(d)) {
        psx_display_loss_report();
        keep_out_of_the_driver();
    }
    return true;
}

// Until the connection has something to read. Another thread's read of
// it is seen at the next turn: a tenth of a second at the most, and a box
// that waits for the player wakes no more often than that.
void wait_for_input(Display* d) {
    pollfd p{ConnectionNumber(d), POLLIN, 0};
    ::poll(&p, 1, 100);
}

}  // namespace

// Xlib's waits for an event, written here on its calls that only look, and
// defined for the same reason: Xlib's own (libX11 1.8.4) read the connection
// until the event comes, and on one that went they read nothing and look
// again for ever (XIfEvent, XWindowEvent) or take the first of an empty
// queue (XPeekEvent). The windowing library hides its window as it destroys
// it and waits for the server's word that it is unmapped: a server gone at
// that moment would hold the session's end there until the stop's grace
// period ran out. Here a wait on a connection that went ends with no event.
// (The build's check tests/host/unread_reply_test.sh finds every wait of
// Xlib's that the programs or their libraries use.)
extern "C" int XIfEvent(Display* d, XEvent* event, Bool (*predicate)(Display*, XEvent*, XPointer), XPointer arg) {
    while (!XCheckIfEvent(d, event, predicate, arg)) {
        if (wait_ends(d, event)) return 0;
        wait_for_input(d);
    }
    return 0;
}

extern "C" int XWindowEvent(Display* d, Window w, long mask, XEvent* event) {
    while (!XCheckWindowEvent(d, w, mask, event)) {
        if (wait_ends(d, event)) return 0;
        wait_for_input(d);
    }
    return 0;
}

extern "C" int XPeekEvent(Display* d, XEvent* event) {
    using Peek = int (*)(Display*, XEvent*);
    static const Peek real = reinterpret_cast<Peek>(::dlsym(RTLD_NEXT, "XPeekEvent"));
    for (int mode = QueuedAfterFlush; XEventsQueued(d, mode) == 0; mode = QueuedAfterReading) {
        if (wait_ends(d, event)) return 0;
        wait_for_input(d);
    }
    return real ? real(d, event) : 0;
}

void psx_display_loss_set_handler(void (*on_loss)()) { s_on_loss.store(on_loss); }

void psx_display_loss_set_end_here(void (*end_here)()) {
    s_end_thread = pthread_self();
    s_end_here.store(end_here);
}

PsxDisplayCall::PsxDisplayCall() : was_(t_draws) { t_draws = true; }
PsxDisplayCall::~PsxDisplayCall() { t_draws = was_; }

void psx_display_loss_thread_draws(bool draws, std::atomic<bool>* parked) {
    t_draws = draws;
    t_parked = draws ? parked : nullptr;
}

void psx_display_loss_handlers() {
    // Process-wide; kept quiet so that the one line above is what the
    // player reads.
    static const bool once = [] {
        XSetIOErrorHandler(quiet_io_error);
        // A server that closes the connection while a request is on its
        // way (a force-quit landing between the library's look at the
        // connection and its write) makes that write raise SIGPIPE: the
        // game programs ignore it from their start, other programs that
        // watch a display get the same here, so the write fails and the
        // library takes the connection as lost.
        psx_ignore_broken_pipes();
        return true;
    }();
    (void)once;
    // The windowing library sets its own error handler when it starts: the
    // one in force when the first window is watched is kept behind ours.
    XErrorHandler current = XSetErrorHandler(error_after_loss);
    if (current != error_after_loss) s_previous_error_handler = current;
}

void psx_display_loss_opening(bool opening) { s_opening.store(opening); }

void psx_display_loss_watch_x11(void* display) {
    if (!display) return;
    psx_display_loss_handlers();
    XSetIOErrorExitHandler(static_cast<Display*>(display), on_connection_lost, nullptr);
    remember(static_cast<Display*>(display));
}

void psx_display_loss_report() {
    // A process of the program's that watches no connection (a box's, shown
    // by the program) leaves the word to the program; the program's own
    // connection counts from the moment it is asked for.
    if (!s_watched[0].load() && !s_opening.load()) return;
    if (s_lost.exchange(true)) return;
    say("kestrune: the display connection was lost; ending the session\n");
    if (void (*h)() = s_on_loss.load()) h();
}

bool psx_display_window_open() { return s_windows.load() > 0; }

void psx_display_loss_refuse_opening() {
    if (!psx_display_lost() || psx_display_window_open()) return;
    void (*end)() = s_end_here.load();
    if (end && pthread_equal(pthread_self(), s_end_thread)) end();
}

void psx_display_loss_watch(SDL_Window* window) {
    psx_sdl_display_door();
    if (!window) return;
    ++s_windows;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11)
        psx_display_loss_watch_x11(info.info.x11.display);
    // A window that reached the next server on the display's number (the
    // program's ended after the last look, before the window's connection
    // was made): the program's own connection tells, and it is a loss.
    psx_display_hold_gone();
}

bool psx_display_lost() { return s_lost.load(); }

void psx_sdl_destroy_window(SDL_Window* window) {
    if (!window) return;
    if (s_windows.load() > 0) --s_windows;
    if (!psx_display_lost()) SDL_DestroyWindow(window);
}

void psx_sdl_quit() {
    if (psx_display_lost()) {
        psx_sdl_quit_all_but_video();
    } else {
        SDL_Quit();
        s_windows.store(0);
    }
}

void psx_sdl_quit_all_but_video() {
    SDL_QuitSubSystem(SDL_INIT_EVERYTHING & ~Uint32(SDL_INIT_VIDEO));
    // What was queued for the parts that ended is nobody's now.
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
}
