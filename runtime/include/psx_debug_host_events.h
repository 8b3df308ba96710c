/* Synthetic host events for the debug server's host_key, host_button and
 * host_mouse commands. The host hands its pushers over at start-up; without
 * them (programs without the host) the commands answer "ok":false. */
#ifndef PSX_DEBUG_HOST_EVENTS_H
#define PSX_DEBUG_HOST_EVENTS_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct DebugHostEvents {
    /* Each answers 1 when the event(s) were queued, 0 otherwise. */
    int (*key)(const char* name, int down);
    int (*button)(const char* name, int down);
    int (*mouse)(float x, float y, int wheel);
} DebugHostEvents;

void debug_server_set_host_events(const DebugHostEvents* events);

#ifdef __cplusplus
}
#endif

#endif
