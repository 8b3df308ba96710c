// What the devices call in subsystems that are not built yet (widescreen
// linked-list passes). Weak, so each
// owner's own definition replaces them when it lands.
#include "dma/peers/gpu_peer.h"

extern "C" {
__attribute__((weak)) void gpu_ws_begin_linked_list(void) {}
__attribute__((weak)) void gpu_ws_end_linked_list(void) {}
__attribute__((weak)) void gpu_ws_prepass_linked_list(uint32_t) {}
__attribute__((weak)) void gpu_ws_validate_linked_list_header(uint32_t, uint32_t) {}
__attribute__((weak)) void gpu_ws_validate_linked_list_node(uint32_t, uint32_t) {}
__attribute__((weak)) void gpu_set_gp0_linked_list_node(uint32_t, uint32_t) {}
__attribute__((weak)) void gpu_ws_restore_linked_list_rank(uint32_t) {}
}
