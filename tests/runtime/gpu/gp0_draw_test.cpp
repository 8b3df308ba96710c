// Primitives sent as GP0 command streams and drawn by the software back end.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "gpu_fixture.h"
#include "tests/support/temp_dir.h"

using Cover = std::set<std::pair<int, int>>;

static Cover covered(int x0, int y0, int w, int h) {
    Cover c;
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x)
            if (gpu_get_vram()[y * 1024 + x]) c.insert({x - x0, y - y0});
    return c;
}

TEST_F(GpuTest, FlatTriangleCoverageAndOversizeRejection) {
    gp0({0x200000F8, xy(0, 0), xy(4, 0), xy(0, 4)});
    EXPECT_EQ(covered(0, 0, 8, 8), (Cover{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {0, 1}, {1, 1}, {2, 1}, {0, 2}, {1, 2}, {0, 3}}));
    // Spanning 1024 in x is dropped; 1023 is drawn.
    gp0({0x200000F8, xy(-512, 100), xy(512, 100), xy(0, 102)});
    EXPECT_EQ(count_nonzero(0, 100, 1024, 3), 0);
    gp0({0x200000F8, xy(0, 100), xy(1023, 100), xy(0, 102)});
    EXPECT_GT(count_nonzero(0, 100, 1024, 3), 0);
}

TEST_F(GpuTest, QuadHalvesMeetWithoutGapsOrDoubleBlending) {
    // Additive blending (mode 1) shows any pixel written twice.
    gp0({0xE1000020, 0x2A000008, xy(10, 10), xy(40, 12), xy(8, 30), xy(37, 35)});
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 50; ++x) {
            const uint16_t p = px(x, y);
            ASSERT_TRUE(p == 0 || p == rgb15(1, 0, 0)) << x << "," << y << " " << p;
        }
    // An axis-aligned quad covers exactly its width x height pixels.
    gp0({0x28000008, xy(100, 100), xy(116, 100), xy(100, 116), xy(116, 116)});
    EXPECT_EQ(count_nonzero(90, 90, 40, 40), 256);
}

TEST_F(GpuTest, GouraudQuadCornersTakeTheirVertexColours) {
    gp0({0x38000000 | c24(31, 0, 0), xy(0, 0), c24(0, 31, 0), xy(64, 0), c24(0, 0, 31), xy(0, 64), c24(31, 31, 31),
         xy(64, 64)});
    EXPECT_EQ(px(0, 0), rgb15(31, 0, 0));
    EXPECT_EQ(px(63, 0) & 0x3E0, 30 << 5);  // nearly full green at the far end of the first row
    EXPECT_EQ(px(0, 63) & 0x7C00, 30 << 10);
    EXPECT_EQ(px(0, 0) & 0x8000, 0);
    // Dithering is accepted and reported, but colours are truncated, not dithered.
    std::vector<uint16_t> plain(64);
    for (int x = 0; x < 64; ++x) plain[x] = px(x, 32);
    gp0({0xE1000200});
    EXPECT_TRUE(gpu_read_gpustat() & (1u << 9));
    gp0({0x38000000 | c24(31, 0, 0), xy(0, 0), c24(0, 31, 0), xy(64, 0), c24(0, 0, 31), xy(0, 64), c24(31, 31, 31),
         xy(64, 64)});
    for (int x = 0; x < 64; ++x) EXPECT_EQ(px(x, 32), plain[x]);
}

class TexturedTest : public GpuTest {
protected:
    // A 16x16 4-bit texture at page (64, 0) whose index is (u + v) & 15 and a
    // CLUT at (0, 480) whose entry 0 is transparent.
    std::vector<uint16_t> clut;
    void SetUp() override {
        GpuTest::SetUp();
        std::vector<uint16_t> tex(4 * 16);
        for (int v = 0; v < 16; ++v)
            for (int u = 0; u < 16; ++u) tex[v * 4 + u / 4] |= uint16_t(((u + v) & 15) << (4 * (u & 3)));
        upload(64, 0, 4, 16, tex);
        clut.resize(16);
        for (int i = 1; i < 16; ++i) clut[i] = rgb15(2 * i, 31 - 2 * i, i);
        upload(0, 480, 16, 1, clut);
    }
    static constexpr uint32_t kClut = (480u << 6 | 0) << 16;  // CLUT (0, 480)
    static constexpr uint32_t kPage4 = 1u << 16;              // page x 64, 4-bit
};

TEST_F(TexturedTest, FourBitRectangleAndSpriteQuad) {
    gp0({0x65808080, xy(100, 100), kClut | 0, xy(16, 16)});  // environment page 0 holds only index 0
    EXPECT_EQ(count_nonzero(100, 100, 16, 16), 0);
    // The same texture through a textured quad that becomes a rectangle.
    gp0({0x2D808080, xy(200, 100), kClut | 0, xy(216, 100), kPage4 | 16 << 0, xy(200, 116), 16 << 8,
         xy(216, 116), 16 << 8 | 16});
    for (int v = 0; v < 16; ++v)
        for (int u = 0; u < 16; ++u) {
            const uint16_t e = clut[(u + v) & 15];
            ASSERT_EQ(px(200 + u, 100 + v), e) << u << "," << v;
        }
    // The rectangle used the environment's page (0) before the quad set page 1.
    gp0({0x65808080, xy(300, 100), kClut | 0, xy(16, 16)});
    for (int v = 0; v < 16; ++v)
        for (int u = 0; u < 16; ++u) ASSERT_EQ(px(300 + u, 100 + v), clut[(u + v) & 15]);
    // Mirrored quad: x0 > x1 takes U1 as the left column.
    gp0({0x2D808080, xy(416, 200), kClut | 0, xy(400, 200), kPage4 | 15, xy(416, 216), 16 << 8, xy(400, 216),
         16 << 8 | 15});
    EXPECT_EQ(px(400, 200), clut[15]);
}

TEST_F(TexturedTest, TexturedTriangleSamplesRowsByV) {
    // u is constant along each row's texture lookup only through v here:
    // texel index (u + v) with u = 0 at every pixel (u0 = u1 = u2 = 0).
    gp0({0x25808080, xy(10, 10), kClut | 0, xy(42, 10), kPage4 | 0, xy(10, 26), 16 << 8});
    for (int y = 10; y < 26; ++y) {
        const int v = y - 10;
        EXPECT_EQ(px(10, y), clut[v & 15]) << y;
    }
    EXPECT_EQ(px(10, 26), 0);  // bottom row excluded
}

TEST_F(TexturedTest, EightAndFifteenBitPagesAndModulation) {
    // 8-bit texture at page x 128: index = u.
    std::vector<uint16_t> tex8(8);
    for (int u = 0; u < 16; ++u) tex8[u / 2] |= uint16_t(u << (8 * (u & 1)));
    upload(128, 0, 8, 1, tex8);
    gp0({0xE1000082});  // page x 2 (128), 8-bit
    gp0({0x65808080, xy(100, 200), kClut | 0, xy(16, 1)});
    for (int u = 1; u < 16; ++u) EXPECT_EQ(px(100 + u, 200), clut[u]);
    EXPECT_EQ(px(100, 200), 0);  // index 0 is transparent
    // 15-bit at page x 192 with modulation (not raw): 0x40 halves.
    upload(192, 0, 2, 1, {rgb15(20, 10, 31), uint16_t(0x8000 | rgb15(2, 2, 2))});
    gp0({0xE1000103});
    gp0({0x64404040, xy(100, 210), 0, xy(2, 1)});
    EXPECT_EQ(px(100, 210), rgb15(10, 5, 15));
    EXPECT_EQ(px(101, 210), 0x8000 | rgb15(1, 1, 1));
    // Shaded textured triangle: vertex colours modulate.
    gp0({0x34404040, xy(200, 220), kClut | 0, 0x404040, xy(240, 220), (0x103u << 16) | 0, 0x404040, xy(200, 240), 0});
    EXPECT_EQ(px(201, 221), rgb15(10, 5, 15));
}

TEST_F(TexturedTest, TextureWindowWrapsCoordinates) {
    // Window mask 1 (8 texels) offset 0 on u: columns 8..15 repeat 0..7.
    gp0({0xE1000001, 0xE2000001, 0x65808080, xy(100, 300), kClut | 0, xy(16, 1)});
    for (int u = 0; u < 16; ++u) EXPECT_EQ(px(100 + u, 300), clut[u & 7]) << u;
    gp0({0xE2000000});
}

TEST_F(GpuTest, SemiTransparencyModes) {
    // Background (16, 16, 16), foreground (8, 20, 4).
    const uint16_t expect[4] = {rgb15(12, 18, 10), rgb15(24, 31, 20), rgb15(8, 0, 12), rgb15(18, 21, 17)};
    for (int mode = 0; mode < 4; ++mode) {
        const int x = 100 + 10 * mode;
        gp0({0x02000000 | c24(16, 16, 16), xy(x & ~15, 50), xy(16, 4)});
        gp0({0xE1000000 | uint32_t(mode) << 5, 0x62000000 | c24(8, 20, 4), xy(x, 51), xy(2, 1)});
        EXPECT_EQ(px(x, 51), expect[mode]) << mode;
        gp0({0x60000000 | c24(8, 20, 4), xy(x, 52), xy(2, 1)});  // opaque
        EXPECT_EQ(px(x, 52), rgb15(8, 20, 4));
    }
}

TEST_F(GpuTest, MaskSetAndCheck) {
    gp0({0xE6000001, 0x60000000 | c24(1, 2, 3), xy(0, 0), xy(4, 1)});
    EXPECT_EQ(px(0, 0), 0x8000 | rgb15(1, 2, 3));
    EXPECT_EQ(gpu_read_gpustat() >> 11 & 3, 1u);
    gp0({0xE6000002, 0x60000000 | c24(9, 9, 9), xy(0, 0), xy(8, 1)});
    EXPECT_EQ(px(0, 0), 0x8000 | rgb15(1, 2, 3));
    EXPECT_EQ(px(5, 0), rgb15(9, 9, 9));
    EXPECT_EQ(gpu_read_gpustat() >> 11 & 3, 2u);
}

TEST_F(GpuTest, LinesAndPolylines) {
    gp0({0x400000F8, xy(0, 0), xy(3, 1)});
    EXPECT_EQ(covered(0, 0, 8, 4), (Cover{{0, 0}, {1, 0}, {2, 1}, {3, 1}}));
    // Flat polyline: P0, P1 and the terminator draw one segment and go idle.
    gp0({0x480000F8, xy(10, 10), xy(20, 10), 0x55555555});
    EXPECT_EQ(count_nonzero(0, 10, 64, 1), 11);
    gp0({0x680000F8, xy(40, 40)});
    EXPECT_EQ(px(40, 40), 0x1F);
    // 55555555h right after P0 is a vertex, the next one ends the line.
    char dump[4096];
    gp0({0x480000F8, xy(10, 20), 0x55555555});
    gpu_cosim_dump(dump, sizeof dump);
    EXPECT_NE(std::strstr(dump, " gp0_state 3 "), nullptr);
    gp0({0x55555555});
    gpu_cosim_dump(dump, sizeof dump);
    EXPECT_NE(std::strstr(dump, " gp0_state 0 "), nullptr);
    EXPECT_EQ(count_nonzero(0, 20, 64, 1), 0);  // the far vertex made the segment too long
    // Shaded polyline: a terminator where P1 belongs is a vertex.
    gp0({0x58000000 | c24(0, 0, 0), xy(0, 30), c24(8, 0, 0), xy(4, 30), 0x50005000});
    EXPECT_EQ(px(4, 30), rgb15(8, 0, 0));
    EXPECT_EQ(px(2, 30), rgb15(4, 0, 0));
    gp0({0x50000000, xy(0, 40), c24(4, 4, 4), xy(2, 40)});
    EXPECT_EQ(px(0, 40), 0);
    EXPECT_EQ(px(2, 40), rgb15(4, 4, 4));
}

TEST_F(GpuTest, RectanglesOfEverySizeClass) {
    struct Case {
        std::vector<uint32_t> words;
        int w, h;
    } cases[] = {
        {{0x600000F8, xy(0, 0), xy(5, 3)}, 5, 3},
        {{0x680000F8, xy(0, 0)}, 1, 1},
        {{0x700000F8, xy(0, 0)}, 8, 8},
        {{0x780000F8, xy(0, 0)}, 16, 16},
        {{0x600000F8, xy(0, 0), 0x04000400}, 1023, 511},
    };
    for (auto& c : cases) {
        gp0({0x02000000, 0, xy(1023, 511)});
        gp0({0x02000000, xy(0, 511), xy(1023, 1)});
        gp0_dma(c.words);
        EXPECT_EQ(count_nonzero(0, 0, 1024, 512), c.w * c.h) << c.words[0];
        EXPECT_EQ(px(c.w - 1, c.h - 1), 0x1F);
    }
    // 64h with 04000400h masks to 0 x 0: nothing.
    gp0({0x02000000, 0, xy(1023, 511)});
    gp0({0x64808080, xy(0, 0), 0, 0x04000400});
    EXPECT_EQ(count_nonzero(0, 0, 64, 64), 0);
    // Textured fixed sizes sample from (u, v).
    upload(0, 256, 16, 16, std::vector<uint16_t>(256, rgb15(3, 3, 3)));
    gp0({0xE1000110});  // page (0, 256) 15-bit
    for (uint32_t op : {0x6D808080u, 0x75808080u, 0x7D808080u}) {
        gp0({0x02000000, 0, xy(1023, 200)});
        gp0({op, xy(10, 10), 0});
        const int n = op == 0x6D808080u ? 1 : (op == 0x75808080u ? 8 : 16);
        EXPECT_EQ(count_nonzero(0, 0, 64, 64), n * n);
    }
}

TEST_F(GpuTest, DrawingAreaAndOffset) {
    gp0({0xE3000000 | 10 | 20 << 10, 0xE4000000 | 29 | 39 << 10, 0xE5000000 | 5 | (3 << 11)});
    gp0({0x600000F8, xy(0, 0), xy(100, 100)});
    EXPECT_EQ(count_nonzero(0, 0, 128, 128), 20 * 20);
    EXPECT_EQ(px(10, 20), 0x1F);
    EXPECT_EQ(px(9, 20), 0);
    // The offset moves primitives: a 1x1 at (10, 20) lands at (15, 23).
    gp0({0x02000000, 0, xy(128, 128)});
    gp0({0x680000F8, xy(10, 20)});
    EXPECT_EQ(px(15, 23), 0x1F);
    // Both offsets are signed 11-bit: (-2, -3) takes a 1x1 at (20, 30) to (18, 27).
    gp0({0x02000000, 0, xy(128, 128)});
    gp0({0xE5000000 | 0x7FE | (0x7FD << 11), 0x680000F8, xy(20, 30)});
    EXPECT_EQ(px(18, 27), 0x1F);
    EXPECT_EQ(count_nonzero(0, 0, 128, 128), 1);
    gp0({0xE5000000 | 5 | (3 << 11)});
    // Register read-back through GP1 10h.
    gpu_write_gp1(0x10000003);
    EXPECT_EQ(gpu_read_gpuread(), 10u | 20u << 10);
    gpu_write_gp1(0x10000004);
    EXPECT_EQ(gpu_read_gpuread(), 29u | 39u << 10);
    gp0({0xE3000000 | 0xFFFFF, 0xE5000000 | 0x3FF800});
    gpu_write_gp1(0x10000003);
    EXPECT_EQ(gpu_read_gpuread(), 1023u | 1023u << 10);
    gpu_write_gp1(0x10000005);
    EXPECT_EQ(gpu_read_gpuread(), 0x3FF800u);
    gpu_write_gp1(0x10000007);
    EXPECT_EQ(gpu_read_gpuread(), 2u);
}

TEST_F(GpuTest, CommandsExecuteOnlyWhenComplete) {
    const std::vector<uint32_t> quad = {0x3C808080, xy(0, 0),  0, 0x808080, xy(8, 0), 0x110u << 16,
                                        0x808080,   xy(0, 8), 0, 0x808080,  xy(8, 8)};
    upload(0, 256, 8, 8, std::vector<uint16_t>(64, 0x1F));
    gp0_dma(quad);
    EXPECT_EQ(count_nonzero(0, 0, 16, 16), 0);
    gp0({0});  // the twelfth word
    EXPECT_EQ(count_nonzero(0, 0, 16, 16), 64);
    EXPECT_EQ(gpu_get_opcode_count(0x3C), 1u);
    EXPECT_EQ(gpu_gp0_command_word_count(0x3C), 12);
    EXPECT_EQ(gpu_gp0_command_word_count(0x48), -1);
    EXPECT_EQ(gpu_gp0_command_word_count(0xF5), 0);
}

using GpuDeathTest = GpuTest;

TEST_F(GpuDeathTest, UnknownCommandsHaltWithTheirMessage) {
    // The crash file each child writes lands in a folder of this test's own.
    const psx_test::TempDir temp("gpu_halt");
    const std::string dir = temp.path.string();
    EXPECT_EXIT(
        {
            (void)!chdir(dir.c_str());
            gp0({0xF5000000});
        },
        ::testing::ExitedWithCode(1), "GPU GP0 unknown command 0xF5 \\(word 0xF5000000\\)");
    EXPECT_EXIT(
        {
            (void)!chdir(dir.c_str());
            gp0({0x1F000000});
        },
        ::testing::ExitedWithCode(1), "GPU GP0 unimplemented command 0x1F \\(word 0x1F000000\\)");
    EXPECT_EXIT(
        {
            (void)!chdir(dir.c_str());
            gpu_write_gp1(0x09000000);
        },
        ::testing::ExitedWithCode(1), "GPU GP1 unknown command 0x09 \\(word 0x09000000\\)");
}

TEST_F(GpuTest, ShadedQuadCaptureRecordsFinalPositions) {
    gp0({0xE5000000 | 2 | 3 << 11});
    gpu_arm_shaded_quad_capture();
    gp0({0x38000011, xy(0, 0), 0x22, xy(8, 0), 0x33, xy(0, 8), 0x44, xy(8, 8)});
    const void* buf = nullptr;
    ASSERT_EQ(gpu_get_shaded_quad_capture(&buf), 1);
    const int32_t* rec = static_cast<const int32_t*>(buf);
    EXPECT_EQ(rec[1], 10);  // x1 with the offset
    EXPECT_EQ(rec[4], 3);   // y0 with the offset
    EXPECT_EQ(rec[11], 0x44);
    gp0({0x38000011, xy(0, 0), 0x22, xy(8, 0), 0x33, xy(0, 8), 0x44, xy(8, 8)});
    EXPECT_EQ(gpu_get_shaded_quad_capture(&buf), 1);  // disarmed: nothing new
    GpuDrawArea a;
    gpu_get_draw_area(&a);
    EXPECT_EQ(a.draw_offset_x, 2);
    EXPECT_EQ(a.draw_offset_y, 3);
    EXPECT_EQ(a.draw_area_right, 1023);
}
