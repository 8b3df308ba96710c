/*
 * Prints the milliseconds since the previous mark and since the first one, having read the
 * environment just once, on the first call.
 */
#include "launcher/boot_timing.h"

#include <cstdio>
#include <cstdlib>

#include "platform/host_clock.h"

void launcher_boot_timing_mark(const char* label) {
    static int s_on = -1;
    static double s_first = 0, s_prev = 0;
    if (s_on < 0) {
        const char* v = std::getenv("PSX_LAUNCHER_BOOT_TIMING");
        if (!v || !*v) v = std::getenv("ZOV_BOOT_TIMING");
        s_on = (v && *v && v[0] != '0') ? 1 : 0;
        if (s_on) s_first = s_prev = -1;
    }
    if (!s_on) return;
    const double now = double(psx_host_mono_ns()) / 1e6;
    // The first mark becomes the origin, so it prints zero for both figures.
    if (s_first < 0) s_first = s_prev = now;
    std::fprintf(stderr, "[boot-timing] +%7.1f ms  total %7.1f ms  %s\n", now - s_prev, now - s_first,
                 (label && *label) ? label : "?");
    std::fflush(stderr);
    s_prev = now;
}
