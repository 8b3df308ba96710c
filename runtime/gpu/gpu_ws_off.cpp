// Widescreen steps that need machinery this build does not have yet: the
// 2D-background host arena (extended x coordinates) and radial screen-mask
// tags. Each leaves the primitive as the guest sent it.
#include "gpu/gpu_ws.h"

int ws_extended_x_active() { return 0; }
int ws_nw_radial_mask_transform(int*, int*) { return 0; }
