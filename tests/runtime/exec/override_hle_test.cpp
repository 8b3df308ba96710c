/*
 * Runs guest calls on a freshly booted test machine and checks who answers them: a registered host
 * body, the guest code in RAM, or the high-level BIOS. The override tests add an entry, install
 * the hook and dispatch to 0x80040000, where v0 tells the outcome, 99 from the host body and 5
 * from the guest function. The BIOS tests set registers as a guest caller would and go through
 * bios_hle_dispatch. Overrides and backend settings are process-wide, so the fixtures set them up
 * again before each test.
 */
#include <gtest/gtest.h>

#include "exec/bios_hle.h"
#include "exec/dirty_ram_exec.h"
#include "exec/func_override.h"
#include "psx_bus.h"
#include "psx_cycles.h"
#include "test_backend.h"
#include "tests/support/exec_state.h"
#include "tests/support/override_install.h"

using namespace exec_test;

namespace {

int s_body_calls;
int s_body_result;
// The return value settles the call: 1 claims it, 0 hands it on to the guest function. v0 becomes
// 99 either way, so after a refusal only a real run of the guest code can leave 5 there.
int body(CPUState* ctx) {
    ++s_body_calls;
    ctx->r[2] = 99;
    return s_body_result;
}

class Overrides : public ::testing::Test {
protected:
    CPUState cpu{};
    void SetUp() override {
        set_rows({});
        boot(cpu);
        func_override_clear_all_for_tests();
        s_body_calls = 0;
        s_body_result = 1;
        // The guest function: addiu v0, zero, 5; jr ra; nop.
        poke(0x80040000, {0x24020005, 0x03E00008, 0});
    }
};

TEST_F(Overrides, AddResults) {
    // Results seen in this test: 0 for an accepted entry, 1 for a full table, 2 for a rejected
    // argument and 3 for an address that is already taken.
    EXPECT_EQ(override_test::add("zero", 0x80000000, body, 0), 2);
    EXPECT_EQ(override_test::add("a", 0x80012340, body, 0), 0);
    // 0x80012340 and 0x00012340 differ only in their segment bits, so they name the same RAM word
    // and the second add is a duplicate.
    EXPECT_EQ(override_test::add("b", 0x00012340, body, 0), 3);
    EXPECT_EQ(override_test::add("c", 0x80012344, body, -2), 2);
    const uint32_t g[5] = {1, 2, 3, 4, 5};
    // Five guard words are refused, while four are accepted two adds further down. A count without
    // a word array is refused as well.
    EXPECT_EQ(override_test::add("d", 0x80012348, body, 0, g, 5), 2);
    EXPECT_EQ(override_test::add("e", 0x80012348, body, 0, nullptr, 2), 2);
    EXPECT_EQ(override_test::add("e", 0x8001234C, body, 0, g, 4), 0);
    EXPECT_EQ(func_override_add_package_scoped("f", 0x80012350, body, nullptr, 0, 0, nullptr, nullptr), 2);
    // Only "a" and the second "e" were accepted so far, so the loop adds 126 entries to reach 128.
    for (uint32_t i = 0; func_override_count() < 128; ++i)
        ASSERT_EQ(override_test::add("fill", 0x80100000 + 4 * i, body, 0), 0);
    EXPECT_EQ(override_test::add("full", 0x80200000, body, 0), 1);
    EXPECT_EQ(func_override_reset_package_armed(), 128u);
    EXPECT_EQ(func_override_count(), 0);
}

TEST_F(Overrides, HandledCallSkipsTheGuestFunctionAndChargesCycles) {
    ASSERT_EQ(override_test::add("f", 0x80040000, body, 300), 0);
    func_override_install();
    // The guest function ends in jr ra, so ra has to hold the same return address that the
    // dispatch is given.
    cpu.r[31] = 0x80003000;
    const uint64_t c0 = psx_get_cycle_count();
    psx_dispatch_call(&cpu, 0x80040000, 0x80003000);
    EXPECT_EQ(s_body_calls, 1);
    EXPECT_EQ(cpu.r[2], 99u);
    // A lower bound, because the dispatch may charge cycles beyond the 300 of the entry.
    EXPECT_GE(psx_get_cycle_count() - c0, 300u);
    uint64_t hits = 0;
    char name[8];
    ASSERT_EQ(func_override_get_ex(0, name, sizeof name, nullptr, &hits, nullptr, nullptr, nullptr), 1);
    EXPECT_STREQ(name, "f");
    EXPECT_EQ(hits, 1u);
}

TEST_F(Overrides, RefusedCallRunsTheGuestFunction) {
    s_body_result = 0;
    ASSERT_EQ(override_test::add("f", 0x80040000, body, 300), 0);
    func_override_install();
    cpu.r[31] = 0x80003000;
    psx_dispatch_call(&cpu, 0x80040000, 0x80003000);
    EXPECT_EQ(s_body_calls, 1);
    // The body was called and wrote 99, then the guest's addiu replaced it with 5.
    EXPECT_EQ(cpu.r[2], 5u);
}

TEST_F(Overrides, InterpretedCallInAnAllInterpretedRunIsOffered) {
    // jal 0x80040000; nop; addiu v0, v0, 1 - run with every pc interpreted.
    struct Case {
        int handled;
        // The instruction after the call adds 1 to whichever v0 comes back: 99 + 1 = 100 when
        // handled, 5 + 1 = 6 when refused.
        uint32_t v0;
    } cases[] = {{1, 100}, {0, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.handled);
        func_override_clear_all_for_tests();
        s_body_calls = 0;
        s_body_result = c.handled;
        ASSERT_EQ(override_test::add("f", 0x80040000, body, 0), 0);
        func_override_install();
        // The jal word carries the target divided by four: 0x10000 * 4 = 0x40000, and the top four
        // bits come from the pc, which gives 0x80040000.
        poke(0x80050000, {0x0C010000, 0, 0x24420001, 0});
        g_dirty_ram_accept_all = 1;
        // The last argument is the address to stop at. It lies just after the addiu, so the run
        // ends with v0 already incremented.
        ASSERT_EQ(dirty_ram_dispatch(&cpu, 0x80050000, 0x8005000C), 1);
        g_dirty_ram_accept_all = 0;
        EXPECT_EQ(s_body_calls, 1);
        EXPECT_EQ(cpu.r[2], c.v0);
        EXPECT_EQ(cpu.pc, 0x8005000Cu);
    }
}

TEST_F(Overrides, GuardMismatchLeavesTheGuestFunctionAlone) {
    // This word is addiu v0, zero, 6, while RAM holds 0x24020005. One differing word is enough to
    // keep the body from being called, and the entry counts a miss instead.
    const uint32_t guard[1] = {0x24020006};
    ASSERT_EQ(override_test::add("f", 0x80040000, body, 0, guard, 1), 0);
    func_override_install();
    cpu.r[31] = 0x80003000;
    psx_dispatch_call(&cpu, 0x80040000, 0x80003000);
    EXPECT_EQ(s_body_calls, 0);
    EXPECT_EQ(cpu.r[2], 5u);
    uint64_t misses = 0;
    func_override_get_ex(0, nullptr, 0, nullptr, nullptr, &misses, nullptr, nullptr);
    EXPECT_EQ(misses, 1u);
}

TEST_F(Overrides, ResetRemovingEverythingClearsTheHook) {
    ASSERT_EQ(override_test::add("p", 0x80040000, body, 0), 0);
    func_override_install();
    EXPECT_NE(g_psx_func_override_hook, nullptr);
    // The result is the number of entries removed. Here that empties the table, and the hook
    // pointer goes back to null with it.
    EXPECT_EQ(func_override_reset_package_armed(), 1u);
    EXPECT_EQ(g_psx_func_override_hook, nullptr);
}

TEST(BiosHlePlan, Decisions) {
    // The second and third rows differ only in the fourth and fifth inputs, and clearing those
    // turns the first two outputs off and the last two on. The last two rows differ only in the
    // final input, which alone drops the second output.
    struct Case {
        PsxBiosHlePlanIn in;
        PsxBiosHlePlanOut out;
    } cases[] = {
        {{1, 1, 0, 1, 1, 1}, {1, 0, 0, 0}},
        {{1, 0, 0, 1, 1, 1}, {1, 1, 0, 0}},
        {{1, 0, 0, 0, 0, 1}, {0, 0, 1, 1}},
        {{0, 0, 1, 0, 1, 1}, {0, 1, 0, 0}},
        {{0, 0, 1, 0, 1, 0}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        PsxBiosHlePlanOut out;
        psx_bios_hle_plan(&out, &c.in);
        EXPECT_EQ(out.call_hle, c.out.call_hle);
        EXPECT_EQ(out.boot_skip, c.out.boot_skip);
        EXPECT_EQ(out.call_hle_unavailable, c.out.call_hle_unavailable);
        EXPECT_EQ(out.boot_skip_unavailable, c.out.boot_skip_unavailable);
    }
}

class BiosHle : public ::testing::Test {
protected:
    CPUState cpu{};
    void SetUp() override {
        set_rows({});
        // Has to be set before boot, since boot activates the backend and activation copies the
        // descriptor.
        g_image.deliver_event_ret = 0x80001000;
        boot(cpu);
        // Comes after boot, because activation leaves the high-level calls switched off.
        psx_bios_hle_configure(1, 1);
        // Eight free event blocks at 0x80008000.
        psx_write_word(0xA0000120, 0x80008000);
        // The kernel keeps the table's size in bytes, not its entry count: eight blocks of 28
        // bytes each.
        psx_write_word(0xA0000124, 8 * 28);
    }
    // g_image is shared by the other suites of the process, which expect no anchor.
    void TearDown() override { g_image.deliver_event_ret = 0; }
    // Follows the BIOS calling convention: function number in t1, arguments in a0 to a3, result in
    // v0.
    uint32_t b0(uint32_t f, uint32_t a0, uint32_t a1 = 0, uint32_t a2 = 0, uint32_t a3 = 0) {
        cpu.r[9] = f;
        cpu.r[4] = a0;
        cpu.r[5] = a1;
        cpu.r[6] = a2;
        cpu.r[7] = a3;
        EXPECT_EQ(bios_hle_dispatch(&cpu, 0xB0), 1);
        return cpu.r[2];
    }
};

TEST_F(BiosHle, WithoutAnchorTheCallTierStaysOff) {
    g_image.deliver_event_ret = 0;
    // Activating again makes the cleared anchor take effect. Both tiers are then requested, but
    // only the boot skip comes on.
    psx_bios_activate(&g_backend);
    psx_bios_hle_configure(1, 1);
    EXPECT_EQ(psx_bios_hle_boot_skip_enabled(), 1);
    EXPECT_STREQ(psx_bios_hle_backend_name(), "LLE (recompiled BIOS)");
}

TEST_F(BiosHle, OpenTestDeliverEvents) {
    const uint64_t c0 = psx_get_cycle_count();
    const uint32_t h = b0(8, 0xF0000001, 0x20, 0x2000, 0);
    EXPECT_EQ(h, 0xF1000000u);
    EXPECT_EQ(psx_get_cycle_count() - c0, 46u);
    EXPECT_EQ(b0(11, h), 0u);  // not ready
    EXPECT_EQ(b0(12, h), 1u);  // enable
    EXPECT_EQ(b0(7, 0xF0000001, 0x20), 0u);
    // The status word sits at offset 4 of the first block. Delivery turns it from 0x2000 (enabled)
    // to 0x4000 (ready), a successful test consumes the event and puts 0x2000 back, and closing
    // the event leaves 0.
    EXPECT_EQ(psx_read_word(0x80008004), 0x4000u);
    EXPECT_EQ(b0(11, h), 1u);
    EXPECT_EQ(psx_read_word(0x80008004), 0x2000u);
    EXPECT_EQ(b0(9, h), 1u);
    EXPECT_EQ(psx_read_word(0x80008004), 0u);
}

TEST_F(BiosHle, RepeatedCallsShareOneRingRecord) {
    cpu.r[9] = 0x3F;
    cpu.r[4] = 1;
    // Taken before the first call, this is the number the next record will get, so it also serves
    // to look the record up afterwards.
    const uint64_t seq = psx_hle_ring_seq();
    for (int i = 0; i < 1000; ++i) EXPECT_EQ(bios_hle_dispatch(&cpu, 0xA0), 0);
    EXPECT_EQ(psx_hle_ring_seq(), seq + 1);
    const PsxHleRecord* r = psx_hle_ring_entry(seq);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->repeat, 1000u);
    EXPECT_EQ(r->vector, 0xA0u);
}

TEST_F(BiosHle, ShellIsSkippedOnceBeforeTheGameStarts) {
    // A nonzero v0 beforehand proves that the skip itself writes the 0.
    cpu.r[2] = 5;
    EXPECT_EQ(bios_hle_dispatch(&cpu, 0x30000), 1);
    EXPECT_EQ(cpu.r[2], 0u);
    EXPECT_EQ(bios_hle_dispatch(&cpu, 0x30000), 0);
}

}  // namespace
