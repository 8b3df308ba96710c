// Synthetic host events for the debug server's host_key, host_button and
// host_mouse commands. Each answers 1 when SDL queued the event(s), 0 for a
// name SDL does not know or a refused push.
#pragma once
#include "psx_debug_host_events.h"

extern "C" {
int psx_debug_push_host_key(const char* name, int down);
int psx_debug_push_host_button(const char* name, int down);
int psx_debug_push_host_mouse(float x, float y, int wheel);
}
// The three, as the host hands them to the debug server.
extern const DebugHostEvents g_debug_host_events;
