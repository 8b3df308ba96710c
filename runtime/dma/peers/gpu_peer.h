/* GPU entry points that DMA channel 2 calls. The GP0 and GPUREAD ports are
 * declared by the GPU (psx_gpu.h); the linked-list walk hooks belong to the
 * widescreen ordering-table prepass (gpu_ws_prepass.cpp). */
#ifndef PSX_GPU_PEER_H
#define PSX_GPU_PEER_H

#include <stdint.h>

#include "psx_gpu.h"

#ifdef __cplusplus
extern "C" {
#endif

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
