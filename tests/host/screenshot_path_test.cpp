/*
 * Drives a screenshot request through refusal, acceptance and pickup, with the global headless
 * flag cleared meanwhile.
 */
#include <gtest/gtest.h>

#include <string>

#include "host/live_video.h"
#include "platform/host_paths.h"

// A screenshot request refuses a path that does not fit.
TEST(Screenshot, RequestsRefuseATooLongPathAlike) {
    const bool headless = g_headless;
    g_headless = false;
    // 511 characters must pass and 512 must fail, which pins the limit to the exact character.
    const std::string fits(511, 'a'), too_long(512, 'a');
    for (auto request : {present_shot_request}) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(request(too_long.c_str()), 0);
        EXPECT_NE(testing::internal::GetCapturedStderr().find("screenshot path too long"), std::string::npos);
        EXPECT_EQ(request(fits.c_str()), 1);
        char buf[600];
        // Fatal on failure, because buf is uninitialised until the take fills it.
        ASSERT_EQ(present_shot_take(buf, sizeof buf), 1);
        EXPECT_EQ(std::string(buf), fits);
    }
    g_headless = headless;
}
