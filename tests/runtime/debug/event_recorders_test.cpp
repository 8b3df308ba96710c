// The interrupt check and the VBlank service record into the event ring.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/host_paths.h"
#include "psx_event_ring.h"
#include "psx_crash_sources.h"
#include "psx_fatal.h"
#include "psx_overlay.h"
#include "tests/runtime/core/machine.h"
#include "tests/support/json_check.h"
#include "tests/support/state_folder.h"

#include <filesystem>

extern "C" int32_t g_exc_escape_reason;

namespace {

// The ring as the debug server's tail reads it back: the newest events,
// oldest first, parsed from their JSON text.
std::vector<PsxEventRecord> events() {
    static const char* const kinds[] = {"NONE", "IRQ_DELIVER", "IRQ_GATE", "ISTAT_RAISE", "ISTAT_CHANGE", "DMA_KICK",
                                        "DMA_DONE", "MODE", "DMA_SCHED", "ENQ", "DEQ"};
    std::vector<char> text(4000 * 512);
    const int len = event_ring_dump_json(text.data(), int(text.size()), 4000);
    const std::string json(text.data(), size_t(len));
    std::vector<PsxEventRecord> out;
    for (size_t at = json.find("{\"seq\":"); at != std::string::npos; at = json.find("{\"seq\":", at + 1)) {
        PsxEventRecord e{};
        unsigned long long seq = 0, cycle = 0;
        char kind[16] = {}, mode[16] = {};
        unsigned detail = 0;
        const int got = std::sscanf(json.c_str() + at,
                                    "{\"seq\":%llu,\"cycle\":%llu,\"kind\":\"%15[A-Z_]\",\"mode\":\"%15[A-Z_]\",\"pc\":\"0x%X\","
                                    "\"func\":\"0x%X\",\"ovl\":\"0x%X\",\"istat\":\"0x%X\",\"imask\":\"0x%X\",\"detail\":%u,"
                                    "\"aux\":\"0x%X\"}",
                                    &seq, &cycle, kind, mode, &e.pc, &e.func, &e.ovl, &e.istat, &e.imask, &detail, &e.aux);
        EXPECT_EQ(got, 11) << json.substr(at, 200);
        e.seq = seq, e.cycle = cycle, e.detail = uint8_t(detail);
        for (uint16_t k = 0; k <= 10; ++k)
            if (std::strcmp(kind, kinds[k]) == 0) e.kind = k;
        out.push_back(e);
    }
    return out;
}

std::vector<PsxEventRecord> of_kind(int kind) {
    std::vector<PsxEventRecord> out;
    for (const auto& e : events())
        if (e.kind == kind) out.push_back(e);
    return out;
}

struct Recorders : ::testing::Test {
    Machine m;
    void SetUp() override { event_ring_clear(); }
};

}  // namespace

TEST_F(Recorders, VBlankRecordsDequeueEnqueueAndRaise) {
    psx_cycle_count = 0x1'0000'1000ull;
    interrupts_advance_cycles(g_psx_vblank_cycles);
    const auto ev = events();
    ASSERT_EQ(ev.size(), 3u);
    EXPECT_EQ(ev[0].kind, EVENT_DEQ);
    EXPECT_EQ(ev[0].detail, 16);
    EXPECT_EQ(ev[0].aux, 0x1000u);  // low 32 bits of the cycle
    EXPECT_EQ(ev[1].kind, EVENT_ENQ);
    EXPECT_EQ(ev[1].detail, 16);
    EXPECT_EQ(ev[1].aux, 0x1000u + g_psx_vblank_cycles);
    EXPECT_EQ(ev[2].kind, EVENT_ISTAT_RAISE);
    EXPECT_EQ(ev[2].detail, 0);
    EXPECT_EQ(ev[2].istat & 1u, 1u);  // stamped after the line went up
}

TEST_F(Recorders, DeliveryRecordsResumePcAndStatusChange) {
    m.cpu.cop0[PSX_COP0_SR] = 0x401;
    i_mask = 1;
    psx_irq_raise(PSX_IRQ_VBLANK, 0);
    psx_check_interrupts_at(&m.cpu, 0x80010040u);
    const auto change = of_kind(EVENT_ISTAT_CHANGE);
    ASSERT_EQ(change.size(), 1u);
    EXPECT_EQ(change[0].istat, 1u);
    const auto del = of_kind(EVENT_IRQ_DELIVER);
    ASSERT_EQ(del.size(), 1u);
    EXPECT_EQ(del[0].detail, 0);
    EXPECT_EQ(del[0].aux, 0x80010040u);
    EXPECT_TRUE(of_kind(EVENT_IRQ_GATE).empty());
    // The same I_STAT at the next check is no change.
    psx_check_interrupts_at(&m.cpu, 0x80010044u);
    EXPECT_EQ(of_kind(EVENT_ISTAT_CHANGE).size(), 1u);
}

// Inside a handler: the refusal reason is recorded once per change, and a
// delivery makes the same reason worth recording again.
TEST_F(Recorders, GateReasonsAreRecordedOncePerChange) {
    m.cpu.cop0[PSX_COP0_SR] = 0x401;
    i_mask = 1 | 4;
    psx_irq_raise(PSX_IRQ_VBLANK, 0);
    psx_check_interrupts_at(&m.cpu, 0x80010000u);  // enters the handler in line
    ASSERT_EQ(psx_get_in_exception(), 1);

    // Interrupts re-enabled, but IM2 clear: no enabled source (4), twice.
    m.cpu.cop0[PSX_COP0_SR] = 0x001;
    psx_check_interrupts_at(&m.cpu, 0x80000090u);
    psx_check_interrupts_at(&m.cpu, 0x80000094u);
    // An escape reason pending: an exception is already being handled (1).
    g_exc_escape_reason = 1;
    psx_check_interrupts_at(&m.cpu, 0x80000098u);
    psx_check_interrupts_at(&m.cpu, 0x8000009Cu);
    g_exc_escape_reason = 0;
    // A nested delivery resets the remembered outcome.
    m.cpu.cop0[PSX_COP0_SR] = 0x401;
    psx_check_interrupts_at(&m.cpu, 0x800000A0u);
    m.cpu.cop0[PSX_COP0_SR] = 0x001;
    g_exc_escape_reason = 0;
    psx_check_interrupts_at(&m.cpu, 0x800000A4u);

    std::vector<std::pair<int, int>> seen;
    for (const auto& e : events())
        if (e.kind == EVENT_IRQ_GATE || e.kind == EVENT_IRQ_DELIVER) seen.emplace_back(e.kind, e.detail);
    const std::vector<std::pair<int, int>> want = {
        {EVENT_IRQ_DELIVER, 0}, {EVENT_IRQ_GATE, 4}, {EVENT_IRQ_GATE, 1}, {EVENT_IRQ_DELIVER, 0}, {EVENT_IRQ_GATE, 1}};
    EXPECT_EQ(seen, want);
}

TEST_F(Recorders, DisabledInterruptsWithSoftwareInterruptGateOnce) {
    // A software interrupt pending and enabled while IEc is clear.
    m.cpu.cop0[PSX_COP0_SR] = 0x100;
    m.cpu.cop0[PSX_COP0_CAUSE] |= 0x100;
    psx_check_interrupts_at(&m.cpu, 0x80010000u);
    psx_check_interrupts_at(&m.cpu, 0x80010004u);
    const auto gate = of_kind(EVENT_IRQ_GATE);
    ASSERT_EQ(gate.size(), 1u);
    EXPECT_EQ(gate[0].detail, 3);
}

// The installed sources make the report read the bus's own RAM and the
// CPU the session registered.
TEST(CrashSources, ReportReadsTheRunningMachine) {
    const psx_test::StateFolder state{"psx_debug"};
    static Machine* m = nullptr;
    EXPECT_EXIT(
        {
            m = new Machine();
            m->put(0x800100E0u, {0x11223344u, 0x55667788u});
            m->cpu.r[31] = 0x80010100u;
            m->cpu.pc = 0x80010100u;
            debug_server_set_cpu(&m->cpu);
            debug_crash_sources_install();
            overlay_loader_set_load_freeze(1);
            psx_fatal_halt("sources check");
        },
        testing::ExitedWithCode(1), "sources check");
    std::string r;
    psx::read_file(state.folder / "psx_last_run_report.json", r);
    EXPECT_TRUE(psx_test::JsonCheck::valid(r));
    EXPECT_NE(r.find("\"ra\":{\"addr\":\"0x800100E0\",\"len\":64,\"hex\":\"4433221188776655"), std::string::npos);
    EXPECT_NE(r.find("\"pc\": \"0x80010100\""), std::string::npos);
    EXPECT_NE(r.find("\"segment_misses\": {\n    \"total\": 0,"), std::string::npos);
    EXPECT_NE(r.find("\"xprobe\": {"), std::string::npos);
    // The overlay loader's own state.
    EXPECT_NE(r.find("\"load_freeze\": 1,\n    \"resimulating\": 0,\n    \"loads_allowed\": 0,"), std::string::npos);
}
