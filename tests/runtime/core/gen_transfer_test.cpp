// The generated code's transfer test: the room `fast` carries is exactly
// the cycles a transfer may hold without looking at the clock, and a
// transfer that finds it used up hands the held cycles to the clock and
// takes the room again from the clock as it is then.
#include <functional>

#include <gtest/gtest.h>

#include "machine.h"
#include "psx_codegen_inline.h"

namespace {

uint32_t room_of(psx_gen_fast_t fast) { return (uint32_t)((uint64_t)fast >> 32); }

}  // namespace

TEST(GeneratedTransfers, RoomIsWhatTheClockLeavesBeforeItsNextLook) {
    Machine m;
    CPUState* ctx = &m.cpu;
    const struct {
        const char* what;
        uint64_t count, next;
        uint32_t batch;
        bool irq, slice;
        uint32_t room;
    } cases[] = {
        {"deadline ahead", 1000, 1100, 0, false, false, 100},
        {"the batch counts", 1000, 1100, 30, false, false, 70},
        {"due now", 1000, 1000, 0, false, false, 0},
        {"overdue", 1000, 900, 0, false, false, 0},
        {"batch full", 1000, 1100, 100, false, false, 0},
        {"an enabled interrupt waits", 1000, 1100, 0, true, false, 0},
        {"precise slices", 1000, 1100, 0, false, true, 0},
        {"batch near its limit", 0, ~0ull, PSX_GEN_ROOM_MAX - 16, false, false, 16},
    };
    for (const auto& c : cases) {
        psx_cycle_count = c.count;
        psx_next_service_cycle = c.next;
        g_psx_cyc_batch = c.batch;
        i_stat = c.irq ? 1u : 0u;
        i_mask = c.irq ? 1u : 0u;
        g_psx_precise_slice = c.slice;
        const psx_gen_fast_t fast = PSX_GEN_FAST_NOW();
        EXPECT_EQ(room_of(fast), c.room) << c.what;
        EXPECT_FALSE(psx_gen_quick(c.room, fast)) << c.what;
        if (c.room) {
            EXPECT_TRUE(psx_gen_quick(c.room - 1, fast)) << c.what;
        }
    }
    i_stat = i_mask = 0;
    g_psx_precise_slice = 0;
    g_psx_cyc_batch = 0;
}

TEST(GeneratedTransfers, UsedUpRoomReachesTheClockAndIsTakenAgain) {
    Machine m;
    CPUState* ctx = &m.cpu;
    psx_devices_recompute_deadline();
    const uint64_t c0 = psx_cycle_count;
    psx_gen_fast_t fast = PSX_GEN_FAST_NOW();
    const uint32_t room = room_of(fast);
    ASSERT_GT(room, 1u);

    // Inside the room nothing is looked at: the cycles stay held.
    uint32_t cyc = room - 1;
    psx_gen_transfer_gated(ctx, 0x80010000u, &fast, &cyc);
    EXPECT_EQ(cyc, room - 1);
    EXPECT_EQ(psx_cycle_count, c0);

    // At the deadline they reach the clock, the devices catch up, and the
    // room is measured from the new clock and deadline.
    cyc = room;
    psx_gen_transfer_gated(ctx, 0x80010000u, &fast, &cyc);
    EXPECT_EQ(cyc, 0u);
    EXPECT_EQ(g_psx_cyc_batch, 0u);
    EXPECT_EQ(psx_cycle_count, c0 + room);
    ASSERT_GT(psx_next_service_cycle, psx_cycle_count);
    EXPECT_EQ(room_of(fast), psx_next_service_cycle - psx_cycle_count);

    // A transfer that only flushes a batch near its limit (no deadline
    // near) still takes the room again: the clock moved under it.
    psx_next_service_cycle = ~0ull;
    g_psx_cyc_batch = PSX_GEN_ROOM_MAX - 8;
    fast = PSX_GEN_FAST_NOW();
    ASSERT_EQ(room_of(fast), 8u);
    const uint64_t c1 = psx_cycle_count;
    cyc = 8;
    psx_gen_transfer_gated(ctx, 0x80010000u, &fast, &cyc);
    EXPECT_EQ(cyc, 0u);
    EXPECT_EQ(psx_cycle_count, c1 + PSX_GEN_ROOM_MAX);
    EXPECT_EQ(room_of(fast), PSX_GEN_ROOM_MAX);
    g_psx_cyc_batch = 0;
}

namespace {

void no_watch(uint32_t, uint32_t) {}
void no_flush() {}

}  // namespace

// psx_gen_fast_now answers the usual state, every slowing switch off, from
// one test of them all; each switch on its own must still give the bits the
// full computation gives, or generated code would take a fast path that
// switch forbids.
TEST(GeneratedTransfers, TheUsualStatesShortcutGivesTheFullComputationsBits) {
    Machine m;
    CPUState* ctx = &m.cpu;
    psx_devices_recompute_deadline();
    uint32_t sr_isolated = 0x10000u;
    const auto flip = [](auto& v, auto on) {
        return [&v, on] {
            const auto old = v;
            v = on;
            return [&v, old] { v = old; };
        };
    };
    const struct {
        const char* what;
        std::function<std::function<void()>()> set;
    } cases[] = {
        {"nothing on", [] { return [] {}; }},
        {"guest clock scaled", flip(g_psx_gcs_recip_q16, 0x8000u)},
        {"replay", flip(g_ls_replay_active, 1)},
        {"conservative event steps", flip(g_event_step_conservative, 1)},
        {"inside the device service", flip(psx_in_device_service, 1)},
        {"load/store trace", flip(g_ls_mode, 1)},
        {"data shard recording", flip(g_ds_recording, 1)},
        {"a DMA transfer running", flip(g_dma_exec_depth, int32_t(1))},
        {"precise slices", flip(g_psx_precise_slice, 1)},
        {"load-delay linger", flip(g_psx_ld_linger, uint8_t(1))},
        {"a render pass", flip(g_psx_render_pass_active, 1)},
        {"a RAM read watch", flip(g_ram_read_watch, &no_watch)},
        {"an overlay flush pending", flip(g_overlay_flush_pending_cycles, &no_flush)},
        {"cache isolated", flip(psx_sr_ptr, &sr_isolated)},
        {"stores not through the bus", flip(ctx->write_word, decltype(ctx->write_word)(nullptr))},
        {"an open run of executed-word marks",
         [] {
             const uint32_t from = psx_core::g_psx_exec_mark_from, pc = psx_core::g_psx_exec_mark_pc;
             psx_core::g_psx_exec_mark_from = 0x100, psx_core::g_psx_exec_mark_pc = 0x200;
             return std::function<void()>([from, pc] {
                 psx_core::g_psx_exec_mark_from = from, psx_core::g_psx_exec_mark_pc = pc;
             });
         }},
        {"load delays modelled", flip(g_psx_load_delay, 1)},
        {"load delays off", flip(g_psx_load_delay, 0)},
        {"an interrupt waits", [] {
             const uint32_t s = i_stat, k = i_mask;
             i_stat = i_mask = 1;
             return std::function<void()>([s, k] { i_stat = s, i_mask = k; });
         }},
    };
    for (const auto& c : cases) {
        const std::function<void()> undo = c.set();
        const int full = psx_gen_fast_known(PSX_GEN_FAST_COMPUTE(ctx));
        EXPECT_EQ(int(uint32_t(PSX_GEN_FAST_NOW())), full) << c.what;
        undo();
    }
}
