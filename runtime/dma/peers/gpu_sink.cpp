/*
 * Weak GPU entry points count or record their calls in the shared log and give way to strong
 * definitions at link time. GP0 words and sources go to separate lists, so their order relative to
 * each other is not kept.
 */
#include "dma/peers/gpu_peer.h"
#include "dma/peers/sink_record.h"

extern "C" {
__attribute__((weak)) void gpu_write_gp0(uint32_t word) { peer_sink_log().gp0_words.push_back(word); }
__attribute__((weak)) void gpu_set_gp0_source(uint32_t source) { peer_sink_log().gp0_sources.push_back(source); }
__attribute__((weak)) uint32_t gpu_read_gpuread(void) {
    auto& q = peer_sink_log().gpuread_words;
    // An empty queue yields the latch value, which a read leaves unchanged, so repeated reads
    // return the same word.
    if (q.empty()) return peer_sink_log().gpuread_latch;
    uint32_t w = q.front();
    q.erase(q.begin());
    return w;
}
__attribute__((weak)) void gpu_ws_begin_linked_list(void) { peer_sink_log().ll_begins++; }
__attribute__((weak)) void gpu_ws_end_linked_list(void) { peer_sink_log().ll_ends++; }
__attribute__((weak)) void gpu_ws_prepass_linked_list(uint32_t) { peer_sink_log().ll_prepasses++; }
__attribute__((weak)) void gpu_ws_validate_linked_list_header(uint32_t, uint32_t) { peer_sink_log().ll_headers++; }
__attribute__((weak)) void gpu_ws_validate_linked_list_node(uint32_t, uint32_t) {}
__attribute__((weak)) void gpu_set_gp0_linked_list_node(uint32_t, uint32_t) { peer_sink_log().ll_nodes++; }
__attribute__((weak)) void gpu_ws_restore_linked_list_rank(uint32_t rank) { peer_sink_log().ll_restored_rank = rank; }
}
