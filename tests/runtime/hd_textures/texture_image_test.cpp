/*
 * Tests probing and decoding of PNG, JPEG and WebP data held in memory, including the limits
 * applied before pixels are produced. Probe reads type and size, decode returns RGBA, and both
 * must refuse the same bad input with the same message and leave their result empty. Real images
 * are written by the fixture and read back, while damaged ones are patched bytes. The second half
 * builds PNG files chunk by chunk, so that the image data can disagree with the header although
 * every chunk is well formed.
 */
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "hd_textures/texture_image.h"
#include "tests/runtime/hd_textures/hd_fixture.h"

using namespace hdtest;

namespace {

// Goes through a temporary file because the fixture's encoder writes to a path. Red holds the
// column and green the row.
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
    // The signature takes 8 bytes, the chunk length 4 and the type 4, so the width is at byte 16
    // and the height at 20, high byte first. The chunk's CRC is not renewed, so the size errors
    // expected from these headers must be raised without a CRC complaint coming first.
    put(16, w), put(20, h);
    return b;
}

}  // namespace

TEST(TextureImage, RefusesBadInputWithOneMessage) {
    // The first two bytes mark it as JPEG, so it must be reported as a damaged JPEG and not as an
    // unknown type.
    const uint8_t jpeg7[7] = {0xFF, 0xD8, 0, 0, 0, 0, 0};
    const uint8_t gif[12] = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0};
    std::vector<uint8_t> broken_png = png_bytes(4, 4);
    broken_png[12] = 'X';  // IHDR type damaged
    // 8193 is one over the side limit. 8192 x 8192 keeps to that limit but decodes to 256 MiB, so
    // it is refused even with a budget of 1 << 40: the caller's budget cannot raise the 64 MiB
    // maximum.
    const std::vector<uint8_t> huge = png_header(8193, 1), square8k = png_header(8192, 8192);
    // The size is given apart from the data and may exceed it. The gif array has 12 bytes, but one
    // case claims 67108865, 64 MiB plus one, so the length has to be refused before the data is
    // read, or the read would run past the array.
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
        // A failed probe leaves the size at zero, so a caller cannot pick up a size from refused
        // data.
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
    // Column 0 is half transparent with non-zero green and blue. The exact comparison below then
    // also shows that colours are not multiplied by alpha.
    auto px = rgba(5, 3, [](int x, int y) { return std::array<uint8_t, 4>{uint8_t(x * 40), uint8_t(y * 70), 9, uint8_t(x ? 255 : 128)}; });
    write_png(d.path / "a.png", px, 5, 3);
    write_webp(d.path / "a.webp", px, 5, 3);
    for (const char* name : {"a.png", "a.webp"}) {
        const std::vector<uint8_t> bytes = read_file(d.path / name);
        TextureImageProbe p;
        std::string err;
        // 60 is exactly the decoded size, 5 * 3 * 4 bytes, so a budget that is just met must pass.
        ASSERT_TRUE(texture_image_probe(bytes.data(), bytes.size(), 60, p, err)) << name << err;
        EXPECT_EQ(p.width, 5u);
        EXPECT_EQ(p.height, 3u);
        EXPECT_EQ(p.kind, std::string(name) == "a.png" ? 0 : 2);
        DecodedTextureImage img;
        ASSERT_TRUE(texture_image_decode(bytes.data(), bytes.size(), 60, img, err)) << err;
        // The comparison is exact for WebP too, which works only because the fixture's WebP is
        // lossless.
        EXPECT_EQ(img.pixels, px) << name;
        // One byte under the decoded size is over budget.
        EXPECT_FALSE(texture_image_decode(bytes.data(), bytes.size(), 59, img, err));
    }
}

TEST(TextureImage, TruncatedPayloadIsRefusedNotCrashed) {
    std::vector<uint8_t> b = png_bytes(64, 64);
    // The front half still holds a complete header, so the type and size checks pass and the error
    // must come from the payload.
    b.resize(b.size() / 2);
    DecodedTextureImage img;
    std::string err;
    EXPECT_FALSE(texture_image_decode(b.data(), b.size(), 1 << 26, img, err));
    EXPECT_EQ(err, "malformed PNG/JPEG texture image payload");
    EXPECT_EQ(img.width, 0u);
}

namespace {

void put_be32(std::vector<uint8_t>& b, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(v >> s));
}

// The CRC covers type and data but not the length, so the start position is taken after the length
// is written. With correct CRCs, a refusal below can only come from the contents.
void chunk(std::vector<uint8_t>& png, const char* type, const std::vector<uint8_t>& data) {
    put_be32(png, uint32_t(data.size()));
    const size_t at = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    put_be32(png, uint32_t(crc32(0, png.data() + at, uInt(png.size() - at))));
}

// Filtered scanlines (filter 0) of an image, every Adam7 pass of an
// interlaced one, each row's bytes counted from its pixels' bits.
std::vector<uint8_t> scanlines(uint32_t w, uint32_t h, uint32_t bits, bool interlaced) {
    // The first pixel of a pass and its steps across and down. An image without interlacing is one
    // pass that takes every pixel.
    struct Pass {
        uint32_t x0, y0, dx, dy;
    };
    const std::vector<Pass> passes = interlaced ? std::vector<Pass>{{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                                                     {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}}
                                                : std::vector<Pass>{{0, 0, 1, 1}};
    std::vector<uint8_t> raw;
    for (const Pass& p : passes) {
        uint32_t cols = 0, rows = 0;
        for (uint32_t x = p.x0; x < w; x += p.dx) ++cols;
        for (uint32_t y = p.y0; y < h; y += p.dy) ++rows;
        // A pass without columns has no rows in the file either. Without this check it would still
        // add one filter byte for each row.
        if (!cols) continue;
        for (uint32_t r = 0; r < rows; ++r) {
            raw.push_back(0);
            // Bits are rounded up to whole bytes per row: 10 pixels of 1 bit take (10 + 7) / 8 = 2
            // bytes, 3 with the filter byte.
            for (uint32_t i = 0; i < (cols * bits + 7) / 8; ++i) raw.push_back(uint8_t(i * 7 + r));
        }
    }
    return raw;
}

std::vector<uint8_t> deflated(const std::vector<uint8_t>& raw) {
    uLongf n = compressBound(uLong(raw.size()));
    std::vector<uint8_t> z(n);
    compress2(z.data(), &n, raw.data(), uLong(raw.size()), 9);
    // compress2 changes n from the room available to the bytes written; the rest of the buffer is
    // cut off.
    z.resize(n);
    return z;
}

// A zlib stream of n zero bytes, deflated from a small buffer.
std::vector<uint8_t> deflated_zeros(size_t n) {
    z_stream z{};
    deflateInit(&z, 9);
    std::vector<uint8_t> zero(1 << 16, 0), out, chunk(1 << 16);
    // Feeds the same zero buffer again and again, so 64 MiB goes through in 1024 slices of 64 KiB.
    // When the last slice is taken, left is 0 and the flush mode becomes Z_FINISH, which is what
    // ends the stream and the loop.
    for (size_t left = n;;) {
        const size_t take = std::min(left, zero.size());
        z.next_in = zero.data();
        z.avail_in = uInt(take);
        left -= take;
        int r;
        // Repeats while the output buffer comes back full, as more output may be waiting.
        do {
            z.next_out = chunk.data();
            z.avail_out = uInt(chunk.size());
            r = deflate(&z, left ? Z_NO_FLUSH : Z_FINISH);
            out.insert(out.end(), chunk.data(), chunk.data() + (chunk.size() - z.avail_out));
        } while (z.avail_out == 0);
        if (r == Z_STREAM_END) break;
    }
    deflateEnd(&z);
    return out;
}

std::vector<uint8_t> png_of(uint32_t w, uint32_t h, uint8_t depth, uint8_t color, bool interlaced,
                            const std::vector<uint8_t>& idat, bool palette = false) {
    std::vector<uint8_t> png = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A}, ihdr;
    put_be32(ihdr, w), put_be32(ihdr, h);
    ihdr.insert(ihdr.end(), {depth, color, 0, 0, uint8_t(interlaced)});
    chunk(png, "IHDR", ihdr);
    // The palette must come before the image data. Its 6 bytes are two colours, enough for both
    // values of a 1-bit pixel.
    if (palette) chunk(png, "PLTE", std::vector<uint8_t>(6, 0x80));
    // The image data over two chunks, as encoders may split it.
    const size_t half = idat.size() / 2;
    chunk(png, "IDAT", std::vector<uint8_t>(idat.begin(), idat.begin() + long(half)));
    chunk(png, "IDAT", std::vector<uint8_t>(idat.begin() + long(half), idat.end()));
    chunk(png, "IEND", {});
    return png;
}

}  // namespace

// The image data must inflate to no more than the header's scanlines before
// anything is decoded: a 64 x 64 image whose data inflates to 64 MiB is
// refused; real images of every layout decode.
TEST(TextureImage, ImageDataIsBoundedByItsHeaderBeforeDecoding) {
    // decodes is the expected answer of both the size check and the full decode, so the two cannot
    // drift apart.
    struct Case {
        const char* name;
        std::vector<uint8_t> png;
        bool decodes;
    };
    // A 64 x 64 RGBA image has 64 * (1 + 256) = 16448 bytes of scanlines, far below the 64 MiB in
    // the first case. The second case sits at the edge: 4 rows of 1 + 12 bytes are 52, and the
    // data holds 53.
    const Case cases[] = {
        {"image data inflating past its scanlines", png_of(64, 64, 8, 6, false, deflated_zeros(64u << 20)), false},
        {"one byte past its scanlines", png_of(4, 4, 8, 2, false, deflated(std::vector<uint8_t>(4 * 13 + 1, 0))), false},
        {"RGBA", png_of(64, 64, 8, 6, false, deflated(scanlines(64, 64, 32, false))), true},
        {"interlaced 16-bit RGB", png_of(13, 11, 16, 2, true, deflated(scanlines(13, 11, 48, true))), true},
        {"interlaced 2-bit grey", png_of(7, 5, 2, 0, true, deflated(scanlines(7, 5, 2, true))), true},
        {"1-bit palette", png_of(10, 3, 1, 3, false, deflated(scanlines(10, 3, 1, false)), true), true},
        {"grey and alpha", png_of(3, 9, 8, 4, false, deflated(scanlines(3, 9, 16, false))), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(texture_png_fits(c.png.data(), c.png.size()), c.decodes);
        DecodedTextureImage img;
        std::string err;
        // The budget of 64 MiB is far above what any of these images needs, so it cannot be the
        // cause of a refusal.
        EXPECT_EQ(texture_image_decode(c.png.data(), c.png.size(), 1 << 26, img, err), c.decodes) << err;
        if (!c.decodes) EXPECT_EQ(err, "malformed PNG/JPEG texture image payload");
    }
}
