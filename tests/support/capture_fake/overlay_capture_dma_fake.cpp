// The overlay capture around DMA into RAM (overlay_capture_dma.cpp), recorded
// for the DMA tests.
#include "dma/peers/capture_peer.h"
#include "tests/support/fakes/sink_record.h"

extern "C" {
void overlay_capture_before_dma(uint32_t ram_address, uint32_t bytes) {
    auto& v = peer_sink_log().capture_before;
    v.push_back(ram_address);
    v.push_back(bytes);
}
void overlay_capture_on_dma(uint32_t ram_address, uint32_t bytes, const void*) {
    auto& v = peer_sink_log().capture_after;
    v.push_back(ram_address);
    v.push_back(bytes);
}
}
