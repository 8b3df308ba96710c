// The snapshot ring and rewind's settings, cadence and browser.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "psx_rewind.h"
#include "tests/support/savestate_state.h"

namespace {

// Allocated with malloc because a successful store hands the block over to the ring. The tests
// pass 4 as its length, the size of the int.
void* buf(int v) {
    int* p = static_cast<int*>(std::malloc(sizeof(int)));
    *p = v;
    return p;
}

// Sets a variable for one scope. The destructor removes it and does not bring back an earlier
// value. Only the name's pointer is kept, so the string must outlive the object.
struct Env {
    const char* name;
    Env(const char* n, const char* v) : name(n) { setenv(n, v, 1); }
    ~Env() { unsetenv(name); }
};

}  // namespace

// A depth of 0 gives the default of 40, and 1000 is limited to 512.
TEST(SnapRing, DepthEvictionAndDrops) {
    RewindSnapRing* r = rbe_snap_ring_create(0);
    EXPECT_EQ(rbe_snap_ring_depth(r), 40u);
    rbe_snap_ring_destroy(r);
    r = rbe_snap_ring_create(1000);
    EXPECT_EQ(rbe_snap_ring_depth(r), 512u);
    rbe_snap_ring_destroy(r);

    r = rbe_snap_ring_create(2);
    // The third store exceeds the depth of 2 and pushes out the oldest tick, 1.
    for (int t = 1; t <= 3; ++t) EXPECT_EQ(rbe_snap_ring_store(r, t, buf(t), 4), 1);
    EXPECT_EQ(rbe_snap_ring_count(r), 2u);
    EXPECT_FALSE(rbe_snap_ring_has(r, 1));
    EXPECT_EQ(rbe_snap_ring_oldest_tick(r), 2u);
    EXPECT_EQ(rbe_snap_ring_newest_tick(r), 3u);
    EXPECT_EQ(rbe_snap_ring_store(r, 3, buf(33), 4), 1);  // same tick: replaced
    uint64_t len = 0;
    // Peek lends the ring's own block, which must not be freed here.
    EXPECT_EQ(*static_cast<const int*>(rbe_snap_ring_peek(r, 3, &len)), 33);
    EXPECT_EQ(rbe_snap_ring_count(r), 2u);
    void* keep = buf(7);
    EXPECT_EQ(rbe_snap_ring_store(r, 9, keep, 0), 0);  // not taken: still the caller's
    std::free(keep);
    rbe_snap_ring_destroy(r);

    r = rbe_snap_ring_create(8);
    for (int t : {3, 5, 6, 9}) rbe_snap_ring_store(r, t, buf(t), 4);
    // Drops what is newer than tick 5, so 6 and 9 go while 5 itself stays. The 8 bytes left are
    // two blocks of 4.
    EXPECT_EQ(rbe_snap_ring_drop_after(r, 5), 2u);
    EXPECT_EQ(rbe_snap_ring_count(r), 2u);
    EXPECT_EQ(rbe_snap_ring_newest_tick(r), 5u);
    EXPECT_EQ(rbe_snap_ring_bytes(r), 8u);
    EXPECT_EQ(rbe_snap_ring_drop_tick(r, 3), 1);
    EXPECT_EQ(rbe_snap_ring_drop_tick(r, 3), 0);
    rbe_snap_ring_clear(r);
    // An empty ring also answers 0, so the count is what tells it from a ring holding tick 0.
    EXPECT_EQ(rbe_snap_ring_oldest_tick(r), 0u);
    rbe_snap_ring_destroy(r);
}

TEST(SnapRing, CallbacksSaveAndLoadByTick) {
    RewindSnapRing* r = rbe_snap_ring_create(4);
    struct User {
        uint32_t loaded = 0;
    } u;
    RewindSnapCallbacks cb{&u,
                           [](void*, uint32_t tick, void** b, uint64_t* n) {
                               *b = buf(int(tick));
                               *n = 4;
                               return 1;
                           },
                           [](void* user, uint32_t tick, const void* b, uint64_t) {
                               // Adds the tick to the stored value, so 5 + 5 = 10 proves that both
                               // reached the callback. Its return value, 7, is passed through by
                               // the load; a tick that is not held gives 0.
                               static_cast<User*>(user)->loaded = tick + uint32_t(*static_cast<const int*>(b));
                               return 7;
                           }};
    EXPECT_EQ(rbe_snap_ring_save(r, 5, &cb), 1);
    EXPECT_EQ(rbe_snap_ring_load(r, 5, &cb), 7);
    EXPECT_EQ(u.loaded, 10u);
    EXPECT_EQ(rbe_snap_ring_load(r, 6, &cb), 0);
    rbe_snap_ring_destroy(r);
}

// The settings are global to the process, so they are reset on both sides of each test.
struct RewindSettings : ::testing::Test {
    void SetUp() override { psx_rewind_reset_settings(); }
    void TearDown() override { psx_rewind_reset_settings(); }
};

// Interval and depth snap to the nearest step, and a tie goes down: 6 lies between 4 and 8 and
// gives 4, 75 gives 50, 76 gives 100. The FMV interval is only limited to 1..16, so 5 stays 5 and
// 40 becomes 16. Negative values end at the top: -5 gives 15, -1 gives 200.
TEST_F(RewindSettings, EnvironmentValuesSnap) {
    const struct {
        const char *interval, *depth, *fmv;
        uint32_t want_interval, want_depth, want_fmv;
    } cases[] = {
        {"0", "3", "40", 1, 50, 16}, {"-5", "-1", "0", 15, 200, 1}, {"6", "75", "5", 4, 50, 5},
        {"10", "76", "16", 8, 100, 16}, {"14", "176", "-2", 15, 200, 16}, {"2", "125", "1", 1, 100, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.interval);
        psx_rewind_reset_settings();
        // These have to live until configure has run, as that is where the values take effect.
        Env a("PSX_REWIND", "yes"), b("PSX_REWIND_INTERVAL", c.interval), d("PSX_REWIND_DEPTH", c.depth),
            f("PSX_REWIND_FMV_INTERVAL", c.fmv);
        psx_rewind_configure(1, 2);
        EXPECT_EQ(psx_rewind_enabled(), 1);
        EXPECT_EQ(psx_rewind_interval(), c.want_interval);
        EXPECT_EQ(psx_rewind_depth(), c.want_depth);
        EXPECT_EQ(psx_rewind_fmv_interval(), c.want_fmv);
    }
}

TEST_F(RewindSettings, ZeroInTheEnvironmentWinsOverThePreference) {
    Env a("PSX_REWIND", "0");
    // The preference is switched on first, so the 0 seen after configure can only come from the
    // environment.
    psx_rewind_set_enabled(1);
    psx_rewind_configure(1, 2);
    EXPECT_EQ(psx_rewind_enabled(), 0);
    EXPECT_EQ(psx_rewind_toggle(), 0);
}

TEST_F(RewindSettings, BrowserNavigationRepeats) {
    psx_rewind_set_enabled(1);
    psx_rewind_configure(1, 2);
    ASSERT_EQ(psx_rewind_enabled(), 1);
    EXPECT_EQ(psx_rewind_toggle(), 1);  // no snapshots yet: still opens
    EXPECT_EQ(psx_rewind_accept(), 0);  // nothing to load: stays open
    EXPECT_EQ(psx_rewind_is_open(), 1);
    EXPECT_EQ(psx_rewind_cancel(), 1);
    EXPECT_EQ(psx_rewind_is_open(), 0);
    // The first frame after configure arms a capture; the browser blocks frames.
    psx_rewind_note_frame();
    psx_rewind_set_title_blocked(1);
    EXPECT_EQ(psx_rewind_toggle(), 0);
    // Lifted again, so that the block does not outlast this test's own check.
    psx_rewind_set_title_blocked(0);
}

// The slide takes 180 ms, timed from the first present tick after a toggle and not from the toggle
// itself. Opening slows towards the end: at 90 ms half the time has passed, and 1 - 0.5 * 0.5 =
// 0.75.
TEST_F(RewindSettings, SlideEasesInAndOut) {
    psx_rewind_set_enabled(1);
    psx_rewind_configure(1, 2);
    psx_rewind_toggle();
    psx_rewind_present_tick(1000);
    EXPECT_FLOAT_EQ(psx_rewind_slide(), 0.0f);
    psx_rewind_present_tick(1090);
    EXPECT_FLOAT_EQ(psx_rewind_slide(), 0.75f);
    psx_rewind_present_tick(1180);
    EXPECT_FLOAT_EQ(psx_rewind_slide(), 1.0f);
    EXPECT_EQ(psx_rewind_needs_present(), 1);
    psx_rewind_toggle();
    psx_rewind_present_tick(2000);
    // 820 ms have passed since the last tick, but this is the first one after closing began, so
    // the strip is still fully in.
    EXPECT_FLOAT_EQ(psx_rewind_slide(), 1.0f);
    psx_rewind_present_tick(2180);
    EXPECT_FLOAT_EQ(psx_rewind_slide(), 0.0f);
    // Presents are needed until the strip is completely out.
    EXPECT_EQ(psx_rewind_needs_present(), 0);
}
