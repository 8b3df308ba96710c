// The guest clock and a record of the interrupts the SPU raised.
#pragma once

#include <cstdint>
#include <vector>

#include "psx_cycles.h"

struct FakeIrq {
    uint32_t line;
    uint32_t source;
};

inline uint64_t& g_fake_cycles = psx_cycle_count;
extern std::vector<FakeIrq> g_fake_irqs;
