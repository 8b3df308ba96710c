// A stand-in guest clock and interrupt line for device tests.
#pragma once

#include <cstdint>
#include <vector>

struct FakeIrq {
    uint32_t line;
    uint32_t source;
};

extern uint64_t g_fake_cycles;
extern std::vector<FakeIrq> g_fake_irqs;
