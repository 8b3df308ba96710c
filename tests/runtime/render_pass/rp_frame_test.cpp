// The frame driver and the rate activation against the host's interpolation
// setters (recorded by the test fakes): the setters in their order, the
// first refusal ending the activation, and the driver's switch between
// blending real frames and holding pass pictures.
#include <gtest/gtest.h>

#include <vector>

#include "psx_cpu_state.h"
#include "psx_render_pass.h"
#include "tests/support/fakes/sink_record.h"

namespace {

int s_status = 0;
std::vector<int> s_flips;
int unavailable(int) { return s_status; }
int flip_shown(int on) { return s_flips.push_back(on), 1; }
const RenderPassBackend kBackend = [] {
    RenderPassBackend b{};
    b.unavailable = unavailable;
    b.set_flip_shown = flip_shown;
    return b;
}();

constexpr uint32_t kNone = 0xFFFFFFFFu;

class RenderPassRate : public ::testing::Test {
protected:
    void SetUp() override {
        render_pass_set_backend(&kBackend);
        peer_sink_reset();
        s_status = 0;
        s_flips.clear();
    }
    void TearDown() override { render_pass_set_backend(nullptr); }
    std::vector<uint32_t> calls() {
        std::vector<uint32_t> c;
        c.swap(peer_sink_log().interp_setters);
        return c;
    }
};

}  // namespace

// Source 1, the flip mode, hold blending, then the rate: the answer is the
// rate setter's, and the first setter that refuses ends the activation.
TEST_F(RenderPassRate, ActivationStopsAtTheFirstRefusingSetter) {
    struct Case {
        uint32_t refusing, flip;
        int answer;
        std::vector<uint32_t> calls;  // (setter, value) pairs: 0 source, 1 blend, 2 rate
        std::vector<int> flips;
    } cases[] = {
        {kNone, 1, 1, {0, 1, 1, 2, 2, 0}, {1}},
        {0, 1, 0, {0, 1}, {}},
        {kNone, 2, 0, {0, 1}, {}},  // no flip mode 2
        {1, 0, 0, {0, 1, 1, 2}, {0}},
        {2, 0, 0, {0, 1, 1, 2, 2, 0}, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "refusing " << c.refusing << ", flip " << c.flip);
        peer_sink_log().interp_refusing = c.refusing;
        s_flips.clear();
        EXPECT_EQ(psx_mod_activate_render_pass_rate(nullptr, nullptr, nullptr, c.flip), c.answer);
        EXPECT_EQ(calls(), c.calls);
        EXPECT_EQ(s_flips, c.flips);
    }
}

// Refused passes fall back to blending real frames once, until the back end
// takes passes again; an activation forgets the fallback, so the next
// refused frame falls back again.
TEST_F(RenderPassRate, TheFrameDriverFallsBackToBlendingUntilPassesRunAgain) {
    CPUState cpu{};
    const PSXModRenderPassFrame frame{20, 1, 0, 0, 0, 320, 240};
    auto run = [&] { return psx_mod_render_pass_frame(&cpu, &frame, [](CPUState*, void*, uint32_t) { return 1; }, nullptr); };
    s_status = RENDER_PASS_REFUSED;
    EXPECT_EQ(run(), 0u) << "nothing planned";
    EXPECT_EQ(calls(), (std::vector<uint32_t>{1, 1}));
    run();
    EXPECT_TRUE(calls().empty()) << "still refused: no change";
    s_status = RENDER_PASS_READY;
    run();
    EXPECT_EQ(calls(), (std::vector<uint32_t>{1, 2})) << "passes again: hold";
    s_status = RENDER_PASS_DISABLED;
    run();
    EXPECT_EQ(calls(), (std::vector<uint32_t>{1, 1}));
    ASSERT_EQ(psx_mod_activate_render_pass_rate(nullptr, nullptr, nullptr, 0), 1);
    calls();
    run();
    EXPECT_EQ(calls(), (std::vector<uint32_t>{1, 1})) << "the activation forgot the fallback";
    const PSXModRenderPassFrame empty{20, 1, 0, 0, 0, 0, 240};
    s_status = RENDER_PASS_READY;
    EXPECT_EQ(psx_mod_render_pass_frame(&cpu, &empty, [](CPUState*, void*, uint32_t) { return 1; }, nullptr), 0u);
    EXPECT_EQ(calls(), (std::vector<uint32_t>{1, 2})) << "a refused frame record still switches the blend";
}

// Plugins ask for the flip mode while their mods are applied, before the
// renderer is up: the renderer that comes up follows it, until the next mod
// selection's reset puts it back.
TEST_F(RenderPassRate, AFlipModeAskedForBeforeTheRendererHoldsUntilTheNextReset) {
    render_pass_set_backend(nullptr);
    ASSERT_EQ(psx_mod_activate_render_pass_rate(nullptr, nullptr, nullptr, 1), 1);
    render_pass_set_backend(&kBackend);
    EXPECT_EQ(s_flips, std::vector<int>{1});
    render_pass_reset_session();
    render_pass_set_backend(nullptr);
    render_pass_set_backend(&kBackend);
    EXPECT_EQ(s_flips, (std::vector<int>{1, 0, 0})) << "reset, then the next renderer";
}
