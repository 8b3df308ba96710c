// A generated in-between frame on llvmpipe: two synthetic camera frames with
// their GTE source records, the camera fit between them, the triangles of the
// newer frame drawn again where the placement puts them at t = 0.5, against
// the scene rendered by the project from the true midpoint camera.
#include <Eigen/Dense>
#include <cmath>
#include <vector>

#include "framegen/fg_camera.h"
#include "tests/runtime/gpu_gl/gl_fixture.h"

namespace {

constexpr double kH = 200.0;

struct Camera {
    double yaw;  // radians about the vertical axis
    Eigen::Vector3d pos;
    Eigen::Vector3d view(const Eigen::Vector3d& w) const {
        return Eigen::AngleAxisd(yaw, Eigen::Vector3d::UnitY()).toRotationMatrix() * (w - pos);
    }
};

// A floor and a back wall of coloured quads.
struct Scene {
    std::vector<Eigen::Vector3d> pts;
    std::vector<std::array<int, 3>> tris;
    std::vector<uint32_t> colour;
    Scene() {
        auto grid = [&](auto at, int nx, int ny, uint32_t seed) {
            const int base = int(pts.size());
            for (int j = 0; j <= ny; ++j)
                for (int i = 0; i <= nx; ++i) pts.push_back(at(i, j));
            for (int j = 0; j < ny; ++j)
                for (int i = 0; i < nx; ++i) {
                    const int a = base + j * (nx + 1) + i, b = a + 1, c = a + nx + 1, d = c + 1;
                    seed = seed * 1664525u + 1013904223u;
                    const uint32_t col = c24(40 + (seed >> 24) % 200, 40 + (seed >> 16) % 200, 40 + (seed >> 8) % 200);
                    tris.push_back({a, b, c});
                    colour.push_back(col);
                    tris.push_back({b, d, c});
                    colour.push_back(col ^ 0x202020u);
                }
        };
        grid([](int i, int j) { return Eigen::Vector3d(-800 + 200.0 * i, 150, 400 + 200.0 * j); }, 8, 8, 3);
        grid([](int i, int j) { return Eigen::Vector3d(-800 + 200.0 * i, 150 - 100.0 * j, 2000); }, 8, 6, 5);
    }
};

// Screen position of a camera-space point (display origin at 0, 0).
Eigen::Vector2d project(const Eigen::Vector3d& c) { return {160 + c.x() * kH / c.z(), 120 + c.y() * kH / c.z()}; }

void clear_display() { gp0({0x02000000u, xy(0, 0), uint32_t(240) << 16 | 320}); }

void draw_tri(const double x[3], const double y[3], uint32_t col) {
    gp0({0x20000000u | col, xy(int(std::lround(x[0])), int(std::lround(y[0]))),
         xy(int(std::lround(x[1])), int(std::lround(y[1]))), xy(int(std::lround(x[2])), int(std::lround(y[2])))});
}

void render(const Scene& s, const Camera& cam) {
    clear_display();
    for (size_t t = 0; t < s.tris.size(); ++t) {
        double x[3], y[3];
        for (int v = 0; v < 3; ++v) {
            const Eigen::Vector2d p = project(cam.view(s.pts[s.tris[t][v]]));
            x[v] = p.x(), y[v] = p.y();
        }
        draw_tri(x, y, s.colour[t]);
    }
}

// The frame's triangle list with the GTE source of every vertex.
void capture(const Scene& s, const Camera& cam, FgPrimList* list) {
    fg_prims_reset(list);
    for (size_t t = 0; t < s.tris.size(); ++t) {
        FgRawPrimFields r{};
        r.command = uint32_t(t);
        r.content_hash = s.colour[t];
        r.x1 = 0, r.y1 = 0, r.x2 = 319, r.y2 = 239;
        for (int v = 0; v < 3; ++v) {
            const Eigen::Vector3d c = cam.view(s.pts[s.tris[t][v]]);
            const Eigen::Vector2d p = project(c);
            r.source[v] = uint32_t(s.tris[t][v] + 1);
            for (int k = 0; k < 3; ++k) r.cam[3 * v + k] = float(c[k]);
            r.h[v] = float(kH);
            r.sx[v] = float(p.x()), r.sy[v] = float(p.y());
        }
        FgPrim prim;
        ASSERT_TRUE(fg_prim_from_raw(r, 0, 0, 320, 240, &prim));
        ASSERT_TRUE(fg_prims_add(list, prim));
    }
}

std::vector<uint32_t> display() {
    std::vector<uint32_t> px(320 * 240);
    int w = 0, h = 0;
    EXPECT_GT(gl_read_display_argb(0, 0, 320, 240, px.data(), 320 * 4, int(px.size()), &w, &h), 0);
    return px;
}

double psnr(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    double se = 0;
    for (size_t i = 0; i < a.size(); ++i)
        for (int k = 0; k < 3; ++k) {
            const double d = double((a[i] >> (8 * k)) & 0xFF) - double((b[i] >> (8 * k)) & 0xFF);
            se += d * d;
        }
    const double mse = se / (3.0 * double(a.size()));
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

TEST(GlFrameGen, GeneratedMiddleFrameMatchesTheMidpointRender) {
    GL_TEST_UP(1);
    reset_gpu(1);
    const Scene scene;
    const Camera a{0.0, {0, -60, 0}}, b{0.06, {40, -60, 60}};
    const Camera mid{0.03, {20, -60, 30}};
    FgPrimList la{}, lb{};
    capture(scene, a, &la);
    capture(scene, b, &lb);
    FgCamFit fit;
    std::vector<FgPlace> place(3 * lb.count);
    ASSERT_TRUE(fg_cam_fit(&la, &lb, nullptr, &fit, place.data())) << fit.reason;
    std::vector<float> px(3 * lb.count), py(3 * lb.count);
    fg_cam_place(&lb, &fit, place.data(), 0.5, px.data(), py.data(), nullptr);

    render(scene, mid);
    const auto truth = display();
    render(scene, b);
    const auto newest = display();
    clear_display();
    for (uint32_t t = 0; t < lb.count; ++t) {
        const double x[3] = {px[3 * t], px[3 * t + 1], px[3 * t + 2]};
        const double y[3] = {py[3 * t], py[3 * t + 1], py[3 * t + 2]};
        draw_tri(x, y, scene.colour[lb.prims[t].command]);
    }
    const auto generated = display();
    const double p_gen = psnr(generated, truth), p_newest = psnr(newest, truth);
    RecordProperty("psnr_generated", std::to_string(p_gen));
    RecordProperty("psnr_newest", std::to_string(p_newest));
    EXPECT_GE(p_gen, 24.0) << "newest frame: " << p_newest;
    EXPECT_GT(p_gen, p_newest + 6.0);  // clearly better than showing the newer frame again
    fg_prims_free(&la);
    fg_prims_free(&lb);
    gr_set_backend(0);
}

}  // namespace
