// The clock the latency stamps are taken with: microseconds, monotonic.
// Tests swap it for one they step.
#pragma once
#include <cstdint>

extern uint64_t (*latency_ring_now_us)();
