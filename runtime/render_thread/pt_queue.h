// The present thread: a queue of two to four frame slots that a producer
// fills and a second thread presents, through callbacks that know the
// graphics API. When no slot is free the producer takes back the oldest frame
// still waiting to be presented (that frame is dropped); it blocks only when
// the other slots are being presented.
#pragma once
#include <cstdint>

struct PtConfig {
    int32_t slots;                                 // 2, 3 or 4
    int32_t (*ctx)(void* user, int32_t flag);      // 1 take the context (non-zero: ok), 0 release
    uint64_t (*present)(void* user, int32_t slot, uint64_t frame_value);
    void (*dispose)(void* user, uint64_t value);   // optional: a result, or a dropped frame's value
    void* user;
};

struct PtSlot {
    int32_t state;  // 0 free, 1 being drawn, 2 submitted, 3 being presented
    uint64_t frame_value;
    uint64_t result;
};

struct PtStats {
    uint64_t submits, presents, waits, wait_ns, present_ns, present_max_ns, drops;
    int32_t slots, queued_high;
};

int32_t pt_start(const PtConfig* config);
void pt_stop();
int32_t pt_submit(uint64_t frame_value, uint64_t* recycled_out, uint64_t* wait_ns_out);
int32_t pt_current();
void pt_get_stats(PtStats* out);
