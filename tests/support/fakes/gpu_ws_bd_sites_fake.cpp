// The widescreen backdrop sites (runtime/gpu/gpu_ws_bd_sites.cpp): the vanilla values.
#include "psx_ws_cull.h"

int psx_ws_backdrop_x(int v) { return v; }
int psx_ws_backdrop_value(int v, int, int) { return v; }
