/* Entry points of the debug server and the GPU timeline that the devices
 * call. The diagnostics own them. */
#ifndef PSX_DEBUG_PEER_H
#define PSX_DEBUG_PEER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Serves a pending debug request; returns at once while no server runs. */
void debug_server_poll(void);
/* GPU timeline ring; linked-list DMA uses kind 4 at the start, 5 at the end. */
void gpu_timeline_note(uint32_t kind, uint32_t a, uint32_t b);

#ifdef __cplusplus
}
#endif

#endif
