// Scratch folders, image files and VRAM contents for the HD texture tests.
#pragma once
#include <webp/encode.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "hd_textures/duck_texture_pack_internal.h"
#include "tests/support/temp_dir.h"

namespace hdtest {

namespace fs = std::filesystem;

struct TempDir : psx_test::TempDir {
    TempDir() : psx_test::TempDir("hdtex") {}
};

// RGBA pixels of a w x h image filled by f(x, y) -> {r, g, b, a}.
template <typename F>
std::vector<uint8_t> rgba(int w, int h, F f) {
    // Widening w first keeps the whole product in size_t. Rows are packed without padding, which
    // the writers below rely on.
    std::vector<uint8_t> px(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::array<uint8_t, 4> c = f(x, y);
            std::copy(c.begin(), c.end(), px.begin() + (size_t(y) * w + x) * 4);
        }
    return px;
}

// Parent folders are created first because fopen does not create them.
inline void write_png(const fs::path& p, const std::vector<uint8_t>& px, int w, int h) {
    fs::create_directories(p.parent_path());
    FILE* f = std::fopen(p.c_str(), "wb");
    duck_png_write_channels(f, px.data(), uint32_t(w), uint32_t(h), 4);
    std::fclose(f);
}

inline void write_webp(const fs::path& p, const std::vector<uint8_t>& px, int w, int h) {
    fs::create_directories(p.parent_path());
    uint8_t* out = nullptr;
    // Lossless encoding lets tests compare decoded pixels byte for byte with px. The stride is w *
    // 4 bytes, and the library allocates out, which is why WebPFree releases it.
    const size_t n = WebPEncodeLosslessRGBA(px.data(), w, h, w * 4, &out);
    FILE* f = std::fopen(p.c_str(), "wb");
    std::fwrite(out, 1, n, f);
    std::fclose(f);
    WebPFree(out);
}

// Binary mode keeps line endings such as "\r\n" exactly as given.
inline void write_text(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    FILE* f = std::fopen(p.c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

// A file that cannot be opened gives an empty vector, the same result as an empty file.
inline std::vector<uint8_t> read_file(const fs::path& p) {
    std::vector<uint8_t> out;
    FILE* f = std::fopen(p.c_str(), "rb");
    if (!f) return out;
    // An int is needed to tell EOF from the byte 0xFF.
    int c;
    while ((c = std::fgetc(f)) != EOF) out.push_back(uint8_t(c));
    std::fclose(f);
    return out;
}

// 8-bit channel that converts back to the 5-bit value c.
inline uint8_t c8(int c5) { return uint8_t((c5 * 255 + 15) / 31); }

// Builds the name for an upload used whole: source and region have the same size, and value
// initialisation leaves the offsets and palette fields zero. The words must be the w x h texels
// packed row by row, since the hash runs over the entire vector.
inline std::string upload_name_c16(const std::vector<uint16_t>& words, int w, int h) {
    DuckTextureKey k{};
    k.texture_hash = duck_texture_hash_words_le(words.data(), words.size());
    k.source_width = uint16_t(w), k.source_height = uint16_t(h);
    k.region_width = uint16_t(w), k.region_height = uint16_t(h);
    k.texture_format = 2;
    char buf[192];
    duck_texture_format_name(&k, buf, sizeof buf);
    return buf;
}

}  // namespace hdtest
