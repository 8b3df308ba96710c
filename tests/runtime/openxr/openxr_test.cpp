// The OpenXR bridge without a runtime, its mod-facing gating, and the pose
// conversions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "psx_openxr.h"

namespace {

// Checks the bridge where no headset runtime is available, then the mirror setting and the pose
// arithmetic, which need none. Enabling and frame calls answer 0, while input and hand queries
// still succeed with neutral data as long as the caller's struct size is accepted. The plain and
// the mod-facing functions share their counters, so consecutive calls through either continue one
// sequence. The pose tests convert a head and an eye pose into the guest's fixed-point view and
// refuse values outside its ranges.
TEST(OpenXrNull, EnableAnswersNotCompiled) {
    EXPECT_EQ(0, psx_openxr_enable(1));
    EXPECT_EQ(1, psx_openxr_enable(0));
    OpenXrStatus st;
    // Filled with a pattern first, so the zeros and the stage text below must have been written by
    // the call.
    std::memset(&st, 0xAB, sizeof st);
    psx_openxr_stats(&st);
    ASSERT_NE(nullptr, st.stage);
    EXPECT_STREQ("not_compiled", st.stage);
    EXPECT_EQ(0u, st.compiled + st.enabled + st.initialized + st.running + st.tracking + st.frame_open);
    EXPECT_EQ(0u, st.surface_uploads);
    EXPECT_EQ(0, psx_openxr_session_active());
    EXPECT_EQ(0, psx_mod_openxr_enable(1));
    EXPECT_EQ(1, psx_mod_openxr_enable(0));
    // Frame operations do nothing.
    EXPECT_EQ(0, psx_mod_openxr_begin(1025, 512, 1));
    // An ordinary size is refused just like the oversized one above, so the 0 here comes from the
    // missing runtime and not from the dimensions.
    EXPECT_EQ(0, psx_mod_openxr_begin(640, 480, 1));
    EXPECT_EQ(0, psx_mod_openxr_end(1));
    EXPECT_EQ(0, psx_mod_openxr_quad(1, 1, 1));
    EXPECT_EQ(0, psx_openxr_view(0, nullptr));
}

TEST(OpenXrNull, InputAndHands) {
    psx_openxr_enable(0);
    OpenXrInput in{};
    // The caller states its struct size before the call. One byte too few is refused by both
    // functions, and 96 is the size they accept.
    in.size = 95;
    EXPECT_EQ(0, psx_openxr_input(&in));
    EXPECT_EQ(0, psx_mod_openxr_input(&in));
    in.size = 96;
    ASSERT_EQ(1, psx_openxr_input(&in));
    const uint64_t first = in.sequence;
    ASSERT_EQ(1, psx_mod_openxr_input(&in));
    // The counter moves on by one for each successful query, whichever of the two functions is
    // used.
    EXPECT_EQ(first + 1, in.sequence);
    uint64_t at40;
    // Read through a byte offset on purpose: mods depend on the layout, and a check by member name
    // would still pass if the field moved.
    std::memcpy(&at40, reinterpret_cast<const uint8_t*>(&in) + 40, 8);
    EXPECT_EQ(in.sequence, at40);
    OpenXrHands hands{};
    hands.size = 240;
    ASSERT_EQ(1, psx_mod_openxr_hands(&hands));
    int32_t at32;
    std::memcpy(&at32, reinterpret_cast<const uint8_t*>(&hands) + 32, 4);
    // The hands query succeeds without a runtime, but the field at offset 32 reads -1 and not 0.
    EXPECT_EQ(-1, at32);
    hands.size = 239;
    EXPECT_EQ(0, psx_openxr_hands(&hands));
    // The declarators are evaluated from left to right, so a is complete before b is requested.
    // Both functions advance the same counter.
    const uint64_t a = psx_mod_openxr_recenter(), b = psx_openxr_recenter();
    EXPECT_EQ(a + 1, b);
}

TEST(OpenXrNull, NativeSurfaceIsRefusedWithoutARuntime) {
    EXPECT_EQ(0, psx_mod_openxr_native_surface(0, 0, 0));
    EXPECT_EQ(0, psx_mod_openxr_native_surface(2, 1, 100));
}

// Makes a surface that passes validation while sitting on several limits, such as 1024 pixels wide
// and 2 m tall. A test case can then cross one limit by changing one field.
OpenXrSurface surface(const void* pixels) {
    OpenXrSurface s{};
    s.size = 64;
    s.slot = 1;
    s.width = 1024;
    s.height = 1024;
    s.orientation[3] = 1;
    s.width_m = 0.001f;
    s.height_m = 2.0f;
    s.pixels = pixels;
    return s;
}

TEST(OpenXrNull, SurfaceValidationAndStore) {
    // Large enough for the 1025-pixel case too, so every row that passes pixels describes memory
    // that exists.
    std::vector<uint8_t> px(1025 * 1024 * 4);
    struct Case {
        const char* what;
        // A plain function pointer suffices because the lambdas capture nothing.
        void (*change)(OpenXrSurface&);
        int valid;
    } cases[] = {
        {"as made", [](OpenXrSurface&) {}, 1},
        {"1025 wide", [](OpenXrSurface& s) { s.width = 1025; }, 0},
        {"2.0001 m tall", [](OpenXrSurface& s) { s.height_m = 2.0001f; }, 0},
        {"length squared 1.02", [](OpenXrSurface& s) { s.orientation[3] = std::sqrt(1.02f); }, 0},
        {"length squared 1.009", [](OpenXrSurface& s) { s.orientation[3] = std::sqrt(1.009f); }, 1},
        {"slot 2", [](OpenXrSurface& s) { s.slot = 2; }, 0},
        {"flag 2", [](OpenXrSurface& s) { s.flags = 2; }, 0},
        {"far away", [](OpenXrSurface& s) { s.position[2] = -100.5f; }, 0},
        {"size 63", [](OpenXrSurface& s) { s.size = 63; }, 0},
        {"no pixels", [](OpenXrSurface& s) { s.pixels = nullptr; }, 0},
        {"NaN position", [](OpenXrSurface& s) { s.position[0] = NAN; }, 0},
    };
    for (const Case& c : cases) {
        // Built anew for each row, so one row's change cannot make a later row fail.
        OpenXrSurface s = surface(px.data());
        c.change(s);
        EXPECT_EQ(c.valid, psx_openxr_surface_valid(&s)) << c.what;
    }
    OpenXrSurface s = surface(px.data());
    // The surface is valid here, so the refusal is due to the missing runtime. Nothing is stored
    // either: slot 1 stays empty and the upload count remains 0.
    EXPECT_EQ(0, psx_openxr_surface(&s));
    EXPECT_EQ(0, psx_mod_openxr_surface(&s));
    EXPECT_EQ(0, psx_openxr_surface_get(1, &s));
    OpenXrStatus st;
    psx_openxr_stats(&st);
    EXPECT_EQ(0u, st.surface_uploads);
}

TEST(OpenXrMirror, Settings) {
    // Matching is by case and by whole words or digits, and what is not recognised falls back to
    // mode 1: R and 2x both end there, while r gives 3. A leading 0 is the exception, as 0right
    // still gives 0.
    struct Case {
        const char* value;
        int mode;
    } cases[] = {{nullptr, 1}, {"", 1}, {"R", 1}, {"r", 3}, {"right", 3}, {"3", 3}, {"2x", 1},
                 {"0right", 0}, {"sbs", 2}, {"both", 2}, {"2", 2}, {"left", 1}};
    for (const Case& c : cases) EXPECT_EQ(c.mode, xr_mirror_parse(c.value)) << (c.value ? c.value : "(unset)");
    EXPECT_EQ(0, xr_mirror_active());
}

VrPose pose(double qx, double qy, double qz, double qw, double x, double y, double z) {
    return VrPose{{qx, qy, qz, qw}, {x, y, z}};
}

TEST(VrPose, IdentityAndShiftedEye) {
    // Angles in radians in the order left, right, up, down. They are symmetric, so the projection
    // centre falls in the middle of the image.
    const double fov[4] = {-0.7, 0.7, 0.6, -0.6};
    const VrPose head = pose(0, 0, 0, 1, 0, 1.6, 0);
    OpenXrView v{};
    ASSERT_EQ(1, vr_pose_to_view(&head, &head, fov, 1000, 640, 480, &v));
    EXPECT_EQ(176u, v.size);
    // Indices 0, 4 and 8 are the diagonal, where 4096 stands for 1.0.
    for (int i = 0; i < 9; ++i) EXPECT_EQ(i % 4 == 0 ? 4096 : 0, v.rotation_q12[i]) << i;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(0, v.translation[i]);
    EXPECT_EQ(1u, v.filled);
    EXPECT_EQ(1u, v.projection_filled);
    const double fx = 640 / (2 * std::tan(0.7));
    // The focal length is the width over the span of tangents, about 380 pixels here, stored as
    // 16.16 and rounded by adding a half before floor.
    EXPECT_EQ(int32_t(std::floor(65536 * fx + 0.5)), v.projection_q16[0]);
    EXPECT_EQ(int32_t(std::floor(65536 * (std::tan(0.7) * fx - 320) + 0.5)), v.projection_q16[2]);
    // An eye 32 mm to the right and 10 mm up: x stays, y and z flip sign.
    const VrPose eye = pose(0, 0, 0, 1, 0.032, 1.61, 0);
    ASSERT_EQ(1, vr_pose_to_view(&head, &eye, fov, 1000, 640, 480, &v));
    // The offset of 0.032 m is scaled by 1000 units per metre to 32 guest units, and the 0.01 m
    // upwards becomes -10.
    EXPECT_EQ(32, v.translation[0]);
    EXPECT_EQ(-10, v.translation[1]);
    EXPECT_EQ(0, v.translation[2]);
    double r[9], t[3];
    ASSERT_EQ(1, vr_pose_to_transform(&head, &eye, 1000, r, t));
    // The transform carries the opposite signs of the view's offset: moving the eye right shifts
    // the scene left. The tolerance is needed because 1.61 - 1.6 is not exact in binary.
    EXPECT_NEAR(-32.0, t[0], 1e-9);
    EXPECT_NEAR(10.0, t[1], 1e-9);
    // A head turned 90 degrees about y: rotation elements of magnitude 4096
    // off the diagonal, with the guest's axis flip.
    const double h = std::sqrt(0.5);
    const VrPose turned = pose(0, h, 0, h, 0, 1.6, 0);
    ASSERT_EQ(1, vr_pose_to_view(&head, &turned, fov, 1000, 640, 480, &v));
    EXPECT_EQ(0, v.rotation_q12[0]);
    EXPECT_EQ(4096, std::abs(v.rotation_q12[2]));
    EXPECT_EQ(4096, v.rotation_q12[4]);
    EXPECT_EQ(-v.rotation_q12[2], v.rotation_q12[6]);
}

TEST(VrPose, Refusals) {
    const double fov[4] = {-0.7, 0.7, 0.6, -0.6};
    // A pose that is acceptable by itself. Each call below departs from a working set of arguments
    // in one respect, so that alone explains the refusal.
    const VrPose ok = pose(0, 0, 0, 1, 0, 0, 0);
    OpenXrView v{};
    const double narrow[4] = {-0.02, 0.0299, 0.6, -0.6};  // tangent span just below 0.05
    // -1.56 radians is just short of a right angle, where the tangent is already about -93.
    const double wide[4] = {-1.56, 0.7, 0.6, -0.6};
    EXPECT_EQ(0, vr_pose_to_view(&ok, &ok, narrow, 1000, 640, 480, &v));
    EXPECT_EQ(0, vr_pose_to_view(&ok, &ok, wide, 1000, 640, 480, &v));
    EXPECT_EQ(0, vr_pose_to_view(&ok, &ok, fov, 1000, 1025, 480, &v));
    EXPECT_EQ(0, vr_pose_to_view(&ok, &ok, fov, 1000, 640, 513, &v));
    EXPECT_EQ(0, vr_pose_to_view(&ok, &ok, fov, 0.5, 640, 480, &v));
    EXPECT_EQ(0, vr_pose_to_view(&ok, &ok, fov, 1000, 640, 480, nullptr));
    const VrPose tiny = pose(0, 0, 0, 0.5, 0, 0, 0);  // |q|^2 = 0.25
    EXPECT_EQ(0, vr_pose_to_view(&ok, &tiny, fov, 1000, 640, 480, &v));
    // The distance becomes 70000 guest units after scaling, and both conversions refuse it.
    const VrPose far = pose(0, 0, 0, 1, 70, 0, 0);  // 70 m at 1000 units/m
    EXPECT_EQ(0, vr_pose_to_view(&ok, &far, fov, 1000, 640, 480, &v));
    double r[9], t[3];
    EXPECT_EQ(0, vr_pose_to_transform(&ok, &far, 1000, r, t));
    // NaN needs its own case because every ordered comparison with it is false, so a check that
    // only asks whether a value is too large would let it through.
    const VrPose nan = pose(0, 0, 0, 1, NAN, 0, 0);
    EXPECT_EQ(0, vr_pose_to_transform(&ok, &nan, 1000, r, t));
}

}  // namespace
