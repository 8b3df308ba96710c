// Screen-fixed triangles interpolated between two frames, the marks of small
// ones that moved, the per-view in-between transforms, and the test whether
// a triangle moves by itself.
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <vector>

#include "framegen/fg_camera.h"
#include "prim_list.h"

namespace {

// An unsourced (screen-fixed) triangle at (x, y) with the given content.
FgPrim hud(float x, float y, uint32_t content, float size = 10) {
    FgPrim p{};
    p.content_hash = content, p.area_hash = 7;
    const float xs[3] = {x, x + size, x}, ys[3] = {y, y, y + size};
    for (int v = 0; v < 3; ++v) p.sx[v] = xs[v], p.sy[v] = ys[v];
    return p;
}

struct Lists {
    FgPrimList a{}, b{};
    ~Lists() {
        free_prims(&a);
        free_prims(&b);
    }
};

TEST(FgHud, MovedScreenFixedTrianglesAreInterpolated) {
    Lists L;
    fg_prims_add(&L.a, hud(10, 10, 1));   // moves by 8: interpolated
    fg_prims_add(&L.a, hud(50, 50, 2));   // does not move: not written
    fg_prims_add(&L.a, hud(90, 90, 3));   // moves by 40: beyond the tolerance
    FgPrim world = hud(5, 5, 4);
    world.source[0] = 99;                 // sourced: not a HUD element
    fg_prims_add(&L.a, world);
    fg_prims_add(&L.b, hud(18, 10, 1));
    fg_prims_add(&L.b, hud(50, 50, 2));
    fg_prims_add(&L.b, hud(130, 90, 3));
    fg_prims_add(&L.b, hud(30, 30, 4));
    std::vector<float> xs(12, -1), ys(12, -1);
    EXPECT_EQ(fg_hud_lerp(&L.a, &L.b, 0.25, xs.data(), ys.data(), 24), 4u);
    EXPECT_FLOAT_EQ(xs[0], 12);
    EXPECT_FLOAT_EQ(xs[1], 22);
    EXPECT_FLOAT_EQ(ys[0], 10);
    for (int v = 3; v < 12; ++v) EXPECT_EQ(xs[v], -1) << v;
    for (double t : {0.0, 1.0}) EXPECT_EQ(fg_hud_lerp(&L.a, &L.b, t, xs.data(), ys.data(), 24), 0u) << t;

    std::vector<uint8_t> marks(4, 9);
    fg_hud_match(&L.a, &L.b, 24, marks.data());
    EXPECT_EQ(marks, (std::vector<uint8_t>{1, 0, 0, 0}));
    // A large element never counts as a moved mark.
    Lists big;
    fg_prims_add(&big.a, hud(10, 10, 1, 60));
    fg_prims_add(&big.b, hud(14, 10, 1, 60));
    uint8_t m = 9;
    fg_hud_match(&big.a, &big.b, 24, &m);
    EXPECT_EQ(m, 0);
}

FgCamFit one_view(const Eigen::Quaterniond& q, const Eigen::Vector3d& t) {
    FgCamFit f{};
    f.ok = 1, f.views = 1;
    f.view[0].ok = 1;
    f.view[0].q[0] = q.w(), f.view[0].q[1] = q.x(), f.view[0].q[2] = q.y(), f.view[0].q[3] = q.z();
    for (int k = 0; k < 3; ++k) f.view[0].t[k] = t[k];
    return f;
}

Eigen::Vector3d apply(const float m[9], const float tr[3], const Eigen::Vector3d& p) {
    Eigen::Vector3d o;
    for (int r = 0; r < 3; ++r) o[r] = m[3 * r] * p.x() + m[3 * r + 1] * p.y() + m[3 * r + 2] * p.z() + tr[r];
    return o;
}

TEST(FgViewAffine, EndsAreTheTwoCamerasAndMissingViewsFail) {
    const Eigen::Quaterniond q(Eigen::AngleAxisd(0.2, Eigen::Vector3d(0, 1, 0.3).normalized()));
    const Eigen::Vector3d T(30, -5, 80), P(100, 40, 900);
    const FgCamFit fit = one_view(q, T);
    const Eigen::Vector3d Pn = q * P + T;  // the point in the second frame's camera space
    float m[9], tr[3];
    ASSERT_EQ(fg_view_affine(&fit, 0, 1.0, m, tr), 1);
    EXPECT_LT((apply(m, tr, Pn) - Pn).norm(), 1e-3);
    ASSERT_EQ(fg_view_affine(&fit, 0, 0.0, m, tr), 1);
    EXPECT_LT((apply(m, tr, Pn) - P).norm(), 1e-3);
    ASSERT_EQ(fg_view_affine_older(&fit, 0, 0.0, m, tr), 1);
    EXPECT_LT((apply(m, tr, P) - P).norm(), 1e-3);
    ASSERT_EQ(fg_view_affine_older(&fit, 0, 1.0, m, tr), 1);
    EXPECT_LT((apply(m, tr, P) - Pn).norm(), 1e-3);
    // Half way, both frames agree on where the camera sees the point.
    float mo[9], to[3];
    fg_view_affine(&fit, 0, 0.5, m, tr);
    fg_view_affine_older(&fit, 0, 0.5, mo, to);
    EXPECT_LT((apply(m, tr, Pn) - apply(mo, to, P)).norm(), 1e-3);
    EXPECT_EQ(fg_view_affine(&fit, 1, 0.5, m, tr), 0);
    EXPECT_EQ(fg_view_affine(&fit, -1, 0.5, m, tr), 0);
    EXPECT_EQ(fg_view_affine_older(nullptr, 0, 0.5, m, tr), 0);
}

TEST(FgMovesByItself, OnlyObjectVerticesAwayFromTheCameraMotion) {
    const Eigen::Quaterniond q(Eigen::AngleAxisd(0.1, Eigen::Vector3d::UnitY()));
    const Eigen::Vector3d T(0, 0, 50);
    const FgCamFit fit = one_view(q, T);
    const Eigen::Vector3d first[3] = {{0, 0, 1000}, {100, 0, 1000}, {0, 100, 1000}};
    FgPrim p{};
    FgPlace rec[3];
    auto setup = [&](const Eigen::Vector3d& own_motion, uint8_t kind) {
        for (int v = 0; v < 3; ++v) {
            const Eigen::Vector3d now = q * (first[v] + own_motion) + T;
            for (int k = 0; k < 3; ++k) p.cam[3 * v + k] = float(now[k]);
            rec[v] = FgPlace{kind, 0, 1, float(first[v].x()), float(first[v].y()), float(first[v].z())};
        }
    };
    setup({0, 0, 0}, kFgObject);
    EXPECT_EQ(rp_is_car(&p, rec, &fit, 0), 0);  // moved only with the camera
    setup({200, 0, 0}, kFgObject);
    EXPECT_EQ(rp_is_car(&p, rec, &fit, 0), 1);
    setup({200, 0, 0}, kFgCamera);
    EXPECT_EQ(rp_is_car(&p, rec, &fit, 0), 0);  // not an object vertex
}

}  // namespace
