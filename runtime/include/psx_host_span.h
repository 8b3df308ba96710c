/* Timing spans for the frame-pipeline traces. The disc library carries weak
 * stand-ins that record nothing; the diagnostics library's definitions
 * replace them when linked. */
#ifndef PSX_HOST_SPAN_H
#define PSX_HOST_SPAN_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Microseconds since a process-wide epoch. */
uint64_t host_span_begin(void);
/* Records a span of the given kind when at least 50 microseconds passed. */
void host_span_end(int kind, uint64_t begin, int arg);

#ifdef __cplusplus
}
#endif

#endif
