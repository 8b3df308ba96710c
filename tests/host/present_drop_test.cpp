// The drop rule of presents made on the emulation thread: a picture that
// cost more than half a frame makes the next ones go undrawn until the time
// is made up, never more than three in a row; cheap pictures drop nothing.
#include <gtest/gtest.h>

#include "host/present_drop.h"

namespace {

constexpr double kPeriod = 16.683;

// Presents every frame at the given cost; the pattern of drawn (1) and
// dropped (0) frames.
std::string pattern(double cost_ms, int frames) {
    PresentDrop d;
    std::string out;
    for (int i = 0; i < frames; ++i) {
        if (present_drop_next(d, kPeriod)) {
            out += '0';
            continue;
        }
        out += '1';
        present_drop_note(d, cost_ms, kPeriod);
    }
    return out;
}

}  // namespace

TEST(PresentDrop, SlowPicturesAreDroppedToKeepThePace) {
    const struct {
        double cost_ms;
        const char* pattern;
    } cases[] = {
        {2.0, "11111111"},      // cheap: every frame drawn
        {8.0, "11111111"},      // within half a frame
        {20.0, "10101010"},     // 11.7 ms over: one frame pays it back
        {30.0, "10010010"},     // 21.7 ms over: two frames
        {200.0, "10001000"},    // far behind: still every fourth frame drawn
    };
    for (const auto& c : cases) EXPECT_EQ(pattern(c.cost_ms, 8), c.pattern) << c.cost_ms << " ms";
}

TEST(PresentDrop, NoPeriodNoDrops) {
    PresentDrop d;
    present_drop_note(d, 100.0, 0);
    EXPECT_FALSE(present_drop_next(d, 0));
}
