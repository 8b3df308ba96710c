// The parity and device-event traces: filtering by thread, the trigger,
// last writers, ring order, and the runtime's own hooks feeding them.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "psx_crash_sources.h"
#include "psx_parity_trace.h"
#include "tests/runtime/core/machine.h"

namespace {

std::map<uint32_t, uint32_t> g_mem;
uint32_t read_map(void*, uint32_t a) {
    auto it = g_mem.find(a);
    return it == g_mem.end() ? 0 : it->second;
}

constexpr uint32_t kTcb = 0xA000E35Cu, kOther = 0xA000E400u;

struct Parity : ::testing::Test {
    void SetUp() override {
        g_mem.clear();
        g_mem[0x108] = 0x1000;  // process block, first word the current thread
        g_mem[0x1000] = kTcb;
        g_mem[kTcb + 136] = 0x80012340u;
        g_mem[kTcb] = 4;
        const uint32_t watch[] = {0x80020000u, 0x80020010u, 0, 0x80020020u, 0x80020030u, 0x80020040u, 0x1, 0x2};
        parity_trace_config(kTcb, 0x800CD3F8u, 136, 0, watch, 8);
        parity_trace_reset();
        parity_trace_arm(1);
    }
    void TearDown() override { parity_trace_arm(0); }
};

}  // namespace

TEST_F(Parity, WatchedThreadTriggerAndLastWriter) {
    g_mem[0x80020010u] = 0xCAFE;
    // A byte store to the third byte of the second watched word.
    parity_trace_note_write(0x00020012u, 1, 0x80011110u);
    // A store that ends exactly where the first word begins: not a write to it.
    parity_trace_note_write(0x0001FFFCu, 4, 0x80011114u);
    parity_trace_record(0, 0x80030000u, 0x80030100u, 0x801FFF00u, 0x80030000u, read_map, nullptr);
    g_mem[0x1000] = kOther;
    parity_trace_record(0, 0x80031000u, 0, 0, 0x80031000u, read_map, nullptr);
    EXPECT_EQ(parity_trace_total(), 1u) << "another thread's dispatch is not recorded";
    g_mem[0x1000] = kTcb;
    parity_trace_record(0, 0x800CD3F8u, 0, 0, 0x800CD3F8u, read_map, nullptr);
    EXPECT_TRUE(parity_trace_is_frozen());
    parity_trace_record(0, 0x80030000u, 0, 0, 0x80030000u, read_map, nullptr);
    parity_trace_note_write(0x00020000u, 4, 0x80099999u);
    EXPECT_EQ(parity_trace_total(), 2u);

    ParityEntry e[4];
    ASSERT_EQ(parity_trace_get(e, 4), 2u);
    EXPECT_EQ(e[0].cur_tcb, kTcb);
    EXPECT_EQ(e[0].epc, 0x80012340u);
    EXPECT_EQ(e[0].state, 4u);
    EXPECT_EQ(e[0].ra, 0x80030100u);
    EXPECT_EQ(e[0].w[1], 0xCAFEu);
    EXPECT_EQ(e[0].wwpc[1], 0x80011110u);
    EXPECT_EQ(e[0].wwpc[0], 0u);
    EXPECT_EQ(e[0].wwt[1], 0u) << "no thread seen before the write";
    EXPECT_EQ(e[1].kind, 6u);
    EXPECT_STREQ(parity_kind_str(e[1].kind), "trigger");
    EXPECT_STREQ(parity_kind_str(7), "?");

    // A reset starts it again with the configuration kept.
    parity_trace_reset();
    EXPECT_FALSE(parity_trace_is_frozen());
    parity_trace_record(3, 0x80030000u, 0, 0, 0x80030000u, read_map, nullptr);
    ASSERT_EQ(parity_trace_get(e, 4), 1u);
    EXPECT_EQ(e[0].kind, 3u);
    EXPECT_EQ(e[0].wwpc[1], 0u);
}

TEST_F(Parity, RingKeepsTheNewest) {
    parity_trace_config(0, 0, 136, 0, nullptr, 0);
    for (uint32_t i = 0; i < PARITY_RING + 1; ++i) parity_trace_record(0, i, 0, 0, i, read_map, nullptr);
    std::vector<ParityEntry> out(200000);
    ASSERT_EQ(parity_trace_get(out.data(), 200000), unsigned(PARITY_RING));
    EXPECT_EQ(out[0].seq, 1u);
    EXPECT_EQ(out[0].w[0], 0u);
    EXPECT_EQ(out[PARITY_RING - 1].pc, uint32_t(PARITY_RING));
    EXPECT_EQ(parity_trace_get(nullptr, 5), 0u);
}

TEST(DeviceTrace, InterruptsAreNotedWhileArmed) {
    Machine m;
    device_trace_reset();
    psx_irq_raise(2, 0x55);  // noted only once armed
    device_trace_arm(1);
    psx_irq_raise(2, 0x55);
    psx_irq_raise(4, 7);
    device_trace_note(11, 0);
    device_trace_arm(0);
    psx_irq_raise(3, 1);
    DeviceEvent ev[10];
    ASSERT_EQ(device_trace_get(ev, 10), 3u);
    EXPECT_EQ(ev[0].srcn, 2u);
    EXPECT_EQ(ev[0].detail, 0x55u);
    EXPECT_STREQ(device_source_str(ev[0].srcn), "cdrom");
    EXPECT_STREQ(device_source_str(ev[2].srcn), "?");
    EXPECT_EQ(ev[1].seq, 1u);
}

// Armed, the bus notes guest stores from the CPU's own store path, also the
// ones that would take the short inline path.
TEST(ParityHooks, GuestStoresReachTheLastWriterTable) {
    Machine m;
    debug_server_set_cpu(&m.cpu);
    const uint32_t watch[] = {0x80040000u};
    parity_trace_config(0, 0, 136, 0, watch, 1);
    parity_trace_reset();
    parity_trace_arm(1);
    EXPECT_NE(m.cpu.write_word, psx_write_word);
    g_debug_last_store_pc = 0x80010020u;
    m.cpu.write_half(0x80040002u, 0x1234);
    parity_trace_record(0, 0x80010000u, 0, 0, 0x80010000u, [](void*, uint32_t a) { return psx_read_word_raw(a); },
                        nullptr);
    parity_trace_arm(0);
    EXPECT_EQ(m.cpu.write_word, psx_write_word);
    ParityEntry e[1];
    ASSERT_EQ(parity_trace_get(e, 1), 1u);
    EXPECT_EQ(e[0].wwpc[0], 0x80010020u);
    EXPECT_EQ(e[0].w[0], 0x12340000u);
    debug_server_set_cpu(nullptr);
}

// A ChangeThread switch is recorded as kind 1 ("changethread") with the
// target thread, while the trace is armed.
extern "C" void (*g_psx_parity_on_thread_switch)(CPUState* ctx, uint32_t target_tcb);

TEST(ParityHooks, ThreadSwitchesAreRecorded) {
    Machine m;
    debug_server_set_cpu(&m.cpu);
    parity_trace_config(0, 0, 136, 0, nullptr, 0);
    parity_trace_reset();
    EXPECT_EQ(g_psx_parity_on_thread_switch, nullptr);
    parity_trace_arm(1);
    ASSERT_NE(g_psx_parity_on_thread_switch, nullptr);
    m.cpu.pc = 0x80010040u;
    m.cpu.r[31] = 0x80010100u;
    g_psx_parity_on_thread_switch(&m.cpu, 0x800E0000u);
    parity_trace_arm(0);
    EXPECT_EQ(g_psx_parity_on_thread_switch, nullptr);
    ParityEntry e[1];
    ASSERT_EQ(parity_trace_get(e, 1), 1u);
    EXPECT_STREQ(parity_kind_str(e[0].kind), "changethread");
    EXPECT_EQ(e[0].target, 0x800E0000u);
    EXPECT_EQ(e[0].pc, 0x80010040u);
    EXPECT_EQ(e[0].ra, 0x80010100u);
    debug_server_set_cpu(nullptr);
}
