// GP0 as DMA channel 2 feeds it (the GPU's gpu_gp0.cpp), recorded.
#include "dma/peers/gpu_peer.h"
#include "sink_record.h"

extern "C" {
void gpu_write_gp0(uint32_t word) { peer_sink_log().gp0_words.push_back(word); }
void gpu_set_gp0_source(uint32_t source) { peer_sink_log().gp0_sources.push_back(source); }
}
