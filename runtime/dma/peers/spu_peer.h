/* SPU entry points that DMA channel 4 calls. The SPU owns them; until it is
 * built, weak recording stand-ins (psx_device_sinks) answer. */
#ifndef PSX_SPU_PEER_H
#define PSX_SPU_PEER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void spu_dma_write(uint32_t word);
uint32_t spu_dma_read(void);
/* Audio trace: DMA uses type 4 with the word count and direction. */
void audio_trace_event(uint32_t type, uint32_t value, uint32_t extra);

#ifdef __cplusplus
}
#endif

#endif
