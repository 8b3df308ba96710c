// State shared by the DMA controller's files.
#pragma once
#include <cstdint>

#include "dma/dma.h"
#include "dma/dma_diag.h"

struct MdecAsync {
    uint8_t active, started;
    uint32_t total, remaining, elapsed, reserved;
};
struct CdromAsync {
    uint8_t active, reserved;
    uint32_t total, remaining, elapsed, start;
};
struct DelayedComplete {
    uint8_t pending;
    uint32_t words, countdown;
};

extern DmaChannel channels[7];
extern uint32_t dpcr;
extern uint32_t dicr;
extern MdecAsync mdec_async[2];
extern CdromAsync cdrom_async;
extern DelayedComplete delayed_complete[7];
extern GpuLinkedListWalk gpu_linked_list;
extern uint32_t s_dma_ch_initiator_pc[7];

extern GpuOtStats gpu_ot_stats;
extern GpuHoldStats s_hold_stats;
extern GpuHoldRecord s_hold_ring[GPU_HOLD_RING_ENTRIES];

inline bool dma_channel_enabled(int ch) { return (dpcr >> (4 * ch + 3)) & 1u; }
inline bool dma_channel_started(int ch) { return (channels[ch].chcr >> 24) & 1u; }
inline uint32_t dma_dicr_bit31(uint32_t d) {
    return ((d & 0x8000u) || ((d & 0x800000u) && (d & 0x7F000000u))) ? 0x80000000u : 0u;
}

// Completes a channel: busy bits off, flag and interrupt 3 per DICR.
void dma_complete_transfer(int ch);
// Channel 2 in linked-list mode (the walk and the CPU hold).
void dma_gpu_ll_begin_channel2(void);
void dma_gpu_ll_cancel_channel2(void);
void dma_gpu_ll_advance_channel2(uint32_t n);
// Cycles until the walk ends (or its look-ahead horizon); 0xFFFFFFFF idle.
uint32_t dma_gpu_ll_deadline(void);
// The walk was replaced (start, init, snapshot restore).
void dma_gpu_ll_forget_lookahead(void);
extern const GpuLinkedListOps gpu_ll_ops;

// Diagnostic recorders.
void dma_trace_channel(uint32_t kind, int ch, uint32_t words, uint32_t dicr_before, uint32_t istat_before);
void dma_trace_dicr_write(uint32_t address, uint32_t value, uint32_t mask, uint32_t dicr_before,
                          uint32_t istat_before);
void dma_cd_history_open(uint32_t words);
void dma_cd_history_note(uint32_t word);
void dma_cd_history_close(void);
void dma_cd_log_add(int lba, uint32_t address, uint32_t bytes);
void dma_diag_reset(void);
uint32_t dma_frame_number(void);
