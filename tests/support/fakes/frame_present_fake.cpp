// The present ring (host/frame_present.cpp): empty.
#include "host/frame_present.h"

uint64_t present_ring_total() { return 0; }
int present_ring_get(uint64_t, PresentRecord*) { return 0; }
