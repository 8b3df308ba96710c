// The GPU timeline ring (gpu_timeline.cpp), recorded.
#include "dma/peers/debug_peer.h"
#include "sink_record.h"

extern "C" void gpu_timeline_note(uint32_t kind, uint32_t a, uint32_t b) {
    auto& t = peer_sink_log().timeline;
    t.push_back(kind);
    t.push_back(a);
    t.push_back(b);
}
