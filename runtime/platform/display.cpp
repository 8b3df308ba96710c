#include "platform/display.h"

#include <SDL.h>

#include "platform/display_hold.h"
#include "platform/display_loss.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool shows_nothing(const char* driver) {
    return std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0 || std::strcmp(driver, "evdev") == 0;
}

}  // namespace

bool psx_video_reaches_display(const char** driver_out) {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver_out) *driver_out = driver ? driver : "none";
    const char* asked = SDL_getenv("SDL_VIDEODRIVER");
    if (asked && *asked) return true;
    return driver && !shows_nothing(driver);
}

bool psx_video_asked_for_no_display() {
    const char* asked = SDL_getenv("SDL_VIDEODRIVER");
    return asked && *asked && shows_nothing(asked);
}

std::string psx_video_display_error() {
    std::string why;
    const struct {
        const char *variable, *driver;
    } drivers[] = {{"DISPLAY", "x11"}, {"WAYLAND_DISPLAY", "wayland"}};
    for (const auto& d : drivers) {
        const char* value = std::getenv(d.variable);
        if (!value || !*value) continue;
        SDL_VideoQuit();
        const std::string error = SDL_VideoInit(d.driver) == 0 ? "" : SDL_GetError();
        SDL_VideoQuit();
        if (!why.empty()) why += "; ";
        why += error.empty() ? std::string(d.driver) + " answered only when asked again" : error;
        why += std::string(" (") + d.variable + "=" + value + ")";
    }
    return why.empty() ? "neither DISPLAY nor WAYLAND_DISPLAY names a display" : why;
}

bool psx_report_no_display(const char* why) {
    // A display that was there at the start and went before this window is
    // a lost one: the start ends here as on any loss (or, where it cannot,
    // the caller's refusal stands without a word that would be untrue).
    if (psx_display_hold_lost()) {
        psx_display_loss_refuse_opening();
        return false;
    }
    std::fprintf(stderr, "kestrune: no display could be opened (%s); run with --headless to play without a window\n",
                 why && *why ? why : "no video driver");
    std::fflush(stderr);
    return true;
}
