// The frame loop's quit paths, for programs without the game window: the
// program ends through the shutdown its test gives.
#include <cstdlib>

#include "host/input/input_peers.h"
#include "psx_fatal.h"

void host_quit_from_frame(const char* origin) {
    psx_crash_trace_set_exit_origin(origin);
    shutdown_runtime();
    std::exit(0);
}
// Netplay never runs in these programs.
void netplay_soft_exit(const char* origin) { host_quit_from_frame(origin); }
