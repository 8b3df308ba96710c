// The host volume (host/menu/osd.cpp): full. Alone in its file: audio tests
// set their own.
#include "host/menu/osd.h"

extern "C" int host_volume_get(void) { return 100; }
