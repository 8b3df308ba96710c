// The resolution controllers on scripted frame times: windows, holds, the
// busy and headroom rules, useless steps with their undo and blocking,
// relapses, and the render-thread controller's queue, thin-window, strike and
// fast-descent rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dynres/dynres_controller.h"

namespace {

// Drives the VBlank-load controller with a clock of its own.
struct VbDriver {
    DynresController c{};
    long tick = 0;                                      // samples fed so far
    double period = 0.02;                               // 50 Hz
    double now() const { return double(tick) * period; }
    int sample(double busy, double interval = -1) {
        DynresSample s{period, interval < 0 ? period : interval, busy, 0};
        ++tick;
        return dynres_sample(&c, now(), &s);
    }
    // One window of 25 samples at `load`, the first `late` of them late.
    void window(double load, int late = 0) {
        for (int i = 0; i < 25; ++i) sample(load * period, i < late ? period * 1.2 : period);
    }
};

struct RtDriver {
    DynrtController c{};
    long tick = 0;
    double period = 0.025;  // 10 samples per 0.25 s window
    double now() const { return double(tick) * period; }
    int sample(double load, double bp = 0, int frames = 1, double interval = -1) {
        DynrtSample s{period, interval < 0 ? period : interval, frames, load * period * frames, bp, 0, 0};
        ++tick;
        return dynrt_sample(&c, now(), &s);
    }
    void window(double load, double bp_share = 0) {
        for (int i = 0; i < 10; ++i) sample(load, bp_share * period);
    }
};

TEST(Dynres, InitClampsTheLevels) {
    struct Case {
        int floor, ceiling, start, want_floor, want_ceiling, want_level;
    };
    const Case cases[] = {{0, 40, 50, 1, 32, 32}, {5, 3, 1, 3, 3, 3}, {2, 8, 1, 2, 8, 2}, {1, 0, 4, 1, 1, 1}};
    for (const Case& k : cases) {
        DynresController c;
        dynres_init(&c, nullptr, k.floor, k.ceiling, k.start);
        EXPECT_EQ(c.floor, k.want_floor);
        EXPECT_EQ(c.ceiling, k.want_ceiling);
        EXPECT_EQ(c.level, k.want_level);
        EXPECT_STREQ(c.last_reason, "start");
        DynrtController r;
        dynrt_init(&r, nullptr, k.floor, k.ceiling, k.start);
        EXPECT_EQ(r.level, k.want_level);
        EXPECT_EQ(r.descent_armed, 1);
    }
}

TEST(Dynres, ForcedLevelSuspendsDecisions) {
    VbDriver d;
    dynres_init(&d.c, nullptr, 1, 8, 8);
    EXPECT_EQ(dynres_force(&d.c, 20), 8);
    EXPECT_EQ(dynres_force(&d.c, 3), 3);
    EXPECT_STREQ(d.c.last_reason, "forced");
    for (int i = 0; i < 100; ++i) EXPECT_EQ(d.sample(0.02, 0.05), 3);
    EXPECT_EQ(d.c.windows, 0u);
    EXPECT_EQ(d.c.frames, 0);
    EXPECT_EQ(dynres_force(&d.c, 0), 3);
    EXPECT_STREQ(d.c.last_reason, "force released");
    RtDriver r;
    dynrt_init(&r.c, nullptr, 1, 8, 8);
    EXPECT_EQ(dynrt_force(&r.c, 2), 2);
    for (int i = 0; i < 40; ++i) EXPECT_EQ(r.sample(3.0, 0.01), 2);
    EXPECT_EQ(r.c.windows, 0u);
}

TEST(Dynres, WindowOfHalfASecond) {
    VbDriver d;
    dynres_init(&d.c, nullptr, 1, 4, 4);
    for (int i = 0; i < 24; ++i) d.sample(0.01);
    EXPECT_EQ(d.c.windows, 0u);
    d.sample(0.01);
    EXPECT_EQ(d.c.windows, 1u);
    EXPECT_DOUBLE_EQ(d.c.load, 0.5);
    EXPECT_NEAR(d.c.vblank_hz, 50.0, 1e-9);
}

TEST(Dynres, GapsHold) {
    VbDriver d;
    dynres_init(&d.c, nullptr, 1, 4, 4);
    d.sample(0.01);
    d.sample(0.01, 5 * d.period);  // an interval of five periods
    EXPECT_STREQ(d.c.last_reason, "gap");
    EXPECT_NEAR(d.c.hold_until, d.now() + 1.0, 1e-12);
    EXPECT_EQ(d.c.held_windows, 1u);
    // Samples inside the hold are not recorded.
    for (int i = 0; i < 40; ++i) d.sample(0.01);
    EXPECT_EQ(d.c.frames, 0);
    // Render thread: an interval that is mostly back-pressure is no gap.
    RtDriver r;
    dynrt_init(&r.c, nullptr, 1, 4, 4);
    DynrtSample s{0.025, 0.2, 1, 0.01, 0.15, 0, 0};
    dynrt_sample(&r.c, 1.0, &s);
    EXPECT_STRNE(r.c.last_reason, "gap");
    EXPECT_EQ(r.c.samples, 1);
    s.backpressure_s = 0;
    dynrt_sample(&r.c, 1.1, &s);
    EXPECT_STREQ(r.c.last_reason, "gap");
}

TEST(Dynres, BusyRules) {
    struct Case {
        double first_load;
        int first_late;
        double second_load;
        int second_late;
        uint64_t downs;
        const char* reason;
    };
    const Case cases[] = {
        {0.5, 0, 0.91, 2, 1, "busy with late frames"},
        {0.5, 0, 0.93, 1, 0, "start"},  // sustained load needs two windows
        {0.93, 1, 0.93, 1, 1, "busy for two windows"},
        {0.5, 0, 0.89, 5, 0, "start"},
    };
    for (const Case& k : cases) {
        VbDriver d;
        dynres_init(&d.c, nullptr, 1, 4, 4);
        d.window(k.first_load, k.first_late);
        d.window(k.second_load, k.second_late);
        EXPECT_EQ(d.c.downs, k.downs) << k.second_load;
        EXPECT_STREQ(d.c.last_reason, k.reason);
    }
}

TEST(Dynres, DownStepTargetAndSpacing) {
    // Load 1.2 at level 4 with share 0.6: 0.885 at level 3, 0.66 at level 2.
    VbDriver d;
    dynres_init(&d.c, nullptr, 1, 4, 4);
    d.window(1.2, 2);
    EXPECT_EQ(d.c.level, 2);
    EXPECT_NEAR(dynres_predict(&d.c, 1.2, 4, 3), 0.885, 1e-12);
    // Never below the floor.
    VbDriver f;
    dynres_init(&f.c, nullptr, 3, 4, 4);
    f.window(3.0, 2);
    EXPECT_EQ(f.c.level, 3);

    // A second busy window 1.5 s after a down step waits for the spacing
    // unless it has six late frames.
    for (int late : {2, 6}) {
        VbDriver s;
        dynres_init(&s.c, nullptr, 1, 8, 8);
        s.window(0.91, 2);  // down 8 -> 7 at 0.5 s
        ASSERT_EQ(s.c.downs, 1u);
        s.window(0.6);      // settling
        s.window(0.6);      // judged: it helped
        s.window(0.91, late);
        EXPECT_EQ(s.c.downs, late >= 6 ? 2u : 1u) << late;
    }
}

TEST(Dynres, UselessDownStepIsUndoneAndBlocksWithBackoff) {
    VbDriver d;
    dynres_init(&d.c, nullptr, 1, 4, 4);
    d.window(0.91, 2);  // down to 3
    ASSERT_EQ(d.c.level, 3);
    d.window(0.91, 2);  // settling
    d.window(0.91, 2);  // judged: nothing removed
    EXPECT_STREQ(d.c.last_reason, "down step did not lower the load (not resolution-bound)");
    EXPECT_NEAR(d.c.down_blocked_until, d.now() + 30, 1e-9);
    EXPECT_EQ(d.c.undo_target, 4);
    d.window(0.91, 2);  // before the undo time: no decision
    EXPECT_EQ(d.c.level, 3);
    d.window(0.91, 2);
    EXPECT_EQ(d.c.level, 4);
    EXPECT_STREQ(d.c.last_reason, "undo");
    EXPECT_EQ(d.c.undos, 1u);

    // Keep the load up: each useless step blocks twice as long, up to the
    // cap; a failure more than 300 s after the previous one starts at 30 s.
    std::vector<double> blocks;
    double last = d.c.last_useless_down;
    blocks.push_back(d.c.down_blocked_until - last);
    for (int w = 0; w < 4000 && blocks.size() < 7; ++w) {
        d.window(0.91, 2);
        if (d.c.last_useless_down != last) {
            last = d.c.last_useless_down;
            blocks.push_back(d.c.down_blocked_until - last);
        }
    }
    const std::vector<double> want = {30, 60, 120, 240, 480, 30, 60};
    ASSERT_EQ(blocks.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(blocks[i], want[i], 1e-6) << i;
}

TEST(Dynres, UpStepNeedsHeadroomSpacingAndAnIdleSample) {
    VbDriver d;
    dynres_init(&d.c, nullptr, 1, 4, 3);
    for (int w = 0; w < 5; ++w) d.window(0.3);
    EXPECT_EQ(d.c.up_armed, 0);  // 2.5 s of headroom
    d.window(0.3);
    EXPECT_EQ(d.c.up_armed, 1);  // 3 s
    EXPECT_EQ(d.c.level, 3);
    d.sample(d.period);  // no idle time: recorded, no step
    EXPECT_EQ(d.c.level, 3);
    EXPECT_EQ(d.c.frames, 1);
    d.sample(0.3 * d.period);
    EXPECT_EQ(d.c.level, 4);
    EXPECT_STREQ(d.c.last_reason, "headroom");
    EXPECT_EQ(d.c.frames, 1);  // the step sample is not recorded

    // A window with a late frame or a next-level load above 0.75 clears the
    // headroom.
    VbDriver h;
    dynres_init(&h.c, nullptr, 1, 4, 2);
    for (int w = 0; w < 5; ++w) h.window(0.3);
    h.window(0.3, 1);
    EXPECT_EQ(h.c.headroom, 0);
    h.window(0.5);  // 0.5 x (4 x 0.6 + 0.4) = 1.4 at level 3
    EXPECT_EQ(h.c.headroom, 0);
}

TEST(Dynres, RelapseBlocksUpSteps) {
    VbDriver d;
    dynres_init(&d.c, nullptr, 1, 4, 3);
    for (int w = 0; w < 6; ++w) d.window(0.3);
    d.sample(0.3 * d.period);  // up to 4
    ASSERT_EQ(d.c.level, 4);
    d.window(0.91, 2);  // settling
    d.window(0.91, 2);  // judged, then busy: down within 10 s of the up step
    ASSERT_EQ(d.c.level, 3);
    EXPECT_EQ(d.c.relapses, 1u);
    EXPECT_NEAR(dynres_up_blocked_s(&d.c, 4, d.now()), 10.0, 1e-9);
    EXPECT_EQ(d.c.up_block_s[4], 20.0);
    EXPECT_EQ(dynres_up_blocked_s(&d.c, 33, d.now()), 0);
    EXPECT_EQ(dynres_up_blocked_s(&d.c, -1, d.now()), 0);
}

TEST(Dynrt, ThinWindowsMakeNoDecision) {
    for (int frames : {4, 5}) {
        RtDriver r;
        dynrt_init(&r.c, nullptr, 1, 8, 8);
        for (int i = 0; i < 10; ++i) r.sample(2.0, 0, i < frames ? 1 : 0);
        EXPECT_EQ(r.c.thin_windows, frames == 4 ? 1u : 0u);
        EXPECT_EQ(r.c.window_closed, frames == 4 ? 0 : 1);
        EXPECT_EQ(r.c.downs, frames == 4 ? 0u : 1u);
    }
}

TEST(Dynrt, OverBudgetRules) {
    struct Case {
        double load, bp;
        int windows;
        int level;
        const char* reason;
    };
    const Case cases[] = {
        {0.5, 0.06, 1, 7, "queue full (render thread behind)"},
        {0.9, 0.0, 1, 8, "start"},
        {0.9, 0.0, 2, 7, "render cost over budget"},
        {1.0, 0.0, 1, 7, "render cost over the interval"},
    };
    for (const Case& k : cases) {
        RtDriver r;
        dynrt_init(&r.c, nullptr, 1, 8, 8);
        r.c.descent_armed = 0;
        for (int w = 0; w < k.windows; ++w) r.window(k.load, k.bp);
        EXPECT_EQ(r.c.level, k.level) << k.load << " " << k.windows;
        EXPECT_STREQ(r.c.last_reason, k.reason);
    }
    RtDriver f;
    dynrt_init(&f.c, nullptr, 8, 8, 8);
    f.window(1.5);
    EXPECT_STREQ(f.c.last_reason, "over budget at the floor");
}

TEST(Dynrt, FastDescentJumpsByAreaAndExpires) {
    RtDriver r;
    dynrt_init(&r.c, nullptr, 1, 8, 8);
    EXPECT_EQ(dynrt_descent_target(&r.c, 2.0, 8), 4);
    EXPECT_EQ(dynrt_descent_target(&r.c, 100.0, 8), 1);
    r.window(2.0);
    EXPECT_EQ(r.c.level, 4);
    EXPECT_EQ(r.c.fast_downs, 1u);
    EXPECT_STREQ(r.c.last_reason, "fast descent (predicted from area)");

    RtDriver e;
    dynrt_init(&e.c, nullptr, 1, 8, 8);
    e.window(0.5);  // first window after arming: the deadline is 6 s on
    const double deadline = e.now() + 6.0;
    EXPECT_DOUBLE_EQ(e.c.descent_deadline, deadline);
    while (e.now() + 1e-9 < deadline) e.window(0.5);
    EXPECT_EQ(e.c.descent_armed, 1);
    e.window(0.5);
    EXPECT_EQ(e.c.descent_armed, 0);
    dynrt_arm_descent(&e.c);
    EXPECT_EQ(e.c.descent_armed, 1);
    EXPECT_EQ(e.c.descent_deadline, 0);
}

TEST(Dynrt, TwoUselessDownStepsAreUndone) {
    RtDriver r;
    dynrt_init(&r.c, nullptr, 1, 8, 8);
    r.window(0.5, 0.06);  // queue full: 8 -> 7
    ASSERT_EQ(r.c.level, 7);
    r.window(0.5, 0.06);  // settling
    r.window(0.5, 0.06);  // judged useless: one strike, then down again
    EXPECT_EQ(r.c.strike, 1);
    EXPECT_EQ(r.c.level, 6);
    r.window(0.5, 0.06);
    r.window(0.5, 0.06);
    EXPECT_STREQ(r.c.last_reason, "two down steps did not lower the cost: undone, down steps blocked");
    EXPECT_EQ(r.c.level, 8);
    EXPECT_EQ(r.c.undos, 1u);
    EXPECT_NEAR(r.c.down_blocked_until, r.now() + 20, 1e-9);
    // A step whose queue went from full to clear helped even without a lower load.
    RtDriver q;
    dynrt_init(&q.c, nullptr, 1, 8, 8);
    q.window(0.5, 0.06);
    q.window(0.5, 0.0);
    q.window(0.5, 0.0);
    EXPECT_EQ(q.c.strike, 0);
}

}  // namespace
