// The widescreen view cone (runtime/gpu/gpu_ws_cone.cpp): the vanilla answers.
#include "psx_ws.h"

int psx_ws_aspect_cone_result(uint32_t, int vanilla, uint32_t, int, int, int) { return vanilla; }
int psx_ws_angle_widen(int angle) { return angle; }
