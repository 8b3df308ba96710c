// Builds the ZazeRAZI image's Shift-JIS font from GNU Unifont's .hex files:
// the glyphs of the defined codes 0x8140-0x84BE and 0x889F-0x9872, in code
// order, 16x15 pixels, two bytes a row (leftmost pixel in bit 7 of the first),
// and the table of code runs the glyph lookup walks (pairs of halfwords: first
// code of a run, glyph number of that code within its block).
//   sjis_font FONT.bin TABLE.inc UNIFONT.hex [MORE.hex...]
// The first .hex file that has a character's glyph wins.
#include <iconv.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kBlock1 = 0x66000, kBlock2 = 0x69D68, kEnd = 0x80000;  // ROM offsets
constexpr int kGlyphBytes = 30;

int fail(const std::string& what) {
    std::fprintf(stderr, "sjis_font: %s\n", what.c_str());
    return 1;
}

// The Unicode character of a two-byte Shift-JIS code, or 0 when undefined.
uint32_t to_unicode(iconv_t cd, unsigned code) {
    char in[2] = {char(code >> 8), char(code & 0xFF)};
    uint32_t out = 0;
    char* ip = in;
    char* op = reinterpret_cast<char*>(&out);
    size_t il = 2, ol = 4;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &ip, &il, &op, &ol) == size_t(-1) || il != 0 || ol != 0) return 0;
    return out;
}

bool read_hex(const char* path, std::map<uint32_t, std::string>& glyphs) {
    std::ifstream f(path);
    if (!f) return false;
    std::string line;
    while (std::getline(f, line)) {
        const size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        const uint32_t cp = uint32_t(std::stoul(line.substr(0, colon), nullptr, 16));
        glyphs.emplace(cp, line.substr(colon + 1));  // the first file's glyph stays
    }
    return true;
}

// 16 rows of 16 pixels from a .hex glyph (8-pixel glyphs are centred).
std::vector<uint16_t> rows_of(const std::string& hex) {
    std::vector<uint16_t> rows(16, 0);
    const bool wide = hex.size() >= 64;
    for (int r = 0; r < 16; ++r) {
        if (wide) {
            rows[r] = uint16_t(std::stoul(hex.substr(size_t(r) * 4, 4), nullptr, 16));
        } else if (hex.size() >= 32) {
            rows[r] = uint16_t(std::stoul(hex.substr(size_t(r) * 2, 2), nullptr, 16) << 4);
        }
    }
    return rows;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) return fail("usage: sjis_font FONT.bin TABLE.inc UNIFONT.hex [MORE.hex...]");
    std::map<uint32_t, std::string> glyphs;
    for (int i = 3; i < argc; ++i)
        if (!read_hex(argv[i], glyphs)) return fail(std::string("cannot read ") + argv[i]);
    iconv_t cd = iconv_open("UTF-32LE", "SHIFT_JIS");
    if (cd == iconv_t(-1)) return fail("no Shift-JIS conversion");

    std::vector<uint8_t> font(kEnd - kBlock1, 0);
    std::vector<std::pair<unsigned, unsigned>> runs;  // first code, glyph number
    const struct {
        unsigned first, last;
        uint32_t at;
        unsigned capacity;
    } blocks[] = {{0x8140, 0x84BE, kBlock1, (kBlock2 - kBlock1) / kGlyphBytes},
                  {0x889F, 0x9872, kBlock2, (kEnd - kBlock2) / kGlyphBytes}};
    for (const auto& b : blocks) {
        unsigned n = 0, prev = 0;
        for (unsigned code = b.first; code <= b.last; ++code) {
            const uint32_t cp = to_unicode(cd, code);
            if (!cp) continue;
            if (n == 0 || code != prev + 1) runs.emplace_back(code, n);
            prev = code;
            if (n >= b.capacity) return fail("too many glyphs for a font block");
            const auto it = glyphs.find(cp);
            if (it != glyphs.end()) {
                auto rows = rows_of(it->second);
                const int top = rows[15] ? 1 : 0;  // 15 of the 16 rows: drop an empty one
                uint8_t* g = font.data() + (b.at - kBlock1) + size_t(n) * kGlyphBytes;
                for (int r = 0; r < 15; ++r) {
                    g[2 * r] = uint8_t(rows[size_t(r + top)] >> 8);
                    g[2 * r + 1] = uint8_t(rows[size_t(r + top)]);
                }
            }
            ++n;
        }
    }
    iconv_close(cd);
    runs.emplace_back(0xFFFF, 0);  // ends the scan

    std::FILE* out = std::fopen(argv[1], "wb");
    if (!out || std::fwrite(font.data(), 1, font.size(), out) != font.size() || std::fclose(out) != 0)
        return fail(std::string("cannot write ") + argv[1]);
    std::FILE* inc = std::fopen(argv[2], "w");
    if (!inc) return fail(std::string("cannot write ") + argv[2]);
    std::fprintf(inc, "/* Shift-JIS code runs: first code, glyph number (generated) */\n");
    for (const auto& [code, n] : runs) std::fprintf(inc, "    .hword 0x%04X, %u\n", code, n);
    if (std::fclose(inc) != 0) return fail(std::string("cannot write ") + argv[2]);
    return 0;
}
