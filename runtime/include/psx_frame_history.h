/* The debug server's frame tick and the rings it fills: one history record
 * per frame (registers, interrupts, display, pad, memory snapshots) and one
 * fingerprint per frame. The host frame loop ticks once per frame; the tick
 * raises the frame counter itself while its rings exist, so a frame is never
 * counted twice. */
#ifndef PSX_FRAME_HISTORY_H
#define PSX_FRAME_HISTORY_H

#include <stdint.h>

#include "psx_gpu.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { FRAME_HISTORY_RING = 36000, FINGERPRINT_RING = 32768, SNAPSHOT_SLOTS = 4, SNAPSHOT_BYTES = 128 };
enum { DISPLAY_RING = 64, DISPLAY_RING_PIXELS = 1024 * 512 };

/* One frame's displayed VRAM (1,024 x 512 16-bit pixels) and display. */
typedef struct DisplayRingEntry {
    uint32_t frame;
    uint8_t valid;
    GpuDisplayInfo info;
    uint16_t* vram;
} DisplayRingEntry;

typedef struct FrameHistoryRecord {
    uint32_t frame;
    int32_t verify_pass;
    int32_t diff_count;
    uint32_t gpr[32];
    uint32_t hi, lo;
    uint32_t cop0_sr, cop0_cause, cop0_epc;
    uint32_t i_stat, i_mask;
    uint16_t disp_x, disp_y, disp_w, disp_h;
    uint8_t disp_disabled;
    uint16_t pad_buttons;
    uint16_t sio_stat, sio_ctrl;
    uint32_t dispatch_count;
    uint64_t total_dispatches;
    uint8_t reserved[32];
    char last_func[32];
    uint32_t snapshot_addrs[SNAPSHOT_SLOTS];
    uint8_t snapshot_bytes[SNAPSHOT_SLOTS][SNAPSHOT_BYTES];
    uint8_t reserved2[128];
} FrameHistoryRecord;

typedef struct FrameFingerprint {
    uint32_t frame;
    uint64_t wr, pc, wc, ws, mmio, mc, sp, sc, qc;
    uint64_t cyc;
} FrameFingerprint;

/* Frames recorded so far; the held ones are max(0, count - 36,000) .. count - 1. */
extern uint64_t s_history_count;
/* The memory snapshot slots (set by a debug command). */
extern uint32_t s_snapshot_addrs[SNAPSHOT_SLOTS];
extern uint8_t s_snapshot_active[SNAPSHOT_SLOTS];

/* Allocates the history ring (once) and clears the snapshot slots. */
void frame_history_start(void);
/* The tick: 1 when it recorded the frame and raised the frame counter, 0
 * when its rings are absent or no CPU is registered (the caller counts). */
int debug_server_record_frame(void);
/* The record of frame n, or null when it is not held. */
const FrameHistoryRecord* frame_history_get(uint64_t n);
/* The slot frame n maps to, whatever frame it holds; null without a ring. */
const FrameHistoryRecord* frame_history_slot(uint64_t n);
uint64_t frame_fingerprint_total(void);
const FrameFingerprint* frame_fingerprint_get(uint64_t n);
/* Asked for by the fingerprint command: restart the sequence at the next load. */
void frame_fingerprint_reset_on_load(int on);
void debug_server_note_savestate_loaded(void);
/* The display ring's entry of a frame still held, or null. Off with
 * PSX_DISPLAY_RING=0; frozen by a capture mark. */
const DisplayRingEntry* display_ring_get(uint64_t frame);
int display_ring_allocated(void);
/* How many entries the ring holds, with their lowest and highest frame (both
 * 0 when none). */
int display_ring_span(uint32_t* oldest, uint32_t* newest);

#ifdef __cplusplus
}
#endif

#endif
