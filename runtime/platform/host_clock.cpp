/*
 * Reads and sleeps on the monotonic clock, which setting the wall clock does not move, and decides
 * game mode by taking the first input that has a say. The millisecond calls are built on the finer
 * ones.
 */
#include "platform/host_clock.h"

#include <cerrno>
#include <cstring>
#include <ctime>

namespace {

// For ns of zero or more one carry is enough, as both nanosecond parts are below a second: 1.9 s
// plus 1300000000 ns gives 2 s and 1200000000 ns, carried to 3 s and 200000000 ns.
timespec add_ns(timespec t, int64_t ns) {
    t.tv_sec += ns / 1000000000;
    t.tv_nsec += ns % 1000000000;
    if (t.tv_nsec >= 1000000000) {
        t.tv_nsec -= 1000000000;
        ++t.tv_sec;
    }
    return t;
}

}  // namespace

extern "C" int64_t psx_host_mono_ns(void) {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

extern "C" int64_t psx_host_mono_ms(void) { return psx_host_mono_ns() / 1000000; }

// An absolute deadline on the monotonic clock gives sub-millisecond sleeps
// that a signal cannot stretch or shorten.
extern "C" void psx_host_sleep_micros(uint32_t us) {
    if (us == 0) return;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const timespec deadline = add_ns(now, int64_t(us) * 1000);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}

extern "C" void psx_host_sleep_ms(uint32_t ms) {
    if (ms == 0) return;
    // Keeps the product below within 32 bits; a longer request sleeps 1000 seconds.
    if (ms > 1000000) ms = 1000000;
    psx_host_sleep_micros(ms * 1000);
}

extern "C" int32_t psx_game_mode_detect(const PsxGameModeInputs* in, const char** reason) {
    auto answer = [reason](int32_t v, const char* why) {
        if (reason) *reason = why;
        return v;
    };
    if (!in) return answer(0, "no environment");
    if (in->cli_choice == 1) return answer(1, "--game-mode");
    if (in->cli_choice == 0) return answer(0, "--no-game-mode");
    // Any text but "0" turns the mode on; an empty one counts as unset and leaves the choice to
    // the session checks.
    if (in->psx_game_mode && *in->psx_game_mode)
        return answer(std::strcmp(in->psx_game_mode, "0") == 0 ? 0 : 1, "PSX_GAME_MODE");
    if ((in->xdg_current_desktop && std::strstr(in->xdg_current_desktop, "gamescope")) ||
        (in->gamescope_wayland_display && *in->gamescope_wayland_display))
        return answer(1, "gamescope session");
    if (in->steam_gamepad_ui && std::strcmp(in->steam_gamepad_ui, "1") == 0)
        return answer(1, "Steam gamepad session");
    return answer(0, "desktop");
}
