// Motion tracking over guest memory: frame pairing, limits, rotation
// blending and the values written back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "psx_motion.h"
#include "psx_bus.h"
#include "tests/support/core_memory.h"

namespace {

// Runs the motion set through its cycle against guest memory. A frame is begun with a tag and
// values at guest addresses are tracked; after a second such frame, prepare pairs the two, and the
// blend is read back or applied to memory. Tracking records what memory holds at that moment, so a
// value has to be written before the track call meant to capture it. A paired value moves from the
// earlier frame towards the later one, while an unpaired one keeps the later value. The last test
// needs neither a set nor guest memory, because it blends matrix structs directly.
constexpr uint32_t kBase = 0x80010000u;

// Sets up guest memory from a zeroed 512 KiB image. A test that reads or writes guest addresses
// constructs one of these first, since the word, half and matrix accessors work on that memory.
struct Guest {
    Guest() {
        std::vector<uint8_t> rom(0x80000, 0);
        memory_init_from_buffer(rom.data(), rom.size());
    }
};

void put_matrix(uint32_t a, const int16_t m[9], int32_t tx, int32_t ty, int32_t tz) {
    PSXMotionMatrix mm{};
    // The size has to come from the struct member: the parameter m is really a pointer, so sizeof
    // m would copy only a pointer's worth of the 18 bytes.
    std::memcpy(mm.m, m, sizeof mm.m);
    mm.t[0] = tx, mm.t[1] = ty, mm.t[2] = tz;
    psx_motion_write_matrix(a, &mm, 1);
}

void put_vec32(uint32_t a, int32_t x, int32_t y, int32_t z) {
    psx_mod_write_word(a, uint32_t(x));
    psx_mod_write_word(a + 4, uint32_t(y));
    psx_mod_write_word(a + 8, uint32_t(z));
}

// Rows of three in 4.12 fixed point, so 4096 is 1.0. kZ90 is a quarter turn about Z. kMirror
// negates the third row, which makes its determinant -1, so no rotation leads to it from
// kIdentity.
const int16_t kIdentity[9] = {4096, 0, 0, 0, 4096, 0, 0, 0, 4096};
const int16_t kZ90[9] = {0, -4096, 0, 4096, 0, 0, 0, 0, 4096};
const int16_t kMirror[9] = {4096, 0, 0, 0, 4096, 0, 0, 0, -4096};

// The expected value is 32-bit FNV-1a over 12 bytes, four for each argument. The second check
// shows that position counts: the same 1 in the first or the third argument gives different
// hashes.
TEST(Motion, IdentityHash) {
    uint32_t h = 0x811C9DC5u;
    for (int i = 0; i < 12; ++i) h *= 16777619u;  // XOR with zero bytes changes nothing
    EXPECT_EQ(psx_motion_identity(0, 0, 0), h);
    EXPECT_NE(psx_motion_identity(1, 0, 0), psx_motion_identity(0, 0, 1));
}

TEST(Motion, TagsAndChangeLimitDecidePairing) {
    Guest g;
    struct Case {
        uint32_t tag0, tag1;
        double limit;
        // Expected outcome for the one tracked entry. Each row has exactly one of these set to 1:
        // the entry is paired, refused by the limit, or left without a partner.
        uint32_t pairs, rejected, unmatched;
    };
    // Tags must advance for frames to pair: a step of 1 pairs, while a step of 9 or a repeated tag
    // leaves the entry unmatched. The change limit is scaled by the step, so 10 to 13 allows 120
    // units and 10 to 12 only 80, against a move of 100.
    const Case cases[] = {
        {10, 11, 0, 1, 0, 0},   {10, 19, 0, 0, 0, 1},  {10, 10, 0, 0, 0, 1},
        {10, 13, 40, 1, 0, 0},  // 100 units within 3 x 40
        {10, 12, 40, 0, 1, 0},  // not within 2 x 40
    };
    for (const Case& c : cases) {
        PSXMotionSet* s = psx_motion_set_create(8);
        ASSERT_NE(s, nullptr);
        psx_motion_begin(s, c.tag0);
        put_vec32(kBase, 0, 0, 0);
        ASSERT_EQ(psx_motion_track(s, PSX_MOTION_VEC32, kBase, 5), 1);
        psx_motion_begin(s, c.tag1);
        put_vec32(kBase, 100, 0, 0);
        psx_motion_track(s, PSX_MOTION_VEC32, kBase, 5);
        // A change limit of 0 means no limit: the first row moves 100 units with it and still
        // pairs.
        PSXMotionLimits lim{c.limit, 0};
        PSXMotionStats st;
        EXPECT_EQ(psx_motion_prepare(s, &lim, &st), c.pairs) << c.tag0 << "->" << c.tag1;
        EXPECT_EQ(st.rejected, c.rejected);
        EXPECT_EQ(st.unmatched, c.unmatched);
        psx_motion_apply(s, 0.25);
        // A quarter of the way from 0 to 100 is 25. Without a pair, apply leaves the 100 of the
        // second frame in memory.
        EXPECT_EQ(int32_t(psx_mod_read_word(kBase)), c.pairs ? 25 : 100);
        psx_motion_set_destroy(s);
    }
}

TEST(Motion, TrackingRulesAndMerging) {
    Guest g;
    // Room for just two captures, so that the third track call further down finds the set full.
    PSXMotionSet* s = psx_motion_set_create(2);
    EXPECT_EQ(psx_motion_track(s, PSX_MOTION_WORD, kBase, 1), 0);  // no frame begun
    psx_motion_begin(s, 1);
    // Kinds 0 and 8 are refused without using up a slot; otherwise the two valid captures below
    // would not both fit.
    EXPECT_EQ(psx_motion_track(s, 0, kBase, 1), 0);
    EXPECT_EQ(psx_motion_track(s, 8, kBase, 1), 0);
    psx_mod_write_word(kBase, 10);
    EXPECT_EQ(psx_motion_track(s, PSX_MOTION_WORD, kBase, 1), 1);
    psx_mod_write_word(kBase, 20);
    EXPECT_EQ(psx_motion_track(s, PSX_MOTION_WORD, kBase, 1), 1);
    // Captures of one address are not merged while tracking, so the two above fill both slots.
    // Merging happens in prepare, which then reports a single entry.
    EXPECT_EQ(psx_motion_track(s, PSX_MOTION_WORD, kBase + 4, 1), 0);  // full
    int32_t v = 0;
    EXPECT_EQ(psx_motion_blend_at(s, PSX_MOTION_WORD, kBase, 0.5, &v), 0);  // unsorted: the latest capture
    EXPECT_EQ(v, 20);
    PSXMotionStats st;
    psx_motion_prepare(s, nullptr, &st);
    EXPECT_EQ(st.entries, 1u);  // the same address twice keeps the second
    EXPECT_EQ(psx_motion_blend_at(s, PSX_MOTION_WORD, kBase, 0.5, &v), 0);
    EXPECT_EQ(v, 20);
    // The results differ in meaning: 0 is an entry without a partner, whose current value is still
    // delivered, and -1 is no entry for this address and kind. The kind is part of the lookup, so
    // the tracked word is not found as a vector.
    EXPECT_EQ(psx_motion_blend_at(s, PSX_MOTION_WORD, kBase + 8, 0.5, &v), -1);
    EXPECT_EQ(psx_motion_blend_at(s, PSX_MOTION_VEC32, kBase, 0.5, &v), -1);
    psx_motion_begin(s, 2);
    psx_mod_write_word(kBase, 40);
    psx_motion_track(s, PSX_MOTION_WORD, kBase, 1);
    EXPECT_EQ(psx_motion_prepare(s, nullptr, nullptr), 1u);
    // The surviving capture of the first frame is 20, not 10, so halfway to 40 is 30.
    EXPECT_EQ(psx_motion_blend_at(s, PSX_MOTION_WORD, kBase, 0.5, &v), 1);
    EXPECT_EQ(v, 30);
    // Invalidating drops the entries and also closes the frame: tracking is refused again until
    // the next begin.
    psx_motion_invalidate(s);
    EXPECT_EQ(psx_motion_track(s, PSX_MOTION_WORD, kBase, 1), 0);
    EXPECT_EQ(psx_motion_blend_at(s, PSX_MOTION_WORD, kBase, 0.5, &v), -1);
    psx_motion_set_destroy(s);
    psx_motion_set_destroy(nullptr);
    EXPECT_EQ(psx_motion_set_create(0), nullptr);
}

TEST(Motion, AnglesBlendTheShortWayRound) {
    Guest g;
    PSXMotionSet* s = psx_motion_set_create(4);
    psx_motion_begin(s, 1);
    // Three consecutive halfwords form one entry, with 4096 units to a full turn. The first two
    // components cross zero in opposite directions and the third does not cross it.
    psx_mod_write_half(kBase, 4000);
    psx_mod_write_half(kBase + 2, 100);
    psx_mod_write_half(kBase + 4, 0);
    psx_motion_track(s, PSX_MOTION_ANGLES, kBase, 9);
    psx_motion_begin(s, 2);
    psx_mod_write_half(kBase, 100);
    psx_mod_write_half(kBase + 2, 4000);
    psx_mod_write_half(kBase + 4, 2000);
    psx_motion_track(s, PSX_MOTION_ANGLES, kBase, 9);
    ASSERT_EQ(psx_motion_prepare(s, nullptr, nullptr), 1u);
    int32_t v[3];
    // The difference is brought into half a turn before it is scaled. For the first component 100
    // - 4000 = -3900, which becomes +196, and half of that gives 4000 + 98. The blend itself is
    // not wrapped, so it can exceed 4095.
    ASSERT_EQ(psx_motion_blend_at(s, PSX_MOTION_ANGLES, kBase, 0.5, v), 1);
    EXPECT_EQ(v[0], 4098);  // +196 through 4096
    EXPECT_EQ(v[1], 2);     // -196 through 0
    EXPECT_EQ(v[2], 1000);
    psx_motion_apply(s, 0.5);
    EXPECT_EQ(psx_mod_read_half(kBase), 2u);  // masked to 12 bits
    EXPECT_EQ(psx_mod_read_half(kBase + 2), 2u);
    // An angle limit of 5 degrees rejects the 2000-unit turn.
    PSXMotionLimits lim{0, 5 * 3.14159265358979 / 180};
    PSXMotionStats st;
    // Preparing again works from the captures, not from memory, which apply has just overwritten.
    // Five degrees is about 57 units, and one component over the limit rejects the whole entry.
    psx_motion_prepare(s, &lim, &st);
    EXPECT_EQ(st.rejected, 1u);
    psx_motion_set_destroy(s);
}

TEST(Motion, MatricesBlendByQuaternion) {
    Guest g;
    PSXMotionSet* s = psx_motion_set_create(4);
    psx_motion_begin(s, 1);
    put_matrix(kBase, kIdentity, 0, 0, 1000);
    // The second matrix starts 32 bytes on, just past the first: 18 bytes of rotation, 2 of
    // padding and 12 of translation.
    put_matrix(kBase + 32, kIdentity, 0, 0, 1000);
    psx_motion_track(s, PSX_MOTION_MATRIX, kBase, 1);
    psx_motion_track(s, PSX_MOTION_TRANSLATION, kBase + 32, 2);
    psx_motion_begin(s, 2);
    put_matrix(kBase, kZ90, 100, 0, 1000);
    put_matrix(kBase + 32, kZ90, 100, 0, 1000);
    psx_motion_track(s, PSX_MOTION_MATRIX, kBase, 1);
    psx_motion_track(s, PSX_MOTION_TRANSLATION, kBase + 32, 2);
    ASSERT_EQ(psx_motion_prepare(s, nullptr, nullptr), 2u);
    // Halfway through the quarter turn is 45 degrees, with elements of 2896. Averaging the
    // elements would give 2048 instead and shrink the axes.
    psx_motion_apply(s, 0.5);
    PSXMotionMatrix m;
    psx_motion_read_matrix(kBase, &m);
    const int16_t c45 = 2896;  // 4096 cos 45 degrees, rounded
    const int16_t want[9] = {c45, int16_t(-c45), 0, c45, c45, 0, 0, 0, 4096};
    for (int k = 0; k < 9; ++k) EXPECT_EQ(m.m[k], want[k]) << k;
    EXPECT_EQ(m.t[0], 50);
    psx_motion_read_matrix(kBase + 32, &m);  // translation only; rotation as in memory
    for (int k = 0; k < 9; ++k) EXPECT_EQ(m.m[k], kZ90[k]);
    EXPECT_EQ(m.t[0], 50);
    // An angle limit below the 90-degree turn rejects the matrix pair.
    PSXMotionLimits lim{0, 1.0};
    PSXMotionStats st;
    psx_motion_prepare(s, &lim, &st);
    // The turn is about 1.57 radians against a limit of 1.0. The pair that remains is the
    // translation entry, which has no angle to check although its matrix turned as well.
    EXPECT_EQ(st.pairs, 1u);
    EXPECT_EQ(st.rejected, 1u);
    psx_motion_set_destroy(s);
}

TEST(Motion, MirroredRotations) {
    Guest g;
    // The change from identity to mirror counts as a turn larger than any real one: 3.0 radians
    // refuses it, and only a limit above a full turn lets it pair.
    for (double limit : {3.0, 2 * 3.14159265358979 + 1e-9}) {
        PSXMotionSet* s = psx_motion_set_create(4);
        psx_motion_begin(s, 1);
        put_matrix(kBase, kIdentity, 0, 0, 0);
        psx_motion_track(s, PSX_MOTION_ROTATION, kBase, 1);
        psx_motion_begin(s, 2);
        put_matrix(kBase, kMirror, 0, 0, 0);
        psx_motion_track(s, PSX_MOTION_ROTATION, kBase, 1);
        PSXMotionLimits lim{0, limit};
        const uint32_t pairs = psx_motion_prepare(s, &lim, nullptr);
        EXPECT_EQ(pairs, limit > 6 ? 1u : 0u);
        PSXMotionMatrix m;
        if (pairs) {
            EXPECT_EQ(psx_motion_blend_at(s, PSX_MOTION_ROTATION, kBase, 0.5, &m), 1);
            for (int k = 0; k < 9; ++k) EXPECT_EQ(m.m[k], kMirror[k]);  // the current rotation unchanged
        }
        psx_motion_set_destroy(s);
    }
    // Two reflections blend and keep their third row negated.
    PSXMotionMatrix a{}, b{}, out{};
    const int16_t mz90[9] = {0, -4096, 0, 4096, 0, 0, 0, 0, -4096};
    std::memcpy(a.m, kMirror, sizeof a.m);
    std::memcpy(b.m, mz90, sizeof b.m);
    // Both matrices have determinant -1, so what lies between them is an ordinary quarter turn. At
    // the midpoint the first element is 2896, as for unmirrored matrices.
    ASSERT_EQ(psx_motion_blend_matrix(&a, &b, 0.5, 0, &out), 1);
    EXPECT_EQ(out.m[0], 2896);
    EXPECT_EQ(out.m[8], -4096);
}

TEST(Motion, BlendMatrixEnds) {
    PSXMotionMatrix a{}, b{}, out{};
    std::memcpy(a.m, kIdentity, sizeof a.m);
    std::memcpy(b.m, kZ90, sizeof b.m);
    a.t[0] = 7, b.t[0] = 1007;
    // Position 0 has to reproduce the first matrix exactly, without rounding drift from the
    // quaternion path. The angle argument of 0 sets no limit, as the 90-degree turn is accepted.
    ASSERT_EQ(psx_motion_blend_matrix(&a, &b, 0.0, 0, &out), 1);
    for (int k = 0; k < 9; ++k) EXPECT_EQ(out.m[k], a.m[k]);
    EXPECT_EQ(out.t[0], 7);
    // A refusal still fills the output, with the second matrix and its translation, so a caller
    // can use the result either way.
    EXPECT_EQ(psx_motion_blend_matrix(&a, &b, 0.5, 1.0, &out), 0);  // 90 degrees over the limit
    for (int k = 0; k < 9; ++k) EXPECT_EQ(out.m[k], b.m[k]);
    EXPECT_EQ(out.t[0], 1007);
    // Rotations that are not orthonormal blend element by element when close.
    int16_t skew[9] = {4096, 2000, 0, 0, 4096, 0, 0, 0, 4096};
    std::memcpy(b.m, skew, sizeof b.m);
    // A quarter of the way from 0 to 2000 is 500. With 5000 in the same element the matrices are
    // too far apart and the blend is refused.
    ASSERT_EQ(psx_motion_blend_matrix(&a, &b, 0.25, 0, &out), 1);
    EXPECT_EQ(out.m[1], 500);
    skew[1] = 5000;
    std::memcpy(b.m, skew, sizeof b.m);
    EXPECT_EQ(psx_motion_blend_matrix(&a, &b, 0.25, 0, &out), 0);
}

}  // namespace
