// The camera fit on synthetic point sets moved by a known rigid motion, its
// failure reasons, the vertex classes, and the placement at in-between
// phases.
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "framegen/fg_camera.h"
#include "prim_list.h"

namespace {

// Distance of the projection plane: a camera-space x lands at x * 300 / z from the screen centre.
constexpr float kH = 300.0f;

// The earlier frame a and the later frame b. The lists are allocated as primitives are added, and
// the destructor frees them even when an assertion leaves the test early.
struct Scene {
    FgPrimList a{}, b{};
    ~Scene() {
        free_prims(&a);
        free_prims(&b);
    }
};

// Appends a triangle of up to three camera-space points (null: no source)
// with the given source identities, drawn into `area`.
void add_tri(FgPrimList* list, const Eigen::Vector3d* p[3], const uint32_t ids[3], const int area[4],
             uint32_t content = 1) {
    // Zeroed first, so a vertex without a point keeps source 0 and an empty camera position, which
    // is how the fit tells it apart.
    FgRawPrimFields r{};
    r.command = list->count;
    r.content_hash = content;
    r.x1 = area[0], r.y1 = area[1], r.x2 = area[2], r.y2 = area[3];
    for (int v = 0; v < 3; ++v) {
        r.h[v] = kH;
        if (!p[v]) {
            // A vertex without a source still needs a screen position, so it gets one near the top
            // left of the area.
            r.sx[v] = float(area[0] + 10 * v);
            r.sy[v] = float(area[1] + 5);
            continue;
        }
        r.source[v] = ids[v];
        for (int k = 0; k < 3; ++k) r.cam[3 * v + k] = float((*p[v])[k]);
        // Projects around the centre (160, 120) of a 320 by 240 picture: x = 100 at z = 1000 gives
        // 30 + 160 = 190.
        r.sx[v] = float((*p[v]).x() * kH / (*p[v]).z()) + 160;
        r.sy[v] = float((*p[v]).y() * kH / (*p[v]).z()) + 120;
    }
    FgPrim prim;
    ASSERT_TRUE(fg_prim_from_raw(r, 0, 0, 320, 240, &prim));
    ASSERT_TRUE(fg_prims_add(list, prim));
}

// Left, top, right and bottom, with the last pixel included.
const int kArea[4] = {0, 0, 319, 239};

// n source points in front of the camera, three to a triangle (the last
// triangle padded with source-less vertices); the second frame sees them
// moved by (R, T), except the points listed in `moved`, displaced by their
// offset.
void build(Scene& s, int n, const Eigen::Matrix3d& R, const Eigen::Vector3d& T, uint32_t seed,
           const std::vector<std::pair<int, Eigen::Vector3d>>& moved = {}, const int* area = kArea) {
    // A fixed seed gives the same points on each run, so the inlier counts can be compared
    // exactly.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> xy(-400, 400), z(600, 1600);
    std::vector<Eigen::Vector3d> pa(n), pb(n);
    for (int i = 0; i < n; ++i) {
        // Depths from 600 to 1600 keep the points well in front of the camera, and the first frame
        // has whole coordinates. The moved points keep their fractions.
        pa[i] = Eigen::Vector3d(std::round(xy(rng)), std::round(xy(rng)), std::round(z(rng)));
        pb[i] = R * pa[i] + T;
    }
    // Applied after the rigid motion, so these points are the only ones that disagree with (R, T).
    for (const auto& m : moved) pb[m.first] += m.second;
    // With 23 points this makes eight triangles, the last one having a single empty vertex.
    for (int i = 0; i < n; i += 3) {
        const Eigen::Vector3d *qa[3] = {}, *qb[3] = {};
        uint32_t ids[3] = {};
        for (int v = 0; v < 3; ++v)
            if (i + v < n) qa[v] = &pa[i + v], qb[v] = &pb[i + v], ids[v] = uint32_t(1000 + i + v);
        // Both frames get the same identities, starting at 1000 and one per point, so that the fit
        // can pair them.
        add_tri(&s.a, qa, ids, area);
        add_tri(&s.b, qb, ids, area);
    }
}

Eigen::Matrix3d rot(double angle, Eigen::Vector3d axis) {
    // AngleAxis needs a unit axis, so callers may pass one of any nonzero length.
    return Eigen::AngleAxisd(angle, axis.normalized()).toRotationMatrix();
}

TEST(FgHash, BytesLeastSignificantFirst) {
    // With no words to mix in, the seed comes back unchanged and the null pointer is not read.
    EXPECT_EQ(fg_hash(1234, nullptr, 0), 1234u);
    const uint32_t w = 0x04030201;
    uint32_t h = 0x811C9DC5u;
    // Recomputes the hash one byte at a time. The word 0x04030201 has to enter as 1, 2, 3, 4,
    // whatever the byte order of the host.
    for (uint32_t byte : {1u, 2u, 3u, 4u}) h = (h ^ byte) * 16777619u;
    EXPECT_EQ(fg_hash(0x811C9DC5u, &w, 1), h);
}

TEST(FgPrims, RelativeToTheDisplayAndOnlyWhenOverlapping) {
    FgRawPrimFields r{};
    r.content_hash = 77;
    r.x1 = 10, r.y1 = 20, r.x2 = 300, r.y2 = 200;
    r.sx[0] = 50, r.sy[0] = 60;
    FgPrim p0, p1;
    ASSERT_TRUE(fg_prim_from_raw(r, 0, 0, 320, 240, &p0));
    // The same triangle in the other display buffer (moved with the origin).
    r.x1 += 320, r.x2 += 320, r.sx[0] += 320;
    // Positions are stored relative to the display origin: the area starts at 330 - 320 = 10
    // again, and both hashes match those of the first buffer.
    ASSERT_TRUE(fg_prim_from_raw(r, 320, 0, 320, 240, &p1));
    EXPECT_EQ(p0.content_hash, p1.content_hash);
    EXPECT_EQ(p0.area_hash, p1.area_hash);
    EXPECT_NE(p0.content_hash, p0.area_hash);
    EXPECT_EQ(p1.sx[0], 50);
    EXPECT_EQ(p1.area[0], 10);
    // The area now spans x from 330 to 620, which does not touch a display covering 0 to 319.
    EXPECT_FALSE(fg_prim_from_raw(r, 0, 0, 320, 240, &p1));  // drawn wholly in the other buffer
    FgPrimList list{};
    // Forces the list to grow several times or in one large step, whichever way it allocates. It
    // must end with room for 2048.
    for (int i = 0; i < 1500; ++i) ASSERT_TRUE(fg_prims_add(&list, p0));
    EXPECT_EQ(list.capacity, 2048u);
    fg_prims_reset(&list);
    EXPECT_EQ(list.count, 0u);
    // Resetting drops the contents but keeps the memory, so the next frame can fill the list
    // without allocating.
    EXPECT_EQ(list.capacity, 2048u);
    free_prims(&list);
}

TEST(FgFitRigid, MatchesAnIndependentEigenSolution) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(-100, 100);
    const Eigen::Matrix3d R = rot(0.3, {0.2, 1, -0.4});
    const Eigen::Vector3d T(4, -7, 25);
    std::vector<double> a(3 * 10), b(3 * 10);
    std::vector<uint32_t> idx;
    for (int i = 0; i < 10; ++i) {
        // The depth offset puts the points between 200 and 400, away from the origin, so that
        // rotation and translation both matter.
        const Eigen::Vector3d p(u(rng), u(rng), u(rng) + 300);
        const Eigen::Vector3d q = R * p + T;
        for (int k = 0; k < 3; ++k) a[3 * i + k] = p[k], b[3 * i + k] = q[k];
        idx.push_back(uint32_t(i));
    }
    double out[7];
    // The flat arrays hold x, y, z triples, which the casts present as rows of three doubles. The
    // index list selects the rows to use, here the full ten.
    ASSERT_TRUE(fg_fit_rigid(reinterpret_cast<const double(*)[3]>(a.data()),
                             reinterpret_cast<const double(*)[3]>(b.data()), idx.data(), 10, out));
    const Eigen::Quaterniond want(R);
    EXPECT_GE(out[0], 0);
    // q and -q describe the same rotation. The fit returns the one with w >= 0, so the reference
    // is flipped to match before the parts are compared.
    const double sign = want.w() < 0 ? -1 : 1;
    EXPECT_NEAR(out[0], sign * want.w(), 1e-9);
    EXPECT_NEAR(out[1], sign * want.x(), 1e-9);
    EXPECT_NEAR(out[2], sign * want.y(), 1e-9);
    EXPECT_NEAR(out[3], sign * want.z(), 1e-9);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(out[4 + k], T[k], 1e-7);
    // With no points there is nothing to fit, and the call has to fail without reading the null
    // arrays.
    EXPECT_FALSE(fg_fit_rigid(nullptr, nullptr, nullptr, 0, out));
}

TEST(FgCamFit, RecoversAKnownCameraMotion) {
    struct Case {
        const char* what;
        double angle;
        Eigen::Vector3d axis, T;
    };
    const Case cases[] = {
        {"turn and move", 0.10, {0.2, 1, 0.1}, {5, -3, 20}},
        {"move only", 0.0, {0, 1, 0}, {-12, 4, -30}},
        {"roll", 0.25, {0, 0, 1}, {1, 1, 1}},
    };
    for (const Case& c : cases) {
        Scene s;
        const Eigen::Matrix3d R = rot(c.angle, c.axis);
        build(s, 120, R, c.T, 11);
        FgCamFit fit;
        // Placements are stored three to a primitive of the later frame, in vertex order.
        std::vector<FgPlace> place(3 * s.b.count);
        ASSERT_TRUE(fg_cam_fit(&s.a, &s.b, nullptr, &fit, place.data())) << c.what << ": " << fit.reason;
        EXPECT_EQ(fit.views, 1u);
        EXPECT_EQ(fit.view[0].pairs, 120u);
        EXPECT_EQ(fit.view[0].inliers, 120u);
        const Eigen::Quaterniond q(fit.view[0].q[0], fit.view[0].q[1], fit.view[0].q[2], fit.view[0].q[3]);
        // Tolerance: the points are carried as floats (about 1e-4 of 1600).
        EXPECT_LT(q.angularDistance(Eigen::Quaterniond(R)), 1e-5) << c.what;
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(fit.view[0].t[k], c.T[k], 0.02) << c.what;
        EXPECT_EQ(fit.place_camera, 120u) << c.what;
        // Each vertex of the later frame falls into exactly one of the four classes, so the counts
        // add up to three per primitive.
        EXPECT_EQ(fit.place_camera + fit.place_object + fit.place_neighbour + fit.place_unchanged, 3 * fit.prims);
    }
}

TEST(FgCamFit, OutliersAndObjectsAreSeparated) {
    Scene s;
    const Eigen::Matrix3d R = rot(0.08, {1, 0.5, 0});
    const Eigen::Vector3d T(3, 2, -15);
    std::vector<std::pair<int, Eigen::Vector3d>> moved;
    // Displaces the first vertex of each of the first 30 triangles, by a different amount each
    // time, so the outliers do not agree on a motion of their own.
    for (int i = 0; i < 30; ++i) moved.push_back({3 * i, Eigen::Vector3d(400 + 10 * i, -300, 900)});  // far away
    moved.push_back({1, Eigen::Vector3d(40, 0, 0)});  // a small own motion: an object
    build(s, 120, R, T, 3, moved);
    FgCamFit fit, again;
    std::vector<FgPlace> place(3 * s.b.count), place2(3 * s.b.count);
    ASSERT_TRUE(fg_cam_fit(&s.a, &s.b, nullptr, &fit, place.data())) << fit.reason;
    // The 30 far points and the one object leave 89 pairs that follow the camera.
    EXPECT_EQ(fit.view[0].inliers, 120u - 31u);
    const Eigen::Quaterniond q(fit.view[0].q[0], fit.view[0].q[1], fit.view[0].q[2], fit.view[0].q[3]);
    EXPECT_LT(q.angularDistance(Eigen::Quaterniond(R)), 1e-5);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(fit.view[0].t[k], T[k], 0.02);
    // Triangle 0: vertex 0 jumped (a camera vertex still), vertex 1 is an object.
    EXPECT_EQ(place[0].kind, kFgCamera);
    EXPECT_EQ(place[0].matched, 1);
    // The 40 unit shift is small enough to be believed as a motion of its own, unlike the jump of
    // vertex 0, which is put down to a wrong pair.
    EXPECT_EQ(place[1].kind, kFgObject);
    EXPECT_EQ(place[2].kind, kFgCamera);
    EXPECT_EQ(fit.place_object, 1u);
    // Deterministic: the draws are seeded from the pair count.
    ASSERT_TRUE(fg_cam_fit(&s.a, &s.b, nullptr, &again, place2.data()));
    // Compared bit by bit, not within a tolerance, because a repeated fit has to give exactly the
    // same result.
    EXPECT_EQ(std::memcmp(fit.view[0].q, again.view[0].q, sizeof fit.view[0].q), 0);
    EXPECT_EQ(std::memcmp(fit.view[0].t, again.view[0].t, sizeof fit.view[0].t), 0);
    EXPECT_EQ(std::memcmp(place.data(), place2.data(), place.size() * sizeof(FgPlace)), 0);
}

TEST(FgCamFit, FailureReasons) {
    const Eigen::Matrix3d I = Eigen::Matrix3d::Identity();
    struct Case {
        const char* what;
        int points;
        double angle;
        Eigen::Vector3d T;
        int iterations;
        int outliers;
        // The least share of pairs that must agree with the camera. With 55 outliers among 100
        // points the share is 0.45, which fails at 0.5 and passes at 0.3.
        float share;
        // Success does not mean that a camera was found: 23 pairs in a small view are too few to
        // fit, yet the view is ignored and the fit as a whole still succeeds.
        bool ok;
        const char* reason;
    };
    const Case cases[] = {
        {"23 pairs, small view: ignored", 23, 0, {1, 0, 0}, 64, 0, 0.5f, true, nullptr},
        {"no draws allowed", 90, 0, {1, 0, 0}, 0, 0, 0.5f, false, "no consistent camera"},
        {"turned 0.36 rad", 90, 0.36, {0, 0, 0}, 64, 0, 0.5f, false, "camera turned too far"},
        {"turned 0.34 rad", 90, 0.34, {0, 0, 0}, 64, 0, 0.5f, true, nullptr},
        {"moved past half the median depth", 90, 0, {0, 0, -500}, 64, 0, 0.5f, false, "camera moved too far"},
        {"45 of 100 inliers at share 0.5", 100, 0, {2, 0, 0}, 64, 55, 0.5f, false, "few inliers"},
        {"45 of 100 inliers at share 0.3", 100, 0, {2, 0, 0}, 64, 55, 0.3f, true, nullptr},
    };
    for (const Case& c : cases) {
        Scene s;
        std::vector<std::pair<int, Eigen::Vector3d>> moved;
        // The offset changes with the index on purpose. If the 55 outliers shared one offset, they
        // would form a larger consistent group than the 45 true points and win the fit.
        for (int i = 0; i < c.outliers; ++i)
            moved.push_back({i, Eigen::Vector3d(200 + 37 * i, -250 + 11 * (i % 7) * 13, 500 + 17 * i)});
        build(s, c.points, rot(c.angle, {0, 1, 0}) * I, c.T, 9, moved);
        FgCamParams p;
        fg_cam_defaults(&p);
        p.iterations = c.iterations;
        p.min_inlier_share = c.share;
        FgCamFit fit;
        std::vector<FgPlace> place(3 * s.b.count);
        const bool ok = fg_cam_fit(&s.a, &s.b, &p, &fit, place.data());
        // The reason is null for a fit that succeeds, so it must not be streamed directly.
        EXPECT_EQ(ok, c.ok) << c.what << ": " << (fit.reason ? fit.reason : "");
        if (c.reason) EXPECT_STREQ(fit.reason, c.reason) << c.what;
        // After a failure the placements still have to be usable: the vertices stay where they
        // were captured.
        if (!ok)
            for (const FgPlace& r : place) EXPECT_EQ(r.kind, kFgUnchanged) << c.what;
    }
}

TEST(FgCamFit, ViewsAndProjections) {
    FgCamFit fit;
    FgPlace place[30];
    {
        Scene s;
        EXPECT_FALSE(fg_cam_fit(&s.a, &s.b, nullptr, &fit, place));
        EXPECT_STREQ(fit.reason, "no projections");
        const Eigen::Vector3d* none[3] = {};
        const uint32_t ids[3] = {};
        // A primitive alone is not enough: without a source on any vertex there is still nothing
        // to project.
        add_tri(&s.b, none, ids, kArea);
        EXPECT_FALSE(fg_cam_fit(&s.a, &s.b, nullptr, &fit, place));
        EXPECT_STREQ(fit.reason, "no projections");
    }
    {
        Scene s;
        const Eigen::Vector3d p(0, 0, 800);
        const Eigen::Vector3d* pts[3] = {&p, &p, &p};
        const uint32_t ids[3] = {1, 2, 3};
        // Views are told apart by their draw area, so moving the area by one pixel each time makes
        // five of them.
        for (int v = 0; v < 5; ++v) {
            const int area[4] = {v, 0, 100 + v, 100};
            add_tri(&s.b, pts, ids, area);
        }
        EXPECT_FALSE(fg_cam_fit(&s.a, &s.b, nullptr, &fit, place));
        EXPECT_STREQ(fit.reason, "too many views");
        // The count is back at zero, so a caller walking the views finds none that are half
        // filled.
        EXPECT_EQ(fit.views, 0u);
    }
}

TEST(FgCamFit, PairingNeedsAClearNearestPoint) {
    // d1 and d2 are the distances from the later point to two candidates in the earlier frame.
    struct Case {
        double d1, d2;
        uint32_t pairs;
    };
    // The nearest candidate must be clearly closer than the next one: 3 against 6 is accepted, 4
    // against 6 is not, and a tie of 2 and 2 is ambiguous.
    const Case cases[] = {{4, 6, 0}, {2, 6, 1}, {3, 6, 1}, {2, 2, 0}};
    for (const Case& c : cases) {
        Scene s;
        const Eigen::Vector3d q(0, 0, 800), n1(c.d1, 0, 800), n2(0, c.d2, 800), dup(0, c.d2, 800);
        // One identity for them all, so only the distance can decide which points form a pair.
        const uint32_t id[3] = {7, 7, 7};
        const Eigen::Vector3d* b[3] = {&q, nullptr, nullptr};
        const Eigen::Vector3d* a[3] = {&n1, &n2, &dup};  // the duplicate counts once
        add_tri(&s.b, b, id, kArea);
        add_tri(&s.a, a, id, kArea);
        FgCamFit fit;
        FgPlace place[3];
        // The result is not checked here, as the counts and reasons in fit say more.
        fg_cam_fit(&s.a, &s.b, nullptr, &fit, place);
        EXPECT_EQ(fit.view[0].pairs, c.pairs) << c.d1 << " " << c.d2;
        EXPECT_STREQ(fit.view[0].reason, "few pairs");
        EXPECT_EQ(fit.ok, 1);  // one small view failing leaves the fit ok, nothing placed
        EXPECT_EQ(fit.place_unchanged, 3u);
    }
}

TEST(FgCamFit, PartialFitKeepsTheGoodView) {
    // Two areas side by side, which the fit treats as two views with 90 points each.
    const int left[4] = {0, 0, 159, 239}, right[4] = {160, 0, 319, 239};
    Scene s;
    build(s, 90, rot(0.05, {0, 1, 0}), {2, 0, 5}, 1, {}, left);
    build(s, 90, rot(0.6, {0, 1, 0}), {2, 0, 5}, 2, {}, right);  // turned too far
    std::vector<FgPlace> place(3 * s.b.count);
    FgCamParams p;
    fg_cam_defaults(&p);
    FgCamFit fit;
    // By default one bad view of this size fails the whole fit, even though the left half could be
    // solved.
    EXPECT_FALSE(fg_cam_fit(&s.a, &s.b, &p, &fit, place.data()));
    EXPECT_STREQ(fit.reason, "camera turned too far");
    // Now the left view is kept and its 90 vertices follow the camera, while the 90 on the right
    // stay unchanged.
    p.partial = 1;
    ASSERT_TRUE(fg_cam_fit(&s.a, &s.b, &p, &fit, place.data()));
    EXPECT_EQ(fit.view[0].ok, 1);
    EXPECT_EQ(fit.view[1].ok, 0);
    EXPECT_EQ(fit.place_camera, 90u);
    EXPECT_EQ(fit.place_unchanged, 90u);
}

// A handmade fit: one view over the whole picture moving by T without a turn.
FgCamFit translation_fit(const Eigen::Vector3d& T, int mode = 0) {
    FgCamFit f{};
    f.ok = 1;
    f.mode = mode;
    f.views = 1;
    f.view[0].ok = 1;
    // The scalar part comes first, so (1, 0, 0, 0) is the rotation by nothing.
    f.view[0].q[0] = 1;
    for (int k = 0; k < 3; ++k) f.view[0].t[k] = T[k];
    const float area[4] = {0, 0, 319, 239};
    std::memcpy(f.view[0].area, area, sizeof area);
    return f;
}

TEST(FgCamPlace, CameraVerticesFollowThePartialMotion) {
    Scene s;
    // The third point is only 20 deep, so moving it back by up to 100 takes it behind the camera.
    const Eigen::Vector3d p0(100, 50, 1000), p1(-80, 20, 900), p2(10, -60, 20);
    const Eigen::Vector3d* pts[3] = {&p0, &p1, &p2};
    const uint32_t ids[3] = {1, 2, 3};
    add_tri(&s.b, pts, ids, kArea);
    const Eigen::Vector3d T(20, 0, 100);
    FgCamFit f = translation_fit(T);
    // Each entry gives the kind, the view, the matched flag and an earlier position, which is left
    // at zero for camera vertices because the view's motion places them.
    FgPlace place[3] = {{kFgCamera, 0, 1, 0, 0, 0}, {kFgCamera, 0, 1, 0, 0, 0}, {kFgCamera, 0, 1, 0, 0, 0}};
    float px[3], py[3];
    for (double t : {0.25, 0.5, -1.0}) {
        fg_cam_place(&s.b, &f, place, t, px, py, nullptr);
        // Phases below 0 count as 0, so -1.0 has to give the earlier frame's position.
        const double tt = std::max(t, 0.0);
        // At t = 0.5 the point (100, 50, 1000) goes back to (90, 50, 950). Its projection moves
        // from 30 to about 28.42, so the captured x shifts by about -1.58.
        const Eigen::Vector3d P = p0 - (1 - tt) * T;  // P - (1 - t) T
        EXPECT_NEAR(px[0], s.b.prims[0].sx[0] + (P.x() * kH / P.z() - p0.x() * kH / p0.z()), 1e-3) << t;
        EXPECT_NEAR(py[0], s.b.prims[0].sy[0] + (P.y() * kH / P.z() - p0.y() * kH / p0.z()), 1e-3) << t;
    }
    // Vertex 2 sits at depth 20: moved to -80 + 100t it is clamped to 16.
    EXPECT_EQ(f.clamped, 1u);
    // t >= 1 or a failed fit: captured positions.
    for (double t : {1.0, 3.0}) {
        fg_cam_place(&s.b, &f, place, t, px, py, nullptr);
        for (int v = 0; v < 3; ++v) EXPECT_EQ(px[v], s.b.prims[0].sx[v]);
    }
    f.ok = 0;
    // Left unset on purpose: even with a failed fit the call must write zeros into all 16 entries.
    float gaps[16];
    fg_cam_place(&s.b, &f, place, 0.5, px, py, gaps);
    for (int v = 0; v < 3; ++v) EXPECT_EQ(py[v], s.b.prims[0].sy[v]);
    for (float g : gaps) EXPECT_EQ(g, 0);
}

// A flat triangle list with explicit screen positions and classes.
void flat_tri(FgPrimList* list, const float xy[6], const float cam[9], const uint32_t ids[3]) {
    FgPrim p{};
    const float area[4] = {0, 0, 319, 239};
    std::memcpy(p.area, area, sizeof area);
    for (int v = 0; v < 3; ++v) {
        // Screen positions are given directly and need not agree with the projected camera points,
        // since placement adds an offset to them.
        p.sx[v] = xy[2 * v], p.sy[v] = xy[2 * v + 1], p.h[v] = kH, p.source[v] = ids[v];
    }
    std::memcpy(p.cam, cam, sizeof p.cam);
    fg_prims_add(list, p);
}

TEST(FgCamPlace, NeighboursTakeTheMotionAroundThem) {
    // Triangle 0: two object vertices at x = 100 and 200 moving apart, and a
    // neighbour lying on their edge at 30 %. Triangle 1: a neighbour off
    // every edge takes the triangle's mean offset.
    FgPrimList L{};
    const float cam0[9] = {0, 0, 1000, 100, 0, 1000, 0, 0, 0};
    // The third vertex has source 0, and its empty camera position is not used for placing it.
    const uint32_t ids0[3] = {1, 2, 0};
    const float xy0[6] = {100, 100, 200, 100, 130, 100};
    flat_tri(&L, xy0, cam0, ids0);
    const float cam1[9] = {0, 0, 1000, 100, 0, 1000, 0, 0, 0};
    const float xy1[6] = {100, 150, 200, 150, 150, 190};
    flat_tri(&L, xy1, cam1, ids0);
    // The camera stands still, so the offsets below come from the objects alone.
    FgCamFit f = translation_fit({0, 0, 0});
    // The earlier positions are x = -30 and x = 130, while the later ones are 0 and 100. At t = 0
    // the offsets are therefore -9 and +9 pixels.
    FgPlace place[6] = {{kFgObject, 0, 1, -30, 0, 1000}, {kFgObject, 0, 1, 130, 0, 1000}, {kFgNeighbour, 0, 0, 0, 0, 0},
                        {kFgObject, 0, 1, -30, 0, 1000}, {kFgObject, 0, 1, 130, 0, 1000}, {kFgNeighbour, 0, 0, 0, 0, 0}};
    float px[6], py[6];
    fg_cam_place(&L, &f, place, 0.0, px, py, nullptr);
    const float off_a = px[0] - 100, off_b = px[1] - 200;
    EXPECT_NEAR(off_a, -30 * kH / 1000, 1e-3);
    EXPECT_NEAR(off_b, 30 * kH / 1000, 1e-3);
    // The neighbour is weighted by its place on the edge: 0.7 * -9 + 0.3 * 9 = -3.6 pixels.
    EXPECT_NEAR(px[2] - 130, 0.7f * off_a + 0.3f * off_b, 1e-3);
    // The mean of -9 and +9 is 0, so this vertex stays at 150.
    EXPECT_NEAR(px[5] - 150, 0.5f * (off_a + off_b), 1e-3);
    EXPECT_EQ(f.guessed, 1u);  // the two offsets spread by more than a pixel
    free_prims(&L);
}

TEST(FgCamPlace, GapsAndSmallViewsUnderReprojection) {
    FgPrimList L{};
    const float cam[9] = {0, 0, 1000, 0, 100, 1000, 100, 0, 1000};
    const uint32_t ids[3] = {1, 2, 3};
    const float xy[6] = {0, 100, 0, 130, 30, 100};  // two vertices on the left edge
    flat_tri(&L, xy, cam, ids);
    // Undoing a move of 10 units at depth 1000 shifts the picture by 10 * 300 / 1000 = 3 pixels to
    // the left.
    FgCamFit f = translation_fit({10, 0, 0});  // moving right by 3 px at t = 0
    FgPlace place[3] = {{kFgCamera, 0, 1, 0, 0, 0}, {kFgCamera, 0, 1, 0, 0, 0}, {kFgCamera, 0, 1, 0, 0, 0}};
    float px[3], py[3], gaps[16];
    fg_cam_place(&L, &f, place, 0.0, px, py, gaps);
    EXPECT_NEAR(px[0], -3, 1e-4);
    EXPECT_EQ(gaps[0], 0);  // moved left: nothing uncovered on the left
    f = translation_fit({-10, 0, 0});
    fg_cam_place(&L, &f, place, 0.0, px, py, gaps);
    // With the sign reversed the left edge moves 3 pixels into the picture and uncovers a strip of
    // that width.
    EXPECT_NEAR(gaps[0], 3, 1e-4);
    // A view under 15 % of the largest one stays put under reprojection.
    f = translation_fit({-10, 0, 0}, 1);
    f.views = 2;
    f.view[1] = f.view[0];
    // The first view covers about 320 * 240 = 76800 of these 1000000 square pixels, under 8 %.
    const float big[4] = {0, 0, 1000, 1000};
    std::memcpy(f.view[1].area, big, sizeof big);
    fg_cam_place(&L, &f, place, 0.0, px, py, nullptr);
    // Without the size rule this vertex would have moved to 3, as in the case before.
    EXPECT_EQ(px[0], 0);
    free_prims(&L);
}

}  // namespace
