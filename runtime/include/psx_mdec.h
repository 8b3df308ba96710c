/* Movie decoder (MDEC): ports at 0x1F801820/0x1F801824, the DMA channel 0
 * and 1 sides, movie-activity observers and the snapshot section. */
#ifndef PSX_MDEC_H
#define PSX_MDEC_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct MdecDebugState {
    uint32_t command, expected, received, output_length, output_read_pos, depth, bit26, bit25, busy, reserved,
        dma_in_enable, dma_out_enable, last_status, macroblocks_decoded, blocks_decoded, decode_result,
        halfwords_consumed, halfwords_given, dma_in_words, words_read, reads_past_end;
} MdecDebugState;

/* mdec_init also fills the MDEC's row of the I/O routing. */
void mdec_init(void);
void mdec_register_device(void);
void mdec_write(uint32_t address, uint32_t value);
uint32_t mdec_read(uint32_t address);

/* DMA side (channel 0 in, channel 1 out). */
uint32_t mdec_dma_write_ready(void);
uint32_t mdec_dma_read_ready(void);
void mdec_dma_write_word(uint32_t word);
uint32_t mdec_dma_write_words(const uint32_t* words, uint32_t n);
uint32_t mdec_dma_read_word(void);
void mdec_debug_dma_in_start(uint32_t channel, uint32_t words);
void mdec_debug_dma_in_end(uint32_t channel, uint32_t words);
void mdec_debug_dma_out_start(uint32_t channel, uint32_t words);
void mdec_debug_dma_out_end(uint32_t channel, uint32_t words);

/* Observers. */
uint32_t mdec_get_decode_count(void);
int mdec_recently_active(uint32_t n);
int64_t mdec_color_age_cycles(void);
void mdec_debug_get_state(MdecDebugState* out);
uint32_t mdec_debug_get_event_total(void);
uint32_t mdec_debug_copy_events(void* out, uint32_t max);
void mdec_debug_clear(void);

/* Snapshot section. */
uint32_t mdec_snapshot_bytes(void);
void mdec_snapshot_write(void* out);
/* The longest section a valid snapshot can hold. */
uint32_t mdec_snapshot_max_bytes(void);
int mdec_snapshot_validate(const void* data, uint32_t size);
/* The same check, saying in why (when given) which field fails and its value. */
int mdec_snapshot_check(const void* data, uint32_t size, char* why, size_t why_size);
int mdec_snapshot_read(const void* data, uint32_t size);

#ifdef __cplusplus
}
#endif

#endif
