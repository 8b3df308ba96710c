// Phase planning, the pass cost model, the budget, generation slots and the
// present selection of render passes; the stereo shed policy.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "psx_render_pass.h"

namespace {

std::vector<uint32_t> plan(RenderPassPlanInput in, uint32_t* candidates = nullptr) {
    uint32_t phases[16];
    const uint32_t n = render_pass_plan_phases(&in, phases, candidates);
    return std::vector<uint32_t>(phases, phases + n);
}

TEST(RenderPassPlan, PhaseChoice) {
    uint32_t c = 99;
    // 16 ms window, presents every 8 ms from the window start: only 0.5.
    EXPECT_EQ(std::vector<uint32_t>{32768}, plan({0, 8, 0, 16, 0, -1, 16}, &c));
    EXPECT_EQ(1u, c);
    // A candidate at 0.01 of the window is skipped.
    EXPECT_EQ(std::vector<uint32_t>{}, plan({0.01, 100, 0, 1, 0, -1, 16}, &c));
    EXPECT_EQ(0u, c);
    // Ten candidates at 0.05, 0.15, ...; cost 3 and budget 10 afford three,
    // spread evenly: candidates 1, 5 and 8.
    const auto spread = plan({-0.05, 0.1, 0, 1, 3, 10, 16}, &c);
    EXPECT_EQ(10u, c);
    ASSERT_EQ(3u, spread.size());
    EXPECT_EQ(uint32_t(std::floor(0.15 * 65536 + 0.5)), spread[0]);
    EXPECT_EQ(uint32_t(std::floor(0.55 * 65536 + 0.5)), spread[1]);
    EXPECT_EQ(uint32_t(std::floor(0.85 * 65536 + 0.5)), spread[2]);
    // Unknown cost: one probe pass with a positive budget, none without.
    EXPECT_EQ(1u, plan({-0.05, 0.1, 0, 1, 0, 5, 16}).size());
    EXPECT_EQ(0u, plan({-0.05, 0.1, 0, 1, 0, 0, 16}).size());
    // No limit: all ten; the phase limit still holds.
    EXPECT_EQ(10u, plan({-0.05, 0.1, 0, 1, 0, -1, 16}).size());
    EXPECT_EQ(4u, plan({-0.05, 0.1, 0, 1, 0, -1, 4}).size());
    // Bad input.
    EXPECT_EQ(0u, plan({NAN, 1, 0, 1, 0, -1, 16}).size());
    EXPECT_EQ(0u, plan({0, 0, 0, 1, 0, -1, 16}).size());
    EXPECT_EQ(0u, plan({0, 1, 0, INFINITY, 0, -1, 16}).size());
}

TEST(RenderPassPlan, CostModelMedianThenAverageAndRemeasure) {
    RenderPassCostModel m{};
    for (double t : {5.0, 9.0}) render_pass_cost_add(&m, t, 0);
    EXPECT_EQ(0.0, render_pass_cost_estimate(&m));
    render_pass_cost_add(&m, 7.0, 0);
    EXPECT_EQ(7.0, render_pass_cost_estimate(&m));
    render_pass_cost_add(&m, 11.0, 0);
    EXPECT_EQ(8.0, render_pass_cost_estimate(&m));
    render_pass_cost_add(&m, NAN, 0);
    render_pass_cost_add(&m, -1, 0);
    EXPECT_EQ(8.0, render_pass_cost_estimate(&m));
    // Warm-up samples: the first eight are ignored.
    RenderPassCostModel w{};
    for (int i = 0; i < 8; ++i) render_pass_cost_add(&w, 100, 1);
    EXPECT_EQ(0u, w.count);
    render_pass_cost_add(&w, 100, 1);
    EXPECT_EQ(1u, w.count);
    // After 30 plans without a sample a re-measure starts; a result not
    // clearly cheaper doubles the wait (60), then 120.
    int starts = 0;
    for (int i = 0; i < 30; ++i) starts += render_pass_cost_note_plan(&m);
    EXPECT_EQ(1, starts);
    EXPECT_EQ(0.0, render_pass_cost_estimate(&m));
    for (double t : {8.0, 8.0, 8.0}) render_pass_cost_add(&m, t, 0);
    EXPECT_EQ(60u, m.interval);
    for (int i = 0; i < 60; ++i) render_pass_cost_note_plan(&m);
    for (double t : {8.0, 8.0, 8.0}) render_pass_cost_add(&m, t, 0);
    EXPECT_EQ(120u, m.interval);
    // A clearly cheaper result resets the wait.
    for (int i = 0; i < 120; ++i) render_pass_cost_note_plan(&m);
    for (double t : {2.0, 2.0, 2.0}) render_pass_cost_add(&m, t, 0);
    EXPECT_EQ(0u, m.interval);
}

TEST(RenderPassPlan, BudgetAndAverage) {
    EXPECT_EQ(0.0, render_pass_budget(10, 10, 0, 0.8));
    EXPECT_EQ(0.0, render_pass_budget(10, 10, 100, 0));
    EXPECT_DOUBLE_EQ(16.0, render_pass_budget(10, 10, 100, 0.8));
    EXPECT_DOUBLE_EQ(8.0, render_pass_budget(-5, 10, 100, 0.8));
    EXPECT_DOUBLE_EQ(12.0, render_pass_budget(10, 10, 12, 1.5));
    EXPECT_EQ(4.0, render_pass_ema(0, 4));
    EXPECT_EQ(5.0, render_pass_ema(4, 8));
    EXPECT_EQ(4.0, render_pass_ema(4, NAN));
}

TEST(RenderPassPlan, GenerationSlots) {
    const uint64_t stamps[3] = {5, 3, 9};
    EXPECT_EQ(1, render_pass_generation_write(0, 0b001, stamps, 3));  // first free other slot
    EXPECT_EQ(2, render_pass_generation_write(1, 0b011, stamps, 3));
    EXPECT_EQ(1, render_pass_generation_write(0, 0b111, stamps, 3));  // oldest other
    EXPECT_EQ(-1, render_pass_generation_write(0, 0, stamps, 0));
    EXPECT_EQ(1, render_pass_generation_oldest(0b111, stamps, 3));
    EXPECT_EQ(0, render_pass_generation_oldest(0b101, stamps, 3));
    EXPECT_EQ(-1, render_pass_generation_oldest(0, stamps, 3));
    EXPECT_EQ(1, render_pass_gen_flip_matches(0, 1, 2, 7, 8, 9, 1, 2, 7, 8, 9));
    EXPECT_EQ(0, render_pass_gen_flip_matches(1, 1, 2, 7, 8, 9, 1, 2, 7, 8, 9));
    EXPECT_EQ(1, render_pass_gen_flip_matches(1, 1, 2, 7, 8, 9, 1, 3, 7, 8, 9));
    EXPECT_EQ(0, render_pass_gen_flip_matches(0, 1, 2, 7, 8, 9, 1, 2, 7, 8, 0));
}

TEST(RenderPassPlan, PresentSelection) {
    struct Case {
        const char* member;
        double pos;
        int hold, ok;
        uint32_t lo, hi;
        float blend;
    } cases[] = {
        {"gen", 0.5, 0, 1, 0, 1, 0.5f},   {"gen", 0.25, 0, 1, 0, 0, 0.0f}, {"gen", 5, 0, 0, 0, 0, 0.0f},
        {"hold", 0.5, 1, 1, 0, 0, 0.0f},  {"gen", 0.749, 0, 1, 1, 1, 0.0f},
        {"gen", NAN, 0, 0, 0, 0, 0.0f},
    };
    const uint32_t phases[2] = {16384, 49152};
    for (const Case& c : cases) {
        uint32_t lo = 99, hi = 99;
        float b = -1;
        const int ok = render_pass_gen_select_mode(phases, 2, c.pos, c.hold, &lo, &hi, &b);
        EXPECT_EQ(c.ok, ok) << c.member << " " << c.pos;
        if (!ok) continue;
        EXPECT_EQ(c.lo, lo) << c.member << " " << c.pos;
        EXPECT_EQ(c.hi, hi) << c.member << " " << c.pos;
        EXPECT_FLOAT_EQ(c.blend, b) << c.member << " " << c.pos;
    }
    EXPECT_EQ(0, render_pass_gen_select_mode(nullptr, 2, 0.5, 0, nullptr, nullptr, nullptr));
}

TEST(StereoShed, StreakProbeAndHysteresis) {
    StereoShedPolicy p;
    stereo_shed_policy_init(&p);
    stereo_shed_policy_set_budget(&p, 10);
    uint64_t now = 1000;
    EXPECT_EQ(0, stereo_shed_policy_should_shed(&p, now));
    stereo_shed_policy_note_pair(&p, 12, now, 1);
    int shed = 0;
    while (stereo_shed_policy_should_shed(&p, ++now)) ++shed;
    EXPECT_EQ(8, shed);  // then a probe pair renders
    EXPECT_EQ(1u, p.probe_pending);
    stereo_shed_policy_note_pair(&p, 9, now, 1);  // the probe is cheap: shedding ends
    EXPECT_EQ(0u, p.shedding);
    EXPECT_EQ(0, stereo_shed_policy_should_shed(&p, ++now));
    // The band between budget x hysteresis and the budget starts no streak...
    p.average = 9.5;
    EXPECT_EQ(0, stereo_shed_policy_should_shed(&p, ++now));
    // ...but keeps a running one alive.
    p.average = 12;
    EXPECT_EQ(1, stereo_shed_policy_should_shed(&p, ++now));
    p.average = 9.5;
    EXPECT_EQ(1, stereo_shed_policy_should_shed(&p, ++now));
    // The probe time ends a streak early.
    stereo_shed_policy_reset(&p);
    p.average = 12;
    EXPECT_EQ(1, stereo_shed_policy_should_shed(&p, 5000));
    EXPECT_EQ(0, stereo_shed_policy_should_shed(&p, 5250));
    EXPECT_EQ(250u, p.probe);
    EXPECT_EQ(0u, stereo_shed_policy_pair_age_ms(&p, 500));  // earlier than the last pair
    EXPECT_EQ(0, stereo_shed_policy_should_shed(nullptr, 1));
}

TEST(StereoShed, EnvironmentIsClamped) {
    struct Case {
        const char* streak;
        uint32_t want;
    } cases[] = {{"0x10", 16}, {"0", 1}, {"1000", 240}, {"010", 8}};
    for (const Case& c : cases) {
        setenv("PSX_STEREO_SHED_MAX_STREAK", c.streak, 1);
        setenv("PSX_STEREO_SHED_PROBE_MS", "3", 1);
        setenv("PSX_STEREO_SHED_HYSTERESIS", "2", 1);
        StereoShedPolicy p;
        stereo_shed_policy_init(&p);
        stereo_shed_policy_configure_from_env(&p);
        EXPECT_EQ(c.want, p.max_streak) << c.streak;
        EXPECT_EQ(10.0, p.probe);
        EXPECT_EQ(1.0, p.hysteresis);
    }
    unsetenv("PSX_STEREO_SHED_MAX_STREAK");
    unsetenv("PSX_STEREO_SHED_PROBE_MS");
    unsetenv("PSX_STEREO_SHED_HYSTERESIS");
}

TEST(StereoShed, PairFreshness) {
    EXPECT_EQ(1, render_pass_stereo_pair_fresh(100, 100 + 24 * 10, 10));
    EXPECT_EQ(0, render_pass_stereo_pair_fresh(100, 100 + 24 * 10 + 1, 10));
    EXPECT_EQ(0, render_pass_stereo_pair_fresh(100, 99, 10));
}

}  // namespace
