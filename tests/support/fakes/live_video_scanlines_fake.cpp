// The scanline switch (host/live_video.cpp): nothing to draw them on. Alone
// in its file: the input tests' window fakes keep the switch themselves.
#include "host/live_video.h"

void psx_video_set_scanlines(int, float) {}
