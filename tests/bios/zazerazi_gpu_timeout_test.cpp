// The GPU routines' time-out while the GPU holds its ready bit off: the test
// stands between the bus and the GPU's status register. Generated code and
// the interpreter agree.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "psx_bus.h"
#include "psx_guest_tty.h"
#include "psx_mmio.h"
#include "tests/support/core_tty.h"
#include "zazerazi_program.h"

namespace gpu_timeout {
const PsxGameTables* tables();
}

namespace {

using zazerazi_test::word;

constexpr uint32_t kGpuStat = 0x1F801814u;
constexpr uint32_t kReadyForCommands = 0x04000000u;
// The upload polls 0x100001 times before its report (which reads the status
// once more); a few polls later the bit comes back.
constexpr uint32_t kHeldReads = 0x100001u + 1u + 5u;

PsxDeviceRow g_gpu_row;
uint32_t g_held;

uint32_t held_read(uint32_t phys) {
    uint32_t v = g_gpu_row.read(phys);
    if ((phys & ~3u) == kGpuStat && psx_read_word_raw(0x8000EFF0u) == 1 && g_held < kHeldReads) {
        ++g_held;
        v &= ~kReadyForCommands;
    }
    return v;
}

struct Timed {
    codegen_test::RunOutcome o;
    std::string tty;
};

Timed run(const PsxBiosBackend* backend) {
    Timed r;
    psx_guest_tty_reset();
    g_held = 0;
    r.o = zazerazi_test::run_program(backend, GPU_TIMEOUT_EXE, gpu_timeout::tables(), zazerazi_test::kMainReturn, [] {
        g_gpu_row = *psx_mmio_device(PSX_DEV_GPU);
        PsxDeviceRow held = g_gpu_row;
        held.read = held_read;
        psx_mmio_set_device(PSX_DEV_GPU, &held);
    });
    psx_mmio_set_device(PSX_DEV_GPU, &g_gpu_row);
    std::vector<uint8_t> buf(1 << 16);
    const size_t n = psx_guest_tty_snapshot(buf.data(), buf.size(), nullptr);
    r.tty.assign(buf.begin(), buf.begin() + long(n));
    EXPECT_EQ(g_held, kHeldReads);
    return r;
}

}  // namespace

TEST(ZazeRAZIGpuTimeout, TheUploadReportsTheWaitOnceAndGoesOn) {
    const Timed interp = run(nullptr);
    const Timed gen = run(&zazerazi_test::ZazeRAZI_psx_bios_backend);
    codegen_test::expect_same(interp.o, gen.o, zazerazi_test::kCycleSlack);
    EXPECT_EQ(interp.tty, gen.tty);
    ASSERT_EQ(gen.o.result.reason, psx_runner::StopReason::Pc);
    EXPECT_EQ(word(gen.o.ram, 0xF004), 0x600Du);
    EXPECT_EQ(word(gen.o.ram, 0xF000), 1u);  // ready again after the reset
    const std::string report = "GPU upload, status ";
    const size_t at = gen.tty.find(report);
    ASSERT_NE(at, std::string::npos) << gen.tty;
    EXPECT_EQ(gen.tty.find(report, at + 1), std::string::npos) << gen.tty;  // once only
}
