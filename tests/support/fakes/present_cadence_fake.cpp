// The present cadence (host/present_cadence.cpp): vsync neither owns the cadence nor is off.
#include "host/present_cadence.h"

uint8_t g_present_vsync_disabled = 0, g_netplay_vsync_forced_off = 0;
extern "C" int psx_present_vsync_owns_cadence() { return 0; }
