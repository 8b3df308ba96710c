/*
 * Weak MDEC entry points work on the shared log: input is appended to mdec_in, output is taken
 * from the front of mdec_out, and the start and end hooks count calls without their arguments.
 */
#include "dma/peers/sink_record.h"
#include "psx_mdec.h"

extern "C" {
// Input readiness is a plain value in the log, whereas output readiness follows from whether words
// are queued.
__attribute__((weak)) uint32_t mdec_dma_write_ready(void) { return uint32_t(peer_sink_log().mdec_in_ready); }
__attribute__((weak)) uint32_t mdec_dma_read_ready(void) { return !peer_sink_log().mdec_out.empty(); }
__attribute__((weak)) uint32_t mdec_dma_write_words(const uint32_t* words, uint32_t count) {
    auto& v = peer_sink_log().mdec_in;
    v.insert(v.end(), words, words + count);
    return count;
}
__attribute__((weak)) void mdec_dma_write_word(uint32_t word) { peer_sink_log().mdec_in.push_back(word); }
__attribute__((weak)) uint32_t mdec_dma_read_word(void) {
    auto& q = peer_sink_log().mdec_out;
    if (q.empty()) return 0;
    uint32_t w = q.front();
    q.erase(q.begin());
    return w;
}
__attribute__((weak)) void mdec_debug_dma_in_start(uint32_t, uint32_t) { peer_sink_log().mdec_in_starts++; }
__attribute__((weak)) void mdec_debug_dma_out_start(uint32_t, uint32_t) { peer_sink_log().mdec_out_starts++; }
__attribute__((weak)) void mdec_debug_dma_in_end(uint32_t, uint32_t) { peer_sink_log().mdec_in_ends++; }
__attribute__((weak)) void mdec_debug_dma_out_end(uint32_t, uint32_t) { peer_sink_log().mdec_out_ends++; }
}
