// Host settings that mods ask for: checked, stored, reset per selection.
#include <gtest/gtest.h>

#include <cmath>

#include "host/frame_body.h"
#include "host/host_session.h"
#include "host/mod_setters.h"
#include "host/video_setters.h"
#include "psx_mod_plugin.h"

TEST(ModSetters, NativeVBlankRateZeroMeansUnpacedNotADivisionByZero) {
    mod_host_settings_reset();
    EXPECT_EQ(psx_mod_set_native_vblank_rate(0), 1);
    EXPECT_TRUE(std::isfinite(g_frame_period_ms));
    EXPECT_EQ(g_frame_period_ms, 0.0);
    EXPECT_EQ(g_mod_vsync_off, 1);

    mod_host_settings_reset();
    EXPECT_EQ(psx_mod_set_native_vblank_rate(59), 0);
    EXPECT_EQ(g_mod_native_vblank_rate, 0);
    EXPECT_EQ(psx_mod_set_native_vblank_rate(60), 1);
    EXPECT_EQ(g_mod_vsync_off, 0) << "60 keeps the player's vsync";
    EXPECT_NEAR(g_frame_period_ms, 1000.0 / 60, 1e-9);
    EXPECT_EQ(psx_mod_set_native_vblank_rate(61), 1);
    EXPECT_EQ(g_mod_vsync_off, 1);
}

TEST(ModSetters, RefusalsLeaveTheStateAsItWas) {
    mod_host_settings_reset();
    EXPECT_EQ(psx_mod_set_disc_speed(0, 0), 0);
    EXPECT_EQ(g_mod_disc_speed_divisor, -1);
    EXPECT_EQ(psx_mod_set_disc_speed(4, 0), 1);
    EXPECT_EQ(g_mod_disc_speed_divisor, 4);
    EXPECT_EQ(g_mod_disc_instant_rate, -1);
    EXPECT_EQ(psx_mod_set_disc_speed(0, 257), 0);
    EXPECT_EQ(g_mod_disc_speed_divisor, 4);
    EXPECT_EQ(psx_mod_set_load_acceleration(1025, 0), 0);
    EXPECT_EQ(psx_mod_set_load_acceleration(8, 61), 0);
    EXPECT_EQ(g_mod_load_wall_multiplier, -1);
    psx_mod_set_texture_filter(3);
    EXPECT_EQ(g_mod_texfilter, -1);
    EXPECT_EQ(psx_mod_set_bezel_artwork(""), 0);
    EXPECT_EQ(psx_mod_set_frame_interpolation_blend(3), 0);
    EXPECT_EQ(psx_mod_set_auto_skip_fmv(2), 0);
}

namespace {
void program_hook() {}
void plugin_hook() {}
// The program registers its own hook as it starts, before any selection
// (the cases above make selections too when the program is run whole).
const bool s_program_hook_registered = (mod_register_frame_hook(program_hook), true);
}  // namespace

TEST(ModSetters, ANewSelectionDropsThePreviousPluginsFrameHooks) {
    ASSERT_TRUE(s_program_hook_registered);
    // What was registered by the first selection belongs to the program.
    const size_t program = mod_frame_hooks_reset();
    ASSERT_GE(program, 1u);
    mod_register_frame_hook(plugin_hook);
    mod_register_frame_hook(plugin_hook);
    mod_host_settings_reset();
    EXPECT_EQ(mod_frame_hooks_reset(), program);
}
