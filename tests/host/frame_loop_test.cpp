// The frame loop's rules as tables: present cadence and swap interval, the
// panel period, fast forward, the slow-present rule, turbo loading and FMV
// skip, 60 FPS smoothing, the internal-scale rule and the supersample
// parser, restart bits, the initial window size and small parsers.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "host/dynres_host.h"
#include "host/frame_body.h"
#include "host/frame_diag.h"
#include "host/frame_present.h"
#include "host/frame_state.h"
#include "host/internal_resolution.h"
#include "host/live_video.h"
#include "host/load_accel.h"
#include "host/present_cadence.h"
#include "host/present_resources.h"
#include "host/host_session.h"
#include "host/video_config.h"
#include "host/window_icon.h"
#include "present/frame_pacer.h"
#include "support/temp_dir.h"
#include "program_runner.h"
#include "psx_debug_hooks.h"
#include "sio/sio_pad.h"

namespace {

// Milliseconds per guest frame: 1000 / 59.94 for NTSC and 1000 / 50 for PAL.
constexpr double kNtsc = 16.683350016683352, kPal = 20.0;

// Most rows change one input of the first row, so a failure points at one rule. Owning the cadence
// and waiting for the panel are separate answers: at 144 Hz the swaps stay synchronized (1) while
// the clock does the pacing, and a 50 Hz panel gets 0 because its 20 ms refresh would hold back a
// 16.68 ms guest frame.
TEST(PresentCadence, WhoOwnsTheCadenceAndTheSwapInterval) {
    struct Case {
        const char* name;
        PresentCadenceInputs in;
        bool owns;
        // The swap interval expected: 1 waits for a refresh, 0 does not wait, -1 is adaptive
        // vsync.
        int swap;
    };
    const Case cases[] = {
        {"60 Hz panel, NTSC guest", {1, false, false, kNtsc, false, false, 60, kNtsc}, true, 1},
        {"144 Hz panel: synchronized swaps, wall-clock pacing", {1, false, false, kNtsc, false, false, 144, kNtsc}, false, 1},
        {"50 Hz panel, NTSC guest", {1, false, false, kNtsc, false, false, 50, kNtsc}, false, 0},
        {"50 Hz panel, PAL guest", {1, false, false, kPal, false, false, 50, kPal}, true, 1},
        {"adaptive vsync keeps its value", {-1, false, false, kNtsc, false, false, 60, kNtsc}, true, -1},
        {"variable refresh never owns", {2, false, false, kNtsc, false, false, 60, kNtsc}, false, 0},
        {"vsync off", {0, false, false, kNtsc, false, false, 60, kNtsc}, false, 0},
        {"slow presents disabled vsync", {1, true, false, kNtsc, false, false, 60, kNtsc}, false, 0},
        {"driver vsync distrusted", {1, false, true, kNtsc, false, false, 60, kNtsc}, false, 0},
        {"frame interpolation", {1, false, false, kNtsc, true, false, 60, kNtsc}, false, 0},
        {"netplay", {1, false, false, kNtsc, false, true, 60, kNtsc}, false, 0},
        {"unknown refresh", {1, false, false, kNtsc, false, false, 0, kNtsc}, false, 0},
        {"uncapped", {1, false, false, 0, false, false, 60, kNtsc}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(present_vsync_owns_cadence_of(c.in), c.owns);
        EXPECT_EQ(present_swap_interval_of(c.in), c.swap);
    }
}

// The software window shown through SDL's software renderer has no driver
// vsync: whatever the settings ask, the clock paces it and no swap waits
// for the panel; the same window through a renderer with vsync lets the
// panel own the cadence.
TEST(PresentCadence, AWindowWithoutDriverVsyncIsPacedByTheClock) {
    // These settings are globals that other tests in the process read too, so they are saved here
    // and put back at the end. The checks between are EXPECT, which does not return early, so the
    // restore is reached even when one fails.
    const int vsync = g_video_vsync, gl = g_gl_active;
    const double refresh = g_host_refresh_hz, period = g_frame_period_ms, guest = g_guest_frame_period_ms;
    g_video_vsync = 1;
    g_gl_active = 0;
    // 59.94 Hz gives exactly the guest's period, so nothing but the renderer flag can keep the
    // panel from owning the cadence.
    g_host_refresh_hz = 59.94;
    g_frame_period_ms = g_guest_frame_period_ms = kNtsc;
    for (const bool without : {true, false}) {
        SCOPED_TRACE(without ? "SDL's software renderer" : "a renderer with vsync");
        g_present_without_vsync = without;
        EXPECT_EQ(present_vsync_owns_cadence(), without ? 0 : 1);
        EXPECT_EQ(present_effective_swap_interval(), without ? 0 : 1);
    }
    g_present_without_vsync = false;
    g_video_vsync = vsync, g_gl_active = gl;
    g_host_refresh_hz = refresh, g_frame_period_ms = period, g_guest_frame_period_ms = guest;
}

// The panel's own period replaces the guest's only when the two rates are close: 60 Hz is 0.1 %
// from 59.94 and gives 16.667 ms, while 144 Hz is far off and gives the guest period back. An
// unknown refresh of 0 also gives the guest period, with no division by it.
TEST(PresentCadence, PanelPeriodWithinTwoPercentOfTheGuestRate) {
    EXPECT_NEAR(present_panel_period_ms(60, kNtsc), 1000.0 / 60, 1e-9);
    EXPECT_DOUBLE_EQ(present_panel_period_ms(144, kNtsc), kNtsc);
    EXPECT_DOUBLE_EQ(present_panel_period_ms(0, kNtsc), kNtsc);
    EXPECT_DOUBLE_EQ(present_panel_period_ms(50, kPal), 20.0);
    EXPECT_DOUBLE_EQ(present_panel_period_ms(61.3, kNtsc), kNtsc);  // 2.3 % above 59.94: outside
    EXPECT_DOUBLE_EQ(present_panel_period_ms(61, kNtsc), 1000.0 / 61);  // 1.8 % above: inside
}

// A usable text wins over the preference. Results are rounded to a tenth (2.25 gives 2.3), and 0
// or max in either case gives -1. The text may go up to 16, but 20 is refused and the preference
// of 3 is used. The preference has a narrower range: 7 becomes 5, 0.5 becomes 1, and NaN becomes
// 4.
TEST(PresentCadence, FastForwardSpeed) {
    struct Case {
        const char* env;
        double preference, want;
    };
    const Case cases[] = {
        {"2.25", 4, 2.3}, {"20", 3, 3}, {"max", 4, -1}, {"MAX", 4, -1}, {"0", 4, -1}, {"16", 4, 16},
        {"1", 4, 1},      {"2x", 2, 2}, {nullptr, 4, 4}, {"", 7, 5},    {nullptr, 0.5, 1}, {nullptr, NAN, 4},
        {nullptr, 2.26, 2.3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.env ? c.env : "(unset)");
        EXPECT_DOUBLE_EQ(fast_forward_multiplier_of(c.env, c.preference), c.want);
    }
}

// One state runs through the whole test, so each step depends on those before it. Vsync goes off
// on the third slow present, 300, 260 and 251, although a 16 ms present came between them.
TEST(PresentCadence, SlowPresentsTurnVsyncOffUntilPresentsAreFastAgain) {
    SlowVsyncState st;
    EXPECT_EQ(slow_vsync_note(&st, 300), SlowVsyncAction::None);
    EXPECT_EQ(slow_vsync_note(&st, 16), SlowVsyncAction::None);
    EXPECT_EQ(slow_vsync_note(&st, 260), SlowVsyncAction::None);
    EXPECT_EQ(slow_vsync_note(&st, 251), SlowVsyncAction::Disable);
    // 299 fast presents are one short of the 300 that turn vsync on again, so the stall that
    // follows arrives at the last moment it can. ASSERT stops at the first wrong answer instead of
    // reporting hundreds.
    for (int i = 0; i < 299; ++i) ASSERT_EQ(slow_vsync_note(&st, 5), SlowVsyncAction::None);
    EXPECT_EQ(slow_vsync_note(&st, 400), SlowVsyncAction::None);  // a stall restarts the streak
    for (int i = 0; i < 299; ++i) ASSERT_EQ(slow_vsync_note(&st, 5), SlowVsyncAction::None);
    EXPECT_EQ(slow_vsync_note(&st, 5), SlowVsyncAction::Enable);
    // A relapse needs a streak twice as long.
    for (int i = 0; i < 2; ++i) slow_vsync_note(&st, 300);
    EXPECT_EQ(slow_vsync_note(&st, 300), SlowVsyncAction::Disable);
    // The doubled streak is 600 fast presents: 599 change nothing and the next one enables vsync.
    for (int i = 0; i < 599; ++i) ASSERT_EQ(slow_vsync_note(&st, 5), SlowVsyncAction::None);
    EXPECT_EQ(slow_vsync_note(&st, 5), SlowVsyncAction::Enable);
}

// The arguments are the toggle latch, toggle mode, the held button, the speed and the frame
// counter. The counter belongs to the caller and carries the position in the skip cycle from one
// call to the next.
TEST(FrameBody, ManualFastForward) {
    int counter = 0;
    int skipped = 0;
    for (int i = 0; i < 8; ++i) {
        // Speed -1 has no ratio of its own and uses a divider of 4, so eight frames show two and
        // skip six.
        const ManualFastForward f = manual_fast_forward_step(false, false, true, -1, &counter);
        EXPECT_TRUE(f.active);
        EXPECT_EQ(f.divider, 4);
        skipped += f.skip;
    }
    EXPECT_EQ(skipped, 6);  // three of every four frames
    // A fractional speed gives a whole divider: 2.5 becomes 3.
    EXPECT_EQ(manual_fast_forward_step(false, false, true, 2.5, &counter).divider, 3);
    EXPECT_FALSE(manual_fast_forward_step(false, true, true, 2, &counter).active);  // toggle mode: holding does nothing
    // The inactive step cleared the counter, so the next fast forward starts a new skip cycle.
    EXPECT_EQ(counter, 0);
    EXPECT_TRUE(manual_fast_forward_step(true, true, false, 2, &counter).active);  // the latch persists
    EXPECT_FALSE(manual_fast_forward_step(false, false, false, 2, &counter).active);
}

// The release length is the 2 passed to each step. In the 4-frame load, turbo starts at index 3,
// holds over the idle frames 4 and 5, and is off at 6.
TEST(LoadAcceleration, TurboStartsOnTheFourthLoadingFrameAndHoldsForTheRelease) {
    struct Case {
        const char* name;
        int load_frames;
        std::vector<bool> want;  // load frames, then idle frames
    };
    const Case cases[] = {
        {"3-frame load never turbo", 3, {false, false, false, false, false, false}},
        {"4-frame load: last frame plus 2 release", 4, {false, false, false, true, true, true, false}},
        {"6-frame load", 6, {false, false, false, true, true, true, true, true, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TurboLoadState st;
        for (size_t i = 0; i < c.want.size(); ++i) {
            // Starting from -1, a value no streak can have, shows a step that fails to write the
            // count.
            int run = -1;
            EXPECT_EQ(turbo_load_step(&st, true, int(i) < c.load_frames, 2, &run), c.want[i]) << "frame " << i;
            // The streak falls to 0 on the first idle frame, even while turbo is still held for
            // the release.
            EXPECT_EQ(run, int(i) < c.load_frames ? int(i) + 1 : 0);
        }
    }
    // With turbo loading off, no length of load starts it; the null pointer shows that the streak
    // count is optional.
    TurboLoadState off;
    for (int i = 0; i < 6; ++i) EXPECT_FALSE(turbo_load_step(&off, false, true, 2, nullptr));
}

// What counts as progress is a change of the MDEC count since the last step. A fresh state starts
// at 0, so a first count of 1 is progress and a steady 0 is not.
TEST(LoadAcceleration, FmvSkipHoldsAfterEachMdecProgress) {
    struct Step {
        // The running count as it stands on this frame, not the amount added during it.
        uint32_t mdec;
        bool xa;
        bool skip;
    };
    struct Case {
        const char* name;
        // Whether a movie without XA audio may be skipped, and for how many frames each progress
        // then holds. The XA row passes 30 and still stops after 4 frames, so this hold does not
        // apply to movies with XA.
        bool no_xa;
        int no_xa_hold;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"XA movie: a 4-frame hold after each progress",
         false,
         30,
         {{1, true, true}, {1, true, true}, {1, true, true}, {1, true, true}, {1, true, false}, {2, true, true}}},
        {"movie without XA, not allowed", false, 30, {{1, false, false}, {2, false, false}, {3, false, false}}},
        {"movie without XA, allowed with its own hold",
         true,
         6,
         {{1, false, true}, {1, false, true}, {1, false, true}, {1, false, true}, {1, false, true}, {1, false, true},
          {1, false, false}}},
        {"no progress, no skip", false, 30, {{0, true, false}, {0, true, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FmvSkipState st;
        for (size_t i = 0; i < c.steps.size(); ++i)
            EXPECT_EQ(fmv_skip_step(&st, c.steps[i].mdec, c.steps[i].xa, c.no_xa, c.no_xa_hold) == FmvSkipAction::Skip,
                      c.steps[i].skip)
                << "frame " << i;
    }
}

// The calls share one state and their order matters: whether a frame is blended depends on whether
// the frame before it was a repeat.
TEST(Smoothing, BlendsOnlyAfterARepeatAndNotAcrossSceneCuts) {
    Smooth60State st;
    const int w = 64, h = 64;
    std::vector<uint32_t> a(w * h, 0xFF102030u), b(w * h, 0xFF304050u), cut(w * h, 0xFFFFFFFFu), px;
    // The smoothing writes into the picture it is given, so each call works on a copy and a, b and
    // cut stay whole. The pictures in use are of one colour, so the first pixel stands for the
    // picture.
    auto present = [&](const std::vector<uint32_t>& f) {
        px = f;
        smooth_60_apply(&st, px.data(), w, h, true);
        return px[0];
    };
    // A static picture is never blended.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(present(a), 0xFF102030u);
    // A 30 FPS guest: a new frame after a repeat is blended once.
    EXPECT_EQ(present(b), present_average_argb(0xFF102030u, 0xFF304050u));
    // The second b has to be recognised as a repeat of the unblended b, not compared with the
    // blend that was shown; otherwise the change to a on the next line would have no repeat before
    // it and would not be blended.
    EXPECT_EQ(present(b), 0xFF304050u);
    EXPECT_EQ(present(a), present_average_argb(0xFF304050u, 0xFF102030u));
    // A new frame without a repeat before it stands as it is.
    EXPECT_EQ(present(b), 0xFF304050u);
    // After a repeat, a scene cut (every sample far off) is not blended.
    present(b);
    px.assign(w * h, 0xFF000000u);
    present(px);
    present(px);
    EXPECT_EQ(present(cut), 0xFFFFFFFFu);
    // Switched off: the state is dropped.
    px = a;
    // Switching off must forget the stored frame, so that an old picture is not blended in when
    // smoothing is switched on again.
    smooth_60_apply(&st, px.data(), w, h, false);
    EXPECT_EQ(st.valid, 0);
}

// The scale is the wanted lines times the supersample over the reference, kept within 1 and
// max_scale. 1080 / 240 = 4.5 gives 5, 1080 x 1.5 / 240 = 6.75 gives 7, and 8640 x 4 / 240 = 144
// is held at 32. The software row gets 4 instead of 5 from its maximum alone.
TEST(InternalResolution, ScaleRule) {
    struct Case {
        const char* name;
        // A request is a number of lines, or 1 for native, 0 for no choice, -1 to match the
        // display and -2 for dynamic. ss is in thousandths, so 1500 is 1.5x; cap is in lines, and
        // 0 means no cap.
        int request, ref, display, max_scale, ss, cap, want;
    };
    const Case cases[] = {
        {"1080 lines, OpenGL", 1080, 240, 0, 32, 1000, 0, 5},
        {"1080 lines, software", 1080, 240, 0, 4, 1000, 0, 4},
        {"720 lines with 2x supersample", 720, 240, 0, 32, 2000, 0, 6},
        {"match a 2160 panel, capped at 1440 lines", -1, 240, 2160, 32, 1000, 1440, 6},
        {"match a 1080 panel with 1.5x supersample", -1, 240, 1080, 32, 1500, 0, 7},
        {"dynamic reads as match", -2, 240, 1080, 32, 1000, 0, 5},
        {"native with supersample", 1, 240, 1080, 32, 2000, 0, 1},
        {"at or below the reference", 240, 240, 0, 32, 1000, 0, 1},
        {"reference 0 means 240", 480, 0, 0, 32, 1000, 0, 2},
        {"cap at or below the reference", -1, 240, 2160, 32, 1000, 240, 1},
        {"no choice", 0, 240, 1080, 32, 1000, 0, 1},
        {"huge supersampled target", 8640, 240, 0, 32, 4000, 0, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(psx_resolve_internal_scale_ss_cap(c.request, c.ref, c.display, c.max_scale, c.ss, c.cap), c.want);
    }
}

// The result is in thousandths, and 0 means the text was refused. Digits after the third decimal
// are cut, not rounded: 1.2345 gives 1234, and 4.0001 gives 4000 and so stays within the 1 to 4
// range. One x may follow the number, in either case.
TEST(InternalResolution, SupersampleParser) {
    struct Case {
        const char* text;
        int want;
    };
    const Case cases[] = {{"1.5", 1500}, {"2x", 2000}, {"2X", 2000}, {"4.0001", 4000}, {"1.2345", 1234},
                          {"1", 1000},   {"4", 4000},  {"0.5", 0},    {"2,5", 0},       {"4.5", 0},
                          {"x2", 0},     {"", 0},      {"2xx", 0},    {"101", 0},       {"1.", 1000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(psx_ss_parse_milli(c.text), c.want);
    }
    EXPECT_EQ(psx_ss_parse_milli(nullptr), 0);
}

TEST(LiveVideo, LiveChangesAndRestartBits) {
    // Each row below differs from this base in one field, so the bits it expects belong to that
    // field alone.
    const PsxHostVideoSettings base{0, 0, 1, 0, 2, 0, 0, 1000};
    struct Case {
        const char* name;
        PsxHostVideoSettings other;
        // live holds the changes that can be applied at once and restart those that need a
        // restart. backend_not_live is the restart answer for a backend that cannot change its
        // scale while running: internal resolution and supersample then report 0x02, the same bit
        // as integer scale.
        unsigned live, restart, backend_not_live;
    };
    const Case cases[] = {
        {"equal", base, 0, 0, 0},
        {"renderer only", {0, 0, 0, 0, 2, 0, 0, 1000}, 0, 0x01, 0x01},
        {"fullscreen", {2, 0, 1, 0, 2, 0, 0, 1000}, 0x01, 0, 0},
        {"frame generation", {0, 1, 1, 0, 2, 0, 0, 1000}, 0x40, 0, 0},
        {"internal resolution", {0, 0, 1, 1080, 2, 0, 0, 1000}, 0x80, 0, 0x02},
        {"supersample", {0, 0, 1, 0, 2, 0, 0, 2000}, 0x80, 0, 0x02},
        {"integer scale", {0, 0, 1, 0, 4, 0, 0, 1000}, 0, 0x02, 0x02},
        {"render thread", {0, 0, 1, 0, 2, 1, 0, 1000}, 0, 0x04, 0x04},
        {"present thread", {0, 0, 1, 0, 2, 0, 1, 1000}, 0, 0x04, 0x04},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(psx_host_video_live_changes(base, c.other), c.live);
        EXPECT_EQ(psx_host_video_restart_bits(base, c.other), c.restart);
        EXPECT_EQ(psx_host_video_restart_bits_backend(base, c.other, 0), c.backend_not_live);
        EXPECT_EQ(psx_host_video_restart_bits_backend(base, c.other, 1), c.restart);
    }
}

// The height follows from the width and the aspect, and a result too tall for the area is cut by
// height: a request of 3000 becomes 1080 lines and 1080 x 4 / 3 = 1440 wide. Without usable bounds
// a request keeps its width: 1000 x 3 / 4 = 750.
TEST(LiveVideo, InitialWindowSize) {
    struct Case {
        const char* name;
        int request, num, den, usable_w, usable_h, want_w, want_h;
    };
    const Case cases[] = {
        {"no request on a 1080-line area", 0, 4, 3, 1920, 1080, 960, 720},
        {"request below 640", 500, 4, 3, 1920, 1080, 640, 480},
        {"request wider than the area", 3000, 4, 3, 1920, 1080, 1440, 1080},
        {"16:9 request", 1280, 16, 9, 1920, 1080, 1280, 720},
        {"small area: k at least 2", 0, 4, 3, 800, 600, 640, 480},
        {"no usable bounds", 0, 4, 3, 0, 0, 640, 480},
        {"no usable bounds, request kept", 1000, 4, 3, 0, 0, 1000, 750},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The width goes in as the request and comes back as the result; the height is only
        // written.
        int w = c.request, h = 0;
        clamp_window_aspect_in(&w, &h, c.num, c.den, c.usable_w, c.usable_h);
        EXPECT_EQ(w, c.want_w);
        EXPECT_EQ(h, c.want_h);
    }
}

// The arguments are the floor, the requested lines, the display's lines, the reference and the
// ceiling level. A floor in lines is divided by the reference, 480 / 240 = 2, and one of -1 takes
// the request instead, 720 / 240 = 3. A request of -2 uses the display: 2160 / 240 = 9, held at
// the ceiling of 6.
TEST(Dynres, FloorLevel) {
    EXPECT_EQ(dynres_floor_level(-1, 720, 1080, 240, 6), 3);  // floor follows the request
    EXPECT_EQ(dynres_floor_level(480, 1080, 1080, 240, 6), 2);
    EXPECT_EQ(dynres_floor_level(0, 1080, 1080, 240, 6), 1);
    EXPECT_EQ(dynres_floor_level(-1, -2, 2160, 240, 6), 6);  // the display's height, within the ceiling
    EXPECT_EQ(dynres_floor_level(240, 0, 0, 0, 6), 1);
}

// The return value is the number of pads read, and 0 means nothing usable. The words are
// hexadecimal button masks in which a clear bit is a pressed button, so FFFF holds nothing on the
// first pad while BFFF holds one button on the second.
TEST(FrameBody, HeldPadsParse) {
    uint16_t a = 0, b = 0;
    EXPECT_EQ(env_pad_hold_parse("FFF7", &a, &b), 1);
    EXPECT_EQ(a, 0xFFF7);
    EXPECT_EQ(env_pad_hold_parse("FFFF,BFFF", &a, &b), 2);
    EXPECT_EQ(b, 0xBFFF);
    EXPECT_EQ(env_pad_hold_parse("zz", &a, &b), 0);
    EXPECT_EQ(env_pad_hold_parse(nullptr, &a, &b), 0);
}

TEST(FrameDiagnostics, BenchWindowAndIntervalParsers) {
    uint64_t s = 0, e = 0;
    EXPECT_TRUE(bench_window_parse("600:1200", &s, &e));
    EXPECT_EQ(s, 600u);
    EXPECT_EQ(e, 1200u);
    // Refused are a start of 0, an end that is not after the start, a missing side and trailing
    // text.
    for (const char* bad : {"0:100", "100:100", "100:50", "5", "1:2x", ":3", ""}) EXPECT_FALSE(bench_window_parse(bad, &s, &e)) << bad;
    uint32_t ms = 0;
    // A number outside the range is accepted and moved to the nearest limit, 250 or 600000 ms;
    // only text that is not a plain number is refused.
    EXPECT_TRUE(perf_interval_parse("100", &ms));
    EXPECT_EQ(ms, 250u);
    EXPECT_TRUE(perf_interval_parse("9999999", &ms));
    EXPECT_EQ(ms, 600000u);
    EXPECT_FALSE(perf_interval_parse("5s", &ms));
}

// The rectangle is laid out in a space 480 x g lines high, with each guest line taking 2 x g of
// them. 224 lines at scale 1 fill 448, leaving (480 - 448) / 2 = 16 above; 256 lines would need
// 512 and are held at 480. In the 853-wide space a 640-wide picture starts at (853 - 640) / 2 =
// 106, rounded down.
TEST(FramePresent, DestinationRectangle) {
    struct Case {
        const char* name;
        bool keep_43;
        int out_h, g, logical_w;
        PresentDest want;
    };
    const Case cases[] = {
        {"256-line 24-bit movie: full height", true, 256, 1, 640, {0, 0, 640, 480}},
        {"224-line 4:3 frame letterboxed", true, 224, 1, 640, {0, 16, 640, 448}},
        {"224 lines at scale 2", true, 224, 2, 1280, {0, 32, 1280, 896}},
        {"4:3 picture pillarboxed in 16:9", true, 240, 1, 853, {106, 0, 640, 480}},
        {"stretched to a 16:9 width", false, 224, 1, 853, {0, 0, 853, 480}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PresentDest d = present_dest_rect(c.keep_43, c.out_h, c.g, c.logical_w);
        EXPECT_EQ(d.x, c.want.x);
        EXPECT_EQ(d.y, c.want.y);
        EXPECT_EQ(d.w, c.want.w);
        EXPECT_EQ(d.h, c.want.h);
    }
}

TEST(FramePresent, RingKeepsTheLast4096Records) {
    // Records are numbered from the start of the process, and earlier tests may have added some,
    // so the positions are taken from the running total.
    const uint64_t start = present_ring_total();
    for (int i = 0; i < 5000; ++i) present_ring_commit(3, 320 + i % 7, 240, 320);
    PresentRecord r{};
    // After 5000 commits the first 904 records have been overwritten, so the one at start is gone.
    // The oldest still held is total - 4096, and total itself is the next one, not written yet.
    EXPECT_EQ(present_ring_get(start, &r), 0);
    EXPECT_EQ(present_ring_get(present_ring_total() - 4096, &r), 1);
    EXPECT_EQ(present_ring_get(present_ring_total(), &r), 0);
    ASSERT_EQ(present_ring_get(present_ring_total() - 1, &r), 1);
    EXPECT_EQ(r.kind, 3);
    // The last commit had i = 4999, and 4999 % 7 = 1, so the width is 321.
    EXPECT_EQ(r.width, 320 + 4999 % 7);
}

// The icons are added from the lowest priority to the highest, so each new file must win over
// those already there. Adding the preferred one first would hide the order of the rest.
TEST(WindowIcon, AssetsFolderFirstThenBesideThenAbove) {
    psx_test::TempDir t{"window_icon"};
    const std::filesystem::path bin = t.path / "pkg" / "bin";
    std::filesystem::create_directories(bin);
    EXPECT_EQ(window_icon_find(bin), "");
    host_test::write_text(t.path / "pkg" / "assets" / "kestrune.png", "x");
    EXPECT_EQ(window_icon_find(bin), (bin / ".." / "assets" / "kestrune.png").string());
    host_test::write_text(bin / "kestrune.png", "x");
    EXPECT_EQ(window_icon_find(bin), (bin / "kestrune.png").string());
    host_test::write_text(bin / "assets" / "kestrune.png", "x");
    EXPECT_EQ(window_icon_find(bin), (bin / "assets" / "kestrune.png").string());
}

// The arguments are the time now, the due time, the ticks per second and the longest wait in ms.
// At 1000 ticks per second, 16 ticks are 16 ms, less the last one for the spin. The cap comes
// before that subtraction: 100 becomes 20, then 19. A tick rate of 0 gives no sleep instead of a
// division by zero.
TEST(FramePacer, SleepLeavesTheLastMillisecondToASpin) {
    EXPECT_EQ(frame_pacing_sleep_ms(100, 50, 1000, 1000), 0u);      // already due
    EXPECT_EQ(frame_pacing_sleep_ms(0, 16, 1000, 1000), 15u);
    EXPECT_EQ(frame_pacing_sleep_ms(0, 1, 1000, 1000), 0u);
    EXPECT_EQ(frame_pacing_sleep_ms(0, 100, 1000, 20), 19u);        // capped at one period
    EXPECT_EQ(frame_pacing_sleep_ms(0, 100, 0, 20), 0u);
}

TEST(FramePacer, KeepsTheGridAndRestartsAfterALongStall) {
    FramePacer p{};
    frame_pacer_wait(&p, 2.0);  // first call starts the schedule
    const uint64_t first = p.due;
    frame_pacer_wait(&p, 2.0);
    // The due time moves by exactly one period, 2 ms in nanoseconds, from the old due time and not
    // from when the wait returned, so small oversleeps do not add up.
    EXPECT_EQ(p.due, first + 2000000u);
    EXPECT_GE(frame_pacer_now(), first);
    p.due = frame_pacer_now() - 5 * 2000000u;  // late, but less than twelve periods
    const uint64_t late = p.due;
    frame_pacer_wait(&p, 2.0);
    // Five periods late, the schedule still advances by one period only; the grid is kept and the
    // following frames catch up.
    EXPECT_EQ(p.due, late + 2000000u);
    p.due = frame_pacer_now() - 20 * 2000000u;  // a long stall resynchronises to now
    frame_pacer_wait(&p, 2.0);
    EXPECT_GT(p.due, frame_pacer_now());
}

}  // namespace
