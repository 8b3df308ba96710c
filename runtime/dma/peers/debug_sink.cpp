/*
 * Keeps one shared PeerSinkLog, built on first use; a reset assigns a fresh value in place, so
 * references to the log stay valid.
 */
#include "dma/peers/debug_peer.h"
#include "dma/peers/sink_record.h"

PeerSinkLog& peer_sink_log() {
    static PeerSinkLog log;
    return log;
}
void peer_sink_reset() { peer_sink_log() = PeerSinkLog{}; }

extern "C" {
__attribute__((weak)) void debug_server_poll(void) { peer_sink_log().debug_polls++; }
__attribute__((weak)) void gpu_timeline_note(uint32_t kind, uint32_t a, uint32_t b) {
    auto& t = peer_sink_log().timeline;
    t.push_back(kind);
    t.push_back(a);
    t.push_back(b);
}
}
