#include <gtest/gtest.h>

#include <cstring>

#include "hd_textures/texture_image.h"
#include "tests/runtime/hd_textures/hd_fixture.h"

using namespace hdtest;

namespace {

std::vector<uint8_t> png_bytes(int w, int h) {
    TempDir d;
    auto px = rgba(w, h, [](int x, int y) { return std::array<uint8_t, 4>{uint8_t(x), uint8_t(y), 7, 255}; });
    write_png(d.path / "a.png", px, w, h);
    return read_file(d.path / "a.png");
}

// A PNG header claiming the given size (the pixel data is not needed to probe).
std::vector<uint8_t> png_header(uint32_t w, uint32_t h) {
    std::vector<uint8_t> b = png_bytes(1, 1);
    auto put = [&](size_t at, uint32_t v) {
        b[at] = uint8_t(v >> 24), b[at + 1] = uint8_t(v >> 16), b[at + 2] = uint8_t(v >> 8), b[at + 3] = uint8_t(v);
    };
    put(16, w), put(20, h);
    return b;
}

}  // namespace

TEST(TextureImage, RefusesBadInputWithOneMessage) {
    const uint8_t jpeg7[7] = {0xFF, 0xD8, 0, 0, 0, 0, 0};
    const uint8_t gif[12] = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0};
    std::vector<uint8_t> broken_png = png_bytes(4, 4);
    broken_png[12] = 'X';  // IHDR type damaged
    const std::vector<uint8_t> huge = png_header(8193, 1), square8k = png_header(8192, 8192);
    struct Case {
        const uint8_t* data;
        uint64_t size, budget;
        const char* error;
    } cases[] = {
        {nullptr, 10, 1 << 26, "texture image is empty"},
        {gif, 0, 1 << 26, "texture image is empty"},
        {gif, 67108865, 1 << 26, "texture image exceeds 64 MiB encoded limit"},
        {jpeg7, 7, 1 << 26, "malformed JPEG texture image header"},
        {gif, 12, 1 << 26, "texture image must be PNG, JPEG, or WebP"},
        {gif, 1, 1 << 26, "texture image must be PNG, JPEG, or WebP"},
        {broken_png.data(), broken_png.size(), 1 << 26, "malformed PNG texture image header"},
        {huge.data(), huge.size(), 1 << 26, "texture image dimensions exceed 8192 pixels per side"},
        {square8k.data(), square8k.size(), uint64_t(1) << 40, "texture image exceeds decoded RGBA budget (maximum 64 MiB)"},
    };
    for (const Case& c : cases) {
        TextureImageProbe p;
        DecodedTextureImage img;
        std::string err;
        EXPECT_FALSE(texture_image_probe(c.data, c.size, c.budget, p, err));
        EXPECT_EQ(err, c.error);
        EXPECT_EQ(p.width, 0u);
        EXPECT_FALSE(texture_image_decode(c.data, c.size, c.budget, img, err));
        EXPECT_EQ(err, c.error);
        EXPECT_TRUE(img.pixels.empty());
    }
    // A zero budget refuses everything that is otherwise fine.
    const std::vector<uint8_t> ok = png_bytes(3, 2);
    TextureImageProbe p;
    std::string err;
    EXPECT_FALSE(texture_image_probe(ok.data(), ok.size(), 0, p, err));
    EXPECT_EQ(err, "texture image exceeds decoded RGBA budget (maximum 64 MiB)");
}

TEST(TextureImage, DecodesPngAndStillWebpToRgba) {
    TempDir d;
    auto px = rgba(5, 3, [](int x, int y) { return std::array<uint8_t, 4>{uint8_t(x * 40), uint8_t(y * 70), 9, uint8_t(x ? 255 : 128)}; });
    write_png(d.path / "a.png", px, 5, 3);
    write_webp(d.path / "a.webp", px, 5, 3);
    for (const char* name : {"a.png", "a.webp"}) {
        const std::vector<uint8_t> bytes = read_file(d.path / name);
        TextureImageProbe p;
        std::string err;
        ASSERT_TRUE(texture_image_probe(bytes.data(), bytes.size(), 60, p, err)) << name << err;
        EXPECT_EQ(p.width, 5u);
        EXPECT_EQ(p.height, 3u);
        EXPECT_EQ(p.kind, std::string(name) == "a.png" ? 0 : 2);
        DecodedTextureImage img;
        ASSERT_TRUE(texture_image_decode(bytes.data(), bytes.size(), 60, img, err)) << err;
        EXPECT_EQ(img.pixels, px) << name;
        // One byte under the decoded size is over budget.
        EXPECT_FALSE(texture_image_decode(bytes.data(), bytes.size(), 59, img, err));
    }
}

TEST(TextureImage, TruncatedPayloadIsRefusedNotCrashed) {
    std::vector<uint8_t> b = png_bytes(64, 64);
    b.resize(b.size() / 2);
    DecodedTextureImage img;
    std::string err;
    EXPECT_FALSE(texture_image_decode(b.data(), b.size(), 1 << 26, img, err));
    EXPECT_EQ(err, "malformed PNG/JPEG texture image payload");
    EXPECT_EQ(img.width, 0u);
}
