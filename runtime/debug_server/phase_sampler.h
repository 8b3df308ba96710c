// What the phase sampler has counted, for the profiling commands.
#pragma once
#include <cstdint>

struct PhaseWindow {
    uint32_t samples, interp, native, statics, gpu, exc;
};

// Sums the complete seconds among the last `seconds` (1..62) before the
// current one.
PhaseWindow phase_sampler_window(int seconds);
uint64_t phase_sampler_samples_total();
uint64_t phase_sampler_interp_total();
// A hot-address table: 4,096 slots of address and count, its sample total
// and the samples that found no slot. statics picks compiled code, else
// overlay shard code.
struct PhaseHotTable {
    const uint32_t* addr;
    const uint64_t* count;
    uint64_t total, drops;
};
PhaseHotTable phase_sampler_hot(bool statics);
