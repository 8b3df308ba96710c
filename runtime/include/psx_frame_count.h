/* The host frame counter: one more at every VBlank present; per-frame caches
 * and frame stamps across the runtime key on it. */
#ifndef PSX_FRAME_COUNT_H
#define PSX_FRAME_COUNT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

extern uint64_t s_frame_count;

#ifdef __cplusplus
}
#endif

#endif
