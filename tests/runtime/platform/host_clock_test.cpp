/*
 * Checks that a sleep lasts at least as long as asked on the monotonic clock, and pins which input
 * decides game mode and the reason reported for it.
 */
#include <gtest/gtest.h>

#include "platform/host_clock.h"

TEST(HostClock, SleepsAtLeastTheTimeAsked) {
    const int64_t t0 = psx_host_mono_ns();
    psx_host_sleep_micros(500);
    // 500 microseconds are 500000 ns; there is no upper bound, since a scheduler may wake the
    // thread late.
    EXPECT_GE(psx_host_mono_ns() - t0, 500000);
    const int64_t t1 = psx_host_mono_ms();
    psx_host_sleep_ms(0);
    psx_host_sleep_micros(0);
    EXPECT_GE(psx_host_mono_ms(), t1);
}

TEST(HostClock, GameModeDecision) {
    struct Case {
        PsxGameModeInputs in;
        int32_t want;
        const char* reason;
    };
    // A last input of 0 or 1 settles the answer before any string is looked at; -1 leaves it to
    // them. The first string is not parsed as a number: "0" gives 0, yet "00" gives 1.
    const Case cases[] = {
        {{nullptr, "gamescope", nullptr, nullptr, 0}, 0, "--no-game-mode"},
        {{nullptr, nullptr, nullptr, nullptr, 1}, 1, "--game-mode"},
        {{"0", nullptr, nullptr, nullptr, -1}, 0, "PSX_GAME_MODE"},
        {{"00", nullptr, nullptr, nullptr, -1}, 1, "PSX_GAME_MODE"},
        {{"yes", nullptr, nullptr, nullptr, -1}, 1, "PSX_GAME_MODE"},
        {{"", nullptr, nullptr, nullptr, -1}, 0, "desktop"},
        {{nullptr, "KDE:gamescope", nullptr, nullptr, -1}, 1, "gamescope session"},
        {{nullptr, nullptr, "gamescope-0", nullptr, -1}, 1, "gamescope session"},
        {{nullptr, nullptr, nullptr, "1", -1}, 1, "Steam gamepad session"},
        {{nullptr, nullptr, nullptr, "true", -1}, 0, "desktop"},
    };
    for (const Case& c : cases) {
        const char* reason = nullptr;
        EXPECT_EQ(psx_game_mode_detect(&c.in, &reason), c.want) << c.reason;
        EXPECT_STREQ(reason, c.reason);
    }
    const char* reason = nullptr;
    EXPECT_EQ(psx_game_mode_detect(nullptr, &reason), 0);
    EXPECT_STREQ(reason, "no environment");
}
