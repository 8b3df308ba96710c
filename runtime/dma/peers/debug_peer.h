/* Entry points of the debug server and its recorder rings that the devices
 * call. The debug server owns them; until it is built, weak recording
 * stand-ins (psx_device_sinks) answer. */
#ifndef PSX_DEBUG_PEER_H
#define PSX_DEBUG_PEER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Runtime event ring: kinds used by the devices. */
enum {
    kEventKindTimer = 8,     /* code: counter (target hit) or 0x10 + counter (mode write) */
    kEventKindDma = 9,       /* code: 0x53 start, 0x43 completion, 'G' walk start, 'g' walk end */
    kEventKindSio = 10,      /* code: 'A' acknowledge interrupt */
};

void event_ring_record(uint16_t kind, uint8_t code);
void event_ring_record_aux(uint16_t kind, uint8_t code, uint32_t value);
/* Serves a pending debug request; returns at once while no server runs. */
void debug_server_poll(void);
/* GPU timeline ring; linked-list DMA uses kind 4 at the start, 5 at the end. */
void gpu_timeline_note(uint32_t kind, uint32_t a, uint32_t b);

#ifdef __cplusplus
}
#endif

#endif
