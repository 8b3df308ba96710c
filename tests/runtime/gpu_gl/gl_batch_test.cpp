// Batching must not change a pixel: a busy scene of textured, untextured,
// semi-transparent, dithered and masked primitives drawn with and without
// the batching shortcuts, and with the full and the plain forms of the
// textured program, leaves the same surface.
#include <random>

#include "gpu_gl/gl_internal.h"
#include "tests/runtime/gpu_gl/gl_fixture.h"

namespace {

constexpr uint32_t kClut = 480u << 6;

// Overlapping small primitives of every kind in all four semi-transparency
// modes, with dithering, mask setting and mask checking switched on and off
// along the way.
std::vector<uint32_t> busy_scene(uint32_t seed) {
    std::mt19937 rng(seed);
    auto rnd = [&](int lo, int hi) { return lo + int(rng() % uint32_t(hi - lo + 1)); };
    auto col = [&] { return c24(rnd(0, 255), rnd(0, 255), rnd(0, 255)); };
    auto uv = [](int u, int v) { return uint32_t(u & 255) | uint32_t(v & 255) << 8; };
    const uint32_t pages[3] = {10, 12 | 0x80, 8 | 0x10 | 0x100};
    std::vector<uint32_t> w;
    for (int i = 0; i < 700; ++i) {
        const int x = rnd(-10, 300), y = rnd(-10, 220), s = rnd(4, 40);
        const uint32_t mode = uint32_t(rnd(0, 3)), semi = rnd(0, 1) ? 0x02000000u : 0u;
        const uint32_t page = pages[rnd(0, 2)] | mode << 5 | (rnd(0, 3) == 0 ? 0x200u : 0u);
        if (i % 97 == 50) w.push_back(0xE6000000u | uint32_t(rnd(0, 3)));  // mask set / check
        if (i % 41 == 0) w.push_back(0xE1000000u | page);                  // mode and dithering for the rest
        const int u0 = rnd(0, 200), v0 = rnd(0, 200);
        switch (rnd(0, 8)) {
            case 0:  // flat triangle
                w.insert(w.end(), {0x20000000u | semi | col(), xy(x, y), xy(x + s, y + 3), xy(x + 2, y + s)});
                break;
            case 1:  // Gouraud triangle
                w.insert(w.end(), {0x30000000u | semi | col(), xy(x, y), col(), xy(x + s, y + 1), col(),
                                   xy(x - 3, y + s)});
                break;
            case 2:  // Gouraud quad
                w.insert(w.end(), {0x38000000u | semi | col(), xy(x, y), col(), xy(x + s, y), col(), xy(x, y + s),
                                   col(), xy(x + s + 2, y + s + 1)});
                break;
            case 3:  // flat rectangle
                w.insert(w.end(), {0x60000000u | semi | col(), xy(x, y), uint32_t(s / 2) << 16 | uint32_t(s)});
                break;
            case 4:  // line
                w.insert(w.end(), {0x50000000u | semi | col(), xy(x, y), col(), xy(x + s, y + s / 3)});
                break;
            case 5:  // shaded textured triangle
                w.insert(w.end(), {0x34000000u | semi | col(), xy(x, y), kClut << 16 | uv(u0, v0), col(),
                                   xy(x + s, y + 2), page << 16 | uv(u0 + s, v0), col(), xy(x + 3, y + s),
                                   uv(u0, v0 + s)});
                break;
            case 6:  // textured quad
                w.insert(w.end(), {0x2C000000u | semi | col(), xy(x, y), kClut << 16 | uv(u0, v0), xy(x + s, y + 1),
                                   page << 16 | uv(u0 + s, v0), xy(x - 1, y + s), uv(u0, v0 + s),
                                   xy(x + s + 1, y + s + 2), uv(u0 + s, v0 + s)});
                break;
            case 7:  // sprite
                w.insert(w.end(), {0xE1000000u | page, 0x64000000u | semi | col(), xy(x, y), kClut << 16 | uv(u0, v0),
                                   uint32_t(s / 2) << 16 | uint32_t(s)});
                break;
            default:  // raw 16x16 sprite
                w.insert(w.end(), {0xE1000000u | page, 0x7D000000u | semi, xy(x, y), kClut << 16 | uv(u0, v0)});
                break;
        }
    }
    w.push_back(0xE6000000u);
    return w;
}

struct Picture {
    std::vector<uint32_t> px;     // the 320 x 240 display area at internal scale
    std::vector<uint16_t> words;  // all of VRAM
};

Picture draw(const std::vector<uint32_t>& scene, int scale) {
    reset_gpu(1);
    common_scene();
    gp0v(scene);
    Picture p;
    p.px.resize(size_t(320 * scale) * size_t(240 * scale));
    int w = 0, h = 0;
    EXPECT_EQ(gl_read_display_argb(0, 0, 320, 240, p.px.data(), 320 * scale * 4, int(p.px.size()), &w, &h),
              int(p.px.size()));
    p.words.resize(1024 * 512);
    EXPECT_EQ(gl_renderer_fbo_peek(0, 0, 1024, 512, p.words.data()), 1);
    return p;
}

size_t differing(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, size_t* first) {
    size_t n = 0;
    *first = a.size();
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) {
            if (!n) *first = i;
            ++n;
        }
    return n;
}

// One surface drawn both ways: at an internal scale, with accurate blending
// or not, from a seed of the busy scene. Each its own CTest entry.
struct BatchCase {
    int scale;
    int accurate;
    uint32_t seed;
};

void PrintTo(const BatchCase& c, std::ostream* os) {
    *os << "scale " << c.scale << (c.accurate ? ", accurate blending" : "") << ", seed " << c.seed;
}

class GlBatchSurface : public ::testing::TestWithParam<BatchCase> {};

TEST_P(GlBatchSurface, SameSurfaceWithAndWithout) {
    const BatchCase& c = GetParam();
    GL_TEST_UP(c.scale);
    const std::vector<uint32_t> scene = busy_scene(c.seed);
    gl_renderer_set_accurate_blending(c.accurate);
    gl_set_batch_sharing(0);
    const Picture apart = draw(scene, c.scale);
    gl_set_batch_sharing(1);
    const Picture shared = draw(scene, c.scale);
    size_t first = 0;
    const size_t n = differing(apart.px, shared.px, &first);
    EXPECT_EQ(n, 0u) << "first at (" << first % size_t(320 * c.scale) << "," << first / size_t(320 * c.scale)
                     << "): " << std::hex << apart.px[first % apart.px.size()] << " / "
                     << shared.px[first % shared.px.size()];
    EXPECT_TRUE(apart.words == shared.words);
    gl_renderer_set_accurate_blending(1);
    gl_set_batch_sharing(1);
    GL_TEST_UP(1);
    gr_set_backend(0);
}

std::vector<BatchCase> batch_cases() {
    std::vector<BatchCase> out;
    for (int scale : {1, 2, 4})
        for (int accurate : {1, 0})
            for (uint32_t seed : {3u, 11u}) out.push_back({scale, accurate, seed});
    return out;
}

INSTANTIATE_TEST_SUITE_P(Scenes, GlBatchSurface, ::testing::ValuesIn(batch_cases()),
                         [](const ::testing::TestParamInfo<BatchCase>& i) {
                             return "Scale" + std::to_string(i.param.scale) +
                                    (i.param.accurate ? "AccurateBlending" : "PlainBlending") + "Seed" +
                                    std::to_string(i.param.seed);
                         });

// The plain forms of the textured program, built per batch contents, draw
// what the full form draws: at an internal scale, from a seed of the busy
// scene. Each its own CTest entry.
class GlTexturedForms : public ::testing::TestWithParam<BatchCase> {};

TEST_P(GlTexturedForms, PlainFormsDrawWhatTheFullFormDraws) {
    const BatchCase& c = GetParam();
    GL_TEST_UP(c.scale);
    if (!glr::S().tex_plain_on) GTEST_SKIP() << "the plain forms are switched off";
    const std::vector<uint32_t> scene = busy_scene(c.seed);
    glr::S().tex_plain_on = false;
    const Picture full = draw(scene, c.scale);
    glr::S().tex_plain_on = true;
    const Picture plain = draw(scene, c.scale);
    size_t first = 0;
    EXPECT_EQ(differing(full.px, plain.px, &first), 0u)
        << "first at (" << first % size_t(320 * c.scale) << "," << first / size_t(320 * c.scale) << ")";
    EXPECT_TRUE(full.words == plain.words);
    GL_TEST_UP(1);
    gr_set_backend(0);
}

std::vector<BatchCase> form_cases() {
    std::vector<BatchCase> out;
    for (int scale : {1, 4})
        for (uint32_t seed : {5u, 17u}) out.push_back({scale, 1, seed});
    return out;
}

INSTANTIATE_TEST_SUITE_P(Scenes, GlTexturedForms, ::testing::ValuesIn(form_cases()),
                         [](const ::testing::TestParamInfo<BatchCase>& i) {
                             return "Scale" + std::to_string(i.param.scale) + "Seed" + std::to_string(i.param.seed);
                         });

uint64_t flushes() {
    uint64_t total = 0;
    for (int flat : {0, 1}) {
        int32_t sites[128];
        uint64_t counts[128];
        const int n = gl_renderer_batch_sites(flat, sites, counts, 128);
        for (int i = 0; i < n; ++i) total += counts[i];
    }
    return total;
}

// Untextured primitives between textured ones of the same blend class go
// into the same draw; with the switch off every change of kind is a draw.
TEST(GlBatchSharing, AlternatingKindsShareOneDraw) {
    GL_TEST_UP(2);
    for (int on : {0, 1}) {
        SCOPED_TRACE(on ? "shared" : "apart");
        gl_set_batch_sharing(on);
        reset_gpu(1);
        common_scene();
        gl_finish_gpu();
        const uint64_t before = flushes();
        for (int i = 0; i < 10; ++i) {
            const int x = 20 * i;
            gp0({0x24808080u, xy(x, 10), kClut << 16, xy(x + 15, 10), 10u << 16 | 15, xy(x, 25), 15u << 8});
            gp0({0x30000000u | c24(255, 0, 0), xy(x, 30), c24(0, 255, 0), xy(x + 15, 30), c24(0, 0, 255), xy(x, 45)});
        }
        gl_finish_gpu();
        EXPECT_EQ(flushes() - before, on ? 1u : 20u);
    }
    gl_set_batch_sharing(1);
    gr_set_backend(0);
}

}  // namespace
