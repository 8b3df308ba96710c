/*
 * Drives the DMA channels through their registers and checks the words moved, the register values
 * left behind and the guest cycle of each interrupt. A write to a channel's control register
 * starts the transfer. Block data can reach its destination at once while the completion stays
 * pending until run_cycles moves the clock, whereas a linked list started from the CPU side holds
 * the CPU, so the clock has already moved when the write returns. Fake devices record what they
 * receive in a log that the fixture's reset clears along with the interrupt record.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "dma/dma_diag.h"
#include "tests/runtime/dma/device_env.h"

namespace {

constexpr uint32_t kDpcr = 0x1F8010F0, kDicr = 0x1F8010F4;
// Channels are 0x10 bytes apart, with address, block and control registers at offsets 0, 4 and 8.
// Channel 6, for example, has its address register at 0x1F8010E0.
constexpr uint32_t madr(int ch) { return 0x1F801080u + 0x10u * ch; }
constexpr uint32_t bcr(int ch) { return madr(ch) + 4; }
constexpr uint32_t chcr(int ch) { return madr(ch) + 8; }

class Dma : public ::testing::Test {
protected:
    void SetUp() override { device_env_reset(); }
    // Each channel has four bits in this register, and the top one enables it. The value sets it
    // for all seven channels; after a reset they are all off.
    static void enable_all() { dma_write(kDpcr, 0x0FFFFFFF); }
};

TEST_F(Dma, ResetValues) {
    EXPECT_EQ(dma_read(kDpcr), 0x07654321u);
    EXPECT_EQ(dma_read(kDicr), 0u);
}

TEST_F(Dma, OrderingTableClear) {
    enable_all();
    dma_write(madr(6), 0x1000);
    dma_write(bcr(6), 4);
    // Bit 24 starts the channel, bit 28 triggers it at once, and bit 1 makes the address step
    // downwards.
    dma_write(chcr(6), 0x11000002);
    // Each entry points to the word just below it. The fourth and last, at 0xFF4, gets the end
    // marker 0xFFFFFF instead.
    EXPECT_EQ(ram_word(0x1000), 0xFFCu);
    EXPECT_EQ(ram_word(0xFFC), 0xFF8u);
    EXPECT_EQ(ram_word(0xFF8), 0xFF4u);
    EXPECT_EQ(ram_word(0xFF4), 0xFFFFFFu);
    // Clearing the table leaves the address register at its starting value, unlike block
    // transfers, which advance it.
    EXPECT_EQ(dma_read(madr(6)), 0x1000u);
    EXPECT_EQ(dma_read(chcr(6)) & 0x11000000u, 0u);
}

TEST_F(Dma, DisabledChannelDoesNotStartAndEnablingLaterDoesNothing) {
    dma_write(kDpcr, 0);
    dma_write(madr(6), 0x1000);
    dma_write(bcr(6), 4);
    dma_write(chcr(6), 0x11000002);
    EXPECT_EQ(ram_word(0x1000), 0u);
    // The start bit stays set on the disabled channel. Only a write to the control register looks
    // at it, so setting the enable bit later doesn't start the transfer.
    EXPECT_TRUE(dma_read(chcr(6)) & 0x01000000u);
    dma_write(kDpcr, 0x08000000);
    EXPECT_EQ(ram_word(0x1000), 0u);
}

TEST_F(Dma, HalfwordWritesToChcr) {
    enable_all();
    dma_write(madr(6), 0x2000);
    dma_write(bcr(6), 2);
    mmio_write16(chcr(6), 0x0002);  // lower half: no start
    EXPECT_EQ(ram_word(0x2000), 0u);
    // This write completes 0x11000002. The half written earlier must be kept, and the start is
    // judged on the merged value.
    mmio_write16(chcr(6) + 2, 0x1100);  // upper half sets bit 24
    EXPECT_EQ(ram_word(0x2000), 0x1FFCu);
    EXPECT_EQ(ram_word(0x1FFC), 0xFFFFFFu);
}

TEST_F(Dma, SpuBlockCompletesAfter48CyclesPerWordAndRaisesInterrupt) {
    enable_all();
    // Enable bits for channels 0 to 6 are bits 16 to 22, bit 23 is the master enable, and the
    // completion flags sit at bits 24 to 30.
    dma_write(kDicr, 0x00900000);  // master + channel 4
    for (uint32_t i = 0; i < 64; ++i) set_ram_word(0x3000 + 4 * i, 0xA0000000u + i);
    dma_write(madr(4), 0x3000);
    dma_write(bcr(4), 0x00100004);  // 16 blocks of 4 words
    // Bit 0 selects RAM to device, and bit 9 selects transfer in blocks.
    dma_write(chcr(4), 0x01000201);
    // All 64 words arrive as soon as the channel starts. Only the completion is timed: 64 words at
    // 48 cycles each make 3072.
    ASSERT_EQ(peer_sink_log().spu_in.size(), 64u);
    EXPECT_EQ(peer_sink_log().spu_in[63], 0xA000003Fu);
    EXPECT_EQ(dma_read(madr(4)), 0x3100u);
    EXPECT_EQ(dma_cycles_to_irq(0xFFFFFFFF), 3072u);
    // Stopping one cycle short shows that the interrupt is neither early nor late.
    run_cycles(3071);
    EXPECT_TRUE(irq_cycles(3).empty());
    run_cycles(1);
    ASSERT_EQ(irq_cycles(3).size(), 1u);
    EXPECT_EQ(irq_cycles(3)[0], 3072u);
    EXPECT_TRUE(dma_read(kDicr) & (1u << 28));
    EXPECT_TRUE(dma_read(kDicr) & 0x80000000u);
    // Writing 1 to a flag clears it. The enable bits are written again in the same value because
    // the write replaces them.
    dma_write(kDicr, 0x00900000u | (1u << 28));
    EXPECT_FALSE(dma_read(kDicr) & (1u << 28));
    EXPECT_FALSE(dma_read(kDicr) & 0x80000000u);
    // A block count of 0 is one block.
    dma_write(madr(4), 0x3000);
    dma_write(bcr(4), 0x00000004);
    dma_write(chcr(4), 0x01000201);
    ASSERT_EQ(peer_sink_log().spu_in.size(), 64u + 4u);
    EXPECT_EQ(peer_sink_log().spu_in.back(), 0xA0000003u);
    EXPECT_EQ(dma_read(madr(4)), 0x3010u);
}

// A completion sets its flag and raises interrupt 3 only with both its
// channel's enable and the master enable; with either off nothing is set,
// enabling afterwards raises nothing, and idle skipping does not wait for
// it. Channel 4's block transfer completes 3,072 cycles after its start.
TEST_F(Dma, CompletionFlagsOnlyWithItsChannelAndTheMasterEnabled) {
    const struct {
        uint32_t dicr;
        bool flagged;
    } rows[] = {
        {0x00100000, false},  // channel 4 enabled, master off
        {0x00C00000, false},  // master on, channel 4 off (channel 6 on)
        {0x00900000, true},
    };
    for (const auto& r : rows) {
        // The rows share global state, so without a reset the cycle count and recorded interrupts
        // of one row would carry into the next.
        device_env_reset();
        enable_all();
        dma_write(kDicr, r.dicr);
        dma_write(madr(4), 0x3000);
        dma_write(bcr(4), 0x00100004);
        dma_write(chcr(4), 0x01000201);
        // This figure counts to the completion whatever the enables say. The deliverable one
        // returns its limit when no interrupt can come of it.
        EXPECT_EQ(dma_cycles_to_irq(0xFFFFFFFF), 3072u) << std::hex << r.dicr;
        EXPECT_EQ(dma_cycles_to_deliverable_irq(0xFFFFFFFF), r.flagged ? 3072u : 0xFFFFFFFFu) << std::hex << r.dicr;
        run_cycles(3072);
        EXPECT_EQ(dma_read(kDicr) & 0xFF000000u, r.flagged ? 0x90000000u : 0u) << std::hex << r.dicr;
        EXPECT_EQ(irq_cycles(3).size(), r.flagged ? 1u : 0u) << std::hex << r.dicr;
        // Turns on the master and channel 4 after the completion, with zeros in the flag bits so
        // that nothing is acknowledged by accident.
        dma_write(kDicr, 0x00D00000);
        EXPECT_EQ(irq_cycles(3).size(), r.flagged ? 1u : 0u) << std::hex << r.dicr;
    }
}

TEST_F(Dma, ForceBitRaisesOnlyOnRisingBit31) {
    // Bit 15 forces the interrupt and needs no enable. The second write finds bit 31 already high,
    // so there is no rising edge.
    dma_write(kDicr, 0x8000);
    EXPECT_EQ(irq_cycles(3).size(), 1u);
    dma_write(kDicr, 0x8000);
    EXPECT_EQ(irq_cycles(3).size(), 1u);
}

TEST_F(Dma, GpuBlockToGp0WithDelayedCompletion) {
    enable_all();
    for (uint32_t i = 0; i < 6; ++i) set_ram_word(0x4000 + 4 * i, 0x01000000u + i);
    dma_write(kDicr, 0x00840000);
    dma_write(madr(2), 0x4000);
    // Three blocks of two words make six words, and at one cycle per word the interrupt falls on
    // cycle 6.
    dma_write(bcr(2), 0x00030002);
    dma_write(chcr(2), 0x01000201);
    auto& log = peer_sink_log();
    ASSERT_EQ(log.gp0_words.size(), 6u);
    // The log also keeps the RAM address of each word: the sixth comes from 0x4000 + 5 * 4.
    EXPECT_EQ(log.gp0_sources[5], 0x4014u);
    run_cycles(6);
    EXPECT_EQ(irq_cycles(3).size(), 1u);
    EXPECT_EQ(irq_cycles(3)[0], 6u);
}

TEST_F(Dma, GpuReadIntoRam) {
    enable_all();
    peer_sink_log().gpuread_words = {0x11112222, 0x33334444};
    dma_write(madr(2), 0x5000);
    dma_write(bcr(2), 0x00010002);
    // With bit 0 clear the data flows from the device into RAM.
    dma_write(chcr(2), 0x01000200);
    EXPECT_EQ(ram_word(0x5000), 0x11112222u);
    EXPECT_EQ(ram_word(0x5004), 0x33334444u);
}

TEST_F(Dma, LinkedListSingleNode) {
    enable_all();
    dma_write(kDicr, 0x00840000);
    // A node's header has its word count in the top byte and the next node's address in the low 24
    // bits. This one sends 3 words and then ends the list with 0xFFFFFF.
    set_ram_word(0x6000, 0x03FFFFFF);
    set_ram_word(0x6004, 0xA1);
    set_ram_word(0x6008, 0xA2);
    set_ram_word(0x600C, 0xA3);
    dma_write(madr(2), 0x6000);
    dma_write(chcr(2), 0x01000401);
    // The CPU was held until the walk ended: 1 header + 3 words.
    EXPECT_EQ(psx_get_cycle_count(), 4u);
    EXPECT_EQ(peer_sink_log().gp0_words, (std::vector<uint32_t>{0xA1, 0xA2, 0xA3}));
    // The address register ends up holding the end marker, not the address of the last node.
    EXPECT_EQ(dma_read(madr(2)), 0xFFFFFFu);
    EXPECT_FALSE(dma_read(chcr(2)) & 0x01000000u);
    ASSERT_EQ(irq_cycles(3).size(), 1u);
    EXPECT_EQ(irq_cycles(3)[0], 4u);
    EXPECT_EQ(peer_sink_log().ll_begins, 1u);
    EXPECT_EQ(peer_sink_log().ll_ends, 1u);
}

// Runs the list walker directly with its own callbacks, without registers or a clock. One cycle of
// budget processes one header, so the first call follows the link to 0x104 and the second finds
// the end marker there. The count of empty nodes comes to 1, so the ending node isn't included in
// it.
TEST_F(Dma, LinkedListEmptyNodes) {
    GpuLinkedListWalk w;
    set_ram_word(0x100, 0x00000104);
    set_ram_word(0x104, 0x00FFFFFF);
    struct Ctx {
        int completes = 0;
        uint32_t words = 0;
    } ctx;
    GpuLinkedListOps ops{};
    ops.read_word = [](void*, uint32_t a) { return ram_word(a); };
    ops.emit_word = [](void* c, uint32_t, uint32_t) { static_cast<Ctx*>(c)->words++; };
    ops.complete = [](void* c, int) { static_cast<Ctx*>(c)->completes++; };
    dma_gpu_ll_start(&w, 0x100, 0x40000);
    dma_gpu_ll_advance(&w, 1, &ops, &ctx);
    EXPECT_TRUE(w.active);
    dma_gpu_ll_advance(&w, 1, &ops, &ctx);
    EXPECT_FALSE(w.active);
    EXPECT_EQ(w.empty_nodes, 1u);
    EXPECT_EQ(ctx.words, 0u);
    EXPECT_EQ(ctx.completes, 1);
}

TEST_F(Dma, LinkedListLoopStopsAtNodeLimit) {
    enable_all();
    // The node has no words and points to itself, so only the node limit can end the walk.
    set_ram_word(0x7000, 0x00007000);
    dma_write(madr(2), 0x7000);
    dma_write(chcr(2), 0x01000401);
    // 262,144 headers, then the step that finds the limit.
    EXPECT_EQ(psx_get_cycle_count(), 0x40001u);
    // The register keeps the looping address, which tells this stop from a normal end, where it
    // would read 0xFFFFFF.
    EXPECT_EQ(dma_read(madr(2)), 0x7000u);
    EXPECT_FALSE(dma_gpu_linked_list_active());
}

TEST_F(Dma, LinkedListRestartIgnoredAndCancelSilently) {
    enable_all();
    dma_write(kDicr, 0x00840000);
    GpuLinkedListWalk& w = *[] {
        static GpuLinkedListWalk dummy;
        return &dummy;
    }();
    (void)w;
    set_ram_word(0x8000, 0x02FFFFFF);
    // Inside device service the walk is not held: it runs on the clock.
    psx_in_device_service = 1;
    dma_write(madr(2), 0x8000);
    dma_write(chcr(2), 0x01000401);
    // No cycles have passed since the start, so the walk is still at its beginning when the flag
    // is cleared.
    psx_in_device_service = 0;
    EXPECT_TRUE(dma_gpu_linked_list_active());
    dma_write(chcr(2), 0x01000401);  // a second start changes nothing
    GpuOtStats stats;
    dma_debug_get_gpu_ot_stats(&stats);
    EXPECT_EQ(stats.walks_refused, 1u);
    // Writing the register with bit 24 clear drops the walk. The 100 cycles that follow are far
    // more than its 3 needed, yet no flag is set and no interrupt is raised.
    dma_write(chcr(2), 0x00000401);  // cancel
    EXPECT_FALSE(dma_gpu_linked_list_active());
    run_cycles(100);
    EXPECT_TRUE(irq_cycles(3).empty());
    EXPECT_EQ(dma_read(kDicr) & 0x7F000000u, 0u);
}

TEST_F(Dma, HoldKeepsOtherDevicesOnTheirCycles) {
    enable_all();
    // Root counter 2 fires every 50 cycles while a 200-word node is sent.
    timers_write(0x1F801128, 50);
    // The mode makes the counter restart at its target, raise an interrupt there and repeat.
    timers_write(0x1F801124, 0x0058);
    // 0xC8 is 200 words, so with the header the CPU is held for 201 cycles. If time jumped in one
    // step, the timer's four interrupts would not be recorded on their own cycles.
    set_ram_word(0x9000, 0xC8FFFFFF);
    dma_write(madr(2), 0x9000);
    dma_write(chcr(2), 0x01000401);
    EXPECT_EQ(psx_get_cycle_count(), 201u);
    EXPECT_EQ(irq_cycles(6), (std::vector<uint64_t>{50, 100, 150, 200}));
}

TEST_F(Dma, LongListEndsOnItsExactCycle) {
    enable_all();
    dma_write(kDicr, 0x00840000);
    // 10,000 nodes of 3 words: well past one look-ahead window.
    const uint32_t base = 0x40000, nodes = 10000;
    for (uint32_t i = 0; i < nodes; ++i) {
        // Nodes are 16 bytes apart: one header and three words. At one cycle for each of the four,
        // 10,000 nodes take 40,000 cycles.
        const uint32_t a = base + 16 * i;
        set_ram_word(a, 0x03000000u | (i + 1 < nodes ? a + 16 : 0xFFFFFFu));
    }
    timers_write(0x1F801128, 1000);
    timers_write(0x1F801124, 0x0058);
    dma_write(madr(2), base);
    dma_write(chcr(2), 0x01000401);
    EXPECT_EQ(psx_get_cycle_count(), uint64_t(nodes) * 4);
    ASSERT_EQ(irq_cycles(3).size(), 1u);
    EXPECT_EQ(irq_cycles(3)[0], uint64_t(nodes) * 4);
    // The timer fires every 1,000 cycles, and its 40th interrupt falls on the very cycle the list
    // ends, so it must still be counted.
    EXPECT_EQ(irq_cycles(6).size(), 40u);
    EXPECT_EQ(peer_sink_log().gp0_words.size(), size_t(nodes) * 3);
}

TEST_F(Dma, MdecOutTakes14CyclesPerWord) {
    enable_all();
    dma_write(kDicr, 0x00820000);
    peer_sink_log().mdec_out.assign(1000, 0x5A5A5A5A);
    dma_write(madr(1), 0x10000);
    dma_write(bcr(1), 0x00140032);  // 20 x 50 = 1000 words
    dma_write(chcr(1), 0x01000200);
    // 1,000 words at 14 cycles each complete on cycle 14,000, so one cycle earlier there must be
    // no interrupt yet.
    run_cycles(13999);
    EXPECT_TRUE(irq_cycles(3).empty());
    run_cycles(1);
    ASSERT_EQ(irq_cycles(3).size(), 1u);
    EXPECT_EQ(irq_cycles(3)[0], 14000u);
    EXPECT_EQ(ram_word(0x10000 + 4 * 999), 0x5A5A5A5Au);
    EXPECT_EQ(peer_sink_log().mdec_out_ends, 1u);
}

TEST_F(Dma, MdecInHandsRunsOfRam) {
    enable_all();
    for (uint32_t i = 0; i < 32; ++i) set_ram_word(0x20000 + 4 * i, i * 3);
    dma_write(madr(0), 0x20000);
    // Two blocks of 16 words. The last of the 32 words holds 31 * 3 = 93.
    dma_write(bcr(0), 0x00020010);
    dma_write(chcr(0), 0x01000201);
    run_cycles(32);
    ASSERT_EQ(peer_sink_log().mdec_in.size(), 32u);
    EXPECT_EQ(peer_sink_log().mdec_in[31], 93u);
    EXPECT_FALSE(dma_read(chcr(0)) & 0x01000000u);
}

TEST_F(Dma, CdromTimedTransferAndLog) {
    enable_all();
    dma_write(kDicr, 0x00880000);
    auto& log = peer_sink_log();
    for (uint32_t i = 0; i < 8; ++i) log.cd_data.push_back(0xC0DE0000u + i);
    log.cd_lba = 150;
    dma_write(madr(3), 0x30000);
    dma_write(bcr(3), 0x00010008);
    // Block mode isn't selected here, so the low half of the block register alone gives the
    // length: 8 words, or 32 bytes.
    dma_write(chcr(3), 0x11000000);
    EXPECT_TRUE(dma_cdrom_transfer_active());
    run_cycles(8);
    EXPECT_EQ(ram_word(0x3001C), 0xC0DE0007u);
    ASSERT_EQ(irq_cycles(3).size(), 1u);
    EXPECT_EQ(cd_dma_log_get_total(), 1u);
    int lba;
    uint32_t addr, bytes;
    cd_dma_log_get_entry(0, &lba, &addr, &bytes);
    EXPECT_EQ(lba, 150);
    EXPECT_EQ(addr, 0x30000u);
    EXPECT_EQ(bytes, 32u);
    // The capture hooks get the same address and byte count before and after the data is written.
    EXPECT_EQ(log.capture_before, (std::vector<uint32_t>{0x30000, 32}));
    EXPECT_EQ(log.capture_after, (std::vector<uint32_t>{0x30000, 32}));
}

TEST_F(Dma, CdromFromRamClearsBusyAndNeverCompletes) {
    enable_all();
    dma_write(kDicr, 0x00880000);
    dma_write(madr(3), 0x30000);
    dma_write(bcr(3), 0x00010008);
    // Bit 0 asks for RAM to CD-ROM. The start and trigger bits clear at once, and no interrupt
    // follows even though its enables are set.
    dma_write(chcr(3), 0x11000001);
    EXPECT_FALSE(dma_read(chcr(3)) & 0x11000000u);
    run_cycles(1000);
    EXPECT_TRUE(irq_cycles(3).empty());
}

TEST_F(Dma, HostCdromWriteChecksBounds) {
    const uint32_t words[2] = {0x11, 0x22};
    // The refusals in order: a length that isn't whole words, an address off a word boundary, a
    // null source with a length, and a range that starts in the last word of RAM and runs past its
    // end.
    EXPECT_FALSE(dma_host_cdrom_write(0x100, words, 6, -1));
    EXPECT_FALSE(dma_host_cdrom_write(0x102, words, 8, -1));
    EXPECT_FALSE(dma_host_cdrom_write(0x100, nullptr, 8, -1));
    EXPECT_FALSE(dma_host_cdrom_write(0x1FFFFC, words, 8, -1));
    // With a length of zero the null source is accepted, but nothing is logged: the total below
    // counts only the next write.
    EXPECT_TRUE(dma_host_cdrom_write(0x100, nullptr, 0, -1));
    EXPECT_TRUE(dma_host_cdrom_write(0x80000100, words, 8, 20));
    EXPECT_EQ(ram_word(0x104), 0x22u);
    EXPECT_EQ(cd_dma_log_get_total(), 1u);
}

TEST_F(Dma, SnapshotRoundTripAndRefusals) {
    enable_all();
    dma_write(kDicr, 0x00FF8000);
    set_ram_word(0x8000, 0x02FFFFFF);
    // Starting inside device service leaves the list walk unfinished. Together with the pending
    // channel 4 transfer, the snapshot then has work in progress to carry.
    psx_in_device_service = 1;
    dma_write(madr(2), 0x8000);
    dma_write(chcr(2), 0x01000401);
    psx_in_device_service = 0;
    dma_write(madr(4), 0x3000);
    dma_write(bcr(4), 0x00010004);
    dma_write(chcr(4), 0x01000201);
    uint8_t a[DMA_SNAPSHOT_BYTES], b[DMA_SNAPSHOT_BYTES];
    ASSERT_EQ(dma_snapshot_bytes(), 253u);
    dma_snapshot_write(a);
    // Wipes the state, so that an equal second snapshot can only come from what the read restored.
    dma_init();
    ASSERT_EQ(dma_snapshot_read(a, sizeof a), 1);
    dma_snapshot_write(b);
    EXPECT_EQ(0, memcmp(a, b, sizeof a));
    EXPECT_TRUE(dma_gpu_linked_list_active());
    // Only the exact length of 253 is accepted; one byte less or more is refused.
    EXPECT_EQ(dma_snapshot_read(a, 252), 0);
    EXPECT_EQ(dma_snapshot_read(a, 254), 0);
    EXPECT_EQ(dma_snapshot_read(nullptr, 253), 0);
    uint8_t bad[DMA_SNAPSHOT_BYTES];
    memcpy(bad, a, sizeof bad);
    bad[146 + 1] = 4;  // walk state out of range
    EXPECT_EQ(dma_snapshot_read(bad, sizeof bad), 0);
}

TEST_F(Dma, InsaneLengthHalts) {
    enable_all();
    dma_write(madr(4), 0);
    dma_write(bcr(4), 0x00100000 | 0x0000);  // 16 x 65536 words
    // The length comes to 0x100000 words, or 4 MB, twice the size of RAM. The write runs in a
    // child process, so the halt ends that process and not the test run, and its message is
    // matched there.
    EXPECT_DEATH(dma_write(chcr(4), 0x01000201), "DMA ch4 insane transfer length 0x100000 words");
}

}  // namespace
