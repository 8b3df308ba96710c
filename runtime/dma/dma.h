/* DMA controller (0x1F801080-0x1F8010F4): seven channels between guest RAM
 * and the MDEC (0, 1), GPU (2), CD-ROM (3), SPU (4), PIO (5) and the
 * ordering-table clearer (6). */
#ifndef PSX_DMA_H
#define PSX_DMA_H

#include <stddef.h>
#include <stdint.h>

#include "dma/gpu_linked_list.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct DmaChannel {
    uint32_t madr;
    uint32_t bcr;
    uint32_t chcr;
} DmaChannel;

/* DMA section of machine-state snapshots: 253 bytes, packed LE. */
#define DMA_SNAPSHOT_BYTES 253u

/* Published while a channel moves words (memory bus, write tracking, the
 * interrupt check); g_dma_initiator_pc and g_dma_exec_depth live with the
 * bus (psx_bus.h). */
extern int32_t g_dma_cur_ch;
extern uint32_t g_dma_cur_madr;
extern uint32_t g_dma_cur_bcr;

void dma_init(void);
/* Fills DMA's row of the MMIO device table (read, write, advance, deadline). */
void dma_mmio_register(void);
uint32_t dma_read(uint32_t address);
void dma_write_masked(uint32_t address, uint32_t value, uint32_t mask);
void dma_write(uint32_t address, uint32_t value);
uint32_t dma_get_dicr(void);
uint32_t dma_get_dpcr(void);
int dma_cdrom_transfer_active(void);
void dma_advance(uint32_t n);
uint32_t dma_cycles_to_internal_event(void);
uint32_t dma_cycles_to_irq(uint32_t mask);
uint32_t dma_cycles_to_deliverable_irq(uint32_t mask);
/* Host data written into RAM as if channel 3 delivered it. */
int dma_host_cdrom_write(uint32_t address, const void* words, uint32_t bytes, int lba);

uint32_t dma_snapshot_bytes(void);
void dma_snapshot_write(uint8_t* out);
/* 1 restored; 0 refused (null, wrong size, inconsistent walk). */
int dma_snapshot_read(const uint8_t* in, uint32_t size);
/* The same; a refusal writes which field and its value into why. */
int dma_snapshot_read_why(const uint8_t* in, uint32_t size, char* why, size_t why_size);

/* Channel 2's linked-list walk is running. */
int dma_gpu_linked_list_active(void);

#ifdef __cplusplus
}
#endif

#endif
