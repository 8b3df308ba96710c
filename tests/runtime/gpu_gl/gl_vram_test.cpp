// The OpenGL back end against the software renderer: the same GP0 streams
// must leave the same VRAM words at scale 1.
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>

#include "gpu_sw/sw_renderer.h"
#include "tests/runtime/gpu_gl/gl_fixture.h"

namespace {

// The back ends take turns on the same GP0 words, and their results are compared as VRAM words,
// displayed pixels and wide-surface pixels. The software pass runs first and its result is copied
// out, because the next pass works with the same CPU buffer behind gpu_get_vram. The OpenGL side
// is then read back, or peeked on the GPU to tell its copy from the CPU one. Tests end by
// selecting back end 0 again. The two words below are palette positions, x / 16 in bits 0-5 and y
// from bit 6: (0, 480) and (16, 480).
constexpr uint32_t kClut0 = 480u << 6, kClut1 = 480u << 6 | 1u;
// Texture page words for the polygon attribute.
constexpr uint32_t kPage4 = 10, kPage8 = 12 | 0x80, kPage15 = 8 | 0x10 | 0x100;

// Packs one texture coordinate word: u in the low byte, v in the next, the attribute in the upper
// half. uv(63, 0, kPage4) gives 0x000A003F. The GPU reads the attribute of a polygon's first
// vertex as the palette and of its second as the texture page; later vertices leave it 0.
uint32_t uv(int u, int v, uint32_t attr = 0) { return attr << 16 | uint32_t(v & 255) << 8 | uint32_t(u & 255); }

// Draws a quad and then a triangle with the same page and palette. The quad's colour 128, 128, 128
// leaves texels unchanged under modulation, while the triangle's colour tints them.
void textured_quads(uint32_t cmd, uint32_t page, uint32_t clut) {
    const uint32_t c = cmd | c24(128, 128, 128);
    gp0({c, xy(20, 30), uv(0, 0, clut), xy(120, 20), uv(63, 0, page), xy(30, 140), uv(0, 63), xy(140, 150), uv(63, 63)});
    // Clearing bit 27 turns the four-vertex command into the three-vertex one, so 0x2C becomes
    // 0x24 and the raw form 0x2D becomes 0x25.
    gp0({(cmd & ~0x08000000u) | c24(200, 90, 40), xy(200, 10), uv(10, 5, clut), xy(300, 60), uv(90, 40, page),
         xy(160, 200), uv(20, 120)});
}

// Colour, position and texture coordinate repeat for each vertex, the first colour sharing its
// word with the command. The palette and page must stay on the first and second vertex here too.
void shaded_textured(uint32_t page, uint32_t clut) {
    gp0({0x3C000000u | c24(255, 0, 0), xy(10, 250), uv(0, 0, clut), c24(0, 255, 0), xy(200, 240), uv(100, 0, page),
         c24(0, 0, 255), xy(20, 400), uv(0, 100), c24(255, 255, 255), xy(210, 410), uv(100, 100)});
    gp0({0x34000000u | c24(30, 200, 90), xy(250, 260), uv(5, 5, clut), c24(250, 20, 128), xy(400, 300),
         uv(200, 30, page), c24(90, 90, 10), xy(260, 470), uv(60, 250)});
}

// One named GP0 sequence. It is run once for each back end, so run must issue the same words both
// times, and it relies on the caller having reset the GPU and drawn the common scene.
struct Stream {
    const char* name;
    std::function<void()> run;
};
// GoogleTest finds this overload through the argument's namespace and prints the name for a
// failing parameter instead of the raw bytes of the struct.
void PrintTo(const Stream& s, std::ostream* os) { *os << s.name; }

const Stream kStreams[] = {
    {"flat_triangles_and_quads",
     [] {
         gp0({0x20000000u | c24(255, 0, 0), xy(10, 10), xy(200, 40), xy(60, 180)});
         gp0({0x28000000u | c24(0, 255, 40), xy(300, 10), xy(500, 30), xy(290, 200), xy(480, 220)});
         // Starts left of VRAM at x = -50 and ends below it at y = 520, so both edges have to
         // clip.
         gp0({0x20000000u | c24(10, 20, 250), xy(-50, 300), xy(100, 260), xy(40, 520)});
         // A sliver two pixels wide and 200 rows high: the result hangs on which pixel centres the
         // edge rule counts as inside.
         gp0({0x20000000u | c24(90, 90, 90), xy(600, 100), xy(601, 300), xy(602, 100)});
         // Limits drawing to 40..150 on both axes, corners included, so the 300 x 300 quad that
         // follows may change no more than 111 x 111 pixels.
         gp0({0xE3000000u | 40 | 40 << 10, 0xE4000000u | 150 | 150 << 10});
         gp0({0x28000000u | c24(200, 200, 0), xy(0, 0), xy(300, 0), xy(0, 300), xy(300, 300)});
     }},
    {"gouraud_triangles_and_quads",
     [] {
         gp0({0x30000000u | c24(255, 0, 0), xy(10, 10), c24(0, 255, 0), xy(300, 50), c24(0, 0, 255), xy(80, 250)});
         gp0({0x38000000u | c24(255, 255, 255), xy(400, 20), c24(0, 0, 0), xy(700, 40), c24(128, 30, 200),
              xy(390, 300), c24(20, 240, 60), xy(690, 330)});
         // The left edge moves one pixel over 200 rows, which tests the edge stepping and the
         // colour interpolation along it together.
         gp0({0x30000000u | c24(3, 77, 250), xy(100, 300), c24(250, 8, 5), xy(101, 500), c24(40, 40, 40), xy(350, 420)});
     }},
    {"textured_4bit", [] { textured_quads(0x2C000000u, kPage4, kClut0); }},
    {"textured_8bit", [] { textured_quads(0x2C000000u, kPage8, kClut1); }},
    {"textured_15bit", [] { textured_quads(0x2C000000u, kPage15, 0); }},
    {"textured_raw", [] { textured_quads(0x2D000000u, kPage8, kClut0); }},
    {"shaded_textured", [] { shaded_textured(kPage4, kClut0); shaded_textured(kPage15, 0); }},
    {"texture_window",
     [] {
         // Masks and offsets count in steps of 8 texels. For u the mask is 0x1C * 8 = 224 and the
         // offset (0x05 & 0x1C) * 8 = 32, so u becomes (u & 31) | 32, and 10 reads texel 42. For v
         // the mask is 240 and the offset 80, so v becomes (v & 15) | 80, and 5 reads 85.
         gp0({0xE2000000u | 0x1C | 0x1E << 5 | 0x05 << 10 | 0x0A << 15});
         textured_quads(0x2C000000u, kPage8, kClut0);
         // A rectangle carries no page word, so it samples the page left by the last textured
         // polygon, under the same window.
         gp0({0x64000000u | c24(128, 128, 128), xy(400, 300), uv(3, 7, kClut0), uint32_t(80) << 16 | 120});
     }},
    {"semi_transparency_modes",
     [] {
         // Each of the four blend equations gets its own column, 75 pixels apart and about 70
         // wide, so one mode's results do not become another's background.
         for (int mode = 0; mode < 4; ++mode) {
             const int x = 10 + 75 * mode;
             // Untextured primitives carry no blend mode, so it is set here in bits 5-6 before
             // they are drawn.
             gp0({0xE1000000u | uint32_t(mode) << 5 | 8 | 0x80});
             gp0({0x22000000u | c24(200, 100, 50), xy(x, 10), xy(x + 70, 20), xy(x + 10, 100)});
             gp0({0x32000000u | c24(255, 0, 0), xy(x, 110), c24(0, 255, 0), xy(x + 70, 110), c24(0, 0, 255),
                  xy(x + 30, 200)});
             gp0({0x62000000u | c24(60, 180, 250), xy(x, 205), uint32_t(30) << 16 | 60});
             // Only texels with bit 15 set blend; the others are drawn opaque. The mode is
             // repeated in the page word because a textured polygon replaces the page and blend
             // mode set above, and the rectangle and line after it use what it leaves: the 4-bit
             // page and the same mode.
             gp0({0x2E000000u | c24(128, 128, 128), xy(x, 0), uv(0, 0, kClut0), xy(x + 60, 0),
                  uv(60, 0, kPage4 | uint32_t(mode) << 5), xy(x, 230), uv(0, 60), xy(x + 60, 230), uv(60, 60)});
             gp0({0x66000000u | c24(128, 128, 128), xy(x + 5, 150), uv(2, 2, kClut1), uint32_t(40) << 16 | 50});
             gp0({0x42000000u | c24(255, 255, 0), xy(x, 0), xy(x + 70, 239)});
         }
     }},
    {"untextured_between_textured",
     [] {
         // One batch of untextured primitives before, between and after
         // textured ones, overlapping, some semi-transparent: each keeps its
         // colour and its place in the drawing order.
         gp0({0xE1000000u | kPage4});
         gp0({0x30000000u | c24(255, 0, 0), xy(10, 10), c24(0, 255, 0), xy(300, 50), c24(0, 0, 255), xy(80, 250)});
         gp0({0x2C000000u | c24(128, 128, 128), xy(40, 40), uv(0, 0, kClut0), xy(200, 30), uv(63, 0, kPage4),
              xy(50, 200), uv(0, 63), xy(210, 210), uv(63, 63)});
         gp0({0x38000000u | c24(250, 250, 250), xy(100, 100), c24(10, 10, 10), xy(350, 120), c24(200, 30, 90),
              xy(120, 330), c24(30, 220, 60), xy(340, 340)});
         // Semi-transparent with mode 0 from its page word, so texels with bit 15 average with
         // what is already there. That makes the result depend on every earlier overlapping
         // primitive being finished, and the blended triangle after it uses the same mode.
         gp0({0x26000000u | c24(200, 90, 40), xy(150, 80), uv(10, 5, kClut1), xy(330, 150), uv(90, 40, kPage8),
              xy(170, 300), uv(20, 120)});
         gp0({0x32000000u | c24(255, 255, 0), xy(60, 150), c24(0, 255, 255), xy(280, 180), c24(255, 0, 255),
              xy(200, 320)});
         // Texels in a 15-bit page are colours themselves, so the first vertex needs no palette.
         gp0({0x2C808080u, xy(250, 200), uv(0, 0), xy(400, 200), uv(100, 0, kPage15), xy(250, 350), uv(0, 100),
              xy(400, 350), uv(100, 100)});
         gp0({0x20000000u | c24(20, 140, 200), xy(380, 180), xy(450, 300), xy(300, 400)});
     }},
    {"mask_set_and_check",
     [] {
         // Bit 0 of this command sets bit 15 in each pixel drawn; bit 1 makes drawing skip pixels
         // that already have it.
         gp0({0xE6000001u});
         gp0({0x28000000u | c24(255, 0, 0), xy(10, 10), xy(150, 10), xy(10, 150), xy(150, 150)});
         gp0({0xE6000002u});
         // Covers the red square drawn with its mask bit set, which has to show through unchanged.
         gp0({0x38000000u | c24(0, 255, 0), xy(0, 0), c24(0, 0, 255), xy(300, 0), c24(255, 255, 0), xy(0, 300),
              c24(255, 0, 255), xy(300, 300)});
         gp0({0x2C000000u | c24(128, 128, 128), xy(100, 100), uv(0, 0, kClut0), xy(400, 100), uv(63, 0, kPage4),
              xy(100, 400), uv(0, 63), xy(400, 400), uv(63, 63)});
         gp0({0xE6000000u});
         // With both bits off this overwrites marked pixels and leaves their bit 15 clear.
         gp0({0x60000000u | c24(9, 9, 9), xy(120, 350), uint32_t(50) << 16 | 300});
         gp0({0xE6000003u});
         // Copies obey the mask too: with both bits on, marked destination pixels stay and the
         // words that are written get bit 15.
         gp0({0x80000000u, xy(0, 0), xy(200, 200), uint32_t(100) << 16 | 100});
         gp0({0x30000000u | c24(255, 255, 255), xy(20, 250), c24(0, 0, 0), xy(250, 260), c24(10, 200, 10), xy(60, 450)});
         gp0({0xE6000002u});
         // The destination spans x 150..269 and y 130..249. Its part from (200, 200) on was marked
         // by the earlier copy and must survive, and source and destination overlap as well.
         gp0({0x80000000u, xy(100, 100), xy(150, 130), uint32_t(120) << 16 | 120});
     }},
    {"mask_check_within_one_batch",
     [] {
         // Texels with bit 15 set the mask bit without mask setting; with
         // mask checking the next primitives over them, textured or not,
         // must leave those pixels alone.
         gp0({0xE6000002u});
         gp0({0x2C808080u, xy(20, 20), uv(0, 0), xy(120, 20), uv(100, 0, kPage15), xy(20, 120), uv(0, 100),
              xy(120, 120), uv(100, 100)});
         gp0({0x2C808080u, xy(60, 60), uv(0, 0, kClut0), xy(160, 60), uv(63, 0, kPage4), xy(60, 160), uv(0, 63),
              xy(160, 160), uv(63, 63)});
         gp0({0x30000000u | c24(255, 0, 0), xy(0, 0), c24(0, 255, 0), xy(200, 40), c24(0, 0, 255), xy(40, 200)});
         // Bit 5 in the page word selects additive blending, so blending and the mask check have
         // to work on the same pixels.
         gp0({0x2E808080u, xy(90, 0), uv(0, 0), xy(200, 0), uv(100, 0, kPage15 | 1 << 5), xy(90, 110), uv(0, 100),
              xy(200, 110), uv(100, 100)});
         gp0({0xE6000000u});
     }},
    {"mask_set_after_a_check",
     [] {
         // A check rebuilds the stencil from the mask bits; a mask-setting
         // primitive without check after it must give the next check its
         // bit, a fill must clear it, and texels that set the bit unchecked
         // must give it too, with a fill after them or not.
         gp0({0xE6000002u});
         gp0({0x28000000u | c24(255, 0, 0), xy(10, 10), xy(100, 10), xy(10, 100), xy(100, 100)});
         gp0({0xE6000001u});
         // Marks the square 50..199 while checking is off, so nothing in this draw itself compares
         // the mask.
         gp0({0x28000000u | c24(0, 255, 0), xy(50, 50), xy(200, 50), xy(50, 200), xy(200, 200)});
         gp0({0xE6000002u});
         // Has to leave the green square whole; a stencil still holding the state of the first
         // check would let blue into it.
         gp0({0x28000000u | c24(0, 0, 255), xy(0, 0), xy(210, 0), xy(0, 210), xy(210, 210)});
         // A fill clears the mask bits it covers for the next check.
         gp0({0x02000000u | c24(90, 90, 90), xy(64, 64), uint32_t(48) << 16 | 48});
         // Must enter the filled square 64..111, whose mask bits the fill cleared, but not the
         // marked green around it.
         gp0({0x28000000u | c24(255, 0, 255), xy(40, 40), xy(130, 40), xy(40, 130), xy(130, 130)});
         gp0({0xE6000000u});
         gp0({0x2C808080u, xy(220, 20), uv(0, 0), xy(320, 20), uv(100, 0, kPage15), xy(220, 120), uv(0, 100),
              xy(320, 120), uv(100, 100)});
         gp0({0x02000000u | c24(40, 80, 120), xy(240, 40), uint32_t(40) << 16 | 48});
         gp0({0xE6000002u});
         // Covers both the textured quad and the fill inside it: texels with bit 15 outside the
         // fill stay, while the filled 240..287 by 40..79 takes the new colour.
         gp0({0x28000000u | c24(255, 255, 0), xy(0, 0), xy(340, 0), xy(0, 250), xy(340, 250)});
         gp0({0xE6000000u});
     }},
    {"lines",
     [] {
         gp0({0x40000000u | c24(255, 255, 255), xy(5, 5), xy(300, 80)});
         gp0({0x40000000u | c24(255, 0, 0), xy(300, 300), xy(10, 310)});
         gp0({0x40000000u | c24(0, 255, 0), xy(50, 400), xy(60, 20)});
         gp0({0x50000000u | c24(255, 0, 0), xy(400, 10), c24(0, 0, 255), xy(700, 400)});
         // A polyline takes vertices until the end word 0x55555555; without it the following
         // commands would be read as more vertices.
         gp0({0x48000000u | c24(200, 200, 0), xy(10, 200), xy(100, 220), xy(90, 320), xy(200, 330), 0x55555555u});
         // In the shaded polyline a colour comes before each vertex, and the end word stands where
         // the next colour would be.
         gp0({0x58000000u | c24(255, 0, 255), xy(500, 50), c24(0, 255, 255), xy(600, 150), c24(255, 255, 255),
              xy(510, 250), 0x55555555u});
         // Mode 1 adds: the next line raises each 5-bit channel by 100 >> 3 = 12, stopping at 31.
         gp0({0xE1000000u | 1 << 5});
         gp0({0x42000000u | c24(100, 100, 100), xy(0, 100), xy(319, 120)});
     }},
    {"rectangles",
     [] {
         gp0({0x60000000u | c24(255, 128, 0), xy(10, 10), uint32_t(50) << 16 | 100});
         // This and the next two commands have fixed sizes, 1 x 1, 8 x 8 and 16 x 16, and take no
         // size word.
         gp0({0x68000000u | c24(255, 255, 255), xy(200, 200)});
         gp0({0x70000000u | c24(0, 255, 0), xy(210, 200)});
         gp0({0x78000000u | c24(0, 0, 255), xy(220, 200)});
         gp0({0xE1000000u | kPage4});
         gp0({0x64000000u | c24(100, 150, 200), xy(300, 20), uv(10, 20, kClut0), uint32_t(120) << 16 | 200});
         // Both coordinates wrap inside the 256 x 256 page: u starts at 200 and returns to 0 after
         // 56 columns, v starts at 250 and returns after 6 rows.
         gp0({0x65000000u | c24(100, 150, 200), xy(20, 300), uv(200, 250, kClut1), uint32_t(100) << 16 | 150});
         gp0({0xE1000000u | kPage15});
         gp0({0x7C000000u | c24(128, 128, 128), xy(500, 300), uv(250, 3)});
         gp0({0x74000000u | c24(128, 128, 128), xy(530, 300), uv(1, 1)});
         // Drawing clips at the edge of VRAM where a fill would wrap: at most the 14 x 7 pixels at
         // 1010..1023 by 505..511 may change.
         gp0({0x60000000u | c24(1, 2, 3), xy(1010, 505), uint32_t(20) << 16 | 30});
     }},
    {"fills_with_wrap",
     [] {
         // Wraps on both axes: 16 columns land at x 1008..1023 and 80 at 0..79, with 12 rows at
         // the bottom and 28 at the top.
         gp0({0x02000000u | c24(255, 0, 0), xy(1008, 500), uint32_t(40) << 16 | 96});
         gp0({0x02000000u | c24(0, 255, 0), xy(16, 16), uint32_t(100) << 16 | 64});
         // Fills ignore the drawing area, so the blue one at (0, 0) must land although it lies
         // wholly outside these limits.
         gp0({0xE3000000u | 100 | 100 << 10});
         gp0({0x02000000u | c24(0, 0, 255), xy(0, 0), uint32_t(50) << 16 | 48});
     }},
    {"overlapping_copies",
     [] {
         // Source and destination overlap, here shifted 3 columns right, then 3 rows down, then up
         // and left. The words left behind depend on which source words are read before they are
         // overwritten.
         gp0({0x80000000u, xy(10, 10), xy(13, 10), uint32_t(100) << 16 | 200});
         gp0({0x80000000u, xy(20, 20), xy(20, 23), uint32_t(100) << 16 | 100});
         gp0({0x80000000u, xy(50, 50), xy(45, 40), uint32_t(100) << 16 | 100});
         // The destination wraps after 24 columns and 22 rows. The next copy wraps on its source
         // side and reads words this one has just written.
         gp0({0x80000000u, xy(0, 0), xy(1000, 490), uint32_t(60) << 16 | 80});
         gp0({0x80000000u, xy(1010, 500), xy(400, 300), uint32_t(30) << 16 | 30});
     }},
    {"cpu_uploads_and_reads",
     [] {
         upload(1000, 500, 40, 20, noise(800, 23));
         gp0({0xE6000001u});
         // 17 x 9 is 153 pixels, an odd count, while the port carries two pixels in a word.
         upload(300, 300, 17, 9, noise(153, 29));
         gp0({0xE6000002u});
         gp0({0x28000000u | c24(255, 0, 0), xy(290, 290), xy(330, 290), xy(290, 330), xy(330, 330)});
         // The marked 17 x 9 block at (300, 300) lies inside this upload and must survive it, as
         // it did the quad before.
         upload(280, 280, 64, 64, noise(64 * 64, 31));
         gp0({0xE6000000u});
         gp0({0x2C000000u | c24(128, 128, 128), xy(350, 350), uv(0, 0, kClut0), xy(450, 350), uv(63, 0, kPage4),
              xy(350, 450), uv(0, 63), xy(450, 450), uv(63, 63)});
         // A read through the port in the middle of drawing.
         gp0({0xC0000000u, xy(290, 290), uint32_t(4) << 16 | 8});
         // 8 x 4 pixels at two per word make 16 reads, which empties the transfer before the next
         // command.
         for (int i = 0; i < 16; ++i) gpu_read_gpuread();
         // Replaces the top left of the 4-bit page that was sampled just before. Eight words hold
         // 32 texels, so the next quad's u range 0..31 reads new texels in its first eight rows
         // and would expose a stale texture.
         upload(640, 0, 8, 8, noise(64, 37));
         gp0({0x2C000000u | c24(128, 128, 128), xy(500, 350), uv(0, 0, kClut0), xy(600, 350), uv(31, 0, kPage4),
              xy(500, 450), uv(0, 31), xy(600, 450), uv(31, 31)});
     }},
    {"display_24bit",
     [] {
         // Selects a 320-pixel-wide, 24-bit display. 320 pixels of 3 bytes fill 480 VRAM words,
         // hence the upload width.
         gpu_write_gp1(0x08000000u | 1 | 0x10);
         gpu_write_gp1(0x05000000u);
         gpu_write_gp1(0x03000000u);
         upload(0, 0, 480, 240, noise(480 * 240, 41));
         gp0({0x28000000u | c24(255, 0, 0), xy(100, 100), xy(200, 100), xy(100, 200), xy(200, 200)});
     }},
};

class GlVramTest : public ::testing::TestWithParam<Stream> {};

// Returns a copy, not the pointer, because the OpenGL pass and the comparison write to the same
// CPU VRAM.
std::vector<uint16_t> run_software(const Stream& s) {
    reset_gpu(0);
    common_scene();
    s.run();
    const uint16_t* v = gpu_get_vram();
    return std::vector<uint16_t>(v, v + 1024 * 512);
}

TEST_P(GlVramTest, SameWordsAsSoftware) {
    GL_TEST_UP(1);
    const Stream& s = GetParam();
    const std::vector<uint16_t> want = run_software(s);
    uint32_t sw_display[320 * 240];
    // Read now, while the software back end and this stream's display mode are still in force; the
    // next reset ends both.
    const int sw_n = gr_render_display(sw_display, 320 * 4, 0, 0, 320, 240);

    reset_gpu(1);
    common_scene();
    s.run();
    uint32_t gl_display[320 * 240];
    const int gl_n = gr_render_display(gl_display, 320 * 4, 0, 0, 320, 240);
    // Pending uploads go first, since the CPU copy is about to be overwritten with the reference
    // words.
    gl_renderer_flush_cpu_uploads();
    // The diff compares the GPU's VRAM with the CPU copy, so the software result is put there as
    // the expected side.
    std::memcpy(gpu_get_vram(), want.data(), want.size() * 2);
    int32_t count = -1, box[4] = {}, pos[16] = {};
    uint16_t val[16] = {};
    // The return value is one more than the number of samples, so 0 means failure and fails the
    // assertion below as -1. Samples come in pairs: x and y in pos, the OpenGL and software words
    // in val.
    const int samples = gl_renderer_vram_diff(&count, box, pos, val) - 1;
    ASSERT_GE(samples, 0);
    std::string detail;
    for (int i = 0; i < samples; ++i)
        detail += " (" + std::to_string(pos[2 * i]) + "," + std::to_string(pos[2 * i + 1]) +
                  ") gl=" + std::to_string(val[2 * i]) + " sw=" + std::to_string(val[2 * i + 1]);
    EXPECT_EQ(count, 0) << s.name << ": box " << box[0] << "," << box[1] << "-" << box[2] << "," << box[3] << detail;
    EXPECT_EQ(gl_n, sw_n);
    EXPECT_EQ(0, std::memcmp(gl_display, sw_display, sizeof gl_display)) << "displayed pixels differ";
    gr_set_backend(0);
}

// Stream names become part of the test names, so they must be unique and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Streams, GlVramTest, ::testing::ValuesIn(kStreams),
                         [](const ::testing::TestParamInfo<Stream>& i) { return std::string(i.param.name); });

}  // namespace

namespace {

// While a 24-bit picture is displayed, transfers into its band stay in the
// CPU copy (the picture is shown from there); small ones still go up. When
// the display leaves 24-bit mode the band is blanked on both copies.
TEST(GlDepth24, ScanoutBandStaysInTheCpuCopy) {
    GL_TEST_UP(1);
    reset_gpu(1);
    gl_renderer_flush_cpu_uploads();
    gpu_write_gp1(0x03000000u);
    gpu_write_gp1(0x05000000u);
    gpu_write_gp1(0x08000000u | 1 | 0x10);  // 320 wide, 24-bit: 480 VRAM pixels
    const std::vector<uint16_t> frame = noise(480 * 240, 43);
    upload(0, 0, 480, 240, frame);
    // Lies at x = 600, beyond the 480 words on display, so it takes the normal path to the GPU.
    upload(600, 0, 16, 16, noise(256, 47));
    const uint16_t* cpu = gpu_get_vram();
    EXPECT_TRUE(std::equal(frame.begin(), frame.begin() + 480, cpu)) << "the CPU copy holds the frame";
    std::vector<uint16_t> gpu(480);
    // Peeks at the GPU's own copy, which is the only way to see that the two copies differ.
    ASSERT_EQ(gl_renderer_fbo_peek(0, 0, 480, 1, gpu.data()), 1);
    EXPECT_FALSE(std::equal(frame.begin(), frame.begin() + 480, gpu.begin())) << "the band was not uploaded";
    std::vector<uint16_t> small(16);
    ASSERT_EQ(gl_renderer_fbo_peek(600, 0, 16, 1, small.data()), 1);
    EXPECT_TRUE(std::equal(small.begin(), small.end(), cpu + 600)) << "other transfers go up";
    // Drawing reaches both copies while the CPU copy is the authority.
    gp0({0x60000000u | c24(255, 0, 0), xy(500, 100), uint32_t(4) << 16 | 4});
    // Drawing must be complete before the CPU words are read straight through the pointer.
    gr_finish();
    // Red 255 becomes 255 >> 3 = 31 in the low five bits; rows are 1024 words apart.
    EXPECT_EQ(cpu[100 * 1024 + 500], 31);
    ASSERT_EQ(gl_renderer_fbo_peek(500, 100, 1, 1, small.data()), 1);
    EXPECT_EQ(small[0], 31);

    gpu_write_gp1(0x08000000u | 1);  // back to 15-bit
    // Drawn outside the band after the mode change, so the read-back is shown to carry new drawing
    // as well as the blanking.
    gp0({0x60000000u | c24(0, 255, 0), xy(700, 300), uint32_t(2) << 16 | 2});
    gl_renderer_sync_cpu();
    ASSERT_EQ(gl_renderer_fbo_peek(0, 0, 480, 1, gpu.data()), 1);
    EXPECT_EQ(std::count(gpu.begin(), gpu.end(), 0), 480) << "the band is blanked on the GPU";
    EXPECT_EQ(std::count(cpu, cpu + 480, 0), 480) << "and in the CPU copy after the read-back";
    EXPECT_EQ(cpu[300 * 1024 + 700], 31 << 5);
    gr_set_backend(0);
}

}  // namespace

namespace {

// Native-wide surfaces: primitives reach the margins beyond the 4:3 area;
// at 1x the OpenGL margins hold the software renderer's words, and the 4:3
// centre is the display buffer itself (copied from VRAM when presented).
std::vector<uint32_t> wide_picture(int backend) {
    reset_gpu(backend);
    common_scene();
    // 426 is the 320-pixel picture plus a margin of 53 on each side, so picture column x is
    // surface column x + 53.
    gr_wide_configure(426, 53);
    gr_wide_set_target(0);
    gr_wide_clear(0, 0, 240, 0);
    gp0({0x60000000u | c24(255, 0, 0), xy(-40, 20), uint32_t(40) << 16 | 80});  // crosses the left edge
    gp0({0x30000000u | c24(255, 0, 0), xy(-30, 60), c24(0, 255, 0), xy(120, 80), c24(0, 0, 255), xy(-10, 200)});
    // Runs from x = -20 to 350, so one line enters both margins.
    gp0({0x40000000u | c24(255, 255, 0), xy(-20, 230), xy(350, 150)});
    gp0({0x64000000u | c24(128, 128, 128), xy(300, 100), 480u << 22 | 0, uint32_t(40) << 16 | 60});
    gp0({0x20000000u | c24(0, 0, 255), xy(100, 100), xy(140, 100), xy(100, 140)});  // inside the 4:3 area
    std::vector<uint32_t> px(426 * 240);
    // EXPECT is used because ASSERT returns without a value and cannot compile in a function that
    // returns one.
    EXPECT_EQ(gr_render_wide_display(px.data(), 426 * 4, 0, 0, 240), 426 * 240);
    gr_wide_disable_target();
    gr_wide_configure(0, 0);
    return px;
}

TEST(GlWide, MarginsMatchTheSoftwareSurface) {
    GL_TEST_UP(1);
    const std::vector<uint32_t> sw = wide_picture(0);
    // The OpenGL picture comes second so that its VRAM is still current for the display read
    // below, which gives the expected centre.
    const std::vector<uint32_t> gl = wide_picture(1);
    uint32_t vram[320 * 240];
    ASSERT_EQ(gr_render_display(vram, 320 * 4, 0, 0, 320, 240), 320 * 240);
    size_t differ = 0, centre_differ = 0, margin_lit = 0;
    int first = -1;
    for (size_t i = 0; i < sw.size(); ++i) {
        // 5-bit channels: the two read-outs widen them to bytes differently.
        const int x = int(i % 426), y = int(i / 426);
        // Keeps the top five bits of each channel: 0xF8 and 0xFF both become 0x1F.
        const uint32_t b = gl[i] >> 3 & 0x1F1F1F;
        if (x >= 53 && x < 373) {
            centre_differ += b != (vram[y * 320 + x - 53] >> 3 & 0x1F1F1F);
            continue;
        }
        const uint32_t a = sw[i] >> 3 & 0x1F1F1F;
        if (a != b && first < 0) first = int(i);
        differ += a != b;
        // Counts lit pixels on the left only. The red rectangle alone puts 40 x 40 = 1600 there,
        // so two empty margins cannot pass as equal.
        if (x < 53 && b) ++margin_lit;
    }
    EXPECT_EQ(differ, 0u) << "first at (" << first % 426 << "," << first / 426 << ")";
    EXPECT_EQ(centre_differ, 0u);
    EXPECT_GT(margin_lit, 1000u) << "the left margin holds the primitives' outer parts";
    gr_set_backend(0);
}

TEST(GlWide, SurfacesPerDisplayBufferAndPresent) {
    GL_TEST_UP(1);
    reset_gpu(1);
    gr_wide_configure(426, 53);
    // Four different buffers each get a surface, and asking for the first again must succeed
    // although none is free.
    for (int base : {0, 320, 640, 960, 0}) EXPECT_NE(gr_wide_set_target(base), nullptr);
    EXPECT_EQ(gr_wide_set_target(700), nullptr) << "a fifth display buffer waits for a free surface";
    gr_wide_set_target(0);
    gp0({0x60000000u | c24(0, 255, 0), xy(-40, 0), uint32_t(240) << 16 | 40});
    EXPECT_EQ(gl_renderer_present_wide_fbo(0, 0, 240, 0), 1);
    EXPECT_EQ(gl_renderer_present_wide_fbo(123, 0, 240, 0), 0) << "no surface for that buffer";
    // Takes the newest present record, which must still describe the wide present after the
    // refused one.
    GlPresRecord r;
    ASSERT_EQ(gl_renderer_pres_get(gl_renderer_pres_total() - 1, &r), 1);
    EXPECT_EQ(r.kind, 1);
    EXPECT_EQ(r.src_w, 426);
    gr_wide_configure(0, 0);
    EXPECT_EQ(gr_wide_set_target(0), nullptr);
    gr_set_backend(0);
}

}  // namespace

// Declared outside the unnamed namespace; inside it, this would name a different variable local to
// the file.
extern int32_t g_ws_bd_phase_mode;

namespace {

// A 2D backdrop (a primitive within the 4:3 picture) is stretched over the
// whole wide surface; the geometric classification stands in for the
// widescreen logic's answer here.
TEST(GlWide, BackdropStretchesOverTheMargins) {
    GL_TEST_UP(2);
    // Both switches are global, so their values are kept for the end of the test.
    const int32_t mode = g_ws_bd_phase_mode, on = g_ws_bd_stretch_on;
    g_ws_bd_phase_mode = 0;
    for (int stretch : {1, 0}) {
        g_ws_bd_stretch_on = stretch;
        reset_gpu(1);
        gr_wide_configure(426, 53);
        gr_wide_set_target(0);
        gr_wide_clear(0, 0, 240, 0);
        gp0({0x60000000u | c24(0, 0, 255), xy(0, 0), uint32_t(100) << 16 | 320});  // backdrop
        // 50 of its 60 columns lie left of the picture, so it must not be taken for a backdrop.
        gp0({0x60000000u | c24(255, 0, 0), xy(-50, 150), uint32_t(20) << 16 | 60});  // mostly beside the picture
        std::vector<uint32_t> px(852 * 480);
        ASSERT_EQ(gr_render_wide_display(px.data(), 852 * 4, 0, 0, 240), 852 * 480);
        // Takes coordinates of the 426 x 240 surface and reads the first pixel of the matching 2 x
        // 2 block, without its top byte.
        auto at = [&](int x, int y) { return px[size_t(2 * y) * 852 + size_t(2 * x)] & 0xFFFFFF; };
        if (stretch) {
            // Column 2 is picture x = -51, which the 320-wide rectangle reaches only when
            // stretched. Blue 31 reads back as 31 << 3 = 0xF8.
            EXPECT_EQ(at(2, 50), 0x0000F8u) << "left margin";
            EXPECT_EQ(at(423, 50), 0x0000F8u) << "right margin";
        } else {
            EXPECT_EQ(at(2, 50), 0u);
            EXPECT_EQ(at(423, 50), 0u);
        }
        EXPECT_EQ(at(53 - 40, 160), 0xF80000u) << "a primitive beside the picture is not stretched";
        EXPECT_EQ(at(200, 50), 0x0000F8u);
        gr_wide_configure(0, 0);
    }
    g_ws_bd_phase_mode = mode, g_ws_bd_stretch_on = on;
    gr_set_backend(0);
}

}  // namespace

namespace {

TEST(GlWide, FeedbackDrawsAnotherSurfacesTexels) {
    GL_TEST_UP(2);
    reset_gpu(1);
    gr_wide_configure(426, 53);
    gr_wide_set_target(320);
    gr_wide_clear(320, 0, 240, 0);
    // Relative to the buffer at 320 this covers x -40..19, so the source columns 290..299 used
    // below lie in its left margin.
    gp0({0x60000000u | c24(255, 0, 0), xy(280, 10), uint32_t(40) << 16 | 60});  // into the left margin
    gr_wide_set_target(0);
    gr_wide_clear(0, 0, 240, 0);
    // Source columns 290.. of buffer 320 (its margin) to columns -30.. of buffer 0.
    gr_wide_feedback_rect(320, 290, 20, -30, 20, 10, 10, 128, 128, 128, 1, -1);
    // Modulated: half intensity.
    gr_wide_feedback_rect(320, 290, 40, -30, 40, 10, 10, 64, 64, 64, 0, -1);
    std::vector<uint32_t> px(852 * 480);
    ASSERT_EQ(gr_render_wide_display(px.data(), 852 * 4, 0, 0, 240), 852 * 480);
    auto at = [&](int x, int y) { return px[size_t(2 * y) * 852 + size_t(2 * x)] & 0xFFFFFF; };
    // This and the next three checks frame the 10 x 10 copy: its first and last corner are lit,
    // and the columns just left and right of it are not.
    EXPECT_EQ(at(53 - 30, 20), 0xF80000u);
    EXPECT_EQ(at(53 - 21, 29), 0xF80000u);
    EXPECT_EQ(at(53 - 31, 20), 0u);
    EXPECT_EQ(at(53 - 20, 20), 0u);
    // A factor of 128 keeps a texel as it is, so 64 halves it: 0xF8 * 64 / 128 = 0x7C.
    EXPECT_EQ(at(53 - 25, 45), 0x7C0000u);
    gr_wide_configure(0, 0);
    gr_set_backend(0);
}

}  // namespace

namespace {

// Above 1x a line is a quad one VRAM pixel wide drawn at the surface's
// scale. An axis-aligned line still covers exactly the console's pixels, so
// its words read back at 1x equal the software renderer's; a slanted line
// steps at the surface's resolution (some 2 x 2 blocks only partly lit) and
// reads back within one pixel of the console's line.
TEST(GlLines, QuadsAtTheSurfaceScale) {
    struct Case {
        const char* name;
        int x0, y0, x1, y1;
        bool exact;
    } cases[] = {
        {"horizontal", 20, 30, 200, 30, true},   {"horizontal backwards", 250, 40, 60, 40, true},
        {"vertical", 100, 10, 100, 200, true},   {"vertical backwards", 110, 220, 110, 15, true},
        {"shallow", 10, 10, 210, 90, false},     {"steep", 300, 5, 260, 230, false},
        {"shallow upwards", 20, 200, 250, 120, false},
    };
    // Clears the area to black first, so any nonzero word or pixel there belongs to the line.
    const auto draw = [](const Case& c) {
        gp0({0x02000000u, xy(0, 0), uint32_t(240) << 16 | 320});
        gp0({0x40FFFFFFu, xy(c.x0, c.y0), xy(c.x1, c.y1)});
    };
    const int sc = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset_gpu(0);
        draw(c);
        std::vector<uint16_t> sw(320 * 240);
        // Packs 1024-word rows into 320-word ones, before the OpenGL pass resets the GPU.
        for (int y = 0; y < 240; ++y)
            std::copy_n(gpu_get_vram() + size_t(y) * 1024, 320, sw.begin() + size_t(y) * 320);
        GL_TEST_UP(sc);
        reset_gpu(1);
        draw(c);
        std::vector<uint16_t> gl(320 * 240);
        ASSERT_EQ(gl_renderer_fbo_peek(0, 0, 320, 240, gl.data()), 1);
        std::vector<uint32_t> px(size_t(320 * sc) * size_t(240 * sc));
        int w = 0, h = 0;
        ASSERT_EQ(gl_read_display_argb(0, 0, 320, 240, px.data(), 320 * sc * 4, int(px.size()), &w, &h),
                  int(px.size()));
        int partly = 0;
        for (int by = 0; by < 240; ++by)
            for (int bx = 0; bx < 320; ++bx) {
                // Counts the lit pixels of one 2 x 2 block; one to three lit means the edge passes
                // inside a console pixel.
                int n = 0;
                for (int k = 0; k < 4; ++k)
                    n += (px[size_t(2 * by + k / 2) * 640 + size_t(2 * bx + k % 2)] & 0xFFFFFF) != 0;
                partly += n > 0 && n < 4;
            }
        // Every lit word of one read-back lies within a pixel of a lit word
        // of the other.
        const auto near = [](const std::vector<uint16_t>& a, const std::vector<uint16_t>& b) {
            // Counts the lit words of a, and those with no lit word of b in the 3 x 3 area around
            // them. The area is cut at the picture's border.
            size_t far = 0, lit = 0;
            for (int y = 0; y < 240; ++y)
                for (int x = 0; x < 320; ++x) {
                    if (!a[size_t(y) * 320 + x]) continue;
                    ++lit;
                    bool found = false;
                    for (int j = std::max(y - 1, 0); j <= std::min(y + 1, 239) && !found; ++j)
                        for (int i = std::max(x - 1, 0); i <= std::min(x + 1, 319) && !found; ++i)
                            found = b[size_t(j) * 320 + i] != 0;
                    far += !found;
                }
            return std::make_pair(lit, far);
        };
        // Both directions are needed: the first finds stray OpenGL pixels, the second finds gaps
        // in its line.
        const auto [gl_lit, gl_far] = near(gl, sw);
        const auto [sw_lit, sw_far] = near(sw, gl);
        // A console line lights one pixel per step along its longer axis, both ends included: (10,
        // 10) to (210, 90) gives 201.
        const size_t length = size_t(std::max(std::abs(c.x1 - c.x0), std::abs(c.y1 - c.y0)) + 1);
        EXPECT_EQ(sw_lit, length);
        EXPECT_EQ(gl_far, 0u);
        EXPECT_EQ(sw_far, 0u);
        if (c.exact) {
            EXPECT_EQ(gl, sw);
            EXPECT_EQ(partly, 0);
        } else {
            // A slanted line may lose up to a tenth of its words when read back at 1x: for 201 at
            // least 180 must be lit.
            EXPECT_GE(gl_lit, length * 9 / 10);
            EXPECT_GT(partly, 20) << "a line of 1x pixels lights whole 2 x 2 blocks";
        }
    }
    // Returns the back end to scale 1 after the 2x cases.
    GL_TEST_UP(1);
    gr_set_backend(0);
}

}  // namespace
