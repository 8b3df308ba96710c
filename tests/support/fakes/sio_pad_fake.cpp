// The pads' netplay canonical form (runtime/sio/sio_pad.cpp): nothing to change.
#include "sio/sio_pad.h"

void sio_netplay_canonicalize_session_pads(int) {}
