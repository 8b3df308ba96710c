// Drawing threads must give the pixels of one thread: the same primitive
// stream (every primitive kind, blending, mask bits, texture windows,
// filtering, precise and perspective vertices, drawing into a texture page that later
// primitives sample, primitives that sample what they draw, fills and copies
// in between) drawn with 1 thread and with several, at every scale, must
// leave VRAM, the shadow and the wide surface word for word equal, and read
// out the same picture.
#include <sched.h>

#include "sw_scene.h"
#include "tests/support/sw_threads.h"

using namespace sw_scene;

TEST(SwThreads, EveryScaleAndThreadCountDrawsWhatOneThreadDraws) {
    gpu_vram_dirty_set_tracking(1);
    for (int scale : {1, 2, 4}) {
        const Image one = render(1, scale, 99);
        ASSERT_FALSE(one.vram.empty());
        for (int threads : {2, 3, 8}) {
            const Image many = render(threads, scale, 99);
            const size_t v = first_difference(one.vram, many.vram);
            EXPECT_EQ(v, SIZE_MAX) << "VRAM word " << v % 1024 << "," << v / 1024 << " at scale " << scale << " with "
                                   << threads << " threads";
            const size_t s = first_difference(one.shadow, many.shadow);
            EXPECT_EQ(s, SIZE_MAX) << "shadow word " << s << " at scale " << scale << " with " << threads << " threads";
            EXPECT_TRUE(one.wide == many.wide) << "wide surface at scale " << scale << " with " << threads << " threads";
            EXPECT_TRUE(one.picture == many.picture) << "read-out at scale " << scale << " with " << threads << " threads";
        }
    }
    gpu_vram_dirty_set_tracking(0);
    sw_renderer_set_threads(0);
    sw_renderer_set_scale(1);
}

TEST(SwThreads, TheThreadCountIsASettingWithADefault) {
    EXPECT_GE(sw_renderer_default_threads(), 1);
    EXPECT_LE(sw_renderer_default_threads(), 8);
    sw_renderer_set_threads(3);
    EXPECT_EQ(sw_renderer_threads(), 3);
    sw_renderer_set_threads(64);
    EXPECT_EQ(sw_renderer_threads(), 8);
    sw_renderer_set_threads(0);
    EXPECT_EQ(sw_renderer_threads(), sw_renderer_default_threads());
}

// The default follows the cores the process may run on: all of them on one
// or two, one left over from three on, at most eight.
TEST(SwThreads, TheDefaultFollowsTheCoresThisThreadMayUse) {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    const int available = CPU_COUNT(&allowed);
    struct Case {
        int cores, threads;
    };
    for (const Case c : {Case{1, 1}, Case{2, 2}, Case{3, 2}, Case{4, 3}}) {
        if (c.cores > available) continue;
        cpu_set_t some;
        CPU_ZERO(&some);
        for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < c.cores; ++cpu)
            if (CPU_ISSET(cpu, &allowed)) CPU_SET(cpu, &some), ++taken;
        // A failure must not leave the rest of the tests pinned.
        const bool pinned = sched_setaffinity(0, sizeof some, &some) == 0;
        EXPECT_TRUE(pinned) << c.cores << " cores";
        if (pinned) {
            EXPECT_EQ(sw_renderer_default_threads(), c.threads) << c.cores << " cores";
        }
        ASSERT_EQ(sched_setaffinity(0, sizeof allowed, &allowed), 0);
    }
    if (available >= 10) {
        EXPECT_EQ(sw_renderer_default_threads(), 8);
    }
}
