// Per-frame latency stamps and their two JSON forms, on a scripted clock.
#include <gtest/gtest.h>

#include <string>

#include "diag/latency_ring_clock.h"
#include "psx_latency_ring.h"
#include "psx_starvation.h"

namespace {

uint64_t g_now = 0;
uint64_t fake_now() { return g_now; }

std::string summary(int window) {
    char buf[2048];
    const int n = latency_ring_summary_json(buf, sizeof buf, window);
    EXPECT_LT(size_t(n), sizeof buf);
    return buf;
}

std::string dump(int count, size_t size = 16384) {
    std::string buf(size, '\0');
    const int n = latency_ring_dump_json(buf.data(), size, count);
    buf.resize(std::min(size_t(n), size - 1));
    return buf;
}

}  // namespace

// One binary, one ring: the cases run in order on the same process state.
TEST(LatencyRing, StampsSummaryAndDump) {
    uint64_t (*const real_clock)() = latency_ring_now_us;
    latency_ring_now_us = fake_now;
    // Before the first frame.
    latency_ring_mark(1);
    latency_ring_restamp_input();
    EXPECT_EQ(dump(10), "[]");
    EXPECT_EQ(summary(0),
              "{\"backend\":\"?\",\"present_mode\":1,\"frames\":0,"
              "\"frame_period\":{\"mean_us\":0.0,\"min_us\":0.0,\"max_us\":0.0,\"p50_us\":0.0,\"p95_us\":0.0,\"n\":0},"
              "\"input_to_swap\":{\"mean_us\":0.0,\"min_us\":0.0,\"max_us\":0.0,\"p50_us\":0.0,\"p95_us\":0.0,\"n\":0},"
              "\"swap_block\":{\"mean_us\":0.0,\"min_us\":0.0,\"max_us\":0.0,\"p50_us\":0.0,\"p95_us\":0.0,\"n\":0},"
              "\"input_to_paced\":{\"mean_us\":0.0,\"min_us\":0.0,\"max_us\":0.0,\"p50_us\":0.0,\"p95_us\":0.0,\"n\":0}}");

    latency_ring_set_backend("opengl-with-a-very-long-name");
    latency_ring_set_backend(nullptr);
    latency_ring_set_present_mode(0);
    // Ten frames 1000 us apart; frame i paces i+1 us after its input and
    // swaps from +100 to +100+i+1 (so the swap blocks are 1..10 us). The
    // last frame never swaps.
    for (int i = 0; i < 11; ++i) {
        g_now = 1000000 + uint64_t(i) * 1000;
        latency_ring_frame_begin();
        g_now += uint64_t(i) + 1;
        latency_ring_mark(1);
        if (i == 10) break;
        g_now = 1000000 + uint64_t(i) * 1000 + 100;
        latency_ring_mark(2);
        g_now += uint64_t(i) + 1;
        latency_ring_mark(3);
        latency_ring_mark(4);  // not a mark: ignored
    }
    const std::string s = summary(240);
    EXPECT_EQ(s.rfind("{\"backend\":\"opengl-with-a-v\",\"present_mode\":0,\"frames\":11,", 0), 0u) << s;
    EXPECT_NE(s.find("\"frame_period\":{\"mean_us\":1000.0,\"min_us\":1000.0,\"max_us\":1000.0,\"p50_us\":1000.0,"
                     "\"p95_us\":1000.0,\"n\":10}"),
              std::string::npos)
        << s;
    EXPECT_NE(s.find("\"swap_block\":{\"mean_us\":5.5,\"min_us\":1.0,\"max_us\":10.0,\"p50_us\":6.0,\"p95_us\":10.0,"
                     "\"n\":10}"),
              std::string::npos)
        << s;
    EXPECT_NE(s.find("\"input_to_swap\":{\"mean_us\":100.0,\"min_us\":100.0,\"max_us\":100.0,\"p50_us\":100.0,"
                     "\"p95_us\":100.0,\"n\":10}"),
              std::string::npos)
        << s;
    EXPECT_NE(s.find("\"input_to_paced\":{\"mean_us\":6.0,\"min_us\":1.0,\"max_us\":11.0,\"p50_us\":6.0,"
                     "\"p95_us\":11.0,\"n\":11}"),
              std::string::npos)
        << s;
    // A window of one frame: only the unswapped last frame.
    EXPECT_NE(summary(1).find("\"swap_block\":{\"mean_us\":0.0,\"min_us\":0.0,\"max_us\":0.0,\"p50_us\":0.0,"
                              "\"p95_us\":0.0,\"n\":0}"),
              std::string::npos);

    EXPECT_EQ(dump(2), "[{\"f\":9,\"input\":0.0,\"paced\":10.0,\"swap_begin\":100.0,\"swap_end\":110.0},"
                       "{\"f\":10,\"input\":1000.0,\"paced\":1011.0,\"swap_begin\":-1.0,\"swap_end\":-1.0}]");
    const std::string all = dump(10000);
    EXPECT_EQ(all.rfind("[{\"f\":0,\"input\":0.0,", 0), 0u) << all;

    // Re-stamping input moves the newest frame's input only.
    g_now = 1011000;
    latency_ring_restamp_input();
    EXPECT_NE(dump(1).find("{\"f\":10,\"input\":0.0,\"paced\":-989.0"), std::string::npos) << dump(1);

    // A small buffer stops listing once fewer than 128 bytes are free, and
    // still closes the list.
    char small[200];
    const int n = latency_ring_dump_json(small, sizeof small, 10);
    const std::string cut = small;
    EXPECT_EQ(size_t(n), cut.size());
    EXPECT_EQ(cut.back(), ']');
    EXPECT_EQ(cut.rfind("[{\"f\":1,", 0), 0u) << cut;
    EXPECT_EQ(cut.find("\"f\":3,"), std::string::npos) << cut;
    latency_ring_now_us = real_clock;
}

TEST(LatencyRing, StarvationRingStaysEmpty) {
    starvation_watchdog_heartbeat();
    EXPECT_EQ(starvation_ring_total(), 0u);
}
