// The frame trace's state and its record window, for the trace code and for
// tests that switch the trace and read its records.
#pragma once
#include <cstdint>

#include "psx_frame_trace.h"

namespace frame_trace {

struct State {
    FrameTraceRecord ring[FRAME_TRACE_SLOTS];
    uint32_t capacity = 2048;
    bool enabled = false, configured = false;
    FrameTraceRecord cur{};
    bool open = false;
    uint64_t opened = 0, committed = 0, missing = 0;
    uint64_t max_open_ms = 0;
    bool published_once = false;
    uint64_t published_open_ms = 0;
    FrameTraceClock clock = nullptr;
};
extern State state;

// Sequence numbers of the newest max records (0: all that are held).
void window(uint32_t max, uint64_t* first, uint64_t* last);
// The ring slot holding record seq, null once it was overwritten.
const FrameTraceRecord* slot_of(uint64_t seq);

}  // namespace frame_trace
