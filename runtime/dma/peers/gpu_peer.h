/* GPU entry points that DMA channel 2 calls (GP0 words, GPUREAD, the
 * linked-list walk hooks). The GPU owns them; until it is built, weak
 * recording stand-ins (psx_device_sinks) answer. */
#ifndef PSX_GPU_PEER_H
#define PSX_GPU_PEER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void gpu_write_gp0(uint32_t word);
void gpu_set_gp0_source(uint32_t source);
uint32_t gpu_read_gpuread(void);

void gpu_ws_begin_linked_list(void);
void gpu_ws_end_linked_list(void);
void gpu_ws_prepass_linked_list(uint32_t address);
void gpu_ws_validate_linked_list_header(uint32_t address, uint32_t header);
void gpu_ws_validate_linked_list_node(uint32_t address, uint32_t words);
void gpu_set_gp0_linked_list_node(uint32_t address, uint32_t words);
void gpu_ws_restore_linked_list_rank(uint32_t rank);

#ifdef __cplusplus
}
#endif

#endif
