// The runtime event ring (runtime/debug/event_ring.cpp): nothing recorded.
#include "psx_event_ring.h"

void event_ring_record_aux(int, int, int) {}
