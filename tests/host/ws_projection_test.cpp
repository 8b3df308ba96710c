// The display aspect setters refuse shapes the window arithmetic must never
// see, and the projection handed to the GTE and GPU follows the aspect, the
// native-wide switch and the boot hold.
#include <gtest/gtest.h>

#include "exec/fntrace.h"
#include "gpu/gpu_ws.h"
#include "host/video_config.h"
#include "host/ws_projection.h"
#include "psx_cpu_state.h"
#include "psx_gpu.h"

namespace {

TEST(DisplayAspect, FixedAndAdaptiveSettersAcceptFourThreeToThirtyTwoNine) {
    struct {
        unsigned num, den;
        int fixed, adaptive;
    } cases[] = {{3, 2, 1, 1}, {5, 4, 0, 0}, {100, 9, 0, 0}, {32, 9, 1, 1}, {33, 9, 0, 0},
                 {16, 0, 0, 0}, {0, 9, 0, 0}, {0, 0, 0, 1}, {99, 99, 0, 0}, {4, 3, 1, 1}};
    for (const auto& c : cases) {
        g_video_aspect_num = 4, g_video_aspect_den = 3;
        EXPECT_EQ(psx_mod_set_fixed_display_aspect(c.num, c.den), c.fixed) << c.num << ":" << c.den;
        if (c.fixed) {
            EXPECT_EQ(g_video_aspect_num, int(c.num));
            EXPECT_EQ(g_video_aspect_den, int(c.den));
            EXPECT_EQ(g_ws_adaptive_view, 0);
        } else {
            EXPECT_EQ(g_video_aspect_num, 4);
        }
        EXPECT_EQ(psx_mod_set_adaptive_display_aspect(c.num, c.den), c.adaptive) << c.num << ":" << c.den;
    }
}

TEST(DisplayAspect, ProjectionHoldsFourThreeUntilTheGameRunsThenFollowsTheAspect) {
    gpu_init();
    for (uint32_t w : {0x08000001u, 0x06C60260u, 0x07040010u, 0x03000000u}) gpu_write_gp1(w);  // 320 wide
    g_video_aspect_num = 16, g_video_aspect_den = 9;
    g_ws_native_wide = 0;
    g_ws_engaged = 0;  // the boot hold hands 4:3 over afresh
    fntrace_clear();
    refresh_widescreen_projection();
    int num = 0, den = 0;
    ws_squeeze_ratio(&num, &den);
    EXPECT_EQ(num, den);  // held at 4:3 before the game starts
    EXPECT_EQ(g_ws_engaged, 1);

    CPUState cpu;
    psx_cpu_state_init(&cpu);
    fntrace_mark_game_started(&cpu);
    ws_release_boot_hold();
    ws_squeeze_ratio(&num, &den);
    EXPECT_EQ(num, 3);
    EXPECT_EQ(den, 4);
    // The title's own wide rendering: no squeeze, 53 extra columns a side.
    psx_ws_set_native_wide(1);
    ws_squeeze_ratio(&num, &den);
    EXPECT_EQ(num, den);
    EXPECT_EQ(ws_nw_configured_offset(), 53);
    EXPECT_EQ(psx_ws_get_native_wide(), 1);
    fntrace_restore_game_started(0);  // the cases after this one run with no game started
}

}  // namespace
