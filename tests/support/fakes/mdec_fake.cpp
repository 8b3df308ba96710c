// The MDEC's DMA ports (mdec.cpp), recorded and fed from the log.
#include "psx_mdec.h"
#include "sink_record.h"

extern "C" {
uint32_t mdec_dma_write_ready(void) { return uint32_t(peer_sink_log().mdec_in_ready); }
// Follows the queue, not a flag as the input side does: 0 once mdec_out is empty.
uint32_t mdec_dma_read_ready(void) { return !peer_sink_log().mdec_out.empty(); }
// Takes the whole block whatever mdec_in_ready says and returns the full count, so 32 words give
// 32 and no write is ever partial. They join the words of mdec_dma_write_word in call order.
uint32_t mdec_dma_write_words(const uint32_t* words, uint32_t count) {
    auto& v = peer_sink_log().mdec_in;
    v.insert(v.end(), words, words + count);
    return count;
}
void mdec_dma_write_word(uint32_t word) { peer_sink_log().mdec_in.push_back(word); }
uint32_t mdec_dma_read_word(void) { return peer_sink_pop(peer_sink_log().mdec_out); }
void mdec_debug_dma_in_start(uint32_t, uint32_t) { peer_sink_log().mdec_in_starts++; }
void mdec_debug_dma_out_start(uint32_t, uint32_t) { peer_sink_log().mdec_out_starts++; }
void mdec_debug_dma_in_end(uint32_t, uint32_t) { peer_sink_log().mdec_in_ends++; }
void mdec_debug_dma_out_end(uint32_t, uint32_t) { peer_sink_log().mdec_out_ends++; }
int mdec_recently_active(uint32_t) { return 0; }
}
