// Wedge classification and the dump policy, rule by rule.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "psx_freeze.h"

namespace {

// n beats, frame advancing by step per beat; everything else still.
std::vector<FreezeWindowEntry> window(uint64_t step, uint64_t reentry_step = 0, int n = FREEZE_WINDOW) {
    std::vector<FreezeWindowEntry> w;
    // Twenty beats span nineteen steps: step 1 runs from frame 100 to 119, which is 19 frames, and
    // step 3 covers 57.
    for (int i = 0; i < n; ++i) w.push_back({100 + step * uint64_t(i), reentry_step * uint64_t(i), 5, 0x80010000u, 0x80020000u});
    return w;
}

// Stands in for the classifier's last argument, a callback that reports a busy movie decoder and
// so rules out a wedge.
int mdec_busy(uint32_t) { return 1; }

}  // namespace

TEST(FreezeClassify, Rules) {
    EXPECT_EQ(freeze_wedge_classify(nullptr, 20, -1, nullptr), WEDGE_NONE);
    EXPECT_EQ(freeze_wedge_classify(window(1).data(), 1, -1, nullptr), WEDGE_NONE);
    // A frame counter that does not move at all is a hard freeze, whatever the other fields show.
    EXPECT_EQ(freeze_wedge_classify(window(0).data(), 20, -1, nullptr), WEDGE_HARD_FREEZE);
    // 19 frames, 19 * 20,001 re-entries: over 20,000 per frame.
    EXPECT_EQ(freeze_wedge_classify(window(1, 20001).data(), 20, -1, nullptr), WEDGE_REENTRY_STORM);
    EXPECT_EQ(freeze_wedge_classify(window(1, 20000).data(), 20, -1, nullptr), WEDGE_SPIN_FREEZE);
    // Nine frames over the window: slow.
    auto slow = window(1);
    // The classifier is told to read twenty entries, so changing back() affects the result only
    // while FREEZE_WINDOW is 20.
    slow.back().frame = slow.front().frame + 9;
    EXPECT_EQ(freeze_wedge_classify(slow.data(), 20, -1, nullptr), WEDGE_SLOW_FRAMES);
    slow.back().frame = slow.front().frame + 10;
    EXPECT_EQ(freeze_wedge_classify(slow.data(), 20, -1, nullptr), WEDGE_SPIN_FREEZE) << "ten frames are not slow";
    auto moving = window(3);
    // One differing store address in the middle of the window is enough to show progress, although
    // the first and last beats still match.
    moving[7].store_pc = 0x80020004u;
    EXPECT_EQ(freeze_wedge_classify(moving.data(), 20, -1, nullptr), WEDGE_NONE);
    // The third argument is the function diversity: -1 means unknown and does not block the
    // verdict, 1 to 8 means a tight loop, and 0, 9 or -2 gives no wedge.
    for (int d : {-1, 1, 8}) EXPECT_EQ(freeze_wedge_classify(window(3).data(), 20, d, nullptr), WEDGE_SPIN_FREEZE) << d;
    for (int d : {0, 9, -2}) EXPECT_EQ(freeze_wedge_classify(window(3).data(), 20, d, nullptr), WEDGE_NONE) << d;
    EXPECT_EQ(freeze_wedge_classify(window(3).data(), 20, -1, mdec_busy), WEDGE_NONE) << "a movie is playing";
}

TEST(FreezeClassify, DistinctSetAndDiversity) {
    FreezeDistinctSet set{};
    for (uint32_t v = 1; v <= 8; ++v) EXPECT_EQ(freeze_distinct_add(&set, v), 0);
    EXPECT_EQ(freeze_distinct_add(&set, 3), 0);
    // The ninth distinct value is the first to report overflow. The count then stays at 9, so 10
    // is reported too but not counted.
    EXPECT_EQ(freeze_distinct_add(&set, 9), 1);
    EXPECT_EQ(freeze_distinct_add(&set, 10), 1);
    EXPECT_EQ(set.count, 9u);
    // A fake trace: indices from 100 up are unreadable, and the function number cycles through 0,
    // 1, 2, hence the diversity of 3.
    auto samples = [](uint64_t i, uint32_t* fn, int* exc) {
        if (i >= 100) return 0;
        *fn = uint32_t(i % 3);
        *exc = i % 10 == 0;
        return 1;
    };
    EXPECT_EQ(freeze_window_fn_diversity(0, 50, 0, samples), 3);
    EXPECT_EQ(freeze_window_fn_diversity(200, 250, 0, samples), -1) << "none readable";
    EXPECT_EQ(freeze_window_fn_diversity(5, 5, 0, samples), -1);
}

TEST(FreezePolicy, OneDumpPerClassAndEpisodes) {
    FreezeDumpPolicy p{};
    EXPECT_EQ(freeze_dump_policy_observe(&p, WEDGE_SLOW_FRAMES, 0), 1);
    // Observe only asks for a dump; the caller must report whether it was written, since that
    // result decides if the class is used up.
    freeze_dump_policy_record_result(&p, 1);
    EXPECT_EQ(freeze_dump_policy_observe(&p, WEDGE_SPIN_FREEZE, 0), 0) << "same episode";
    EXPECT_EQ(freeze_dump_policy_observe(&p, WEDGE_HARD_FREEZE, 0), 1) << "turned hard";
    freeze_dump_policy_record_result(&p, 1);
    EXPECT_EQ(p.dumps_written, 2u);
    // Twenty beats without a wedge end the episode, but not the memory of which classes were
    // dumped, so the next hard freeze is refused and counted as suppressed.
    for (int i = 0; i < 20; ++i) freeze_dump_policy_observe(&p, WEDGE_NONE, 0);
    EXPECT_EQ(p.episode_active, 0u);
    EXPECT_EQ(freeze_dump_policy_observe(&p, WEDGE_HARD_FREEZE, 0), 0);
    EXPECT_EQ(p.events_suppressed, 1u);
    EXPECT_EQ(freeze_dump_policy_observe(&p, WEDGE_FATAL, 0), 0);
}

TEST(FreezePolicy, FailuresRetryThenCloseTheClassAndFatalStopsRequests) {
    FreezeDumpPolicy p{};
    // A failed write leaves the class open for another try, even within the same episode; the
    // third failure closes it.
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(freeze_dump_policy_observe(&p, WEDGE_HARD_FREEZE, 0), 1) << i;
        freeze_dump_policy_record_result(&p, 0);
    }
    EXPECT_EQ(p.dumps_failed, 3u);
    EXPECT_EQ(freeze_dump_policy_observe(&p, WEDGE_HARD_FREEZE, 0), 0);
    FreezeDumpPolicy q{};
    // With the last argument set, a fatal stop is already under way: no dump is requested and no
    // episode begins.
    EXPECT_EQ(freeze_dump_policy_observe(&q, WEDGE_HARD_FREEZE, 1), 0);
    EXPECT_EQ(q.episode_active, 0u);
}

TEST(FreezeWatchdog, EnvironmentWinsOverTheSetting) {
    // An unset variable leaves the choice to the setting, while one set to an empty string counts
    // as off, as do "0", "00" and "off".
    const struct {
        const char* value;
        int setting, want;
    } cases[] = {{nullptr, 0, 0}, {nullptr, 1, 1}, {"1", 0, 1}, {"yes", 0, 1},
                 {"off", 1, 0},   {"0", 1, 0},     {"00", 1, 0}, {"", 1, 0}};
    for (const auto& c : cases) {
        if (c.value) ::setenv("PSX_FREEZE_HEARTBEAT", c.value, 1);
        else ::unsetenv("PSX_FREEZE_HEARTBEAT");
        EXPECT_EQ(freeze_heartbeat_wanted(c.setting), c.want) << (c.value ? c.value : "(unset)") << " " << c.setting;
    }
    ::unsetenv("PSX_FREEZE_HEARTBEAT");
}

TEST(FreezeDump, NamesAndCpuBlockWithoutACpu) {
    char name[128];
    ASSERT_EQ(freeze_dump_format_path(name, sizeof name, "psx-runtime", 1767225600, 0), 1);
    EXPECT_STREQ(name, "psx_freeze_dump_psx-runtime_1767225600_0.json");
    // A name that does not fit is reported as a failure, not handed back as a shortened file name.
    EXPECT_EQ(freeze_dump_format_path(name, 10, "psx-runtime", 1, 0), 0);
    char small[8];
    EXPECT_EQ(hb_format_cpu_scratchpad(small, sizeof small), 0);
    EXPECT_STREQ(small, "");
}
