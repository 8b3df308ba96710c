// Cost of the system devices on the guest clock: a GPU linked-list DMA with
// the CPU hold, busy root counters, a pad poll through the serial port, and a
// whole memory-card save (every frame published to the card file).
// "x_console" is guest time simulated per host second over the console's
// 33,868,800 cycles per second.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "dma/dma.h"
#include "tests/support/core_memory.h"
#include "tests/support/fakes/sink_record.h"
#include "psx_bus.h"
#include "psx_cycles.h"
#include "psx_exceptions.h"
#include "psx_irq.h"
#include "sio/memcard.h"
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
    sio_set_pad_connected(0, 1);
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

// One byte of a card command as a driver exchanges it: the shift and the
// acknowledge window on the guest clock, then the reply read.
void card_byte(uint8_t b) {
    sio_write(0x1F801040, b);
    psx_cycle_count += 1258;
    psx_devices_service_to_now();
    benchmark::DoNotOptimize(sio_read(0x1F801040));
    sio_write(0x1F80104A, 0x1013);
    i_stat = 0;
}

// A game's save of one block as the BIOS writes it: the 64 frames of the
// block and its directory frame, each a write command answered only once
// the card file holds it (card files in PSX_BENCH_CARD_DIR, else the
// system's temporary folder). Per iteration: one whole save.
void BM_CardSave(benchmark::State& state) {
    namespace fs = std::filesystem;
    reset_devices();
    const char* where = std::getenv("PSX_BENCH_CARD_DIR");
    const fs::path dir = fs::path(where && *where ? where : fs::temp_directory_path().string()) /
                         ("psx_bench_cards." + std::to_string(::getpid()));
    fs::create_directories(dir);
    memcard_init_slots(dir.c_str(), nullptr);
    uint8_t frame[128];
    uint64_t frames = 0, good = 0;
    for (auto _ : state) {
        for (int n = 0; n < 65; ++n) {
            const uint16_t at = n < 64 ? uint16_t(64 + n) : 1;  // block 1, then its directory frame
            for (int i = 0; i < 128; ++i) frame[i] = uint8_t(frames + i);
            uint8_t chk = uint8_t(at >> 8) ^ uint8_t(at);
            for (uint8_t b : frame) chk ^= b;
            sio_write(0x1F80104A, 0x1003);
            for (uint8_t b : {uint8_t(0x81), uint8_t(0x57), uint8_t(0), uint8_t(0), uint8_t(at >> 8), uint8_t(at)})
                card_byte(b);
            for (uint8_t b : frame) card_byte(b);
            card_byte(chk);
            card_byte(0);
            card_byte(0);
            sio_write(0x1F801040, 0);
            psx_cycle_count += 1258;
            psx_devices_service_to_now();
            good += sio_read(0x1F801040) == 0x47;
            sio_write(0x1F80104A, 0);
            ++frames;
        }
    }
    if (good != frames) state.SkipWithError("a frame was not saved");
    state.counters["frames_per_save"] = 65;
    state.counters["frames_per_s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
    memcard_init_slots(nullptr, nullptr);
    std::error_code ec;
    fs::remove_all(dir, ec);
}
BENCHMARK(BM_CardSave)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
