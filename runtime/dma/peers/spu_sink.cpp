/*
 * Weak SPU entry points append written words to spu_in and drain spu_out from the front, giving 0
 * once it is empty.
 */
#include "dma/peers/sink_record.h"
#include "psx_spu.h"
#include "spu/audio_trace.h"

extern "C" {
__attribute__((weak)) uint32_t spu_dma_write(uint32_t word) {
    peer_sink_log().spu_in.push_back(word);
    return 0;
}
__attribute__((weak)) uint32_t spu_dma_read(void) {
    auto& q = peer_sink_log().spu_out;
    if (q.empty()) return 0;
    uint32_t w = q.front();
    q.erase(q.begin());
    return w;
}
__attribute__((weak)) void audio_trace_event(uint16_t, int32_t, uint32_t) {}
}
