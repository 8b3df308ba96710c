// The on-screen display's pictures for the renderers (host/menu/osd.cpp):
// nothing to show.
#include "host/menu/osd.h"

int host_osd_needs_present() { return 0; }
int host_osd_volume_image(const uint32_t**, int*, int*) { return 0; }
void host_osd_present_done() {}
void host_osd_fit_window(int, int) {}
