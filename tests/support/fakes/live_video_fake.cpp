// The live video settings (host/live_video.cpp): no window to change.
#include "host/live_video.h"

int psx_video_get_scanlines(float*) { return 0; }
int psx_debug_window_size(int, int) { return 0; }
int psx_debug_toggle_key(int, char*, int) { return 0; }
