#include "psx_overlay_status.h"

extern "C" {
uint32_t g_overlay_inprogress = 0;
}

extern "C" uint32_t overlay_loader_get_inprogress(void) { return g_overlay_inprogress; }
