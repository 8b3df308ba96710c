/* The GPU timeline: the last 32,768 GPU and presentation events (VBlank,
 * display start, draw area, linked-list DMA, present, fill), stamped with the
 * guest cycle and the frame. Freezing keeps a captured moment readable. */
#ifndef PSX_GPU_TIMELINE_H
#define PSX_GPU_TIMELINE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { GPU_TIMELINE_RING = 32768 };

typedef struct GpuTimelineEvent {
    uint64_t cycle;
    uint32_t frame;
    uint32_t a, b;
    uint8_t kind;
} GpuTimelineEvent;

void gpu_timeline_note(int kind, int a, int b);
/* Starts keeping events (the debug server does when it starts); until then
 * notes are dropped. */
void gpu_timeline_record(void);
void gpu_timeline_set_frozen(int on);
uint64_t gpu_timeline_total(void);
/* 1 and the event when n is below the total and at most 32,768 behind it. */
int gpu_timeline_get(uint64_t n, GpuTimelineEvent* out);
const char* gpu_timeline_kind_name(int kind);

#ifdef __cplusplus
}
#endif

#endif
