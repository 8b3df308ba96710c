#include <algorithm>
#include <functional>

#include "sw_fixture.h"

namespace {
// A 400-wide surface beside a 320x240 picture, both cleared to `bg`.
void start_wide_picture(int scale, int threads, uint16_t bg) {
    sw_renderer_set_threads(threads);
    sw_renderer_set_scale(scale);
    sw_wide_configure(400, 40);
    sw_wide_set_target(0);
    sw_set_draw_area(0, 0, 319, 239);
    sw_set_semi_transparency(0, 0);
    sw_fill_rect(0, 0, 320, 240, bg);
    sw_wide_clear(0, 0, 240, bg);
}
// 400 primitives of every kind over a 320x240 picture, many of them across
// its left or right edge, blending and testing mask bits, over the 15-bit
// texture page at (640, 0).
void draw_edge_scene() {
    uint32_t seed = 7;
    auto rnd = [&](int lo, int hi) {
        seed = seed * 1103515245u + 12345u;
        return lo + int((seed >> 8) % uint32_t(hi - lo + 1));
    };
    for (int n = 0; n < 400; ++n) {
        const int x = rnd(-12, 320), y = rnd(-4, 236), s = rnd(4, 20);
        sw_set_semi_transparency(n & 1, rnd(0, 3));
        sw_set_mask_bits(n % 7 == 0, n % 5 == 0);
        sw_set_color_modulation(rnd(64, 200), rnd(64, 200), 128, n % 3 == 0);
        switch (n % 5) {
            case 0: sw_draw_flat_rect(x, y, s, s / 2 + 1, rgb15(rnd(0, 31), 9, 20)); break;
            case 1:
                sw_draw_gouraud_triangle(x, y, rgb15(31, 0, 0), x + s, y + 3, rgb15(0, 31, 0), x + 2, y + s,
                                         rgb15(0, 0, 31));
                break;
            case 2:
                sw_draw_textured_triangle(x, y, 0, 0, x + s, y + 1, 40, 5, x + 1, y + s, 3, 50, 0, 0, 0x10A);
                break;
            case 3:
                sw_draw_shaded_textured_triangle(x, y, 1, 1, 0x8040C0, x + s, y, 60, 1, 0x40C080, x, y + s, 1, 60,
                                                 0xC08040, 0, 0, 0x10A, n & 2);
                break;
            default: sw_draw_textured_rect(x, y, s, s, rnd(0, 40), rnd(0, 40), 0, 0, 0x10A); break;
        }
    }
}

// A 15-bit VRAM word as the read-outs give it: each channel times 8, as the
// OpenGL renderer shows it.
uint32_t to_argb(uint16_t w) {
    const uint32_t r = w & 31, g = (w >> 5) & 31, b = (w >> 10) & 31;
    return 0xFF000000u | r << 19 | g << 11 | b << 3;
}

// The whole current wide surface (400 columns wide at scale 1).
void dump_wide(int S, std::vector<uint32_t>& out) {
    out.resize(size_t(S) * 400 * S * 512);
    ASSERT_EQ(sw_wide_dump_full(out.data(), int(out.size()), nullptr, nullptr, 0), int(out.size()));
}

void expect_same_wide(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, int S) {
    size_t differ = 0, first = 0;
    for (size_t i = a.size(); i-- > 0;)
        if (a[i] != b[i]) ++differ, first = i;
    EXPECT_EQ(differ, 0u) << "first at column " << first % (S * 400) << ", row " << first / (S * 400);
}
}  // namespace

TEST_F(SwTest, WideSurfacesAreKeptUntilTheWidthChanges) {
    sw_renderer_set_scale(2);
    sw_wide_configure(424, 52);
    void* s = sw_wide_set_target(0);
    ASSERT_NE(s, nullptr);
    std::vector<uint32_t> dump(848 * 1024);
    int w = 0, h = 0;
    EXPECT_EQ(sw_wide_dump_full(dump.data(), int(dump.size()), &w, &h, 0), 848 * 1024);
    EXPECT_EQ(w, 848);
    EXPECT_EQ(h, 1024);
    EXPECT_EQ(sw_wide_dump_full(dump.data(), int(dump.size()) - 1, &w, &h, 0), 0);
    sw_wide_configure(424, 60);
    EXPECT_EQ(sw_wide_set_target(0), s);
    sw_wide_configure(432, 56);
    EXPECT_EQ(sw_wide_dump_full(dump.data(), int(dump.size()), &w, &h, 0), 0);  // dropped
}

TEST_F(SwTest, AFifthDisplayBufferGetsNoSurface) {
    sw_wide_configure(400, 40);
    for (int k = 0; k < 4; ++k) EXPECT_NE(sw_wide_set_target(k * 320), nullptr);
    EXPECT_EQ(sw_wide_set_target(999), nullptr);
    // Drawing without a target only reaches VRAM.
    sw_draw_flat_rect(0, 0, 4, 4, 0x1F);
    EXPECT_EQ(at(0, 0), 0x1F);
}

TEST_F(SwTest, PrimitivesLandInTheWideSurfaceShiftedByTheOffset) {
    sw_wide_configure(400, 40);
    sw_wide_set_target(0);
    sw_draw_flat_rect(-30, 0, 10, 1, 0x1F);  // left of the buffer: only the surface gets it
    std::vector<uint32_t> out(400);
    EXPECT_EQ(sw_render_wide_display(out.data(), 400 * 4, 0, 0, 1), 400);
    EXPECT_EQ(out[9], 0xFF000000u);
    EXPECT_EQ(out[10], 0xFFF80000u);
    EXPECT_EQ(out[19], 0xFFF80000u);
    EXPECT_EQ(out[20], 0xFF000000u);
    EXPECT_EQ(at(0, 0), 0);
}

TEST_F(SwTest, MarginClearsAndReadOutClamps) {
    sw_wide_configure(400, 0);
    sw_wide_clear_margins(0, 0, 512, 0x1F, 3);  // off = 0: nothing
    std::vector<uint32_t> out(400 * 20);
    sw_render_wide_display(out.data(), 400 * 4, 0, 0, 1);
    EXPECT_EQ(out[0], 0xFF000000u);
    sw_wide_configure(400, 40);
    sw_wide_clear_margins(0, 511, 1, 0x1F, 3);
    sw_render_wide_display(out.data(), 400 * 4, 0, 500, 20);
    EXPECT_EQ(out[0], 0xFF000000u);                // row 500
    EXPECT_EQ(out[11 * 400 + 0], 0xFFF80000u);    // row 511
    EXPECT_EQ(out[19 * 400 + 399], 0xFFF80000u);  // clamped to 511
    EXPECT_EQ(out[19 * 400 + 40], 0xFF000000u);   // middle untouched
    EXPECT_EQ(sw_render_wide_display(out.data(), 1600, 77, 0, 1), 0);  // no surface for that key
}

TEST_F(SwTest, FeedbackCopiesNonZeroWordsAsSemiTransparentTexels) {
    sw_wide_configure(400, 40);
    sw_wide_set_target(320);
    sw_wide_clear(320, 0, 1, 0x1F);
    sw_wide_feedback_rect(320, 320, 0, 0, 0, 4, 1, 128, 128, 128, 0, -1);  // same surface: nothing
    sw_wide_set_target(0);
    sw_wide_feedback_rect(320, 320, 0, 0, 0, 4, 1, 128, 128, 128, 0, -1);
    std::vector<uint32_t> out(400);
    sw_render_wide_display(out.data(), 1600, 0, 0, 1);
    EXPECT_EQ(out[40], 0xFFF80000u);
    EXPECT_EQ(out[44], 0xFF000000u);
}

TEST_F(SwTest, DisplayReadOutWidensChannels) {
    at(0, 0) = 0x7FFF, at(1, 0) = 0x001F, at(2, 0) = 0x8000;
    uint32_t out[3];
    EXPECT_EQ(sw_render_display(out, 12, 0, 0, 3, 1), 3);
    EXPECT_EQ(out[0], 0xFFF8F8F8u);
    EXPECT_EQ(out[1], 0xFFF80000u);
    EXPECT_EQ(out[2], 0xFF000000u);
    EXPECT_EQ(sw_render_display(out, 12, 0, 0, 0, 1), 0);
}

// Every read-out gives each word's 32-bit pixel, runs of any length and
// rectangles that wrap past VRAM's (or the shadow's) right edge included.
TEST_F(SwTest, ReadOutsConvertEveryWordAndWrapAtTheRightEdge) {
    const auto argb = to_argb;
    // Every 16-bit word once, in rows 0..63.
    for (int i = 0; i < 65536; ++i) at(i % 1024, i / 1024) = uint16_t(i * 40503u);
    struct Case {
        int x, y, w, h;
    } cases[] = {{0, 0, 1024, 64}, {3, 5, 1, 2}, {1000, 7, 37, 3}, {1020, 62, 13, 4}, {-5, 1, 21, 2}, {9, 0, 7, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "at " << c.x << "," << c.y << " size " << c.w << "x" << c.h);
        std::vector<uint32_t> out(size_t(c.w) * c.h + 3, 0);
        ASSERT_EQ(sw_render_display(out.data(), c.w * 4, c.x, c.y, c.w, c.h), c.w * c.h);
        int bad = 0;
        for (int i = 0; i < c.h; ++i)
            for (int j = 0; j < c.w; ++j)
                bad += out[size_t(i) * c.w + j] != argb(at((c.x + j) & 1023, (c.y + i) & 511));
        EXPECT_EQ(bad, 0);
        EXPECT_EQ(out[size_t(c.w) * c.h], 0u);  // nothing past the rectangle
    }
    // The shadow at scale 2 and a wide surface, drawn with a primitive so
    // their words differ from pixel to pixel.
    sw_renderer_set_scale(2);
    sw_wide_configure(400, 40);
    const auto* surface = static_cast<const uint16_t*>(sw_wide_set_target(0));
    ASSERT_NE(surface, nullptr);
    sw_draw_gouraud_triangle(-10, 0, rgb15(31, 0, 9), 340, 10, rgb15(0, 31, 20), 100, 200, rgb15(5, 9, 31));
    sw_renderer_finish();
    int sw = 0, sh = 0;
    const uint16_t* shadow = sw_shadow_pixels(&sw, &sh);
    ASSERT_NE(shadow, nullptr);
    for (const Case& c : {Case{0, 0, 320, 240}, Case{1019, 3, 11, 5}, Case{-3, 509, 9, 6}}) {
        SCOPED_TRACE(testing::Message() << "hires at " << c.x << "," << c.y);
        std::vector<uint32_t> out(size_t(2 * c.w) * 2 * c.h);
        ASSERT_EQ(sw_render_display_hires(out.data(), 2 * c.w * 4, c.x, c.y, c.w, c.h), 4 * c.w * c.h);
        int bad = 0;
        for (int i = 0; i < 2 * c.h; ++i)
            for (int j = 0; j < 2 * c.w; ++j) {
                const int r = ((2 * c.y + i) % sh + sh) % sh, k = ((2 * c.x + j) % sw + sw) % sw;
                bad += out[size_t(i) * 2 * c.w + j] != argb(shadow[size_t(r) * sw + k]);
            }
        EXPECT_EQ(bad, 0);
    }
    std::vector<uint32_t> full(size_t(800) * 1024), rows(size_t(800) * 2 * 240);
    ASSERT_EQ(sw_wide_dump_full(full.data(), int(full.size()), nullptr, nullptr, 0), 800 * 1024);
    int bad = 0;
    for (size_t k = 0; k < full.size(); ++k) bad += full[k] != argb(surface[k]);
    EXPECT_EQ(bad, 0);
    ASSERT_EQ(sw_render_wide_display(rows.data(), 800 * 4, 0, 0, 240), 800 * 480);
    EXPECT_TRUE(std::equal(rows.begin(), rows.end(), full.begin()));
    std::set<uint32_t> colours(full.begin(), full.end());
    EXPECT_GT(colours.size(), 100u);  // the triangle's shading reached the surface
}

TEST_F(SwTest, PreciseVerticesMoveOnlyTheShadowAndWideCopies) {
    sw_renderer_set_scale(2);
    int w, h;
    const uint16_t* sh = sw_shadow_pixels(&w, &h);
    // Precise positions half a pixel to the right: the shadow edge moves by
    // one shadow pixel, VRAM keeps the integer triangle.
    sw_set_precise_triangle(1, 10 << 16 | 0x8000, 10 << 16, 30 << 16 | 0x8000, 10 << 16, 10 << 16 | 0x8000, 30 << 16);
    sw_draw_flat_triangle(10, 10, 30, 10, 10, 30, 0x1F);
    EXPECT_EQ(at(10, 15), 0x1F);
    EXPECT_EQ(at(9, 15), 0);
    EXPECT_EQ(sh[size_t(30) * w + 20], 0);  // left edge moved from 20 to 21
    EXPECT_EQ(sh[size_t(30) * w + 21], 0x1F);
    // One-shot: the next triangle is drawn without it.
    sw_draw_flat_triangle(100, 10, 120, 10, 100, 30, 0x1F);
    sw_renderer_finish();
    EXPECT_EQ(sh[size_t(30) * w + 200], 0x1F);
}

// Primitives inside the 4:3 columns reach the wide surface as they reach
// the reference picture (VRAM at scale 1, the shadow above), moved by the
// offset; those that cross the edge are drawn into the margins as well.
TEST_F(SwTest, WideSurfaceMatchesTheReferencePictureUnderTheFourThreeColumns) {
    for (int i = 0; i < 64 * 64; ++i) at(640 + i % 64, i / 64) = uint16_t((i * 7919) & 0xFFFF);
    struct Case {
        int scale, threads;
    } cases[] = {{1, 1}, {1, 4}, {2, 1}, {2, 3}};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "scale " << k.scale << " threads " << k.threads);
        sw_renderer_set_threads(k.threads);
        sw_renderer_set_scale(k.scale);
        sw_wide_configure(400, 40);
        sw_wide_set_target(0);
        sw_set_draw_area(0, 0, 319, 239);
        sw_fill_rect(0, 0, 320, 240, rgb15(2, 4, 6));
        sw_wide_clear(0, 0, 240, rgb15(2, 4, 6));
        draw_edge_scene();
        sw_renderer_finish();
        const int S = k.scale, width = S * 400;
        std::vector<uint32_t> wide(size_t(width) * S * 512), ref(size_t(S * 320) * S * 240);
        int w = 0, h = 0;
        ASSERT_EQ(sw_wide_dump_full(wide.data(), int(wide.size()), &w, &h, 0), width * S * 512);
        if (S == 1)
            sw_render_display(ref.data(), 320 * 4, 0, 0, 320, 240);
        else
            sw_render_display_hires(ref.data(), S * 320 * 4, 0, 0, 320, 240);
        int differ = 0, margin = 0;
        for (int yy = 0; yy < S * 240; ++yy) {
            for (int xx = 0; xx < S * 320; ++xx)
                differ += wide[size_t(yy) * width + S * 40 + xx] != ref[size_t(yy) * S * 320 + xx];
            for (int xx = 0; xx < S * 40; ++xx)
                margin += wide[size_t(yy) * width + xx] != wide[0] || wide[size_t(yy) * width + width - 1 - xx] != wide[0];
        }
        EXPECT_EQ(differ, 0);
        EXPECT_GT(margin, 0);  // the primitives crossing the edges reached the margins
    }
    sw_renderer_set_threads(1);
}

// What the wide surface takes from the reference instead of drawing must be
// what it would have drawn: the same primitives over a reference that agrees
// with it (most of them shared, those across the edges in part) and over one
// that differs on every row (none shared) leave the same wide surface.
TEST_F(SwTest, SharedPrimitivesLeaveTheWideSurfaceTheyWouldHaveDrawn) {
    for (int i = 0; i < 64 * 64; ++i) at(640 + i % 64, i / 64) = uint16_t((i * 7919) & 0xFFFF);
    struct Case {
        int scale, threads;
    } cases[] = {{1, 1}, {1, 3}, {2, 1}, {2, 3}, {4, 2}};
    const uint16_t bg = rgb15(2, 4, 6);
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "scale " << k.scale << " threads " << k.threads);
        const int S = k.scale;
        std::vector<uint32_t> wide[2];
        for (int apart = 0; apart < 2; ++apart) {
            sw_set_mask_bits(0, 0);
            start_wide_picture(S, k.threads, bg);
            if (apart) sw_fill_rect(0, 0, 320, 240, rgb15(9, 1, 30));
            draw_edge_scene();
            ASSERT_NO_FATAL_FAILURE(dump_wide(S, wide[apart]));
        }
        expect_same_wide(wide[0], wide[1], S);
    }
    sw_renderer_set_threads(1);
}

// At scale 1 VRAM takes the integer vertices and the wide surface the
// precise ones, so the wide surface draws such a triangle itself.
TEST_F(SwTest, PreciseVerticesAtScaleOneAreDrawnIntoTheWideSurface) {
    sw_wide_configure(400, 40);
    sw_wide_set_target(0);
    sw_set_precise_triangle(1, 10 << 16 | 0x8000, 10 << 16, 30 << 16 | 0x8000, 10 << 16, 10 << 16 | 0x8000, 30 << 16);
    sw_draw_flat_triangle(10, 10, 30, 10, 10, 30, 0x1F);
    std::vector<uint32_t> out(400);
    sw_render_wide_display(out.data(), 1600, 0, 15, 1);
    EXPECT_EQ(at(10, 15), 0x1F);
    EXPECT_EQ(out[40 + 10], 0xFF000000u);  // the precise edge lies at 11
    EXPECT_EQ(out[40 + 11], 0xFFF80000u);
}

// Once the two pictures were found to agree on a row, a write to one of them
// alone must end that: a semi-transparent primitive drawn afterwards over
// the written pixel blends with each picture's own background.
TEST_F(SwTest, AWriteToOnePictureAloneIsNotSharedByLaterPrimitives) {
    // Row 20's primitives lie in one 64-row word of row states, row 64's in
    // two, the written pixel in the second (rows 60..67 at scale 1,
    // 120..135 at scale 2).
    for (const int py : {20, 64}) {
        SCOPED_TRACE(testing::Message() << "row " << py);
        const int px = 100;
        const uint16_t red = rgb15(31, 0, 0);
        struct Case {
            const char* name;
            int scale, threads;
            std::function<void()> write;
        };
        const auto vram_word = [&] { sw_vram_write(px, py, red); };
        const auto vram_fill = [&] { sw_fill_rect(px - 2, py - 2, 4, 4, rgb15(0, 31, 0)); };
        const auto upload = [&] {
            const std::vector<uint16_t> row(8, rgb15(0, 0, 31));
            sw_vram_transfer_in(px - 4, py, 8, 1, row.data());
        };
        const auto vram_copy = [&] {
            sw_fill_rect(640, 100, 16, 8, red);
            sw_copy_rect(640, 100, px - 4, py - 4, 16, 8);
        };
        const auto wide_clear = [&] { sw_wide_clear(0, py, 1, rgb15(0, 0, 31)); };
        // VRAM takes the integer vertices, the wide surface the precise ones
        // half a pixel to the right: the left edge pixel lands in VRAM only.
        const auto precise_triangle = [&] {
            sw_set_precise_triangle(1, px << 16 | 0x8000, (py - 10) << 16, (px + 20) << 16 | 0x8000, (py - 10) << 16,
                                    px << 16 | 0x8000, (py + 10) << 16);
            sw_draw_flat_triangle(px, py - 10, px + 20, py - 10, px, py + 10, red);
        };
        const Case cases[] = {
            {"VRAM word", 1, 1, vram_word},       {"VRAM word", 2, 1, vram_word},   {"VRAM word", 1, 3, vram_word},
            {"VRAM fill", 1, 1, vram_fill},       {"VRAM fill", 2, 3, vram_fill},   {"upload", 1, 1, upload},
            {"upload", 2, 1, upload},             {"VRAM copy", 1, 1, vram_copy},   {"VRAM copy", 2, 1, vram_copy},
            {"wide clear", 1, 1, wide_clear},     {"wide clear", 2, 3, wide_clear}, {"precise triangle", 1, 1, precise_triangle},
            {"precise triangle", 1, 3, precise_triangle},
        };
        for (const Case& k : cases) {
            SCOPED_TRACE(testing::Message() << k.name << ", scale " << k.scale << ", threads " << k.threads);
            const int S = k.scale;
            start_wide_picture(S, k.threads, rgb15(2, 4, 6));
            // Drawn into both pictures alike: the rows under it agree.
            sw_draw_flat_rect(px - 4, py - 4, 16, 8, rgb15(5, 10, 15));
            k.write();
            sw_set_precise_triangle(0, 0, 0, 0, 0, 0, 0);
            auto ref_px = [&] {
                std::vector<uint32_t> o(size_t(S) * S);
                if (S == 1)
                    sw_render_display(o.data(), 4, px, py, 1, 1);
                else
                    sw_render_display_hires(o.data(), S * 4, px, py, 1, 1);
                return o[0];
            };
            auto wide_px = [&] {
                std::vector<uint32_t> o(size_t(S) * 400 * S);
                sw_render_wide_display(o.data(), S * 400 * 4, 0, py, 1);
                return o[size_t(S) * (px + 40)];
            };
            const uint32_t ref0 = ref_px(), wide0 = wide_px();
            ASSERT_NE(ref0, wide0);
            const uint16_t fg = rgb15(20, 20, 20);
            sw_set_semi_transparency(1, 0);
            sw_draw_flat_rect(px - 8, py - 4, 24, 8, fg);
            sw_set_semi_transparency(0, 0);
            auto from_argb = [](uint32_t c) {
                return uint16_t((c >> 19 & 31) | (c >> 11 & 31) << 5 | (c >> 3 & 31) << 10);
            };
            EXPECT_EQ(ref_px(), to_argb(blend_pixels(from_argb(ref0), fg, 0)));
            EXPECT_EQ(wide_px(), to_argb(blend_pixels(from_argb(wide0), fg, 0)));
        }
    }
    sw_renderer_set_threads(1);
}

// A triangle over its own texture page reads texels it has just drawn, in
// drawing order: each pixel here samples its left neighbour, so the first
// texel runs along the whole span. The wide surface's share check asks the
// same question first; VRAM must still be drawn in order.
TEST_F(SwTest, ATriangleSamplingItsOwnTexelsIsDrawnInOrderBesideAWideSurface) {
    for (bool wide : {false, true}) {
        SCOPED_TRACE(wide ? "with a wide surface" : "without");
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) at(x, y) = rgb15(1 + x % 30, y % 32, 7);
        if (wide) {
            sw_wide_configure(400, 40);
            sw_wide_set_target(0);
        }
        // 15-bit page at (0, 0): pixel (x, y) samples texel (x - 1, y).
        sw_draw_textured_triangle(1, 8, 0, 8, 41, 8, 40, 8, 1, 48, 0, 48, 0, 0, 0x100);
        for (int x = 1; x < 20; ++x) EXPECT_EQ(at(x, 12), rgb15(1, 12, 7)) << "x " << x;
        sw_wide_configure(0, 0);
    }
}

// The wide surface is not clipped to the drawing area's columns, the
// reference is: once the drawing area narrows, a primitive crossing its new
// edge must be drawn into the wide surface whole, not copied from the
// reference, and once it widens again the primitive is whole in both.
TEST_F(SwTest, TheDrawingAreaSetLastDecidesWhatTheWideSurfaceTakesFromTheReference) {
    struct Case {
        int scale, threads;
    } cases[] = {{1, 1}, {1, 3}, {2, 1}, {2, 3}};
    const uint16_t bg = rgb15(2, 4, 6), first = rgb15(5, 10, 15), second = rgb15(31, 0, 0), third = rgb15(0, 31, 0);
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "scale " << k.scale << " threads " << k.threads);
        const int S = k.scale;
        start_wide_picture(S, k.threads, bg);
        sw_draw_flat_rect(150, 20, 21, 8, first);
        sw_set_draw_area(0, 0, 159, 239);
        sw_draw_flat_rect(150, 20, 21, 8, second);
        sw_set_draw_area(0, 0, 319, 239);
        sw_draw_flat_rect(150, 30, 21, 8, third);
        sw_renderer_finish();
        std::vector<uint32_t> ref(size_t(S) * 320 * S), wide(size_t(S) * 400 * S);
        for (int y : {24, 34}) {
            SCOPED_TRACE(testing::Message() << "row " << y);
            if (S == 1)
                sw_render_display(ref.data(), 320 * 4, 0, y, 320, 1);
            else
                sw_render_display_hires(ref.data(), S * 320 * 4, 0, y, 320, 1);
            sw_render_wide_display(wide.data(), S * 400 * 4, 0, y, 1);
            const uint16_t inside = y == 24 ? second : third, outside = y == 24 ? first : third;
            EXPECT_EQ(ref[size_t(S) * 155], to_argb(inside));
            EXPECT_EQ(ref[size_t(S) * 165], to_argb(outside));
            EXPECT_EQ(wide[size_t(S) * (40 + 155)], to_argb(inside));
            EXPECT_EQ(wide[size_t(S) * (40 + 165)], to_argb(inside));
        }
    }
    sw_renderer_set_threads(1);
}

// Rows both pictures agree on are lent to the reference while shared
// primitives draw, not copied; a primitive then drawn into each picture by
// itself over them must find them in the wide surface as those primitives
// left them. The same steps over a reference that differs on every row
// (nothing shared, nothing lent) leave the same wide surface.
TEST_F(SwTest, APrimitiveDrawnIntoEachPictureByItselfFindsTheSharedRows) {
    const auto precise_triangle = [] {
        // Half a pixel right of the integer vertices: at scale 1 the wide
        // surface draws it by itself.
        sw_set_precise_triangle(1, 105 << 16 | 0x8000, 38 << 16, 150 << 16 | 0x8000, 42 << 16, 108 << 16 | 0x8000,
                                62 << 16);
        sw_draw_flat_triangle(105, 38, 150, 42, 108, 62, rgb15(31, 0, 8));
        sw_set_precise_triangle(0, 0, 0, 0, 0, 0, 0);
    };
    // Past both edges: the wide surface draws it whole, margins included.
    const auto full_width_rect = [] { sw_draw_flat_rect(-20, 45, 360, 6, rgb15(0, 25, 3)); };
    const auto line = [] { sw_draw_shaded_line(90, 36, rgb15(31, 31, 0), 160, 63, rgb15(0, 9, 31)); };
    struct Case {
        const char* name;
        int scale, threads;
        void (*write)();
    };
    const Case cases[] = {
        {"precise triangle", 1, 1, +precise_triangle}, {"precise triangle", 2, 1, +precise_triangle},
        {"precise triangle", 1, 3, +precise_triangle}, {"full-width rectangle", 1, 1, +full_width_rect},
        {"full-width rectangle", 2, 1, +full_width_rect}, {"line", 1, 1, +line},
        {"line", 2, 3, +line},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.name << ", scale " << k.scale << ", threads " << k.threads);
        const int S = k.scale;
        std::vector<uint32_t> wide[2];
        for (int apart = 0; apart < 2; ++apart) {
            start_wide_picture(S, k.threads, rgb15(2, 4, 6));
            if (apart) sw_fill_rect(0, 0, 320, 240, rgb15(9, 1, 30));
            // Semi-transparent throughout, so each blends with what lies below.
            sw_set_semi_transparency(1, 0);
            sw_draw_flat_rect(100, 40, 40, 20, rgb15(20, 6, 6));   // rows compared, then shared
            sw_draw_flat_rect(110, 44, 40, 12, rgb15(6, 20, 6));   // rows known equal: lent
            k.write();
            sw_draw_flat_rect(120, 42, 30, 16, rgb15(6, 6, 20));
            sw_set_semi_transparency(0, 0);
            ASSERT_NO_FATAL_FAILURE(dump_wide(S, wide[apart]));
        }
        expect_same_wide(wide[0], wide[1], S);
    }
    sw_renderer_set_threads(1);
}

// A wide surface cleared whole agrees with the reference on the rows whose
// displayed pixels are all of the clear colour: one word of another colour
// anywhere along the row (first column, inside, last) keeps a later
// primitive from being shared there.
TEST_F(SwTest, AClearedWideRowAgreesOnlyWhereEveryReferencePixelHasTheColour) {
    const uint16_t bg = rgb15(2, 4, 6), odd = rgb15(31, 0, 0), fg = rgb15(20, 20, 20);
    for (const int scale : {1, 2})
        for (const int px : {0, 37, 200, 319}) {
            SCOPED_TRACE(testing::Message() << "scale " << scale << ", column " << px);
            const int S = scale, py = 50;
            start_wide_picture(S, 1, bg);
            sw_vram_write(px, py, odd);
            sw_wide_clear(0, 0, 240, bg);  // cleared again over the odd pixel
            sw_set_semi_transparency(1, 0);
            sw_draw_flat_rect(std::max(px - 3, 0), py - 2, 6, 5, fg);
            sw_set_semi_transparency(0, 0);
            std::vector<uint32_t> o(size_t(S) * 400 * S);
            sw_render_wide_display(o.data(), S * 400 * 4, 0, py, 1);
            EXPECT_EQ(o[size_t(S) * (px + 40)], to_argb(blend_pixels(bg, fg, 0)));
        }
}

// A fill that clears the wide rows too takes the reference's rows as of the
// colour only where it covered every displayed column: a fill short of
// them leaves an odd pixel that a later shared primitive must not take
// into the wide surface.
TEST_F(SwTest, AClearAfterAFillTakesTheFilledRowsAsOfTheColourOnlyWhereTheFillCoveredThem) {
    const uint16_t bg = rgb15(2, 4, 6), odd = rgb15(31, 0, 0), fill = rgb15(3, 9, 27), fg = rgb15(20, 20, 20);
    struct Case {
        int fill_x, fill_w, odd_x;
    };
    const Case cases[] = {{0, 320, 100}, {0, 160, 200}, {0, 304, 319}, {0, 1024, 5}};
    for (const Case& k : cases)
        for (const int S : {1, 2}) {
            SCOPED_TRACE(testing::Message() << "fill at " << k.fill_x << " of " << k.fill_w << ", odd pixel at "
                                            << k.odd_x << ", scale " << S);
            start_wide_picture(S, 1, bg);
            sw_vram_write(k.odd_x, 50, odd);
            sw_fill_rect_wide(k.fill_x, 0, k.fill_w, 240, fill);
            sw_set_semi_transparency(1, 0);
            sw_draw_flat_rect(std::max(k.odd_x - 3, 0), 48, 6, 5, fg);
            sw_set_semi_transparency(0, 0);
            std::vector<uint32_t> o(size_t(S) * 400 * S);
            sw_render_wide_display(o.data(), S * 400 * 4, 0, 50, 1);
            EXPECT_EQ(o[size_t(S) * (k.odd_x + 40)], to_argb(blend_pixels(fill, fg, 0)));
        }
}

// The wide read-out reads lent rows in the reference: what it gives equals
// the surface once they are settled (a full dump), margins and all, and a
// fill that clears the wide rows over lent ones leaves no stale pixel.
TEST_F(SwTest, TheWideReadOutOfLentRowsEqualsTheSettledSurface) {
    for (int i = 0; i < 64 * 64; ++i) at(640 + i % 64, i / 64) = uint16_t((i * 7919) & 0xFFFF);
    for (const int S : {1, 2})
        for (const bool refill : {false, true}) {
            SCOPED_TRACE(testing::Message() << "scale " << S << (refill ? ", filled again" : ""));
            start_wide_picture(S, 1, rgb15(2, 4, 6));
            sw_wide_clear_margins(0, 0, 240, rgb15(30, 2, 2), 3);
            draw_edge_scene();
            if (refill) {
                sw_fill_rect_wide(0, 40, 320, 100, rgb15(1, 20, 9));
                sw_draw_flat_rect(100, 60, 50, 20, rgb15(20, 6, 6));
            }
            std::vector<uint32_t> read(size_t(S) * 400 * S * 240), dumped;
            ASSERT_EQ(sw_render_wide_display(read.data(), S * 400 * 4, 0, 0, 240), int(read.size()));
            ASSERT_NO_FATAL_FAILURE(dump_wide(S, dumped));
            dumped.resize(read.size());
            expect_same_wide(read, dumped, S);
        }
}

// A clear that lends every row leaves them lent until something settles
// some of them: a primitive drawn into each picture by itself in the
// middle of them. Shared primitives then drawn above, below and across
// those rows leave the wide surface they leave where nothing was lent (a
// reference differing on every row).
TEST_F(SwTest, RowsLentByAClearStayLentOnlyWhereNothingSettledThem) {
    for (int i = 0; i < 64 * 64; ++i) at(640 + i % 64, i / 64) = uint16_t((i * 7919) & 0xFFFF);
    for (const int S : {1, 2}) {
        SCOPED_TRACE(testing::Message() << "scale " << S);
        std::vector<uint32_t> wide[2];
        for (int apart = 0; apart < 2; ++apart) {
            start_wide_picture(S, 1, rgb15(2, 4, 6));
            if (apart) sw_fill_rect(0, 0, 320, 240, rgb15(9, 1, 30));
            sw_set_semi_transparency(1, 0);
            sw_draw_flat_rect(-20, 100, 360, 6, rgb15(0, 25, 3));  // past both edges: drawn apart
            for (const int y : {20, 150, 97, 103, 60}) {
                sw_draw_flat_rect(40, y, 30, 10, rgb15(20, 6, 6));
                sw_draw_textured_rect(80, y, 16, 12, 3, 5, 0, 0, 0x10A);
                sw_draw_textured_triangle(120, y, 0, 0, 150, y + 2, 30, 4, 125, y + 11, 2, 40, 0, 0, 0x10A);
                sw_draw_gouraud_triangle(170, y, rgb15(31, 0, 0), 200, y + 3, rgb15(0, 31, 0), 172, y + 12,
                                         rgb15(0, 0, 31));
            }
            sw_set_semi_transparency(0, 0);
            ASSERT_NO_FATAL_FAILURE(dump_wide(S, wide[apart]));
        }
        expect_same_wide(wide[0], wide[1], S);
    }
}

// A primitive each picture draws by itself settles the lent rows only when
// it reaches the displayed columns: one hugging either edge of them (here
// with precise vertices, which at scale 1 the two pictures draw apart)
// must leave its own pixels in the wide surface; one wholly in a margin
// leaves the rows lent. Shared primitives then blend over both on the same
// rows.
TEST_F(SwTest, APrimitiveDrawnApartSettlesLentRowsOnlyWhereItMeetsTheDisplayedColumns) {
    for (int i = 0; i < 64 * 64; ++i) at(640 + i % 64, i / 64) = uint16_t((i * 7919) & 0xFFFF);
    // A triangle at x0..x0 + 14, rows 100..114, half a pixel right of its
    // integer vertices.
    static int x0;
    const auto precise_triangle = [] {
        sw_set_precise_triangle(1, x0 << 16 | 0x8000, 100 << 16, (x0 + 14) << 16 | 0x8000, 103 << 16,
                                (x0 + 2) << 16 | 0x8000, 114 << 16);
        sw_draw_flat_triangle(x0, 100, x0 + 14, 103, x0 + 2, 114, rgb15(31, 0, 8));
        sw_set_precise_triangle(0, 0, 0, 0, 0, 0, 0);
    };
    const auto right_margin_rect = [] { sw_draw_textured_rect(322, 98, 16, 16, 3, 5, 0, 0, 0x10A); };
    struct Case {
        const char* name;
        int x0;
        void (*draw)();
    };
    const Case cases[] = {
        {"precise triangle inside the left edge", 0, +precise_triangle},
        {"precise triangle inside the right edge", 305, +precise_triangle},
        {"precise triangle in the left margin", -16, +precise_triangle},
        {"textured rectangle in the right margin", 0, +right_margin_rect},
    };
    for (const Case& k : cases)
        for (const int S : {1, 2}) {
            SCOPED_TRACE(testing::Message() << k.name << ", scale " << S);
            x0 = k.x0;
            std::vector<uint32_t> wide[2];
            for (int apart = 0; apart < 2; ++apart) {
                start_wide_picture(S, 1, rgb15(2, 4, 6));
                if (apart) sw_fill_rect(0, 0, 320, 240, rgb15(9, 1, 30));
                sw_set_semi_transparency(1, 0);
                k.draw();
                sw_draw_flat_rect(0, 96, 30, 22, rgb15(20, 6, 6));
                sw_draw_flat_rect(290, 96, 30, 22, rgb15(6, 20, 6));
                sw_draw_gouraud_triangle(100, 99, rgb15(31, 0, 0), 130, 102, rgb15(0, 31, 0), 102, 115,
                                         rgb15(0, 0, 31));
                sw_set_semi_transparency(0, 0);
                ASSERT_NO_FATAL_FAILURE(dump_wide(S, wide[apart]));
            }
            expect_same_wide(wide[0], wide[1], S);
        }
}
