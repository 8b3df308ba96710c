// Texture packs drawn by the OpenGL back end: a GP0 stream uploads a
// texture and draws it; with a pack the replacement's pixels appear at the
// texels they replace, without it the game's own texture returns.
#include <gtest/gtest.h>

#include "hd_textures/gpu_hd_textures_api.h"
#include "hd_textures/hd_texture_pack.h"
#include "tests/runtime/gpu_gl/gl_fixture.h"
#include "tests/runtime/hd_textures/hd_fixture.h"

using namespace hdtest;

namespace {

constexpr uint16_t kRed = 0x001F, kGreen = 0x03E0, kBlue = 0x7C00, kWhite = 0x7FFF, kYellow = 0x03FF;

// A 64 x 64 replacement for 16 x 16 texels, one colour per quadrant.
std::vector<uint8_t> quadrants() {
    return rgba(64, 64, [](int x, int y) {
        const uint16_t c = y < 32 ? (x < 32 ? kGreen : kBlue) : (x < 32 ? kWhite : kYellow);
        return std::array<uint8_t, 4>{c8(c & 31), c8((c >> 5) & 31), c8((c >> 10) & 31), 255};
    });
}

// Uploads the 16 x 16 red texture at (512, 256) and draws it raw as a
// rectangle at (100, 100); returns the drawn words.
std::vector<uint16_t> draw_texture() {
    upload(512, 256, 16, 16, std::vector<uint16_t>(256, kRed));
    // Texture page 8 of the lower half, 15-bit; raw textured rectangle.
    gp0({0xE1000000u | 8 | 16 | 2 << 7});
    gp0({0x65000000u, xy(100, 100), 0u, uint32_t(16) << 16 | 16});
    std::vector<uint16_t> out(256);
    gl_renderer_fbo_peek(100, 100, 16, 16, out.data());
    return out;
}

void expect_quadrants(const std::vector<uint16_t>& px) {
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const uint16_t want = y < 8 ? (x < 8 ? kGreen : kBlue) : (x < 8 ? kWhite : kYellow);
            ASSERT_EQ(px[size_t(y) * 16 + x] & 0x7FFF, want) << x << "," << y;
        }
}

void expect_red(const std::vector<uint16_t>& px) {
    for (uint16_t w : px) ASSERT_EQ(w & 0x7FFF, kRed);
}

struct HdGl : ::testing::Test {
    TempDir dir;
    void TearDown() override {
        gpu_hd_textures_shutdown();
        gr_set_backend(0);
    }
};

}  // namespace

TEST_F(HdGl, DuckStationLayoutWebpReplacesTheTexture) {
    GL_TEST_UP(1);
    write_webp(dir.path / "replacements" / (upload_name_c16(std::vector<uint16_t>(256, kRed), 16, 16) + ".webp"),
               quadrants(), 64, 64);
    reset_gpu(1);
    expect_red(draw_texture());
    char err[256];
    ASSERT_EQ(gpu_hd_textures_configure(dir.path.c_str(), 1, 0, err, sizeof err), 1) << err;
    expect_quadrants(draw_texture());
    GpuHdTextureDiag diag;
    gpu_hd_textures_get_diag(&diag);
    EXPECT_GE(diag.applied_draws, 1u);
    EXPECT_EQ(diag.gl_uploads, 1u);
    // The pack removed: the game's own texture again.
    ASSERT_EQ(gpu_hd_textures_configure("", 0, 0, err, sizeof err), 1);
    expect_red(draw_texture());
}

TEST_F(HdGl, HashListLayoutPngReplacesTheTexture) {
    GL_TEST_UP(1);
    const std::vector<uint16_t> tex(256, kRed);
    char name[32];
    std::snprintf(name, sizeof name, "%08X-00000000.png", hd_texture_crc32_words_le(tex.data(), tex.size()));
    const fs::path pack = dir.path / "pack-texture-replacements";
    write_png(pack / name, quadrants(), 64, 64);
    reset_gpu(1);
    char err[256];
    ASSERT_EQ(gpu_hd_textures_configure(pack.c_str(), 1, 0, err, sizeof err), 1) << err;
    expect_quadrants(draw_texture());
    // A drawing over the texture ends the replacement for the area it hit.
    gp0({0x02000000u | c24(255, 0, 0), xy(512, 256), uint32_t(16) << 16 | 16});
    gp0({0x65000000u, xy(100, 100), 0u, uint32_t(16) << 16 | 16});
    std::vector<uint16_t> out(256);
    gl_renderer_fbo_peek(100, 100, 16, 16, out.data());
    expect_red(out);
    ASSERT_EQ(gpu_hd_textures_configure(nullptr, 0, 0, err, sizeof err), 1);
    expect_red(draw_texture());
}
