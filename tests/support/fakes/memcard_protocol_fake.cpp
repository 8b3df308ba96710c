// The card protocol's present hold (runtime/sio/memcard_protocol.cpp): never held.
#include "gpu/gpu_services.h"

int sio_hold_present_for_card(void) { return 0; }
