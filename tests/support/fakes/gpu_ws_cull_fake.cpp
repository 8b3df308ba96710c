// The widescreen cull sites (runtime/gpu/gpu_ws_cull.cpp): the vanilla values.
#include "psx_ws_cull.h"

int psx_ws_xclip_bound(int v) { return v; }
int psx_ws_screen_x_bound(int v) { return v; }
int psx_ws_player_x_bound(int v) { return v; }
int psx_ws_depth_bound(int v) { return v; }
int psx_ws_plane_nx(int v) { return v; }
int psx_ws_nclip_branch(uint32_t, uint32_t, int, int taken) { return taken; }
// Not a pass-through like its neighbours: the value is reduced to 0 or 1, so 0x80 gives 1 and 0
// gives 0, whatever the second argument.
int psx_ws_masked_reject(int value, uint32_t) { return value != 0; }
int psx_ws_cull_scale(int v, int) { return v; }
int psx_ws_cull_keep_result(int result, int) { return result; }
