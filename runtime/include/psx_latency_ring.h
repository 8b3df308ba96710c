/* Per-frame latency stamps: when a host frame began and re-sampled input,
 * when pacing released it, and when its buffer swap began and ended. The
 * frame loop, the presents and the debug server's "latency" command use it. */
#pragma once
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define LATENCY_RING_SLOTS 4096

typedef struct LatencyRecord {
    uint64_t input, paced, swap_begin, swap_end;
    uint64_t frame;
} LatencyRecord;

/* Starts the next frame's record and answers its input stamp. */
uint64_t latency_ring_frame_begin(void);
/* 1 paced, 2 swap begin, 3 swap end; other marks and marks before the first
 * frame are ignored. */
void latency_ring_mark(int mark);
void latency_ring_restamp_input(void);
void latency_ring_set_backend(const char* label);
void latency_ring_set_present_mode(int mode);

/* Both writers format like snprintf: never past the buffer, terminated, and
 * the answer is the length the whole text needs. */
int latency_ring_summary_json(char* buf, size_t size, int window);
int latency_ring_dump_json(char* buf, size_t size, int count);

#ifdef __cplusplus
}
#endif
