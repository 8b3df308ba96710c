// The frame-generation planner arithmetic and its three guards.
#include <gtest/gtest.h>

#include "framegen/fg_plan.h"

namespace {

// Checks the planner's arithmetic with tables of worked cases, then takes the guards through short
// scripted timelines. The arithmetic turns a guest period and a display rate into slots, then into
// the number of generated frames the costs leave room for, then into steps and due times. The
// guard tests pass the time in as plain numbers and keep one object throughout, so the order of
// their calls matters.
TEST(FgPlan, Slots) {
    struct Case {
        double T, F;
        int slots;
        double plan_hz;
    };
    // Slots are the display rate times the period, rounded up: 144 / 60 = 2.4 gives 3, hence 180
    // Hz. A hair over a whole number adds none (60 / 59.94 stays 1), and the last row stops at 64.
    const Case cases[] = {
        {1 / 60.0, 60, 1, 60},       {1 / 50.0, 60, 2, 100},  {1 / 60.0, 144, 3, 180}, {1 / 60.0, 120, 2, 120},
        {1 / 60.0, 240, 4, 240},     {1 / 59.94, 60, 1, 59.94}, {0, 60, 0, 60},        {1 / 60.0, 0, 0, 0},
        {1.0, 1000, 64, 64},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fg_slots(c.T, c.F), c.slots) << c.T << " " << c.F;
        EXPECT_NEAR(fg_plan_hz(c.T, c.F), c.plan_hz, 1e-9) << c.T << " " << c.F;
    }
}

TEST(FgPlan, PlanCount) {
    const double T = 1 / 60.0;
    struct Case {
        const char* what;
        double T, H, R, G;
        int C, n;
    };
    // The rows fit a surplus of 0.85 * T - R, here 14.17 - 2 = 12.17 ms, divided by G and rounded
    // down: 8 ms allows one frame, 13 ms none. The ceiling C and one less than the slots T * H
    // also limit it, so 3 ms at 180 Hz gives 2 and not 4.
    const Case cases[] = {
        {"60 Hz guest on 60 Hz", T, 60, 0.002, 0.001, 15, 0},
        {"50 Hz guest on 60 Hz", 1 / 50.0, 100, 0.002, 0.001, 15, 1},
        {"60 on 144, cheap frames", T, 180, 0.002, 0.003, 15, 2},
        {"60 on 144, surplus for one", T, 180, 0.002, 0.008, 15, 1},
        {"60 on 144, surplus for none", T, 180, 0.002, 0.013, 15, 0},
        {"no cost known, surplus >= a third", T, 180, 0.002, 0, 15, 1},
        {"no cost known, surplus < a third", T, 180, 0.012, 0, 15, 0},
        {"ceiling 1", T, 240, 0.001, 0.001, 1, 1},
        {"ceiling 0", T, 240, 0.001, 0.001, 0, 0},
        {"real frame eats the margin", T, 240, 0.015, 0.001, 15, 0},
        {"negative real cost counts as 0", T, 240, -1, 0.001, 15, 3},
        {"no plan rate", T, 0, 0.001, 0.001, 15, 0},
        {"no period", 0, 240, 0.001, 0.001, 15, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(fg_plan(c.T, c.H, c.R, c.G, 0.85, c.C), c.n) << c.what;
}

TEST(FgPlan, StepsDueAndPhase) {
    EXPECT_DOUBLE_EQ(fg_step_s(1 / 60.0, 144, 2), 1 / 144.0);
    EXPECT_DOUBLE_EQ(fg_step_s(1 / 60.0, 0, 2), 1 / 180.0);
    EXPECT_DOUBLE_EQ(fg_step_s(1 / 60.0, 0, 0), 1 / 60.0);
    EXPECT_DOUBLE_EQ(fg_step_s(-1, 0, 0), 0);
    struct Due {
        uint64_t due, now, step, want;
    };
    const Due dues[] = {
        {0, 100, 10, 110},    // never due: from now
        {97, 100, 10, 107},   // on the grid
        {95, 100, 10, 110},   // half a step late: restart
        {200, 100, 10, 110},  // in the future: restart
    };
    for (const Due& d : dues) EXPECT_EQ(fg_next_due(d.due, d.now, d.step), d.want) << d.due;
    // The phase is the elapsed part of the period shifted by a half: 9 / 20 + 0.5 = 0.95, while 10
    // / 20 + 0.5 wraps to 0. A zero period yields 0.
    EXPECT_EQ(fg_clock_phase(5, 5, 0), 0);
    EXPECT_DOUBLE_EQ(fg_clock_phase(5, 5, 20), 0.5);
    EXPECT_DOUBLE_EQ(fg_clock_phase(14, 5, 20), 0.95);
    EXPECT_EQ(fg_clock_phase(15, 5, 20), 0);
}

TEST(FgGuards, BreakerBacksOffExponentially) {
    FgBreaker b;
    fg_breaker_init(&b, 0.5, 8, 2);
    // Open means that work may go ahead, so a fresh breaker is open and a tripped one is not until
    // open_until.
    EXPECT_TRUE(fg_breaker_open(&b, 0));
    struct Trip {
        double now, open_until;
    };
    const Trip trips[] = {
        {10, 10.5},    // first trip: the minimum
        {11, 12},      // within the window of the last back-off: doubled
        {11.5, 12},    // still backing off: counted only
        {12.5, 14.5},  // doubled again
        {20, 20.5},    // after a quiet window: the minimum again
    };
    for (const Trip& t : trips) {
        fg_breaker_trip(&b, t.now, "late");
        EXPECT_DOUBLE_EQ(b.open_until, t.open_until) << t.now;
    }
    EXPECT_EQ(b.trips, 5);
    EXPECT_STREQ(b.reason, "late");
    EXPECT_FALSE(fg_breaker_open(&b, 20.49));
    EXPECT_TRUE(fg_breaker_open(&b, 20.5));
    // A trip at the very end of a back-off still counts as inside the window, so 0.5 doubles to 1,
    // 2, 4, 8 and stays there.
    for (int i = 0; i < 10; ++i) fg_breaker_trip(&b, b.open_until, "x");
    EXPECT_DOUBLE_EQ(b.backoff, 8);
}

TEST(FgGuards, CostEstimatorThrottlesOverBudget) {
    FgCost c;
    fg_cost_init(&c, 2, 16);
    // The next two samples are dropped, so the 0.5 s costs leave the estimate at 0, which the
    // planner rows above call no cost known.
    fg_cost_cold(&c, 2);
    fg_cost_add(&c, 0.5, 0);
    fg_cost_add(&c, 0.5, 0);
    EXPECT_EQ(c.cold_skipped, 2);
    EXPECT_EQ(fg_cost_estimate(&c, 0, 0.005), 0);
    fg_cost_add(&c, 0.010, 0.005);
    EXPECT_DOUBLE_EQ(fg_cost_estimate(&c, 0, 0.005), 0.010);  // over budget from now
    EXPECT_DOUBLE_EQ(fg_cost_estimate(&c, 1.0, 0.005), 0.010);
    EXPECT_EQ(fg_cost_estimate(&c, 2.0, 0.005), 0);  // persisted for the back-off: latched once
    EXPECT_EQ(c.throttles, 1);
    EXPECT_DOUBLE_EQ(fg_cost_estimate(&c, 2.5, 0.005), 0.010);
    fg_cost_add(&c, 0.020, 0.005);  // the next sample replaces the estimate
    EXPECT_DOUBLE_EQ(c.estimate, 0.020);
    EXPECT_DOUBLE_EQ(c.backoff, 4);
    fg_cost_add(&c, 0.010, 0.05);
    // A new sample weighs a fifth: 0.2 * 0.010 + 0.8 * 0.020 = 0.018.
    EXPECT_NEAR(c.estimate, 0.018, 1e-12);
    EXPECT_EQ(c.over_since, -1);
    c.clamp = 1;
    fg_cost_add(&c, 10.0, 0);  // limited to four times the estimate
    EXPECT_NEAR(c.estimate, 0.2 * 0.072 + 0.8 * 0.018, 1e-12);
}

TEST(FgGuards, CeilingDropsAndRecovers) {
    FgCeiling c;
    fg_ceiling_init(&c, 15, 2.0);
    EXPECT_EQ(fg_ceiling_get(&c, 0), 15);
    fg_ceiling_trip(&c, 0, 0);
    EXPECT_EQ(c.current, 15);
    fg_ceiling_trip(&c, 5, 1.0);
    EXPECT_EQ(c.current, 4);
    fg_ceiling_trip(&c, 2, 10.0);
    EXPECT_EQ(c.current, 1);
    EXPECT_EQ(fg_ceiling_get(&c, 11.9), 1);
    EXPECT_EQ(fg_ceiling_get(&c, 12.0), 2);
    // One frame comes back per 2 s after the trip at 10: 2 at 12, 3 at 14, 4 at 16, up to the
    // initial 15.
    EXPECT_EQ(fg_ceiling_get(&c, 16.5), 4);
    EXPECT_EQ(fg_ceiling_get(&c, 1000), 15);
    fg_ceiling_trip(&c, 1, 2000);
    EXPECT_EQ(c.current, 1);
}

TEST(FgGuards, GuestPacing) {
    FgPace p{};
    const double step = 1 / 60.0, tol = 2 / 60.0;
    EXPECT_FALSE(fg_pace_note(&p, 1.0, 0, tol));
    EXPECT_EQ(p.started, 0);
    EXPECT_FALSE(fg_pace_note(&p, 1.0, step, tol));
    EXPECT_FALSE(fg_pace_note(&p, 1.0 + step, step, tol));
    // The frame was expected at 1 + 2 steps, so it is 3 steps late against a tolerance of 2. The
    // schedule restarts from now instead of asking for the lost frames.
    EXPECT_TRUE(fg_pace_note(&p, 1.0 + 5 * step, step, tol));  // three frames behind
    EXPECT_DOUBLE_EQ(p.expected, 1.0 + 6 * step);
    EXPECT_FALSE(fg_pace_note(&p, 1.0 + 6 * step, step, tol));
    EXPECT_DOUBLE_EQ(p.expected, 1.0 + 7 * step);
    EXPECT_FALSE(fg_pace_note(&p, 1.0 + 5.9 * step, step, tol));  // early by more than a step: re-anchor
    EXPECT_DOUBLE_EQ(p.expected, 1.0 + 6.9 * step);
}

}  // namespace
