/* MDEC entry points that DMA channels 0 and 1 call. The MDEC owns them;
 * until it is built, weak recording stand-ins (psx_device_sinks) answer. */
#ifndef PSX_MDEC_PEER_H
#define PSX_MDEC_PEER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

int mdec_dma_write_ready(void);
int mdec_dma_read_ready(void);
/* Hands a run of words from RAM; returns how many the MDEC took. */
uint32_t mdec_dma_write_words(const uint32_t* words, uint32_t count);
void mdec_dma_write_word(uint32_t word);
uint32_t mdec_dma_read_word(void);

void mdec_debug_dma_in_start(uint32_t words);
void mdec_debug_dma_out_start(uint32_t words);
void mdec_debug_dma_in_end(void);
void mdec_debug_dma_out_end(void);

#ifdef __cplusplus
}
#endif

#endif
