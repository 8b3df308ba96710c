// A loop copy's multiplier ready cycle, held as a 32-bit count from the
// copy's entry: every wait comes out as the full-width form's, with the
// ready cycle far behind the clock (held at the bound) and near it.
#include <gtest/gtest.h>

#include "psx_codegen_inline.h"

TEST(GeneratedMultiplier, NearReadyCycleWaitsAsTheFullOne) {
    const uint64_t base = 0x1'2345'6789ull;
    const struct {
        int64_t ready;  // from base
        uint32_t cyc;   // the accumulator at the wait
    } cases[] = {
        {-3'000'000'000ll, 0},    {-3'000'000'000ll, 0x0FFFFFFFu}, {-(1ll << 31) - 5, 7},
        {-(1ll << 30) - 1, 100},  {-5, 0},                         {0, 0},
        {1, 0},                   {2, 0},                          {14, 3},
        {0x0FFFFFF0ll, 0x0FFFFFE0u}, {0x0FFFFFF0ll, 0x0FFFFFEFu},  {3'000'000'000ll, 0x0FFFFFFFu},
    };
    for (const auto& c : cases) {
        uint64_t full = base + (uint64_t)c.ready;
        const uint64_t full_wait = psx_gen_muldiv_wait_at(&full, base + c.cyc);
        int32_t near = psx_gen_muldiv_near(base + (uint64_t)c.ready, base);
        const int32_t near0 = near;
        uint32_t cyc = c.cyc;
        uint8_t shadow = 0;
        psx_gen_muldiv_wait_in(&near, &cyc, 0, &shadow);
        if (c.ready <= (1ll << 30)) {
            EXPECT_EQ(cyc - c.cyc, full_wait) << c.ready << " " << c.cyc;
            // Written back only where the wait changed it, then exactly.
            const uint64_t back = near != near0 ? base + (int64_t)near : base + (uint64_t)c.ready;
            EXPECT_EQ(back, full) << c.ready << " " << c.cyc;
        } else {
            EXPECT_EQ(near, int32_t(1) << 30);  // beyond any latency: held at the bound
        }
    }
    // A multiply in the copy and its wait: the latency less the cycles between.
    int32_t near = psx_gen_muldiv_near(base - 100, base);
    psx_gen_muldiv_set_at(&near, 14, 40, 0);
    uint32_t cyc = 43, rv = 0x05;
    psx_gen_muldiv_stall_at(&near, &cyc, 0, &rv);
    EXPECT_EQ(cyc, 54u);
    EXPECT_EQ(rv, 0u);  // the wait used up the absorbing register's count
}
