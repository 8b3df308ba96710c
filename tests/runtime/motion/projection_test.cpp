// Projection capture and replay through the GTE's hook: pairing between
// frames, substitution inside render passes, and the guards.
#include <gtest/gtest.h>

#include <cstring>

#include "psx_motion.h"
#include "psx_cpu_state.h"
#include "psx_cycles.h"
#include "psx_gte.h"
#include "psx_gte_controls.h"

namespace {

// Captures the projection commands of two frames, pairs them, and replays the second frame with
// translations moved back towards the first. Capture and replay share one global hook,
// g_psx_projection_command, and the tests call it the way the GTE would. Capture works only
// outside a render pass and replay only inside one, so the pass flag has to be set and cleared
// around the right calls. A replayed command is found by its call site and the inputs loaded in
// the registers, and each record serves once per replay.
constexpr uint32_t kRtps = 0x01, kRtpt = 0x30;

// Sets the flag for a scope. Leaving it writes 0 instead of the earlier value, so these must not
// be nested.
struct PassScope {
    explicit PassScope(int on) { g_psx_render_pass_active = on; }
    ~PassScope() { g_psx_render_pass_active = 0; }
};

// Declared first in each test, hence destroyed last: the hook and the pass flag are global, and
// this keeps a test that stops early from passing them on to the next.
struct Session {
    ~Session() {
        psx_projection_reset_session();
        g_psx_render_pass_active = 0;
    }
};

void load(CPUState& cpu, int32_t tx, int32_t ty, int32_t tz, int16_t r11 = 4096) {
    // Rotation elements are packed two to a register, the first in the low half. The cast stops a
    // negative R11 from spreading its sign bits into R12.
    cpu.cop2c[0] = uint16_t(r11);
    cpu.cop2c[1] = 0;
    cpu.cop2c[2] = 4096;
    cpu.cop2c[3] = 0;
    cpu.cop2c[4] = 4096;
    cpu.cop2c[5] = uint32_t(tx);
    cpu.cop2c[6] = uint32_t(ty);
    cpu.cop2c[7] = uint32_t(tz);
}

CPUState cpu_with(int32_t tx, uint32_t site = 0x80012340u) {
    CPUState cpu{};
    // The return address register stands for the call site, which is part of what identifies a
    // command.
    cpu.r[31] = site;
    cpu.cop2d[0] = (uint32_t(uint16_t(-50)) << 16) | 100;  // V0 y = -50, x = 100
    cpu.cop2d[1] = 300;
    load(cpu, tx, 0, 1000);
    return cpu;
}

// Issues the command through the hook as the GTE does.
int issue(CPUState& cpu, uint32_t cmd) { return g_psx_projection_command ? g_psx_projection_command(&cpu, cmd) : 0; }

// One real frame: capture, the guest's projections, pairing.
void frame(ProjectionHistory* h, int32_t tx, int count = 1, uint32_t cmd = kRtps) {
    // Each command gets a freshly built CPU state, so repeated commands in a frame are identical
    // in site and inputs. Ending the capture pairs it with the one before, so it takes two calls
    // of this helper to get a pair.
    psx_projection_capture_begin(h);
    for (int i = 0; i < count; ++i) {
        CPUState cpu = cpu_with(tx);
        issue(cpu, cmd);
    }
    psx_projection_capture_end(h, 1, 1000);
}

TEST(Projection, CreateLimits) {
    Session s;
    EXPECT_EQ(psx_projection_create(0), nullptr);
    // The capacity limit is inclusive: 262144 records are accepted and one more is refused.
    EXPECT_EQ(psx_projection_create(262145), nullptr);
    ProjectionHistory* h = psx_projection_create(262144);
    ASSERT_NE(h, nullptr);
    psx_projection_destroy(h);
    ProjectionStats st;
    // Filled with ones beforehand, so the comparison shows that the call clears the struct even
    // without a history.
    std::memset(&st, 0xFF, sizeof st);
    psx_projection_stats(nullptr, &st);
    const ProjectionStats zero{};
    EXPECT_EQ(std::memcmp(&st, &zero, sizeof st), 0);
}

TEST(Projection, ReplayBlendsBetweenFrames) {
    Session s;
    ProjectionHistory* h = psx_projection_create(16);
    frame(h, 0);
    frame(h, 200);
    ProjectionStats st;
    psx_projection_stats(h, &st);
    EXPECT_EQ(st.captured, 1u);
    EXPECT_EQ(st.paired, 1u);
    EXPECT_EQ(st.moving, 1u);
    EXPECT_EQ(g_psx_projection_command, nullptr);  // capture end unhooks

    psx_projection_replay_begin(h, 32768);
    EXPECT_EQ(g_psx_projection_command, nullptr);  // only inside a render pass
    {
        PassScope pass(1);
        // Positions are 16.16 fractions of the way from the earlier frame to the later. 32768 is
        // half, giving 100 between 0 and 200; 70000 lies past the end and is held at 200 instead
        // of running on to about 213.
        for (uint32_t pos : {32768u, 65536u, 70000u}) {
            psx_projection_replay_begin(h, pos);
            CPUState cpu = cpu_with(200);
            EXPECT_EQ(issue(cpu, kRtps), 1) << pos;
            EXPECT_EQ(int32_t(cpu.cop2c[5]), pos == 32768 ? 100 : 200);
            EXPECT_EQ(cpu.cop2c[4], 4096u);
            // Used once per replay: the same command again is not substituted.
            CPUState again = cpu_with(200);
            EXPECT_EQ(issue(again, kRtps), 0);
            psx_projection_replay_end(h);
        }
        psx_projection_stats(h, &st);
        // Three replays have each substituted one command, yet the count is 1: it covers the
        // latest replay, not the sum.
        EXPECT_EQ(st.replayed, 1u);
        // Another call site or other inputs find no record.
        psx_projection_replay_begin(h, 32768);
        CPUState other = cpu_with(200, 0x80099990u);
        EXPECT_EQ(issue(other, kRtps), 0);
        // One unit of translation is enough to miss the record, because inputs are matched exactly
        // and not by nearness.
        CPUState moved = cpu_with(201);
        EXPECT_EQ(issue(moved, kRtps), 0);
    }
    // A replay that outlived its pass switches itself off.
    CPUState late = cpu_with(200);
    // The replay begun above was never ended, but its pass is over. The hook notices this on the
    // next command, declines it and removes itself.
    EXPECT_EQ(issue(late, kRtps), 0);
    EXPECT_EQ(g_psx_projection_command, nullptr);
    psx_projection_destroy(h);
}

TEST(Projection, ThroughTheGte) {
    Session s;
    ProjectionHistory* h = psx_projection_create(16);
    frame(h, 0);
    frame(h, 200);
    // The projection with the halfway translation, computed plainly.
    CPUState plain = cpu_with(100);
    plain.cop2c[26] = 300;  // H
    // This runs while nothing is hooked, since capture has ended and replay has not begun. It
    // therefore gives a reference that the substitution cannot affect.
    gte_execute(&plain, kRtps);
    PassScope pass(1);
    psx_projection_replay_begin(h, 32768);
    CPUState cpu = cpu_with(200);
    cpu.cop2c[26] = 300;
    // The key covers the inputs the guest loaded, not H.
    gte_execute(&cpu, kRtps);
    EXPECT_EQ(cpu.cop2d[14], plain.cop2d[14]);  // SXY2
    // The blended translation is in place only while the command executes. The guest must find the
    // 200 it loaded, or its later calculations would start from the blend.
    EXPECT_EQ(cpu.cop2c[5], 200u);              // the registers are restored
    psx_projection_replay_end(h);
    psx_projection_destroy(h);
}

TEST(Projection, PairingGuards) {
    Session s;
    struct Case {
        const char* what;
        int32_t tx0, tx1;
        int16_t r11_1;
        uint32_t paired, rejected;
    };
    // The two rows fail to substitute for different reasons: 5000 units is too far to pair at all,
    // while an unchanged command pairs but does not count as moving, as blending it would change
    // nothing.
    const Case cases[] = {
        {"a jump over max_move", 0, 5000, 4096, 0, 1},
        {"unchanged", 0, 0, 4096, 1, 0},
    };
    for (const Case& c : cases) {
        ProjectionHistory* h = psx_projection_create(4);
        frame(h, c.tx0);
        frame(h, c.tx1);
        ProjectionStats st;
        psx_projection_stats(h, &st);
        EXPECT_EQ(st.paired, c.paired) << c.what;
        EXPECT_EQ(st.rejected, c.rejected) << c.what;
        EXPECT_EQ(st.moving, 0u) << c.what;
        // Lives until the end of the iteration. The flag must be clear again by then, because the
        // next row's captures would be refused during a pass.
        PassScope pass(1);
        psx_projection_replay_begin(h, 32768);
        CPUState cpu = cpu_with(c.tx1);
        EXPECT_EQ(issue(cpu, kRtps), 0) << c.what;  // never substituted
        psx_projection_stats(h, &st);
        EXPECT_EQ(st.replayed, 0u);
        psx_projection_replay_end(h);
        psx_projection_destroy(h);
    }
    // A rotation turned by more than 1.2 radians is rejected as well.
    ProjectionHistory* h = psx_projection_create(4);
    psx_projection_capture_begin(h);
    CPUState a = cpu_with(0);
    issue(a, kRtps);
    psx_projection_capture_end(h, 1, 1000);
    psx_projection_capture_begin(h);
    // The translation is the same in both frames, so only the rotation can cause the rejection.
    CPUState b = cpu_with(0);
    b.cop2c[0] = uint16_t(-4096);  // R11 = -1 and R22 = -1: a half turn about Z
    b.cop2c[2] = uint16_t(-4096);
    issue(b, kRtps);
    psx_projection_capture_end(h, 1, 1000);
    ProjectionStats st;
    psx_projection_stats(h, &st);
    EXPECT_EQ(st.rejected, 1u);
    psx_projection_destroy(h);
}

TEST(Projection, OverflowDisablesPairingForTwoFrames) {
    Session s;
    ProjectionHistory* h = psx_projection_create(2);
    // The history holds two records, and the translation steps of 10 are small, so only the
    // overflow can prevent pairing here.
    frame(h, 0, 2);
    frame(h, 10, 3);  // one too many
    ProjectionStats st;
    psx_projection_stats(h, &st);
    EXPECT_EQ(st.overflow, 1u);
    EXPECT_EQ(st.paired, 0u);
    EXPECT_EQ(st.unmatched, 2u);
    // This frame fits, but the one before it was incomplete and cannot serve as its partner. The
    // next frame has a complete predecessor, and both of its commands pair.
    frame(h, 20, 2);
    psx_projection_stats(h, &st);
    EXPECT_EQ(st.paired, 0u);
    frame(h, 30, 2);
    psx_projection_stats(h, &st);
    EXPECT_EQ(st.paired, 2u);
    psx_projection_destroy(h);
}

TEST(Projection, RepeatedCommandsUseSuccessiveRecords) {
    Session s;
    ProjectionHistory* h = psx_projection_create(8);
    // Two identical RTPT per frame; the pairing takes the nearest record.
    frame(h, 0, 2, kRtpt);
    frame(h, 100, 2, kRtpt);
    ProjectionStats st;
    psx_projection_stats(h, &st);
    EXPECT_EQ(st.captured, 2u);
    EXPECT_EQ(st.paired, 2u);
    PassScope pass(1);
    psx_projection_replay_begin(h, 32768);
    // One command more than there are records: the first two each use up a record with the same
    // key, and the third finds none left.
    for (int i = 0; i < 3; ++i) {
        CPUState cpu = cpu_with(100);
        EXPECT_EQ(issue(cpu, kRtpt), i < 2 ? 1 : 0) << i;
    }
    psx_projection_replay_end(h);
    psx_projection_destroy(h);
}

TEST(Projection, CaptureRefusedDuringAPass) {
    Session s;
    ProjectionHistory* h = psx_projection_create(8);
    {
        PassScope pass(1);
        psx_projection_capture_begin(h);
        EXPECT_EQ(g_psx_projection_command, nullptr);
    }
    psx_projection_capture_begin(h);
    EXPECT_NE(g_psx_projection_command, nullptr);
    psx_projection_invalidate(h);
    EXPECT_EQ(g_psx_projection_command, nullptr);
    // Capture is started again because invalidating has already removed the hook; without this the
    // check after the reset would pass by itself.
    psx_projection_capture_begin(h);
    psx_projection_reset_session();
    EXPECT_EQ(g_psx_projection_command, nullptr);
    psx_projection_destroy(h);
}

}  // namespace
