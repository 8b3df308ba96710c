// Frame generation's switches, holds, cost read-out and diagnostics.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framegen/fg_state.h"

namespace {

// Drives the frame-generation switches through their public setters and reads the outcome back
// from the global g_fg. Because that state outlives a test, the tests that flip switches hold a
// Reset, whose destructor turns generation off, selects method 0 and clears the hold even when an
// assertion fails. Cost totals and the breaker are not among the things it restores.
struct Reset {
    ~Reset() {
        gl_renderer_set_frame_generation(0);
        gl_renderer_set_frame_generation_method(0);
        g_fg.hold_until_ns = 0;
    }
};

TEST(FgSettings, SwitchesAndRates) {
    Reset r;
    gl_renderer_set_frame_generation(5);
    EXPECT_EQ(gl_renderer_frame_generation(), 1);
    struct Case {
        int method, want;
    };
    // Only 1 selects reprojection; an unknown method such as 7 falls back to 0.
    for (const Case& c : {Case{1, 1}, Case{0, 0}, Case{7, 0}}) {
        gl_renderer_set_frame_generation_method(c.method);
        EXPECT_EQ(g_fg.reproject.load(), c.want) << c.method;
    }
    gl_renderer_frame_gen_configure(144, 50);
    EXPECT_EQ(g_fg.refresh_hz.load(), 144);
    EXPECT_EQ(g_fg.guest_hz.load(), 50);
    gl_renderer_frame_gen_configure(120, 1);  // a guest rate of 1 or less is kept out
    EXPECT_EQ(g_fg.refresh_hz.load(), 120);
    EXPECT_EQ(g_fg.guest_hz.load(), 50);
}

TEST(FgSettings, HoldsOnlyExtend) {
    Reset r;
    g_fg.hold_until_ns = 0;
    gl_renderer_frame_gen_hold(1, 1.0);  // off: nothing
    EXPECT_EQ(g_fg.hold_until_ns.load(), 0u);
    gl_renderer_set_frame_generation(1);
    // The clock is read before the call, so the hold must end at least 0.25 s, or 250,000,000 ns,
    // after t0.
    const uint64_t t0 = fg_now_ns();
    gl_renderer_frame_gen_hold(0, 0.25);
    const uint64_t first = g_fg.hold_until_ns.load();
    EXPECT_GE(first, t0 + 250000000u);
    EXPECT_STREQ(g_fg.hold_reason.load(), "dynres stepped down");
    // The end time and the reason are separate: a shorter hold cannot move the end, yet its reason
    // replaces the old one.
    gl_renderer_frame_gen_hold(1, 0.01);  // shorter: the hold stays
    EXPECT_EQ(g_fg.hold_until_ns.load(), first);
    EXPECT_STREQ(g_fg.hold_reason.load(), "dynres over budget");
    // Under reprojection an over-budget hold does nothing, any other lasts at most 50 ms.
    g_fg.hold_until_ns = 0;
    gl_renderer_set_frame_generation_method(1);
    gl_renderer_frame_gen_hold(1, 1.0);
    EXPECT_EQ(g_fg.hold_until_ns.load(), 0u);
    const uint64_t t1 = fg_now_ns();
    gl_renderer_frame_gen_hold(0, 5.0);
    // The clock readings before and after the call bracket the end time, so the 50 ms cap is
    // checked without assuming how long the call took.
    EXPECT_LE(g_fg.hold_until_ns.load(), fg_now_ns() + 50000000u);
    EXPECT_GE(g_fg.hold_until_ns.load(), t1 + 50000000u);
    // A hold of 0 or less lasts 0.1 s.
    gl_renderer_set_frame_generation_method(0);
    g_fg.hold_until_ns = 0;
    const uint64_t t2 = fg_now_ns();
    gl_renderer_frame_gen_hold(0, -3);
    EXPECT_GE(g_fg.hold_until_ns.load(), t2 + 100000000u);
}

TEST(FgSettings, CostsAndBreakerByMethod) {
    Reset r;
    // The totals are compared exactly and Reset does not clear them, so a cost noted earlier in
    // the same process would change the result.
    fg_note_generated_cost(2000);
    fg_note_generated_cost(4000);
    uint64_t measured = 0, ns = 0;
    gl_renderer_frame_gen_costs(nullptr, &measured, &ns);
    EXPECT_EQ(measured, 2u);
    EXPECT_EQ(ns, 6000u);
    gl_renderer_set_frame_generation_method(1);
    // The breaker takes its limits from the method when this is called: a longest back-off of 1 s
    // under reprojection, 8 s otherwise.
    fg_breaker_for_method();
    EXPECT_EQ(g_fg.breaker.max_s, 1.0);
    gl_renderer_set_frame_generation_method(0);
    fg_breaker_for_method();
    EXPECT_EQ(g_fg.breaker.max_s, 8.0);
}

TEST(FgSettings, JsonHasTheKeysInOrder) {
    char buf[4096];
    const int n = gl_renderer_frame_gen_json(buf, sizeof buf);
    ASSERT_GT(n, 0);
    ASSERT_LT(n, int(sizeof buf));
    std::vector<std::string> keys;
    const std::string s(buf);
    for (size_t i = 0; i < s.size();) {
        if (s[i] != '"') {
            ++i;
            continue;
        }
        const size_t j = s.find('"', i + 1);
        // A quoted string is a key only if a colon follows it, which leaves out string values.
        if (j + 1 < s.size() && s[j + 1] == ':') keys.push_back(s.substr(i + 1, j - i - 1));
        i = j + 1;
    }
    ASSERT_EQ(keys.size(), 65u);
    EXPECT_EQ(keys.front(), "enabled");
    EXPECT_EQ(keys[26], "last_trip");
    EXPECT_EQ(keys.back(), "end_phase");
    EXPECT_EQ(s.front(), '"');  // a fragment: no braces
    // A short buffer is cut and terminated.
    char small[16];
    // The return value is the full length even when the text is cut, so a caller can detect
    // truncation; 16 bytes hold 15 characters and the terminator.
    EXPECT_EQ(gl_renderer_frame_gen_json(small, sizeof small), n);
    EXPECT_EQ(std::string(small).size(), 15u);
}

}  // namespace
