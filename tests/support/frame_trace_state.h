// Switching the frame trace and reading its records, for tests: the
// environment is read once per process, so cases switch the trace directly.
#pragma once
#include <cstdint>

#include "diag/frame_trace_state.h"
#include "psx_frame_trace.h"

// Configures from the environment when not yet done, then switches.
inline void frame_trace_switch(bool on) {
    psx_frame_trace_enabled();
    frame_trace::state.enabled = on;
}

// Copies the newest max records (0: all held), oldest first; how many.
inline uint32_t frame_trace_records(FrameTraceRecord* out, uint32_t max) {
    uint64_t first = 0, last = 0;
    frame_trace::window(max, &first, &last);
    uint32_t n = 0;
    for (uint64_t s = first; s <= last && s <= frame_trace::state.committed; ++s)
        if (const FrameTraceRecord* r = frame_trace::slot_of(s)) out[n++] = *r;
    return n;
}
