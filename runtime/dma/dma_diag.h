/* Recorders and read-outs of the DMA controller for the debug server and the
 * freeze watchdog. None of them changes device behaviour. */
#ifndef PSX_DMA_DIAG_H
#define PSX_DMA_DIAG_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Defines the ring sizes, record layouts and C read-out functions through which debugging code
   sees the DMA controller. Ring getters return pointers into storage that the recorders go on
   writing, so a caller that needs a stable view must copy the records. The sizes here are also the
   moduli that turn a sequence number into a slot. */
#define DMA_TRACE_ENTRIES 16384u
#define CD_DMA_LOG_ENTRIES 65536u
#define CD_DMA_HISTORY_ENTRIES 8192u
#define GPU_HOLD_RING_ENTRIES 4096u

typedef struct DmaTraceRecord { /* 80 bytes */
    uint64_t seq;
    uint32_t frame;
    uint32_t kind;    /* 0x53 start, 0x43 completion, 0x57 DICR write */
    int32_t channel;  /* -1 for a DICR write */
    uint32_t words;
    uint32_t a, b, c; /* MADR, BCR, CHCR; or address, value, byte mask */
    uint32_t dpcr;
    uint32_t dicr_before, dicr_after;
    uint32_t istat_before, istat_after;
    uint32_t func;
    uint32_t store_pc;
    /* Pads the record to the asserted 80 bytes; the recorder leaves it zero. */
    uint32_t reserved[4];
} DmaTraceRecord;

typedef struct CdDmaLogEntry {
    uint32_t lba, address, bytes;
} CdDmaLogEntry;

typedef struct CdDmaHistoryRecord { /* 224 bytes */
    uint64_t seq;
    uint32_t frame_start, frame_end;
    uint32_t addr_start, addr_end;
    uint32_t words;
    uint32_t bcr, chcr, dpcr;
    uint32_t dicr_start, dicr_end;
    uint32_t istat_start, istat_end;
    uint32_t func, store_pc;
    uint8_t cd_start[12], cd_end[12];
    /* first_count stops at 16, whereas last_count counts all noted words and so also locates the
       oldest entry in last_words. */
    uint32_t first_count, last_count;
    uint32_t first_words[16];
    uint32_t last_words[16];
} CdDmaHistoryRecord;

typedef struct GpuOtCancel {
    uint32_t store_pc, chcr, nodes, steps, cycles, polls;
} GpuOtCancel;

typedef struct GpuOtStats {
    uint64_t walks_started, walks_refused, walks_completed, walks_cancelled;
    uint64_t chcr_polls, chcr_polls_during_walk;
    uint32_t last_nodes, last_steps, max_nodes, max_steps;
    uint64_t last_cycles, max_cycles;
    uint64_t walk_start_cycle;
    /* Restarts at zero with a new walk and is copied into the cancel record if the walk is
       cancelled. */
    uint32_t walk_polls;
    uint32_t cancel_count;
    /* Ring indexed by cancel_count % 8, so the ninth cancel replaces the first. */
    GpuOtCancel cancels[8];
    /* Filled by dma_debug_get_gpu_ot_stats. */
    uint32_t ch2_initiator_pc;
    uint32_t walk_active;
} GpuOtStats;

/* One period in which the CPU was held for a list walk. cycles and host_us are capped at
   0xFFFFFFFF here, while GpuHoldStats adds up the uncapped values. */
typedef struct GpuHoldRecord {
    uint64_t seq;
    uint64_t cycle_start;
    uint32_t cycles;
    uint32_t steps;
    uint32_t iterations;
    uint32_t host_us;
    uint32_t frame;
    uint32_t store_pc;
    uint32_t madr;
    uint8_t in_exception;
    uint8_t still_active;
} GpuHoldRecord;

typedef struct GpuHoldStats {
    uint64_t holds, cycles, micros, steps, iterations;
    /* Holds that were recorded inside an exception; they are included in the totals above as well. */
    uint64_t exc_holds, exc_cycles, exc_micros;
} GpuHoldStats;

typedef struct DmaDebugChannel {
    uint32_t madr, bcr, chcr;
    uint32_t busy;
    /* The meaning depends on the channel: words remaining for MDEC and CD-ROM, steps taken for the
       list walk, and the transfer's word count for a delayed completion. */
    uint32_t pending_words;
    uint32_t pending_cycles;
} DmaDebugChannel;

typedef struct DmaDebugState {
    uint32_t dpcr, dicr;
    DmaDebugChannel ch[7];
} DmaDebugState;

void dma_debug_get_state(DmaDebugState* out);
void dma_debug_get_gpu_ot_stats(GpuOtStats* out);
void dma_debug_get_gpu_hold(GpuHoldStats* totals, const GpuHoldRecord** ring);
uint64_t dma_debug_get_trace(const DmaTraceRecord** ring);
void dma_debug_clear_trace(void);
uint64_t dma_debug_get_cdrom_history(const CdDmaHistoryRecord** ring);
uint32_t cd_dma_log_get_total(void);
void cd_dma_log_get_entry(uint32_t i, int* lba, uint32_t* address, uint32_t* bytes);

#ifdef __cplusplus
}
#endif

#endif
