/* The runtime event ring: an always-on flight recorder of interrupt and
 * device-scheduling events, written from the emulation thread's hot paths. */
#ifndef PSX_EVENT_RING_H
#define PSX_EVENT_RING_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    EVENT_IRQ_DELIVER = 1,
    EVENT_IRQ_GATE = 2,
    EVENT_ISTAT_RAISE = 3,
    EVENT_ISTAT_CHANGE = 4,
    EVENT_DMA_KICK = 5,
    EVENT_DMA_DONE = 6,
    EVENT_MODE = 7,
    EVENT_DMA_SCHED = 8,
    EVENT_ENQ = 9,
    EVENT_DEQ = 10,
};

#define EVENT_RING_SIZE 65536u

typedef struct PsxEventRecord {
    uint64_t seq;
    uint64_t cycle;
    uint32_t pc, func, ovl, istat, imask, aux;
    uint16_t kind;
    uint8_t mode, detail;
} PsxEventRecord;

void event_ring_record_aux(int kind, int detail, int aux);
void event_ring_record(int kind, int detail);
void event_ring_clear(void);
/* Writes the ring to path, relative to the diagnostics folder (event_ring.json
 * when null); events written, or -1 (also for an absolute path or ".."). */
int event_ring_dump_file(const char* path);
/* The newest n events (256 when n <= 0) as JSON; returns the length. */
int event_ring_dump_json(char* buf, int size, int n);

#ifdef __cplusplus
}
#endif

#endif
