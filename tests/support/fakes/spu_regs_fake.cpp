// The SPU's DMA port (spu_regs.cpp), recorded and fed from the log.
#include "psx_spu.h"
#include "sink_record.h"

extern "C" {
uint32_t spu_dma_write(uint32_t word) {
    peer_sink_log().spu_in.push_back(word);
    return 0;
}
uint32_t spu_dma_read(void) { return peer_sink_pop(peer_sink_log().spu_out); }
}
