// The per-VBlank dynamic-resolution sample: the first call only records
// stamps, a pending savestate-load hold reaches the load controller, and a
// window-size change after the first is a resize.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host/dynres_host.h"
#include "host/host_session.h"
#include "host/sdl/sdl_host.h"

namespace {

TEST(DynresSample, HoldsReachTheLoadController) {
    g_dynres = HostDynres{};
    g_dynres.enabled = 1;
    g_dynres.floor = 1;
    g_dynres.ceiling = 4;
    dynres_init(&g_dynres.load, nullptr, 1, 4, 4);
    dynrt_init(&g_dynres.rt, nullptr, 1, 4, 4);
    dynres_vblank_sample();  // stamps only
    EXPECT_NE(g_dynres.last_counter, 0u);
    EXPECT_EQ(g_dynres.load.frames, 0);
    g_dynres.pending_load_hold = 2.0;
    const double t0 = double(host_sdl_perf_counter()) / double(host_sdl_perf_frequency());
    dynres_vblank_sample();
    EXPECT_EQ(g_dynres.pending_load_hold, 0);
    EXPECT_STREQ(g_dynres.last_reason, "savestate load");
    // The hold runs two seconds from this sample.
    EXPECT_GE(g_dynres.load.hold_until, t0 + 2.0);
    EXPECT_LT(g_dynres.load.hold_until, t0 + 2.5);
    EXPECT_EQ(g_dynres.load.frames, 0);  // held: not recorded
    char json[2048];
    psx_dynres_status_json(json, sizeof json);
    const std::string status(json);
    EXPECT_NE(status.find("\"hold\":\"savestate load\""), std::string::npos) << status;
    EXPECT_NE(status.find("\"step_cost_ms\":4.000"), std::string::npos) << status;
    EXPECT_EQ(status.find("render_thread"), std::string::npos);
    // Without a game running every sample is held as "boot".
    dynres_vblank_sample();
    EXPECT_STREQ(g_dynres.last_reason, "boot");
    EXPECT_EQ(g_dynres.load.windows, 0u);
    g_dynres = HostDynres{};
}

}  // namespace
