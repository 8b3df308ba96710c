// The OpenGL present path and the internal scales: present shots of a scene
// against golden images the project rendered itself, skipped presents, and
// scales 2 and 4 against scale 1.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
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
    // Presents still forced by an earlier invalidation (and by the window's
    // first size) come first.
    for (int forced = 1; forced > 0;) {
        gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
        gl_renderer_present_probe_take(nullptr, nullptr, nullptr, &forced);
    }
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
        ASSERT_EQ(gl_scale_in_force(), scale);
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

namespace {

// The window picture of a 4:3 present of the 320 x 240 display area (RGB,
// top row first).
std::vector<uint8_t> present_shot(const char* name) {
    const std::string out = ::testing::TempDir() + "/" + name;
    TestShot::request(out);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    EXPECT_EQ(TestShot::result(), 1) << "no shot written";
    int w = 0, h = 0, n = 0;
    uint8_t* px = stbi_load(out.c_str(), &w, &h, &n, 3);
    EXPECT_TRUE(px && w == 640 && h == 480);
    std::vector<uint8_t> v;
    if (px) v.assign(px, px + size_t(w) * h * 3);
    stbi_image_free(px);
    return v;
}

std::string write_chain(const char* name, const std::string& text) {
    const std::string path = ::testing::TempDir() + "/" + name;
    std::ofstream(path) << text;
    return path;
}

TEST(GlPostEffects, SwitchedOffTheyLeaveThePictureAlone) {
    GL_TEST_UP(1);
    reset_gpu(1);
    scene();
    const std::string chain = write_chain("invert.pfx", "pfx 1\npass inv\nshader builtin:fxaa\ninput u_tex source\n");
    gl_renderer_set_post_aa(1);
    gl_renderer_set_post_shader(chain.c_str());
    EXPECT_EQ(gl_renderer_post_shader_loaded(), 1);
    present_shot("effects_on.png");
    gl_renderer_set_post_aa(0);
    gl_renderer_set_post_shader(nullptr);
    EXPECT_EQ(gl_renderer_post_shader_loaded(), 0);
    expect_present_matches("present_scene_1x.png");
    gr_set_backend(0);
}

TEST(GlPostEffects, FxaaSmoothsEdgesOnly) {
    GL_TEST_UP(1);
    reset_gpu(1);
    scene();
    const std::vector<uint8_t> plain = present_shot("fxaa_plain.png");
    const uint64_t runs = gl_renderer_post_aa_passes();
    gl_renderer_set_post_aa(1);
    expect_present_matches("present_scene_fxaa_1x.png");
    const std::vector<uint8_t> aa = present_shot("fxaa_on.png");
    gl_renderer_set_post_aa(0);
    EXPECT_EQ(gl_renderer_post_aa_passes(), runs + 2);
    // A flat area stays; some edge pixels change.
    size_t changed = 0;
    for (size_t i = 0; i < plain.size(); ++i) changed += plain[i] != aa[i];
    EXPECT_GT(changed, 0u);
    EXPECT_LT(changed, plain.size() / 2);
    gr_set_backend(0);
}

TEST(GlPostEffects, UserChainRunsItsPassesWithLiveUniforms) {
    GL_TEST_UP(1);
    reset_gpu(1);
    scene();
    const std::vector<uint8_t> plain = present_shot("user_plain.png");
    const std::string inv = write_chain(
        "inv.pfx", "pfx 1\npass inv\nshader inv.glsl\ninput u_tex source\n");
    write_chain("inv.glsl", "void main() { o = vec4(1.0 - texture(u_tex, v_uv).rgb, 1.0); }\n");
    gl_renderer_set_post_shader(inv.c_str());
    const std::vector<uint8_t> inverted = present_shot("user_inv.png");
    size_t wrong = 0;
    for (size_t i = 0; i < plain.size(); ++i) wrong += inverted[i] != 255 - plain[i];
    EXPECT_EQ(wrong, 0u) << "the chain's last pass writes the picture rectangle";

    // Two passes: a half-size copy, then a gain a live uniform overrides.
    const std::string two = write_chain(
        "gain.pfx",
        "pfx 1\npass half\nshader builtin:blur\ninput u_tex source_down\nscale 0.5\nuniform u_dir 0 0\n"
        "pass out\nshader gain.glsl\ninput u_half half\nuniform u_gain 1\n");
    write_chain("gain.glsl", "uniform float u_gain;\nvoid main() { o = vec4(texture(u_half, v_uv).rgb * u_gain, 1.0); }\n");
    gl_renderer_set_post_shader(two.c_str());
    const std::vector<uint8_t> halved = present_shot("user_half.png");
    EXPECT_NE(halved, plain);
    psx_host_set_post_uniform("u_gain", 0.0f, 0.0f, 0.0f, 0.0f);
    const std::vector<uint8_t> black = present_shot("user_black.png");
    EXPECT_EQ(std::count(black.begin(), black.end(), 0), std::ptrdiff_t(black.size()));
    char json[512];
    ASSERT_GT(gl_renderer_post_shader_debug(json, sizeof json), 0);
    EXPECT_NE(std::string(json).find("\"status\":\"parsed: 2 passes\""), std::string::npos) << json;
    EXPECT_NE(std::string(json).find("\"u_gain\":[0,0,0,0]"), std::string::npos) << json;
    EXPECT_EQ(gl_renderer_post_shader_debug(json, 8), 0);
    psx_host_set_post_uniform("u_gain", 1.0f, 0.0f, 0.0f, 0.0f);
    // A pass that does not compile switches the chain off for good.
    const std::string bad = write_chain("bad.pfx", "pfx 1\npass x\nshader bad.glsl\n");
    write_chain("bad.glsl", "void main() { o = nonsense; }\n");
    gl_renderer_set_post_shader(bad.c_str());
    EXPECT_EQ(present_shot("user_bad.png"), plain);
    EXPECT_EQ(gl_renderer_post_shader_loaded(), 0);
    gl_renderer_set_post_shader(nullptr);
    gr_set_backend(0);
}

TEST(GlPostEffects, BloomBrightensOnlyWhatGlows) {
    for (int scale : {1, 2}) {
        GL_TEST_UP(scale);
        reset_gpu(1);
        gp0({0x02000000, xy(0, 0), xy(320, 240)});
        gp0({0x60000000u | c24(255, 255, 255), xy(200, 150), uint32_t(60) << 16 | 80});  // opaque white
        gp0({0xE1000000u | 1 << 5});
        gp0({0x62000000u | c24(160, 120, 200), xy(20, 20), uint32_t(60) << 16 | 80});  // additive
        gl_renderer_set_bloom(0.0f);
        const std::vector<uint8_t> off = present_shot("bloom_off.png");
        EXPECT_EQ(gl_renderer_set_bloom(1.0f), 1) << "bloom wants the glow mask";
        // The glow marks are made while drawing.
        reset_gpu(1);
        gp0({0x02000000, xy(0, 0), xy(320, 240)});
        gp0({0x60000000u | c24(255, 255, 255), xy(200, 150), uint32_t(60) << 16 | 80});
        gp0({0xE1000000u | 1 << 5});
        gp0({0x62000000u | c24(160, 120, 200), xy(20, 20), uint32_t(60) << 16 | 80});
        const std::vector<uint8_t> on = present_shot("bloom_on.png");
        gl_renderer_set_bloom(0.0f);
        GlBloomDebug dbg;
        gl_renderer_bloom_debug(-1.0f, 0.0f, 0, &dbg);
        EXPECT_GE(dbg.runs, 1u);
        // Window pixels: the additive rectangle covers (40..199, 40..159) at 2x.
        int brighter = 0, inside = 0;
        size_t other_changed = 0;
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x) {
                const size_t i = (size_t(y) * 640 + size_t(x)) * 3;
                const bool in = x >= 44 && x < 196 && y >= 44 && y < 156;
                const bool near = x >= 36 && x < 204 && y >= 36 && y < 164;
                if (in) {
                    ++inside;
                    brighter += on[i] + on[i + 1] + on[i + 2] > off[i] + off[i + 1] + off[i + 2];
                } else if (!near) {
                    other_changed += on[i] != off[i] || on[i + 1] != off[i + 1] || on[i + 2] != off[i + 2];
                }
            }
        EXPECT_EQ(brighter, inside) << "scale " << scale;
        EXPECT_EQ(other_changed, 0u) << "scale " << scale << ": the opaque white rectangle does not glow";
    }
    GL_TEST_UP(1);
    gr_set_backend(0);
}

// Texels with bit 15 drawn without mask setting leave the stencil stale (the
// mask bits are rebuilt from VRAM before a check), but the glow mark has no
// copy in VRAM: a fill over glowing pixels must clear it all the same.
TEST(GlPostEffects, AFillTakesTheGlowAwayWhileTheStencilIsStale) {
    constexpr uint32_t kPage15 = 8 | 0x10 | 0x100;
    const auto stream = [&] {
        reset_gpu(1);
        gp0({0x02000000, xy(0, 0), xy(320, 240)});
        gp0({0xE1000000u | 1 << 5});
        gp0({0x62000000u | c24(160, 120, 200), xy(20, 20), uint32_t(80) << 16 | 60});  // additive: glows
        upload(512, 256, 64, 64, std::vector<uint16_t>(64 * 64, 0x8000 | 0x2D6B));
        gp0({0x2C808080u, xy(220, 150), 0u, xy(300, 150), (kPage15 << 16) | 63u, xy(220, 230), 63u << 8,
             xy(300, 230), 63u << 8 | 63u});
        gp0({0x02000000u | c24(250, 240, 230), xy(0, 0), uint32_t(120) << 16 | 128});
    };
    for (int scale : {1, 2}) {
        GL_TEST_UP(scale);
        gl_renderer_set_bloom(0.0f);
        stream();
        const std::vector<uint8_t> off = present_shot("stale_fill_off.png");
        ASSERT_EQ(gl_renderer_set_bloom(1.0f), 1);
        stream();
        const std::vector<uint8_t> on = present_shot("stale_fill_on.png");
        gl_renderer_set_bloom(0.0f);
        size_t changed = 0;
        for (size_t i = 0; i < on.size() && i < off.size(); ++i) changed += on[i] != off[i];
        EXPECT_EQ(on.size(), off.size());
        EXPECT_EQ(changed, 0u) << "scale " << scale << ": the filled pixels still glow";
    }
    GL_TEST_UP(1);
    gr_set_backend(0);
}

}  // namespace
