// The debug server's poll (dispatch.cpp), counted.
#include "dma/peers/debug_peer.h"
#include "sink_record.h"

extern "C" void debug_server_poll(void) { peer_sink_log().debug_polls++; }
