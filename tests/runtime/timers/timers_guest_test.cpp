// A guest program programs the root counters; the interrupt raises it causes
// arrive at the cycles the counters' clocks give.
#include <gtest/gtest.h>

#include "tests/runtime/dma/guest_runner.h"

namespace {

struct Case {
    int counter;
    uint64_t interval;  // guest cycles between raises
    size_t irqs;
};

TEST(TimersGuest, EachCounterSourceAndModeRaisesOnTime) {
    device_env_reset();
    CPUState cpu;
    guest_load(cpu, TIMERS_GUEST_EXE);
    ASSERT_EQ(guest_run(cpu, 20000000), 1u);
    const Case cases[] = {
        {0, 300, 3}, {0, 200, 3}, {1, 500, 3}, {1, 2 * 2146, 3}, {2, 700, 3},
        {2, 720, 3}, {2, 200, 2}, {0, 0, 1},   {1, 0x10000, 2},
    };
    std::vector<RaisedIrq> timer_raises;
    for (const RaisedIrq& r : raised_irqs())
        if (r.line >= 4 && r.line <= 6) timer_raises.push_back(r);
    size_t at = 0;
    for (const Case& c : cases) {
        ASSERT_LE(at + c.irqs, timer_raises.size());
        for (size_t i = 0; i < c.irqs; ++i) {
            EXPECT_EQ(timer_raises[at + i].line, 4 + c.counter);
            if (i > 0) {
                EXPECT_EQ(timer_raises[at + i].cycle - timer_raises[at + i - 1].cycle, c.interval)
                    << "counter " << c.counter << " raise " << i;
            }
        }
        at += c.irqs;
    }
    EXPECT_EQ(at, timer_raises.size());
    EXPECT_EQ(guest_word(0x80000200 + 4 * 7), 0u);  // one-shot cleared its enables
}

}  // namespace
