/*
 * Hooks the device trace at start-up so that each reported interrupt is recorded.
 */
#include "fake_core.h"

#include "psx_irq.h"

std::vector<FakeIrq> g_fake_irqs;

namespace {
struct Hook {
    Hook() {
        g_psx_device_trace_note = [](int line, int source) { g_fake_irqs.push_back({(uint32_t)line, (uint32_t)source}); };
    }
} s_hook;
}  // namespace
