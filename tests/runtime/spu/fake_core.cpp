#include "fake_core.h"

uint64_t g_fake_cycles;
std::vector<FakeIrq> g_fake_irqs;

extern "C" uint64_t psx_get_cycle_count(void) { return g_fake_cycles; }
extern "C" void psx_irq_raise(uint32_t line, uint32_t source) { g_fake_irqs.push_back({line, source}); }
