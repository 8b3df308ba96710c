// The widescreen prepass's linked-list walk hooks (gpu_ws_prepass.cpp), counted.
#include "dma/peers/gpu_peer.h"
#include "sink_record.h"

extern "C" {
void gpu_ws_begin_linked_list(void) { peer_sink_log().ll_begins++; }
void gpu_ws_end_linked_list(void) { peer_sink_log().ll_ends++; }
void gpu_ws_prepass_linked_list(uint32_t) { peer_sink_log().ll_prepasses++; }
void gpu_ws_validate_linked_list_header(uint32_t, uint32_t) { peer_sink_log().ll_headers++; }
// Leaves no trace in the log, so nodes are counted by gpu_set_gp0_linked_list_node alone.
void gpu_ws_validate_linked_list_node(uint32_t, uint32_t) {}
void gpu_set_gp0_linked_list_node(uint32_t, uint32_t) { peer_sink_log().ll_nodes++; }
// Keeps only the latest rank: restoring 3 and then 5 leaves 5, with no count of the calls.
void gpu_ws_restore_linked_list_rank(uint32_t rank) { peer_sink_log().ll_restored_rank = rank; }
}
