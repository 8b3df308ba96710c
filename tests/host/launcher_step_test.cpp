// The launcher step's decisions that need no window: game mode against the
// launcher flags and the remembered disc.
#include <gtest/gtest.h>

#include "host/launcher_host.h"

TEST(LauncherStep, GameModeSkipsTheLauncherOnlyWhenADiscIsReady) {
    struct Case {
        bool cli_disc, launcher, skipped, settings_disc, settings_disc_exists;
        bool skip;
        const char* outcome;
    };
    const char* none = "no launcher";
    const char* first = "launcher first (no disc set up yet)";
    const Case cases[] = {
        // --disc: straight in, unless --launcher asks for the window.
        {true, false, false, false, false, true, none},
        {true, true, false, false, false, false, first},
        {true, true, true, false, false, true, none},
        // The remembered disc counts only while it exists.
        {false, false, false, true, true, true, none},
        {false, false, false, true, false, false, first},
        {false, true, false, true, true, false, first},
        {false, false, true, true, false, true, none},
        // Nothing set up yet: the launcher first.
        {false, false, false, false, false, false, first},
        {false, false, true, false, false, true, none},
    };
    for (const Case& c : cases) {
        const GameModeOutcome o =
            host_game_mode_decide(c.cli_disc, c.launcher, c.skipped, c.settings_disc, c.settings_disc_exists);
        SCOPED_TRACE(testing::Message() << c.cli_disc << c.launcher << c.skipped << c.settings_disc
                                        << c.settings_disc_exists);
        EXPECT_EQ(o.skip, c.skip);
        EXPECT_EQ(o.fullscreen, c.skip);
        EXPECT_STREQ(o.outcome, c.outcome);
    }
}
