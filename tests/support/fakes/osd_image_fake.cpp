// The on-screen display's message picture (host/menu/osd.cpp): none. Alone
// in its file: tests of the overlay layers define it themselves.
#include "host/menu/osd.h"

int host_osd_image(const uint32_t**, int*, int*) { return 0; }
