// Draws the launcher's country flag sheet: a PNG of 26 x 26 cells, row =
// first letter of the country code, column = second letter. Only flags made
// of plain geometry (stripes, crosses, discs, triangles) are drawn; every
// other cell stays transparent, which the launcher reads as "no flag".
//   flag_sheet <out.png>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <vector>

#include <stb/stb_image_write.h>

namespace {

constexpr int kCellW = 30, kCellH = 20;
// 26 cells each way make a sheet of 780 x 520 pixels.
constexpr int kSheetW = kCellW * 26, kSheetH = kCellH * 26;

// Four bytes a pixel in the order red, green, blue, alpha, row by row. All zeros means
// transparent, so a cell that nothing draws into stays empty.
std::vector<uint8_t> g_px(size_t(kSheetW) * kSheetH * 4, 0);

// A window onto one cell of the shared sheet, placed by its top left pixel. Coordinates passed to
// its methods are relative to that corner.
struct Cell {
    int ox, oy;
    void put(int x, int y, uint32_t rgb) const {
        // Clips to the cell, so a shape that is too large cannot spill into a neighbouring flag.
        if (x < 0 || y < 0 || x >= kCellW || y >= kCellH) return;
        uint8_t* p = &g_px[(size_t(oy + y) * kSheetW + size_t(ox + x)) * 4];
        // Colours are 0xRRGGBB. Alpha is set to 255, so a later shape fully replaces what is under
        // it.
        p[0] = uint8_t(rgb >> 16), p[1] = uint8_t(rgb >> 8), p[2] = uint8_t(rgb), p[3] = 255;
    }
    // x1 and y1 are exclusive, so rectangles that share an edge value meet without overlapping.
    void rect(int x0, int y0, int x1, int y1, uint32_t rgb) const {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) put(x, y, rgb);
    }
};

// The code must be two capital letters A to Z, as nothing here checks it. "FR" gives column 17 and
// row 5, so its corner is at (510, 100).
Cell cell(const char* code) { return Cell{(code[1] - 'A') * kCellW, (code[0] - 'A') * kCellH}; }

// Stripes of the given colours and relative widths, across or down.
void stripes(const char* code, bool vertical, std::initializer_list<uint32_t> colours,
             std::initializer_list<int> weights = {}) {
    const Cell c = cell(code);
    std::vector<int> w(weights);
    // No weights means equal stripes. Otherwise there must be at least one weight for each colour,
    // and their sum must not be 0 because it is the divisor below.
    if (w.empty()) w.assign(colours.size(), 1);
    int total = 0;
    for (int x : w) total += x;
    const int span = vertical ? kCellW : kCellH;
    int at = 0, i = 0;
    for (uint32_t col : colours) {
        // Both edges come from the running sum of weights, so rounding leaves no gap between
        // stripes and the last one ends exactly at the cell's edge. Three equal stripes over 20
        // rows have edges 0, 6, 13 and 20.
        const int from = span * at / total;
        at += w[size_t(i++)];
        const int to = span * at / total;
        if (vertical)
            c.rect(from, 0, to, kCellH, col);
        else
            c.rect(0, from, kCellW, to, col);
    }
}

// A Nordic cross (offset towards the hoist), with an optional inner cross.
void nordic(const char* code, uint32_t field, uint32_t cross, int has_inner = 0, uint32_t inner = 0) {
    const Cell c = cell(code);
    c.rect(0, 0, kCellW, kCellH, field);
    c.rect(8, 0, 13, kCellH, cross);
    c.rect(0, 8, kCellW, 12, cross);
    // Drawn last and one pixel narrower on each side, so the outer cross remains as a border
    // around the inner one.
    if (has_inner) {
        c.rect(9, 0, 12, kCellH, inner);
        c.rect(0, 9, kCellW, 11, inner);
    }
}

void disc(const char* code, uint32_t field, uint32_t dot, float cx, float radius) {
    const Cell c = cell(code);
    c.rect(0, 0, kCellW, kCellH, field);
    for (int y = 0; y < kCellH; ++y)
        for (int x = 0; x < kCellW; ++x) {
            // Measures from the pixel's centre to the disc's centre, which is always at half the
            // cell's height. With radius 6, row 4 is reached (5.5 away) and row 3 is not (6.5
            // away).
            const float dx = x + 0.5f - cx, dy = y + 0.5f - kCellH / 2.0f;
            if (dx * dx + dy * dy <= radius * radius) c.put(x, y, dot);
        }
}

// A triangle from the hoist reaching `depth` pixels into the flag.
void hoist_triangle(const char* code, uint32_t rgb, int depth) {
    const Cell c = cell(code);
    for (int y = 0; y < kCellH; ++y) {
        const float fromEdge = std::fabs(y + 0.5f - kCellH / 2.0f);
        // The reach shrinks in proportion to the distance from the middle row, with 0.5 added to
        // round. For depth 15 the top row gets 1 pixel and row 9 gets 14.
        const int reach = int(depth * (1.0f - fromEdge / (kCellH / 2.0f)) + 0.5f);
        c.rect(0, y, reach, y + 1, rgb);
    }
}

constexpr uint32_t W = 0xFFFFFF, K = 0x000000;

// Flags may be drawn in any order, since each keeps to its own cell. Within one flag the order
// matters, because later shapes cover earlier ones.
void draw_all() {
    // Vertical tricolours and bicolours.
    stripes("FR", true, {0x0055A4, W, 0xEF4135});
    stripes("IT", true, {0x009246, W, 0xCE2B37});
    stripes("IE", true, {0x169B62, W, 0xFF883E});
    stripes("BE", true, {K, 0xFDDA24, 0xEF3340});
    stripes("RO", true, {0x002B7F, 0xFCD116, 0xCE1126});
    stripes("NG", true, {0x008751, W, 0x008751});
    stripes("PE", true, {0xD91023, W, 0xD91023});
    stripes("TD", true, {0x002664, 0xFECB00, 0xC60C30});
    stripes("ML", true, {0x14B53A, 0xFCD116, 0xCE1126});
    stripes("GN", true, {0xCE1126, 0xFCD116, 0x009460});
    stripes("CI", true, {0xF77F00, W, 0x009E60});
    // Horizontal stripes.
    stripes("DE", false, {K, 0xDD0000, 0xFFCE00});
    stripes("NL", false, {0xAE1C28, W, 0x21468B});
    stripes("RU", false, {W, 0x0039A6, 0xD52B1E});
    stripes("AT", false, {0xC8102E, W, 0xC8102E});
    stripes("HU", false, {0xCD2A3E, W, 0x436F4D});
    stripes("BG", false, {W, 0x00966E, 0xD62612});
    stripes("EE", false, {0x0072CE, K, W});
    stripes("LT", false, {0xFDB913, 0x006A44, 0xC1272D});
    stripes("LU", false, {0xED2939, W, 0x00A1DE});
    stripes("UA", false, {0x0057B7, 0xFFD700});
    stripes("PL", false, {W, 0xDC143C});
    stripes("ID", false, {0xCE1126, W});
    stripes("MC", false, {0xCE1126, W});
    stripes("YE", false, {0xCE1126, W, K});
    stripes("AM", false, {0xD90012, 0x0033A0, 0xF2A800});
    stripes("GA", false, {0x009E60, 0xFCD116, 0x3A75C4});
    stripes("SL", false, {0x1EB53A, W, 0x0072C6});
    stripes("CO", false, {0xFCD116, 0x003893, 0xCE1126}, {2, 1, 1});
    stripes("LV", false, {0x9E3039, W, 0x9E3039}, {2, 1, 2});
    stripes("ES", false, {0xAA151B, 0xF1BF00, 0xAA151B}, {1, 2, 1});
    // The weights add up to 6, which puts the edges at rows 3, 6, 13, 16 and 20.
    stripes("TH", false, {0xA51931, 0xF4F5F8, 0x2D2A4A, 0xF4F5F8, 0xA51931}, {1, 1, 2, 1, 1});
    // Crosses.
    nordic("SE", 0x006AA7, 0xFECC00);
    nordic("FI", W, 0x002F6C);
    nordic("DK", 0xC8102E, W);
    nordic("NO", 0xBA0C2F, W, 1, 0x00205B);
    nordic("IS", 0x02529C, W, 1, 0xDC1E35);
    {
        const Cell c = cell("CH");
        c.rect(0, 0, kCellW, kCellH, 0xDA291C);
        // Two bars of 4 x 12 and 12 x 4 pixels, both centred on the middle of the cell at (15,
        // 10).
        c.rect(13, 4, 17, 16, W);
        c.rect(9, 8, 21, 12, W);
    }
    {
        // Nine stripes, and a canton with a white cross.
        stripes("GR", false, {0x0D5EAF, W, 0x0D5EAF, W, 0x0D5EAF, W, 0x0D5EAF, W, 0x0D5EAF});
        const Cell c = cell("GR");
        // Nine stripes put the end of the fifth at row 20 * 5 / 9 = 11, so a canton 11 rows high
        // ends on a stripe edge.
        c.rect(0, 0, 11, 11, 0x0D5EAF);
        c.rect(4, 0, 7, 11, W);
        c.rect(0, 4, 11, 7, W);
    }
    // Discs.
    disc("JP", W, 0xBC002D, kCellW / 2.0f, 6.0f);
    // The centre lies at x = 13.5 instead of 15, which moves the disc towards the hoist.
    disc("BD", 0x006A4E, 0xF42A41, kCellW * 0.45f, 6.5f);
    // Hoist triangles.
    stripes("CZ", false, {W, 0xD7141A});
    hoist_triangle("CZ", 0x11457E, 15);
    {
        // Thirteen stripes and a plain canton with a grid of white points.
        stripes("US", false, {0xB22234, W, 0xB22234, W, 0xB22234, W, 0xB22234, W, 0xB22234, W, 0xB22234, W, 0xB22234});
        const Cell c = cell("US");
        c.rect(0, 0, 12, 11, 0x3C3B6E);
        // Points fall on odd coordinates only, five rows of six, so canton colour separates them
        // on every side.
        for (int y = 1; y < 11; y += 2)
            for (int x = 1; x < 12; x += 2) c.put(x, y, W);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Exit code 2 means wrong usage and 1 means the picture could not be written.
    if (argc != 2) {
        std::fprintf(stderr, "usage: flag_sheet <out.png>\n");
        return 2;
    }
    draw_all();
    // The last argument is the length of a row in bytes, 780 * 4 = 3120. stbi_write_png returns 0
    // on failure.
    if (!stbi_write_png(argv[1], kSheetW, kSheetH, 4, g_px.data(), kSheetW * 4)) {
        std::fprintf(stderr, "flag_sheet: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
