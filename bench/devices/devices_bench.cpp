// Cost of the system devices on the guest clock: a GPU linked-list DMA with
// the CPU hold, busy root counters, and a pad poll through the serial port.
// "x_console" is guest time simulated per host second over the console's
// 33,868,800 cycles per second.
#include <benchmark/benchmark.h>

#include <vector>

#include "dma/dma.h"
#include "tests/support/fakes/sink_record.h"
#include "psx_bus.h"
#include "psx_cycles.h"
#include "psx_exceptions.h"
#include "psx_irq.h"
#include "sio/sio.h"
#include "sio/sio_pad.h"
#include "timers/timers.h"

namespace {

constexpr double kConsoleHz = 33868800.0;

void reset_devices() {
    static std::vector<uint8_t> rom(PSX_BIOS_SIZE, 0);
    memory_init_from_buffer(rom.data(), rom.size());
    psx_cycles_reset_for_boot();
    interrupts_init();
    dma_init();
    timers_init();
    sio_init();
    dma_mmio_register();
    timers_mmio_register();
    sio_mmio_register();
}

void put(uint32_t addr, uint32_t v) { __builtin_memcpy(memory_get_ram_ptr() + addr, &v, 4); }

// An ordering table of 2,048 entries with a 4-word packet on every entry.
void BM_GpuLinkedListHold(benchmark::State& state) {
    reset_devices();
    const uint32_t entries = 2048, ot = 0x100000, pk = 0x40000;
    for (uint32_t i = 0; i < entries; ++i) {
        const uint32_t e = ot + 4 * i, p = pk + 20 * i;
        const uint32_t next = i + 1 < entries ? e + 4 : 0xFFFFFF;
        put(e, p);
        put(p, 0x04000000 | next);
        for (uint32_t w = 1; w <= 4; ++w) put(p + 4 * w, 0x20000000 | w);
    }
    dma_write(0x1F8010F0, 0x0FFFFFFF);
    uint64_t cycles = 0;
    for (auto _ : state) {
        peer_sink_log().gp0_words.clear();
        peer_sink_log().gp0_sources.clear();
        const uint64_t before = psx_get_cycle_count();
        dma_write(0x1F8010A0, ot);
        dma_write(0x1F8010A8, 0x01000401);
        cycles += psx_get_cycle_count() - before;
    }
    state.counters["guest_cycles_per_s"] = benchmark::Counter(double(cycles), benchmark::Counter::kIsRate);
    state.counters["x_console"] = benchmark::Counter(double(cycles) / kConsoleHz, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GpuLinkedListHold)->Unit(benchmark::kMicrosecond);

// All three counters interrupting every few hundred cycles.
void BM_BusyRootCounters(benchmark::State& state) {
    reset_devices();
    timers_write(0x1F801108, 300);
    timers_write(0x1F801104, 0x0058);
    timers_write(0x1F801118, 2);
    timers_write(0x1F801114, 0x0158);
    timers_write(0x1F801128, 100);
    timers_write(0x1F801124, 0x0258);
    uint64_t cycles = 0;
    for (auto _ : state) {
        psx_cycle_count += 100000;
        psx_devices_service_to_now();
        i_stat = 0;
        cycles += 100000;
    }
    state.counters["x_console"] = benchmark::Counter(double(cycles) / kConsoleHz, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BusyRootCounters)->Unit(benchmark::kMicrosecond);

// One analog pad poll (9 bytes) as a driver performs it, per iteration.
void BM_PadPoll(benchmark::State& state) {
    reset_devices();
    sio_connect_pad(0);
    sio_set_pad_type(0, PAD_MODE_ANALOG, 0x80, 0x80, 0x80, 0x80);
    const uint8_t bytes[9] = {0x01, 0x42, 0, 0, 0, 0, 0, 0, 0};
    for (auto _ : state) {
        sio_write(0x1F80104A, 0x1003);
        for (uint8_t b : bytes) {
            sio_write(0x1F801040, b);
            psx_cycle_count += 1258;
            psx_devices_service_to_now();
            benchmark::DoNotOptimize(sio_read(0x1F801040));
            sio_write(0x1F80104A, 0x1013);
        }
        sio_write(0x1F80104A, 0);
        i_stat = 0;
    }
}
BENCHMARK(BM_PadPoll);

}  // namespace

BENCHMARK_MAIN();
