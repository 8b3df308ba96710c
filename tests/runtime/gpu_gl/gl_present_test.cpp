// The OpenGL present path and the internal scales: present shots of a scene
// against golden images the project rendered itself, skipped presents, and
// scales 2 and 4 against scale 1.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/runtime/gpu_gl/gl_fixture.h"
#define STB_IMAGE_IMPLEMENTATION
#include "tests/support/png_check.h"

namespace {

// Gouraud, textured, semi-transparent and line primitives over the common scene.
void scene() {
    common_scene();
    scene_prims();
}

std::string golden(const char* name) { return std::string(PSX_SOURCE_DIR) + "/tests/runtime/gpu_gl/expected/" + name; }

// Presents the 320 x 240 display area into the 640 x 480 window and
// compares the shot with the golden image (PSX_UPDATE_GOLDEN rewrites it).
void expect_present_matches(const char* name) {
    const std::string out = ::testing::TempDir() + "/" + name;
    TestShot::request(out);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    ASSERT_EQ(TestShot::result(), 1) << "no shot written";
    const char* update = std::getenv("PSX_UPDATE_GOLDEN");
    if (update && *update == '1') {
        std::ifstream in(out, std::ios::binary);
        std::ofstream(golden(name), std::ios::binary) << in.rdbuf();
        return;
    }
    int w = 0, h = 0, n = 0, gw = 0, gh = 0;
    uint8_t* got = stbi_load(out.c_str(), &w, &h, &n, 3);
    uint8_t* want = stbi_load(golden(name).c_str(), &gw, &gh, &n, 3);
    ASSERT_TRUE(got && want) << "cannot read " << out << " or the golden image";
    ASSERT_EQ(w, gw);
    ASSERT_EQ(h, gh);
    size_t differ = 0;
    for (size_t i = 0; i < size_t(w) * h * 3; ++i) differ += got[i] != want[i];
    EXPECT_EQ(differ, 0u) << name;
    stbi_image_free(got);
    stbi_image_free(want);
}

TEST(GlPresent, ShotsEqualGoldenImages) {
    for (int scale : {1, 2}) {
        GL_TEST_UP(scale);
        reset_gpu(1);
        scene();
        expect_present_matches(scale == 1 ? "present_scene_1x.png" : "present_scene_2x.png");
    }
    gr_set_backend(0);
}

TEST(GlPresent, UnchangedAreaIsNotPresentedAgain) {
    GL_TEST_UP(1);
    reset_gpu(1);
    scene();
    uint64_t skip = 0, swap = 0;
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    gl_renderer_present_probe_take(&skip, &swap, nullptr, nullptr);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    gl_renderer_present_probe_take(&skip, &swap, nullptr, nullptr);
    EXPECT_EQ(skip, 1u);
    EXPECT_EQ(swap, 0u);
    // Drawing outside the area keeps it unchanged; inside it does not.
    gp0({0x60000000u | c24(255, 255, 255), xy(600, 300), uint32_t(10) << 16 | 10});
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    gp0({0x60000000u | c24(255, 255, 255), xy(100, 100), uint32_t(10) << 16 | 10});
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    gl_renderer_present_probe_take(&skip, &swap, nullptr, nullptr);
    EXPECT_EQ(skip, 1u);
    EXPECT_EQ(swap, 1u);
    gr_set_backend(0);
}

// VRAM words of the display area at a scale (the top-left sample of each pixel).
std::vector<uint16_t> words_at(int scale) {
    GlContext::up(scale, nullptr);
    reset_gpu(1);
    scene();
    std::vector<uint16_t> w(320 * 240);
    EXPECT_EQ(gl_renderer_fbo_peek(0, 0, 320, 240, w.data()), 1);
    return w;
}

TEST(GlScales, DownsampledPictureMatchesScaleOne) {
    GL_TEST_UP(1);
    const std::vector<uint16_t> one = words_at(1);
    for (int scale : {2, 4}) {
        GL_TEST_UP(scale);
        ASSERT_EQ(gl_renderer_scale(), scale);
        const std::vector<uint16_t> hi = words_at(scale);
        // Interpolated colours may round one level apart. Beyond that only
        // pixels on triangle edges and where a texel boundary moves may
        // differ: the 1x rasteriser maps textures from the integer span
        // ends, the GPU from the true edges; on this noise texture every
        // moved boundary shows (6.5% of the area measured at 2x and 4x).
        size_t differ = 0;
        for (size_t i = 0; i < one.size(); ++i) {
            int worst = (one[i] ^ hi[i]) & 0x8000 ? 31 : 0;
            for (int sh = 0; sh < 15; sh += 5) worst = std::max(worst, std::abs((one[i] >> sh & 31) - (hi[i] >> sh & 31)));
            differ += worst > 1;
        }
        EXPECT_LE(differ, one.size() * 8 / 100) << "scale " << scale;
    }
    GL_TEST_UP(1);
    gr_set_backend(0);
}

TEST(GlScales, BudgetAndDimensionLimitLowerTheScale) {
    int n = 0, why = 0;
    gl_scale_decide(1, 0, 2048ull << 20, &n, &why);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(why, 0);
    gl_scale_decide(40, 0, 2048ull << 20, &n, &why);
    EXPECT_EQ(n, 22);
    EXPECT_TRUE(why & 4);
    gl_scale_decide(20, 16384, 2048ull << 20, &n, &why);
    EXPECT_EQ(n, 16);
    EXPECT_EQ(why, 1);
    gl_scale_decide(16, 0, 512ull << 20, &n, &why);
    EXPECT_EQ(n, 11);
    EXPECT_EQ(why, 2);
    gl_scale_decide(8, 0, 0, &n, &why);
    EXPECT_EQ(n, 8);
}

}  // namespace
