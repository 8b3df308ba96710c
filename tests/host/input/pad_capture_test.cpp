// The radial dead zone and the JogCon motor command.
#include <gtest/gtest.h>

#include "host/input/jogcon_ffb.h"
#include "host/input/pad_capture.h"

namespace {

// Rows hold a raw position, the dead-zone radius, the anti-deadzone and the expected bytes. For x
// = 4000, (4000 - 3277) / (32767 - 3277) of 32767 is 803, 3 steps of 256 above 0x80. With an
// anti-deadzone of 8192 the same fraction of the remaining 24575 is added to it: about 8794, 34
// steps, hence 0xA2.
TEST(PadCapture, StickToDualshock) {
    struct Case {
        int x, y, deadzone, anti;
        unsigned char ox, oy;
    } cases[] = {
        {4000, 0, 3277, 0, 0x83, 0x80},       // rescaled: 803, not the unscaled 0x8F
        {0, 0, 3277, 0, 0x80, 0x80},
        {3000, 1000, 3277, 0, 0x80, 0x80},    // inside the radius
        {32767, 0, 3277, 0, 0xFF, 0x80},
        {-32768, 0, 3277, 0, 0x00, 0x80},
        {0, -32768, 0, 0, 0x80, 0x00},
        {0, 32767, 3277, 0, 0x80, 0xFF},
        {4000, 0, 3277, 8192, 0xA2, 0x80},     // just outside jumps to the anti-deadzone
        {20000, 20000, 32767, 0, 0x80, 0x80},  // a full dead zone never moves
        {23170, 23170, 3277, 0, 0xDA, 0xDA},   // diagonal keeps its direction
    };
    for (const Case& c : cases) {
        // Neither byte starts at the 0x80 centre, so a centred result has to be written by the
        // call.
        unsigned char x = 0, y = 0;
        psx_stick_to_dualshock(c.x, c.y, c.deadzone, c.anti, &x, &y);
        EXPECT_EQ(x, c.ox) << c.x << "," << c.y << " dz " << c.deadzone << " anti " << c.anti;
        EXPECT_EQ(y, c.oy) << c.x << "," << c.y << " dz " << c.deadzone << " anti " << c.anti;
    }
}

TEST(PadCapture, JogconMotorCommand) {
    EXPECT_EQ(jogcon_ffb_command(1, 15, false).constant, 32767);
    // Strength counts in fifteenths of full scale: 32767 / 15 is 2184 with the remainder dropped.
    EXPECT_EQ(jogcon_ffb_command(1, 1, false).constant, 2184);
    EXPECT_EQ(jogcon_ffb_command(2, 15, false).constant, -32767);
    // The third argument flips the sign of the constant force.
    EXPECT_EQ(jogcon_ffb_command(2, 15, true).constant, 32767);
    EXPECT_EQ(jogcon_ffb_command(3, 15, false).spring, 32767);
    EXPECT_EQ(jogcon_ffb_command(3, 15, false).constant, 0);
    EXPECT_EQ(jogcon_ffb_command(1, 0, false).constant, 0);
    EXPECT_EQ(jogcon_ffb_command(0, 9, false).spring, 0);
}

TEST(PadCapture, JogconSwitchLogsChangesOnly) {
    // Forces a known off state before capture starts, so anything this call prints stays out of
    // the compared text and the next call is a real change.
    psx_jogcon_ffb_set_player_enabled(0);
    testing::internal::CaptureStdout();
    psx_jogcon_ffb_set_player_enabled(1);
    psx_jogcon_ffb_set_player_enabled(1);
    psx_jogcon_ffb_set_player_enabled(0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "kestrune: EXPERIMENTAL JogCon wheel force feedback on (player setting)\n"
              "kestrune: EXPERIMENTAL JogCon wheel force feedback off (player setting)\n");
}

}  // namespace
