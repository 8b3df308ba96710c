// The rewind strip's picture (runtime/savestate/rewind_overlay.cpp): none.
#include "psx_rewind.h"

int psx_rewind_overlay_image(uint32_t**, int*, int*) { return 0; }
