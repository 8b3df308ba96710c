/*
 * Drives the serial port through its registers and checks replies, status bits and interrupts
 * against a clock that moves when a test runs cycles. The fixture resets the devices and plugs a
 * pad into slot 0 before each test. Timing tests write the registers themselves, while protocol
 * tests use transaction(), which selects the slot, exchanges the bytes and deselects. Pad modes
 * outlive a transaction, so the order of calls within a test matters.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "tests/runtime/sio/sio_port_env.h"

namespace {

class SioPort : public ::testing::Test {
protected:
    void SetUp() override {
        device_env_reset();
        sio_set_pad_connected(0, 1);
    }
};

TEST_F(SioPort, InitValues) {
    EXPECT_EQ(sio_peek_stat(), 5u);
    EXPECT_EQ(sio_peek_rx_data(), 0xFFu);
}

TEST_F(SioPort, PacedAcknowledgeTiming) {
    sio_write(kSioCtrl, 0x1003);
    sio_write(kSioData, 0x01);
    run_cycles(1087);
    EXPECT_FALSE(sio_read(kSioStat) & 0x2);
    run_cycles(1);
    EXPECT_TRUE(sio_read(kSioStat) & 0x2);  // the reply is readable from 1,088 on
    // Now at 1,088 + 169 = 1,257, one cycle before the acknowledge. The STAT reads up to here do
    // not use up the two that see it.
    run_cycles(169);
    EXPECT_FALSE(sio_read(kSioStat) & 0x80);
    EXPECT_TRUE(irq_cycles(7).empty());
    run_cycles(1);
    ASSERT_EQ(irq_cycles(7), (std::vector<uint64_t>{1258}));
    // Exactly two STAT reads see the acknowledge.
    EXPECT_TRUE(sio_read(kSioStat) & 0x80);
    EXPECT_TRUE(sio_read(kSioStat) & 0x80);
    EXPECT_FALSE(sio_read(kSioStat) & 0x80);
}

TEST_F(SioPort, AcknowledgeInterruptFollowsCtrlAtArrival) {
    sio_write(kSioCtrl, 0x0003);  // interrupt enable off at the write
    sio_write(kSioData, 0x01);
    // 1,100 lies between the end of the shift at 1,088 and the acknowledge at 1,258, so CTRL
    // changes while the acknowledge is still pending.
    run_cycles(1100);
    sio_write(kSioCtrl, 0x1003);  // and on when the acknowledge arrives
    run_cycles(200);
    EXPECT_EQ(irq_cycles(7).size(), 1u);
}

TEST_F(SioPort, SecondWriteQueuesThirdIsDropped) {
    sio_write(kSioCtrl, 0x1003);
    sio_write(kSioData, 0x01);
    sio_write(kSioData, 0x42);
    sio_write(kSioData, 0x00);
    run_cycles(1088);
    EXPECT_EQ(sio_peek_rx_data(), 0xFFu);
    run_cycles(1088);
    // The queued 0x42 finishes shifting at 2 x 1,088 = 2,176 and brings the digital pad's ID.
    EXPECT_EQ(sio_peek_rx_data(), 0x41u);
    run_cycles(5000);
    // The sequence number counts completed bytes, so 2 after a long wait shows the third write was
    // not merely late.
    EXPECT_EQ(sio_get_seq(), 2u);
}

TEST_F(SioPort, DisablingTxCancelsShift) {
    sio_write(kSioCtrl, 0x1003);
    sio_write(kSioData, 0x01);
    run_cycles(10);
    // Clears bit 0 ten cycles into the shift: the byte is abandoned, and both ready bits are back
    // at once.
    sio_write(kSioCtrl, 0x1002);
    EXPECT_EQ(sio_peek_stat() & 0x5, 0x5u);
    run_cycles(5000);
    EXPECT_EQ(sio_get_seq(), 0u);
    EXPECT_TRUE(irq_cycles(7).empty());
}

TEST_F(SioPort, NoDeviceAnswersFFWithoutAck) {
    sio_set_pad_connected(0, 1);
    sio_set_pad_connected(0, 0);
    auto x = transaction({0x01, 0x42});
    EXPECT_EQ(x[0].reply, 0xFF);
    EXPECT_FALSE(x[0].ack);
    EXPECT_TRUE(irq_cycles(7).empty());
}

TEST_F(SioPort, DigitalPadPoll) {
    sio_set_pad_state_slot(0, 0xFFF7);  // START held (active low)
    auto x = transaction({0x01, 0x42, 0x00, 0x00, 0x00});
    // The button word goes out low byte first, so 0xFFF7 arrives as 0xF7, 0xFF. The last byte ends
    // the poll and gets no acknowledge.
    EXPECT_EQ(replies(x), (std::vector<uint8_t>{0xFF, 0x41, 0x5A, 0xF7, 0xFF}));
    EXPECT_EQ(acks(x), (std::vector<bool>{true, true, true, true, false}));
}

TEST_F(SioPort, AnalogConfigModeLockAndPendingRequest) {
    sio_set_pad_type(0, PAD_MODE_ANALOG, 0x80, 0x80, 0x80, 0x80);
    auto enter = transaction({0x01, 0x43, 0x00, 0x01, 0x00});
    // The command that enters configuration mode is itself still answered with the analog ID; 0xF3
    // appears from the next transaction on.
    EXPECT_EQ(enter[1].reply, 0x73);
    EXPECT_EQ(enter[2].reply, 0x5A);
    auto lock = transaction({0x01, 0x44, 0x00, 0x01, 0x03, 0x00, 0x00, 0x00, 0x00});
    EXPECT_EQ(lock[1].reply, 0xF3);
    transaction({0x01, 0x43, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});  // leave config mode
    EXPECT_EQ(sio_get_pad_mode_locked(0), 1);
    EXPECT_EQ(sio_get_pad_analog(0), PAD_MODE_ANALOG);
    // A request, unlike sio_set_pad_type, has to respect the lock the guest set.
    sio_request_pad_type(0, PAD_MODE_DIGITAL);
    auto poll = transaction({0x01, 0x42, 0x00, 0x00, 0x00});
    EXPECT_EQ(poll[1].reply, 0x73);  // still analog: the lock keeps the request pending
}

TEST_F(SioPort, RumbleMapDrivesMotors) {
    sio_set_pad_type(0, PAD_MODE_ANALOG, 0x80, 0x80, 0x80, 0x80);
    transaction({0x01, 0x43, 0x00, 0x01, 0x00});
    // The map is sent in configuration mode. Its 0x00 and 0x01, at indexes 3 and 4, assign those
    // poll bytes to the small and large motors, so the later poll's 0xFF and 0x80 reach them in
    // that order.
    transaction({0x01, 0x4D, 0x00, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF});
    transaction({0x01, 0x43, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
    transaction({0x01, 0x42, 0x00, 0xFF, 0x80});
    uint8_t small = 0, large = 0;
    sio_get_pad_rumble(0, &small, &large);
    EXPECT_EQ(small, 0xFF);
    EXPECT_EQ(large, 0x80);
}

TEST_F(SioPort, NegconAnswersPollOnly) {
    sio_set_pad_type(0, PAD_MODE_NEGCON, 0x90, 0x80, 0x80, 0x80);
    sio_set_pad_negcon(0, 1, 2, 3);
    auto poll = transaction({0x01, 0x42, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(replies(poll), (std::vector<uint8_t>{0xFF, 0x23, 0x5A, 0xFF, 0xFF, 0x90, 1, 2, 3}));
    auto cfg = transaction({0x01, 0x43, 0x00});
    EXPECT_EQ(cfg[1].reply, 0x23);
    // Without an acknowledge the command ends here, so this pad cannot enter configuration mode.
    EXPECT_FALSE(cfg[1].ack);
}

TEST_F(SioPort, JogconSteering) {
    sio_set_pad_type(0, PAD_MODE_JOGCON, 0x70, 0x80, 0x80, 0x80);
    transaction({0x01, 0x42, 0, 0, 0, 0, 0, 0, 0});
    sio_set_pad_sticks(0, 0x90, 0x80, 0x80, 0x80);
    auto poll = transaction({0x01, 0x42, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(poll[1].reply, 0xE3);
    // The position is measured from the centre, 0x90 - 0x80 = 0x10, not from the earlier poll at
    // 0x70, and is sent low byte first.
    EXPECT_EQ(poll[5].reply, 0x10);
    EXPECT_EQ(poll[6].reply, 0x00);
    EXPECT_EQ(poll[7].reply & 0x0F, 1);
}

TEST_F(SioPort, CtrlResetIdlesEverything) {
    sio_write(kSioCtrl, 0x1003);
    // exchange() leaves the port selected, so the reset arrives in the middle of a card
    // transaction.
    exchange(0x81, 0x1003);
    sio_write(kSioCtrl, 0x0040);
    EXPECT_EQ(sio_card_protocol_active(), 0);
    EXPECT_EQ(sio_peek_stat(), 5u);
    EXPECT_EQ(sio_peek_ctrl(), 0u);
}

TEST_F(SioPort, SnapshotSizes) {
    sio_set_pad_type(0, PAD_MODE_ANALOG, 0x80, 0x80, 0x80, 0x80);
    transaction({0x01, 0x43, 0x00, 0x01, 0x00});
    uint8_t a[SIO_SNAPSHOT_BYTES], b[SIO_SNAPSHOT_BYTES];
    ASSERT_EQ(sio_snapshot_bytes(), 549u);
    sio_snapshot_write(a);
    // Wipes the live state, so the match below can only come from what the read restored.
    sio_init();
    ASSERT_EQ(sio_snapshot_read(a, sizeof a), 1);
    sio_snapshot_write(b);
    EXPECT_EQ(0, memcmp(a, b, sizeof a));
    for (uint32_t bad : {0u, 536u, 538u, 546u, 548u, 550u}) EXPECT_EQ(sio_snapshot_read(a, bad), 0) << bad;
    EXPECT_EQ(sio_snapshot_read(nullptr, 549), 0);
    // 537 is the shorter accepted length, without the last 12 bytes; the rumble map then takes its
    // default.
    ASSERT_EQ(sio_snapshot_read(a, 537), 1);
    sio_snapshot_write(b);
    const uint8_t old_map[6] = {0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(0, memcmp(b + 537, old_map, 6));
    uint32_t ends[5];
    sio_snapshot_section_ends(ends);
    EXPECT_EQ(ends[4], 549u);
}

}  // namespace

namespace {

uint32_t baud_timer() { return sio_read(kSioStat) >> 11; }

}  // namespace

// The status word's bits 11 on are the baud-rate timer: it counts the
// console's cycles down from baud x factor / 2 and starts again (the
// kernel's pad service times the pad's acknowledge on it).
TEST_F(SioPort, TheBaudTimerCountsTheConsolesCycles) {
    // The period is 0x88 x 1 / 2 = 0x44, or 68 cycles.
    sio_write(0x1F80104E, 0x88);
    sio_write(0x1F801048, 0x0D);  // factor 1: a period of 0x44 cycles
    const uint32_t first = baud_timer();
    EXPECT_LT(first, 0x44u);
    run_cycles(10);
    // Adding the period first keeps the unsigned subtraction from wrapping: from 5, ten cycles
    // give (5 + 68 - 10) % 68 = 63.
    EXPECT_EQ(baud_timer(), (first + 0x44 - 10) % 0x44);
    run_cycles(0x44);
    EXPECT_EQ(baud_timer(), (first + 0x44 - 10) % 0x44);
    sio_write(0x1F801048, 0x0E);  // factor 16: 0x440
    run_cycles(baud_timer() + 1 + 5);  // down to 0, the reload, five more
    // The reload cycle lands on 0x440 - 1, and five more give 0x43A.
    EXPECT_EQ(baud_timer(), 0x440u - 6);
    // The halfword the pad and card code reads keeps its own bits.
    EXPECT_EQ(sio_read(kSioStat) & 0x7FFu, uint32_t(sio_peek_stat()) & 0x7FFu);
}
