// Colour emoji through FreeType: a colour bitmap font (the system's Noto
// Color Emoji) drawn at its nearest strike and scaled to the asked height.
// Sequences (ZWJ families, skin tones, keycaps, flags) become one glyph
// through the font's own ligature substitutions, read from its GSUB table.
#include "launcher/emoji_freetype.h"
#include "launcher/font_file.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

FT_Library g_library = nullptr;
FT_Face g_face = nullptr;
bool g_tried = false;
std::vector<uint8_t> g_gsub;
std::string g_font_bytes;

const char* const kFontCandidates[] = {
    "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf",
    "/usr/share/fonts/noto/NotoColorEmoji.ttf",
    "/usr/share/fonts/google-noto-emoji/NotoColorEmoji.ttf",
};

bool regular_file(const char* p) {
    struct stat st;
    return p && *p && ::stat(p, &st) == 0 && S_ISREG(st.st_mode);
}

// RECOMP_EMOJI_FONT names the font (set but empty: none); otherwise the
// places Debian and others install the colour emoji font.
std::string font_path() {
    if (const char* v = std::getenv("RECOMP_EMOJI_FONT")) return regular_file(v) ? v : "";
    for (const char* c : kFontCandidates)
        if (regular_file(c)) return c;
    return {};
}

bool open_face() {
    if (g_tried) return g_face != nullptr;
    g_tried = true;
    const std::string path = font_path();
    // Read through the door (a system font that is no font is passed over);
    // FreeType reads the bytes kept here for as long as the face lives.
    if (path.empty() || !launcher_read_font(path, false, g_font_bytes) || FT_Init_FreeType(&g_library) != 0) return false;
    if (FT_New_Memory_Face(g_library, reinterpret_cast<const FT_Byte*>(g_font_bytes.data()), FT_Long(g_font_bytes.size()),
                           0, &g_face) != 0 ||
        !FT_HAS_COLOR(g_face)) {
        if (g_face) FT_Done_Face(g_face);
        g_face = nullptr;
        FT_Done_FreeType(g_library);
        g_library = nullptr;
        return false;
    }
    FT_ULong length = 0;
    if (FT_Load_Sfnt_Table(g_face, TTAG_GSUB, 0, nullptr, &length) == 0 && length > 0) {
        g_gsub.resize(length);
        if (FT_Load_Sfnt_Table(g_face, TTAG_GSUB, 0, g_gsub.data(), &length) != 0) g_gsub.clear();
    }
    return true;
}

// Big-endian reads inside the GSUB table; out of range reads give 0.
uint32_t u16(size_t at) { return at + 2 <= g_gsub.size() ? uint32_t(g_gsub[at] << 8 | g_gsub[at + 1]) : 0; }
uint32_t u32(size_t at) { return u16(at) << 16 | u16(at + 2); }

// Index of glyph g in the coverage table at `at`, or -1.
int coverage_index(size_t at, uint32_t g) {
    const uint32_t format = u16(at), count = u16(at + 2);
    if (format == 1) {
        for (uint32_t i = 0; i < count; ++i)
            if (u16(at + 4 + i * 2) == g) return int(i);
    } else if (format == 2) {
        for (uint32_t i = 0; i < count; ++i) {
            const size_t r = at + 4 + i * 6;
            if (g >= u16(r) && g <= u16(r + 2)) return int(u16(r + 4) + (g - u16(r)));
        }
    }
    return -1;
}

// One ligature subtable (format 1) at position i: replaces the matched run
// by the ligature glyph; true when it did.
bool apply_ligature(size_t sub, std::vector<uint32_t>& glyphs, size_t i) {
    if (u16(sub) != 1) return false;
    const int ci = coverage_index(sub + u16(sub + 2), glyphs[i]);
    if (ci < 0 || uint32_t(ci) >= u16(sub + 4)) return false;
    const size_t set = sub + u16(sub + 6 + size_t(ci) * 2);
    for (uint32_t l = 0, n = u16(set); l < n; ++l) {
        const size_t lig = set + u16(set + 2 + l * 2);
        const uint32_t comps = u16(lig + 2);
        if (comps == 0 || i + comps > glyphs.size()) continue;
        bool match = true;
        for (uint32_t k = 1; k < comps && match; ++k) match = glyphs[i + k] == u16(lig + 4 + (k - 1) * 2);
        if (!match) continue;
        glyphs[i] = u16(lig);
        glyphs.erase(glyphs.begin() + long(i) + 1, glyphs.begin() + long(i + comps));
        return true;
    }
    return false;
}

// Every ligature lookup of the font, in lookup order, over the run.
void substitute(std::vector<uint32_t>& glyphs) {
    if (g_gsub.size() < 10) return;
    const size_t lookups = u16(8);
    for (uint32_t li = 0, n = u16(lookups); li < n; ++li) {
        const size_t lookup = lookups + u16(lookups + 2 + li * 2);
        const uint32_t type = u16(lookup);
        for (uint32_t si = 0, sn = u16(lookup + 4); si < sn; ++si) {
            size_t sub = lookup + u16(lookup + 6 + si * 2);
            uint32_t t = type;
            if (t == 7 && u16(sub) == 1) {  // extension: the real subtable further on
                t = u16(sub + 2);
                sub += u32(sub + 4);
            }
            if (t != 4) continue;
            for (size_t i = 0; i < glyphs.size(); ++i) apply_ligature(sub, glyphs, i);
        }
    }
}

std::vector<uint32_t> code_points(const char* s, int n) {
    std::vector<uint32_t> out;
    const unsigned char* u = reinterpret_cast<const unsigned char*>(s);
    for (int i = 0; i < n;) {
        const unsigned char b = u[i];
        const int len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        if (i + len > n) break;
        uint32_t cp = len == 1 ? b : len == 2 ? b & 0x1F : len == 3 ? b & 0x0F : b & 0x07;
        for (int k = 1; k < len; ++k) cp = cp << 6 | (u[i + k] & 0x3F);
        out.push_back(cp);
        i += len;
    }
    return out;
}

// The glyph run of a sequence after substitution. A sequence the font has
// no ligature for keeps its first glyph (the base emoji).
uint32_t glyph_for(const char* s, int n) {
    std::vector<uint32_t> glyphs;
    for (uint32_t cp : code_points(s, n)) {
        const uint32_t g = FT_Get_Char_Index(g_face, cp);
        // A selector or joiner the font does not map takes no part.
        if (g != 0 || glyphs.empty()) glyphs.push_back(g);
    }
    if (glyphs.empty() || glyphs[0] == 0) return 0;
    substitute(glyphs);
    return glyphs[0];
}

// Box-filters the strike's premultiplied BGRA into an RGBA image of height
// h with straight alpha.
int scale_into(const FT_Bitmap& bm, int h, RecompEmojiBitmap* out) {
    const int sw = int(bm.width), sh = int(bm.rows);
    if (sw <= 0 || sh <= 0) return 0;
    const int w = std::max(1, int(double(sw) * h / sh + 0.5));
    if (w > 1024 || h > 1024) return 0;
    uint8_t* px = static_cast<uint8_t*>(std::calloc(size_t(w) * size_t(h), 4));
    if (!px) return 0;
    for (int y = 0; y < h; ++y) {
        const int y0 = y * sh / h, y1 = std::max(y0 + 1, (y + 1) * sh / h);
        for (int x = 0; x < w; ++x) {
            const int x0 = x * sw / w, x1 = std::max(x0 + 1, (x + 1) * sw / w);
            uint32_t b = 0, g = 0, r = 0, a = 0, count = 0;
            for (int sy = y0; sy < y1 && sy < sh; ++sy)
                for (int sx = x0; sx < x1 && sx < sw; ++sx) {
                    const uint8_t* p = bm.buffer + size_t(sy) * size_t(std::abs(bm.pitch)) + size_t(sx) * 4;
                    b += p[0], g += p[1], r += p[2], a += p[3], ++count;
                }
            if (count == 0 || a == 0) continue;
            uint8_t* o = px + (size_t(y) * size_t(w) + size_t(x)) * 4;
            o[0] = uint8_t(std::min<uint32_t>(255, r * 255 / a));
            o[1] = uint8_t(std::min<uint32_t>(255, g * 255 / a));
            o[2] = uint8_t(std::min<uint32_t>(255, b * 255 / a));
            o[3] = uint8_t(a / count);
        }
    }
    out->width = w;
    out->height = h;
    out->pixels = px;
    return 1;
}

}  // namespace

int emoji_freetype_render(const char* sequence, int length, int pixel_height, RecompEmojiBitmap* out) {
    if (!sequence || length <= 0 || pixel_height <= 0 || !out || !open_face()) return 0;
    const uint32_t glyph = glyph_for(sequence, length);
    if (glyph == 0) return 0;
    // Colour bitmap fonts come in fixed strikes: the smallest at or above
    // the asked height, else the largest.
    if (FT_HAS_FIXED_SIZES(g_face)) {
        int best = 0;
        for (int i = 0; i < g_face->num_fixed_sizes; ++i) {
            const int hi = g_face->available_sizes[i].height, hb = g_face->available_sizes[best].height;
            if ((hi >= pixel_height && (hb < pixel_height || hi < hb)) || (hb < pixel_height && hi > hb)) best = i;
        }
        if (FT_Select_Size(g_face, best) != 0) return 0;
    } else if (FT_Set_Pixel_Sizes(g_face, 0, FT_UInt(pixel_height)) != 0) {
        return 0;
    }
    if (FT_Load_Glyph(g_face, glyph, FT_LOAD_COLOR) != 0 ||
        FT_Render_Glyph(g_face->glyph, FT_RENDER_MODE_NORMAL) != 0)
        return 0;
    const FT_Bitmap& bm = g_face->glyph->bitmap;
    if (bm.pixel_mode != FT_PIXEL_MODE_BGRA) return 0;
    return scale_into(bm, pixel_height, out);
}

const char* emoji_freetype_probe() {
    static int answer = -1;
    if (answer < 0) {
        RecompEmojiBitmap b{};
        answer = emoji_freetype_render("\xF0\x9F\x98\x80", 4, 16, &b);
        recomp_emoji_free(&b);
    }
    return answer ? "freetype" : nullptr;
}
