// The widescreen margin (runtime/gpu/gpu_ws_state.cpp): none.
#include "psx_ws.h"

int psx_ws_x_margin(void) { return 0; }
