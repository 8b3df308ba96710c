#include <algorithm>
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "audio/host_audio.h"
#include "audio/sdl_audio.h"
#include "host/menu/osd.h"
#include "host/menu/pause_stack.h"
#include "platform/host_paths.h"
#include "tests/support/golden_png.h"
#include "tests/support/host_menu_state.h"
#include "tests/support/patience.h"

extern std::atomic<int> g_test_session_resets;

namespace {

TEST(PauseStack, DepthLimitReasonsAndRefusal) {
    for (int i = 0; i < 8; ++i) ASSERT_EQ(psx_host_pause_push(i == 0 ? nullptr : "menu"), 1);
    EXPECT_EQ(psx_host_pause_push("ninth"), 0);
    EXPECT_EQ(psx_host_pause_depth(), 8);
    EXPECT_STREQ(psx_host_pause_reason(), "menu");
    for (int i = 0; i < 9; ++i) psx_host_pause_pop();
    EXPECT_EQ(psx_host_pause_depth(), 0);
    EXPECT_EQ(psx_host_pause_reason(), nullptr);
    psx_host_pause_push(nullptr);
    EXPECT_STREQ(psx_host_pause_reason(), "host");
    psx_host_pause_pop();
    psx_host_pause_set_refuse_probe([] { return 1; });
    EXPECT_EQ(psx_host_pause_push("overlay"), 0);
    psx_host_pause_set_refuse_probe(nullptr);
    EXPECT_EQ(psx_host_pause_depth(), 0);
}

// A stand-in emulation thread: each frame advances the guest clock, then the
// frame body's pause check runs (as the VBlank callback does).
TEST(PauseLoop, GuestTimeStopsAudioPausesAndResumeIsImmediate) {
    g_headless = true;
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    host_audio_startup(180);
    ASSERT_NE(sdl_audio_device, 0u);
    ASSERT_EQ(SDL_GetAudioDeviceStatus(sdl_audio_device), SDL_AUDIO_PLAYING);

    std::atomic<uint64_t> guest_cycles{0};
    std::atomic<bool> stop{false}, in_pause{false};
    std::thread emu([&] {
        while (!stop) {
            guest_cycles += 564480;  // one frame of guest time
            if (psx_host_pause_depth() > 0) {
                in_pause = true;
                host_pause_loop();
                in_pause = false;
            }
            psx_test::pause_for(std::chrono::milliseconds(2));  // a frame of the stand-in machine
        }
    });
    const int resets = g_test_session_resets;
    ASSERT_EQ(psx_host_pause_push("test"), 1);
    psx_test::wait_until([&] { return in_pause.load(); }, std::chrono::milliseconds(1));
    const uint64_t frozen = guest_cycles;
    psx_test::pause_for(std::chrono::milliseconds(150));  // the frames a running machine would count
    EXPECT_EQ(guest_cycles.load(), frozen);
    EXPECT_EQ(SDL_GetAudioDeviceStatus(sdl_audio_device), SDL_AUDIO_PAUSED);

    g_audio_cycle_resync = 0;
    psx_host_pause_pop();
    // The loop leaves (woken by the pop, or at its next few-millisecond
    // wait); one that stays paused is a hang.
    EXPECT_TRUE(psx_test::wait_until([&] { return !in_pause; }, std::chrono::milliseconds(1)));
    psx_test::wait_until([&] { return guest_cycles != frozen; }, std::chrono::milliseconds(1));
    stop = true;
    emu.join();
    EXPECT_GT(guest_cycles.load(), frozen);
    EXPECT_EQ(SDL_GetAudioDeviceStatus(sdl_audio_device), SDL_AUDIO_PLAYING);
    EXPECT_EQ(g_audio_cycle_resync, 1);                  // audio re-synchronises with the guest clock
    EXPECT_EQ(g_test_session_resets.load(), resets + 1);  // pacing starts afresh: no catch-up burst
    host_audio_shutdown();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

struct OsdFixture : ::testing::Test {
    void SetUp() override {
        host_osd_reset_for_test();
        host_osd_set_test_clock(1000, true);
    }
    void TearDown() override {
        host_osd_reset_for_test();
        host_osd_set_test_clock(0, false);
    }
    static int image_size(int* w, int* h) {
        const uint32_t* px;
        return host_osd_image(&px, w, h);
    }
};

TEST_F(OsdFixture, MessageLifetimeAndClear) {
    host_osd_push("", 100);
    int w, h;
    EXPECT_EQ(image_size(&w, &h), 0);
    host_osd_push("Saved slot 1", 0);
    host_osd_set_test_clock(2999, true);
    EXPECT_EQ(host_osd_needs_present(), 1);
    host_osd_set_test_clock(3000, true);  // 2000 ms when ms <= 0
    EXPECT_EQ(host_osd_needs_present(), 1);  // one more present to clear it
    EXPECT_EQ(image_size(&w, &h), 0);
    host_osd_present_done();
    EXPECT_EQ(host_osd_needs_present(), 0);
    // Expiry survives a wrap of the 32-bit clock.
    host_osd_set_test_clock(0xFFFFFF00u, true);
    host_osd_push("wrap", 1000);
    host_osd_set_test_clock(0x100u, true);
    EXPECT_EQ(image_size(&w, &h), 1);
    host_osd_set_test_clock(0x400u, true);
    EXPECT_EQ(image_size(&w, &h), 0);
}

TEST_F(OsdFixture, ComposedLines) {
    struct Case {
        const char *message, *status;
        int lines, width;
    };
    static const std::string longest(70, 'x'), longer(100, 'x');
    const Case cases[] = {
        {"MSG", "STATUS", 1, 16 * 3 + 8},          // the message hides the status
        {nullptr, "STATUS", 1, 16 * 6 + 8},
        {longest.c_str(), nullptr, 2, 16 * 38 + 8},  // wrapped to fit 640 pixels
        {longer.c_str(), nullptr, 3, 16 * 38 + 8},
    };
    for (const Case& c : cases) {
        host_osd_reset_for_test();
        if (c.message) host_osd_push(c.message, 5000);
        host_osd_set_status(c.status);
        int w = 0, h = 0;
        ASSERT_EQ(image_size(&w, &h), 1);
        EXPECT_EQ(h, 16 * c.lines + 8) << (c.message ? c.message : c.status);
        EXPECT_EQ(w, c.width);
    }
}

// The message is wrapped for the window it is drawn into: its width at the
// scale it is drawn at gives the cells a line holds (38 at 640 x 1 and at
// 1280 x 2, 18 at 320 x 1, 64 at most); a text longer than six lines ends
// in "...".
TEST_F(OsdFixture, WrappedToTheWindowItIsDrawnInto) {
    struct Case {
        int width, scale;
        size_t length;
        int lines, columns;
        bool cut;
    } cases[] = {
        {640, 1, 70, 2, 38, false}, {1280, 2, 70, 2, 38, false}, {320, 1, 70, 4, 18, false},
        {1280, 1, 60, 1, 60, false}, {1920, 1, 70, 2, 64, false}, {640, 1, 300, 6, 38, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x" + std::to_string(c.scale) + ", " + std::to_string(c.length));
        host_osd_reset_for_test();
        host_osd_fit_window(c.width, c.scale);
        host_osd_push(std::string(c.length, 'x').c_str(), 5000);
        int w = 0, h = 0;
        ASSERT_EQ(image_size(&w, &h), 1);
        EXPECT_EQ(h, 16 * c.lines + 8);
        EXPECT_EQ(w, 16 * c.columns + 8);
        const std::string shown = host_osd_image_text();
        EXPECT_EQ(shown.size() >= 3 && shown.compare(shown.size() - 3, 3, "...") == 0, c.cut) << shown;
    }
    host_osd_reset_for_test();
}

// A message too long for the window keeps the end of its last path, the
// file's own name, and loses that path's middle; its cause stays whole. One
// longer than the message holds (512 characters) loses its path's middle
// too. A text without a path is still cut at its end.
TEST_F(OsdFixture, ALongPathKeepsItsFileName) {
    const std::string cause = "Save failed slot 7: the slot's file cannot be written (Not a directory)";
    const std::string deep = "/home/player/" + std::string(120, 'd') + "/states/Marrowgate_slot06.pst";
    const std::string deeper = "/home/player/" + std::string(600, 'd') + "/states/Marrowgate_slot06.pst";
    const struct {
        std::string text, end;
    } cases[] = {
        {cause + ". Slot 7's file: " + deep, "/Marrowgate_slot06.pst"},
        {cause + ". Slot 7's file: " + deeper, "/Marrowgate_slot06.pst"},
        {cause + ". Slot 7's file: " + std::string(300, 'x') + "/Marrowgate_slot06.pst", "Marrowgate_slot06.pst"},
        {std::string(300, 'x'), "..."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.size());
        host_osd_reset_for_test();
        host_osd_fit_window(640, 1);
        host_osd_push(c.text.c_str(), 5000);
        int w = 0, h = 0;
        ASSERT_EQ(image_size(&w, &h), 1);
        std::string shown = host_osd_image_text();
        shown.erase(std::remove(shown.begin(), shown.end(), '\n'), shown.end());
        ASSERT_GE(shown.size(), c.end.size()) << shown;
        EXPECT_EQ(shown.substr(shown.size() - c.end.size()), c.end) << shown;
        if (c.end != "...") {
            EXPECT_EQ(shown.rfind(cause, 0), 0u) << shown;
            EXPECT_NE(shown.find("..."), std::string::npos) << shown;
        }
    }
    host_osd_reset_for_test();
}

TEST_F(OsdFixture, VolumeGauge) {
    host_volume_set(20);
    EXPECT_EQ(host_volume_adjust(-30), 0);
    const uint32_t* px;
    int w, h;
    ASSERT_EQ(host_osd_volume_image(&px, &w, &h), 1);
    ASSERT_EQ(w, 32);
    ASSERT_EQ(h, 240);
    EXPECT_EQ(px[235 * 32 + 10], 0xFF202020u);  // empty
    host_volume_set(100);
    host_volume_adjust(0);
    ASSERT_EQ(host_osd_volume_image(&px, &w, &h), 1);
    EXPECT_EQ(px[4 * 32 + 10], 0xFFFFFFFFu);  // 232 rows: up to row 4
    EXPECT_EQ(px[3 * 32 + 10], 0xFFE0E0E0u);
    EXPECT_EQ(host_volume_get(), 100);
    host_volume_set(150);
    EXPECT_EQ(host_volume_get(), 100);
}

TEST_F(OsdFixture, ImagesMatchGolden) {
    // Two lines, the second with the font's rarer glyphs.
    host_osd_push("Saved slot 1\nfps 60.0 (a-z {|} ~)", 2000);
    const uint32_t* px;
    int w, h;
    ASSERT_EQ(host_osd_image(&px, &w, &h), 1);
    expect_golden(MENU_GOLDEN_DIR "/osd_text.png", px, w, h);
    host_volume_set(55);
    host_volume_adjust(0);
    ASSERT_EQ(host_osd_volume_image(&px, &w, &h), 1);
    expect_golden(MENU_GOLDEN_DIR "/osd_volume_55.png", px, w, h);
}

}  // namespace

#include "host/menu/savestate_frontend.h"

namespace {

TEST(PostLoadProbe, ArmedLinesAndDone) {
    setenv("PSX_POST_LOAD_PROBE", "1", 1);
    testing::internal::CaptureStderr();
    psx_frontend_on_savestate_loaded();
    for (int i = 0; i < 300; ++i) PostLoadProbeScope{0, 1};
    const std::string err = testing::internal::GetCapturedStderr();
    unsetenv("PSX_POST_LOAD_PROBE");
    EXPECT_NE(err.find("post_load_probe armed (300 vblanks"), std::string::npos);
    EXPECT_NE(err.find("post_load_probe DONE: n=300"), std::string::npos);
    // No GP0 work at all: every frame is a stall frame and prints.
    size_t lines = 0;
    for (size_t at = 0; (at = err.find("post_load_probe #", at)) != std::string::npos; ++at) ++lines;
    EXPECT_EQ(lines, 300u);
}

}  // namespace
