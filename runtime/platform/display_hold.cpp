#include "platform/display_hold.h"

#include "platform/display_loss.h"

#include <X11/Xlib.h>

#include <cerrno>
#include <cstdio>
#include <poll.h>
#include <unistd.h>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

Display* s_display = nullptr;
char s_mark[64];

// A server in the middle of a reset (a client that was alone on it just
// left) takes the connection and drops it again: such a refusal is tried
// again, a bounded number of times; any other failure is final.
constexpr int kResetTries = 40;
constexpr long kResetWaitNs = 50L * 1000 * 1000;

}  // namespace

bool psx_display_hold_open() {
    if (s_display) return true;
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) return false;
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    if (driver && *driver && std::strcmp(driver, "x11") != 0) return false;
    XInitThreads();
    // The handlers first: a server that ends while Xlib sets the connection
    // up would otherwise end the program through Xlib's own exit.
    psx_display_loss_handlers();
    for (int attempt = 0; attempt < kResetTries; ++attempt) {
        errno = 0;
        psx_display_loss_opening(true);
        s_display = XOpenDisplay(nullptr);
        psx_display_loss_opening(false);
        if (s_display) {
            // A server that ends takes this connection too.
            psx_display_loss_watch_x11(s_display);
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            std::snprintf(s_mark, sizeof s_mark, "_KESTRUNE_HELD_%ld_%lld", long(::getpid()),
                          (long long)now.tv_sec * 1000000000LL + now.tv_nsec);
            XInternAtom(s_display, s_mark, False);
            XSync(s_display, False);
            return true;
        }
        if (errno != ECONNRESET && errno != EPIPE) return false;
        const timespec wait{0, kResetWaitNs};
        clock_nanosleep(CLOCK_MONOTONIC, 0, &wait, nullptr);
    }
    return false;
}

const char* psx_display_hold_mark() { return s_display && s_mark[0] ? s_mark : nullptr; }

bool psx_display_hold_lost() {
    // The round trip meets a dead connection in Xlib, whose handlers (the
    // loss's own) say it and hand it on. What the server sent every client
    // (a keyboard's new mapping) is nobody's here.
    if (s_display && !psx_display_lost()) XSync(s_display, True);
    return psx_display_lost();
}

int psx_display_hold_fd() { return s_display ? ConnectionNumber(s_display) : -1; }

bool psx_display_hold_gone() {
    if (!s_display || psx_display_lost()) return psx_display_lost();
    pollfd p{ConnectionNumber(s_display), POLLIN, 0};
    if (::poll(&p, 1, 0) > 0) return psx_display_hold_lost();
    return false;
}
