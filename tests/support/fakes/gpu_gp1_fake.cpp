// GPUREAD as DMA channel 2 reads it (the GPU's gpu_gp1.cpp): queued answers.
#include "dma/peers/gpu_peer.h"
#include "sink_record.h"

extern "C" uint32_t gpu_read_gpuread(void) {
    return peer_sink_pop(peer_sink_log().gpuread_words, peer_sink_log().gpuread_latch);
}
