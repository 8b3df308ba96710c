// The resampling ring: set-up errors, capacity and start-up, overflow,
// rate correction bounds and a minute of drifting clocks.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "audio/rab_buffer.h"

namespace {

RabConfig startup_config() {
    RabConfig c;
    rab_config_defaults(&c);
    c.input_rate = 44100;
    c.output_rate = 44100;
    return c;
}

struct Ring {
    RabBuffer rb{};
    explicit Ring(const RabConfig& c) { EXPECT_EQ(rab_init(&rb, &c), 0); }
    ~Ring() { rab_free(&rb); }
};

void push_tone(RabBuffer* rb, uint64_t& t, int32_t n) {
    std::vector<int16_t> f((size_t)n * 2);
    for (int32_t i = 0; i < n; ++i, ++t) f[i * 2] = f[i * 2 + 1] = (int16_t)(8000 * std::sin(t * 0.031));
    rab_push(rb, f.data(), n);
}

TEST(RabBuffer, InitRejectsBadConfigurations) {
    RabBuffer rb{};
    RabConfig c = startup_config();
    EXPECT_EQ(rab_init(nullptr, &c), 1);
    EXPECT_EQ(rab_init(&rb, nullptr), 1);
    struct Case {
        void (*edit)(RabConfig&);
        int want;
    } cases[] = {
        {[](RabConfig& x) { x.channels = 3; }, 2}, {[](RabConfig& x) { x.taps = 31; }, 3},
        {[](RabConfig& x) { x.taps = 2; }, 3},     {[](RabConfig& x) { x.phases = 8; }, 4},
        {[](RabConfig& x) { x.input_rate = 0; }, 5}, {[](RabConfig& x) { x.output_rate = -1; }, 5},
    };
    for (const Case& k : cases) {
        RabConfig x = startup_config();
        k.edit(x);
        EXPECT_EQ(rab_init(&rb, &x), k.want);
    }
}

TEST(RabBuffer, CapacityFilterRowsAndStartUpFigures) {
    Ring r(startup_config());
    EXPECT_EQ(r.rb.capacity, 12382);
    EXPECT_DOUBLE_EQ(r.rb.read_pos, 15.0);
    for (int p = 0; p < 512; p += 37) {
        double sum = 0;
        for (int j = 0; j < 32; ++j) sum += r.rb.table[p * 32 + j];
        EXPECT_NEAR(sum, 1.0, 1e-5);
    }
    // Silence and no underruns until 7,953 frames are in.
    uint64_t t = 0;
    std::vector<int16_t> out(2 * 64);
    push_tone(&r.rb, t, 7952);
    rab_pull(&r.rb, out.data(), 64);
    for (int16_t s : out) EXPECT_EQ(s, 0);
    EXPECT_FALSE(r.rb.started);
    EXPECT_EQ(r.rb.underrun_frames, 0u);
    push_tone(&r.rb, t, 1);
    rab_pull(&r.rb, out.data(), 64);
    EXPECT_TRUE(r.rb.started);
    EXPECT_EQ(r.rb.underrun_frames, 0u);
    // Fades in over 3 ms (132 frames): the gain climbs, never jumps.
    EXPECT_NEAR(r.rb.gain, 64.0 / 132.3, 1e-3);
}

TEST(RabBuffer, OverflowDropsOldestKeepsNewest) {
    Ring r(startup_config());
    uint64_t t = 0;
    push_tone(&r.rb, t, 12382 + 100);
    EXPECT_GT(r.rb.overflow_frames, 0u);
    EXPECT_EQ((double)r.rb.write_count - r.rb.read_pos, 12381.0);
    // The newest frame is still in the ring.
    int16_t last = (int16_t)(8000 * std::sin((t - 1) * 0.031));
    const float* slot = r.rb.ring + ((r.rb.write_count - 1) % r.rb.capacity) * 2;
    EXPECT_NEAR(slot[0] * 32768.0, last, 0.5);
}

TEST(RabBuffer, CorrectionZeroAtTargetAndSlewBoundedAway) {
    {
        Ring r(startup_config());
        uint64_t t = 0;
        std::vector<int16_t> out(2 * 441);
        push_tone(&r.rb, t, 7953);  // exactly the target
        for (int i = 0; i < 100; ++i) {
            rab_pull(&r.rb, out.data(), 441);
            push_tone(&r.rb, t, (int32_t)std::lround(441 * r.rb.step));
            EXPECT_LT(std::fabs(r.rb.correction), 1e-4);
        }
    }
    {
        // Fill held at twice the target: the error approaches 1, the wanted
        // correction hits the 0.5 % limit and the correction slews at 0.75 %/s.
        RabConfig c = startup_config();
        c.target_ms = 100;  // twice the target still fits the 280 ms ring
        Ring r(c);
        uint64_t t = 0;
        std::vector<int16_t> out(2 * 441);
        push_tone(&r.rb, t, 4410 * 2 + 15);
        double prev = 0;
        for (int i = 0; i < 200; ++i) {
            rab_pull(&r.rb, out.data(), 441);
            double dt = 441 * 1000.0 / 44100;
            EXPECT_LE(r.rb.correction - prev, 0.0075 * dt / 1000 + 1e-12);
            EXPECT_LE(r.rb.correction, 0.005 + 1e-12);
            prev = r.rb.correction;
            double consumed = 441 * r.rb.step;
            push_tone(&r.rb, t, (int32_t)std::lround(consumed));
        }
        EXPECT_GT(r.rb.filtered_error, 0.95);
        EXPECT_NEAR(r.rb.correction, 0.005, 1e-9);
    }
}

// A minute of a host device clock 0.5 % away from the guest's, with 1,024-frame
// callbacks and 735-frame VBlank pumps, in both directions: no underrun, no overflow.
TEST(RabBuffer, AMinuteOfDriftNeverUnderruns) {
    for (double ratio : {1.005, 0.995}) {
        Ring r(startup_config());
        uint64_t t = 0;
        std::vector<int16_t> out(2 * 1024);
        double next_pull = 0, next_push = 0;
        const double pull_period = 1024 / (44100 * ratio), push_period = 735 / 44100.0;
        while (next_push < 60.0) {
            if (next_push <= next_pull) {
                push_tone(&r.rb, t, 735);
                next_push += push_period;
            } else {
                rab_pull(&r.rb, out.data(), 1024);
                next_pull += pull_period;
            }
        }
        EXPECT_TRUE(r.rb.started);
        EXPECT_EQ(r.rb.underrun_frames, 0u) << ratio;
        EXPECT_EQ(r.rb.overflow_frames, 0u) << ratio;
        EXPECT_LT(std::fabs(r.rb.correction), 0.005 + 1e-12);
    }
}

}  // namespace
