/*
 * Finds emoji in UTF-8 text and turns one sequence into an RGBA bitmap. A scan walks the bytes
 * element by element, glues elements around zero-width joiners and reports the byte span that
 * rendering takes. Rendering tries the flag sheet first, for pairs of regional letters whose cell
 * has visible pixels, and otherwise hands the span to FreeType. The sheet, its cell size and the
 * presence table are shared state that one successful load fills together.
 */
#include "launcher/emoji.h"
#include "launcher/emoji_freetype.h"
#include "launcher/picture_file.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stb/stb_image.h>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> g_sheet;
int g_sheet_w = 0, g_cell_w = 0, g_cell_h = 0;
uint8_t g_present[26][26];

struct Range {
    uint32_t lo, hi;
};

// Emoji even without a selector. This table is asked first, so a code point in both, such as
// 0x26A1, follows the rules for this one.
const Range kEmojiDefault[] = {
    {0x231A, 0x231B},   {0x23E9, 0x23EC},   {0x23F0, 0x23F0},   {0x23F3, 0x23F3},   {0x25FD, 0x25FE},
    {0x2614, 0x2615},   {0x2648, 0x2653},   {0x267F, 0x267F},   {0x2693, 0x2693},   {0x26A1, 0x26A1},
    {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},   {0x26CE, 0x26CE},   {0x26D4, 0x26D4},
    {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},   {0x26FA, 0x26FA},   {0x26FD, 0x26FD},
    {0x2705, 0x2705},   {0x270A, 0x270B},   {0x2728, 0x2728},   {0x274C, 0x274C},   {0x274E, 0x274E},
    {0x2753, 0x2755},   {0x2757, 0x2757},   {0x2795, 0x2797},   {0x27B0, 0x27B0},   {0x27BF, 0x27BF},
    {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},   {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF},
    {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F201, 0x1F201}, {0x1F21A, 0x1F21A}, {0x1F22F, 0x1F22F},
    {0x1F232, 0x1F236}, {0x1F238, 0x1F23A}, {0x1F250, 0x1F251}, {0x1F300, 0x1F64F}, {0x1F680, 0x1F6FF},
    {0x1F7E0, 0x1F7EB}, {0x1F900, 0x1F9FF}, {0x1FA70, 0x1FAFF}};

// These count as emoji only when 0xFE0F follows: 0x2764 alone stays text.
const Range kTextDefault[] = {
    {0x00A9, 0x00A9},   {0x00AE, 0x00AE},   {0x203C, 0x203C},   {0x2049, 0x2049},   {0x2122, 0x2122},
    {0x2139, 0x2139},   {0x2194, 0x2199},   {0x21A9, 0x21AA},   {0x2328, 0x2328},   {0x23CF, 0x23CF},
    {0x23ED, 0x23EF},   {0x23F1, 0x23F2},   {0x23F8, 0x23FA},   {0x24C2, 0x24C2},   {0x25AA, 0x25AB},
    {0x25B6, 0x25B6},   {0x25C0, 0x25C0},   {0x25FB, 0x25FC},   {0x2600, 0x2604},   {0x260E, 0x260E},
    {0x2611, 0x2611},   {0x2618, 0x2618},   {0x261D, 0x261D},   {0x2620, 0x2620},   {0x2622, 0x2623},
    {0x2626, 0x2626},   {0x262A, 0x262A},   {0x262E, 0x262F},   {0x2638, 0x263A},   {0x2640, 0x2640},
    {0x2642, 0x2642},   {0x265F, 0x2660},   {0x2663, 0x2663},   {0x2665, 0x2666},   {0x2668, 0x2668},
    {0x267B, 0x267B},   {0x267E, 0x267E},   {0x2692, 0x2697},   {0x2699, 0x2699},   {0x269B, 0x269C},
    {0x26A0, 0x26A7},   {0x26B0, 0x26B1},   {0x26C8, 0x26CF},   {0x26D1, 0x26D1},   {0x26D3, 0x26D3},
    {0x26E9, 0x26F1},   {0x26F4, 0x26F4},   {0x26F7, 0x26F9},   {0x2702, 0x2704},   {0x2708, 0x2709},
    {0x270C, 0x270D},   {0x270F, 0x270F},   {0x2712, 0x2712},   {0x2714, 0x2714},   {0x2716, 0x2716},
    {0x271D, 0x271D},   {0x2721, 0x2721},   {0x2733, 0x2734},   {0x2744, 0x2744},   {0x2747, 0x2747},
    {0x2763, 0x2764},   {0x27A1, 0x27A1},   {0x2934, 0x2935},   {0x2B05, 0x2B07},   {0x3030, 0x3030},
    {0x303D, 0x303D},   {0x3297, 0x3297},   {0x3299, 0x3299},   {0x1F170, 0x1F171}, {0x1F17E, 0x1F17F},
    {0x1F202, 0x1F202}, {0x1F237, 0x1F237}};

template <size_t N>
bool in(const Range (&table)[N], uint32_t cp) {
    for (const Range& r : table)
        if (cp >= r.lo && cp <= r.hi) return true;
    return false;
}

bool is_emoji_text_default(uint32_t cp) { return in(kTextDefault, cp); }

// Returns the bytes consumed, 0 only at the end of input. A malformed or cut-off character gives
// 0xFFFD and one byte, so a caller that adds the result keeps moving.
int utf8_decode(const unsigned char* s, int n, uint32_t* cp) {
    if (n <= 0) {
        *cp = 0;
        return 0;
    }
    const unsigned char b = s[0];
    auto cont = [&](int i) { return i < n && (s[i] & 0xC0) == 0x80; };
    if (b < 0x80) {
        *cp = b;
        return 1;
    }
    if (b >= 0xC0 && b <= 0xDF && cont(1)) {
        *cp = (uint32_t(b & 0x1F) << 6) | (s[1] & 0x3F);
        return 2;
    }
    if (b >= 0xE0 && b <= 0xEF && cont(1) && cont(2)) {
        *cp = (uint32_t(b & 0x0F) << 12) | (uint32_t(s[1] & 0x3F) << 6) | (s[2] & 0x3F);
        return 3;
    }
    if (b >= 0xF0 && b <= 0xF7 && cont(1) && cont(2) && cont(3)) {
        *cp = (uint32_t(b & 0x07) << 18) | (uint32_t(s[1] & 0x3F) << 12) | (uint32_t(s[2] & 0x3F) << 6) | (s[3] & 0x3F);
        return 4;
    }
    *cp = 0xFFFD;
    return 1;
}

bool regional(uint32_t cp) { return cp >= 0x1F1E6 && cp <= 0x1F1FF; }
bool skin_tone(uint32_t cp) { return cp >= 0x1F3FB && cp <= 0x1F3FF; }

int scan_element(const unsigned char* s, int n) {
    uint32_t b, c;
    int at = utf8_decode(s, n, &b);
    if (!at) return 0;
    if (regional(b)) {
        const int k = utf8_decode(s + at, n - at, &c);
        return k && regional(c) ? at + k : at;
    }
    // A digit, # or * is an emoji only as a keycap: 1, 0xFE0F, 0x20E3 gives 1 + 3 + 3 = 7 bytes,
    // while a bare 1 gives 0.
    if (b == '#' || b == '*' || (b >= '0' && b <= '9')) {
        int k = utf8_decode(s + at, n - at, &c);
        if (k && c == 0xFE0F) {
            at += k;
            k = utf8_decode(s + at, n - at, &c);
        }
        return k && c == 0x20E3 ? at + k : 0;
    }
    if (in(kEmojiDefault, b)) {
        int k = utf8_decode(s + at, n - at, &c);
        if (k && c == 0xFE0F) {
            at += k;
            k = utf8_decode(s + at, n - at, &c);
        }
        // Tones lie in the default table themselves, so a tone standing as the base does not
        // swallow a second one.
        if (k && skin_tone(c) && !skin_tone(b)) at += k;
        // Tag characters count only when the closing 0xE007F follows. Here t runs ahead while at
        // stays put, which leaves an unfinished run outside the element.
        int t = at;
        while ((k = utf8_decode(s + t, n - t, &c)) && c >= 0xE0020 && c <= 0xE007E) t += k;
        if (t > at && k && c == 0xE007F) at = t + k;
        return at;
    }
    if (is_emoji_text_default(b)) {
        int k = utf8_decode(s + at, n - at, &c);
        if (!k || c != 0xFE0F) return 0;
        at += k;
        k = utf8_decode(s + at, n - at, &c);
        if (k && skin_tone(c)) at += k;
        return at;
    }
    return 0;
}

// The 0xA6 to 0xBF test on each letter's last byte keeps both indexes within 0 to 25. For FR, the
// bytes 0xAB and 0xB7 give row 5, column 17.
bool recomp_emoji_flags_code(const char* s, int n, int* r, int* c) {
    if (n != 8) return false;
    const unsigned char* u = reinterpret_cast<const unsigned char*>(s);
    for (int i = 0; i < 2; ++i)
        if (u[i * 4] != 0xF0 || u[i * 4 + 1] != 0x9F || u[i * 4 + 2] != 0x87 || u[i * 4 + 3] < 0xA6 || u[i * 4 + 3] > 0xBF)
            return false;
    *r = u[3] - 0xA6;
    *c = u[7] - 0xA6;
    return true;
}

// Needs a loaded sheet, since it divides by the cell size; the caller's presence check ensures
// that. Width keeps the cell's proportions: a 36 by 24 cell at h 16 gives 24.
int recomp_emoji_flags_render(int row, int col, int h, RecompEmojiBitmap* out) {
    const int w = int(float(h) * float(g_cell_w) / float(g_cell_h) + 0.5f);
    if (w <= 0) return 0;
    std::vector<uint8_t> px(size_t(w) * size_t(h) * 4, 0);
    const float ry = float(g_cell_h) / float(h), rx = float(g_cell_w) / float(w);
    for (int y = 0; y < h; ++y) {
        const int y0 = int(float(y) * ry);
        // At least one source row per output row, so enlarging repeats rows. Shrinking 24 rows to
        // 16, output row 0 reads source row 0 and output row 1 averages rows 1 and 2.
        const int y1 = std::min(g_cell_h, std::max(y0 + 1, int(float(y + 1) * ry)));
        for (int x = 0; x < w; ++x) {
            const int x0 = int(float(x) * rx);
            const int x1 = std::min(g_cell_w, std::max(x0 + 1, int(float(x + 1) * rx)));
            double sr = 0, sg = 0, sb = 0, sa = 0;
            int count = 0;
            for (int sy = y0; sy < y1; ++sy)
                for (int sx = x0; sx < x1; ++sx) {
                    const uint8_t* p = &g_sheet[(size_t(row * g_cell_h + sy) * size_t(g_sheet_w) + size_t(col * g_cell_w + sx)) * 4];
                    // Colour is weighted by alpha so that clear pixels do not tint the edges. One
                    // opaque red and one clear pixel give red 255 at alpha 128.
                    const double a = p[3] / 255.0;
                    sr += p[0] * a;
                    sg += p[1] * a;
                    sb += p[2] * a;
                    sa += a;
                    ++count;
                }
            // px starts zeroed, so a skipped pixel stays fully transparent, and the divisions by
            // sa below never meet zero.
            if (count == 0 || sa == 0) continue;
            uint8_t* o = &px[(size_t(y) * size_t(w) + size_t(x)) * 4];
            auto put = [](double v) { return uint8_t(std::min(255.0, std::max(0.0, v + 0.5))); };
            o[0] = put(sr / sa);
            o[1] = put(sg / sa);
            o[2] = put(sb / sa);
            o[3] = put(255.0 * sa / count);
        }
    }
    out->width = w;
    out->height = h;
    // Allocated with malloc because recomp_emoji_free releases the pixels with free.
    out->pixels = static_cast<uint8_t*>(std::malloc(px.size()));
    if (!out->pixels) {
        out->width = out->height = 0;
        return 0;
    }
    std::memcpy(out->pixels, px.data(), px.size());
    return 1;
}

}  // namespace

// The reported start is a byte offset from text, not from the search position, and neither output
// is written when nothing is found.
int recomp_emoji_scan(const char* text, int length, int from, int* start, int* out_length) {
    if (!text || !start || !out_length) return 0;
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
    for (int at = from < 0 ? 0 : from; at < length;) {
        int len = scan_element(s + at, length - at);
        if (!len) {
            uint32_t cp;
            const int k = utf8_decode(s + at, length - at, &cp);
            at += k > 0 ? k : 1;
            continue;
        }
        // A joiner is taken in only if another element follows it; otherwise the span ends before
        // it. Two 4-byte emoji around the 3-byte joiner give 11.
        for (;;) {
            uint32_t cp;
            const int k = utf8_decode(s + at + len, length - at - len, &cp);
            if (!k || cp != 0x200D) break;
            const int next = scan_element(s + at + len + k, length - at - len - k);
            if (!next) break;
            len += k + next;
        }
        *start = at;
        *out_length = len;
        return 1;
    }
    return 0;
}

int recomp_emoji_render(const char* sequence, int length, int pixel_height, RecompEmojiBitmap* out) {
    if (!out || pixel_height <= 0 || !sequence || length <= 0) return 0;
    // Clearing first means a later failure leaves a bitmap that can still be passed to
    // recomp_emoji_free. Pixels that out already held are not released here.
    std::memset(out, 0, sizeof *out);
    int r, c;
    if (recomp_emoji_flags_code(sequence, length, &r, &c) && recomp_emoji_flags_has(char('A' + r), char('A' + c)))
        return recomp_emoji_flags_render(r, c, pixel_height, out);
    if (!recomp_emoji_backend_available()) return 0;
    return emoji_freetype_render(sequence, length, pixel_height, out);
}

void recomp_emoji_free(RecompEmojiBitmap* bitmap) {
    if (!bitmap) return;
    std::free(bitmap->pixels);
    // Clearing the pointer makes a second call on the same bitmap harmless, as free accepts null.
    std::memset(bitmap, 0, sizeof *bitmap);
}

const char* recomp_emoji_backend_name() {
    const char* name = emoji_freetype_probe();
    return name ? name : "none";
}
int recomp_emoji_backend_available() { return emoji_freetype_probe() ? 1 : 0; }

int recomp_emoji_flags_load(const char* path) {
    std::string bytes;
    if (!launcher_read_picture(path, bytes)) return 0;
    if (bytes.size() < 8 || std::memcmp(bytes.data(), "\x89PNG\r\n\x1A\n", 8) != 0) return 0;
    int w = 0, h = 0;
    unsigned char* px = launcher_decode_picture(path, bytes, &w, &h);
    if (!px) return 0;
    // Rows stand for the first letter and columns for the second, so both sides must divide by 26:
    // 1872 by 1248 gives cells of 72 by 48.
    if (w < 26 || h < 26 || w % 26 || h % 26) {
        stbi_image_free(px);
        return 0;
    }
    // No shared state changes before this point, so a failed load keeps the earlier sheet.
    g_sheet.assign(px, px + size_t(w) * size_t(h) * 4);
    stbi_image_free(px);
    g_sheet_w = w;
    g_cell_w = w / 26;
    g_cell_h = h / 26;
    for (int r = 0; r < 26; ++r)
        for (int c = 0; c < 26; ++c) {
            // One pixel with nonzero alpha marks the cell as present; a blank cell sends that flag
            // to the font.
            uint8_t any = 0;
            for (int y = 0; y < g_cell_h && !any; ++y)
                for (int x = 0; x < g_cell_w && !any; ++x)
                    any = g_sheet[(size_t(r * g_cell_h + y) * size_t(w) + size_t(c * g_cell_w + x)) * 4 + 3] != 0;
            g_present[r][c] = any;
        }
    return 1;
}

int recomp_emoji_flags_available() { return g_sheet.empty() ? 0 : 1; }

int recomp_emoji_flags_has(char a, char b) {
    if (g_sheet.empty()) return 0;
    if (a >= 'a' && a <= 'z') a = char(a - 32);
    if (b >= 'a' && b <= 'z') b = char(b - 32);
    if (a < 'A' || a > 'Z' || b < 'A' || b > 'Z') return 0;
    return g_present[a - 'A'][b - 'A'];
}
