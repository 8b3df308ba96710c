/* Overlay-capture entry points that DMA channel 3 calls around each transfer
 * into RAM. The overlay loader
 * owns them (psx_overlay). */
#ifndef PSX_CAPTURE_PEER_H
#define PSX_CAPTURE_PEER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void overlay_capture_before_dma(uint32_t ram_address, uint32_t bytes);
void overlay_capture_on_dma(uint32_t ram_address, uint32_t bytes, const void* host);

#ifdef __cplusplus
}
#endif

#endif
