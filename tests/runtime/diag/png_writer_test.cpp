// The PNG writer's files, taken apart chunk by chunk and inflated with zlib.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>
#include <zlib.h>

#include "diag/png_writer.h"

namespace {

// The shifted bytes are widened to 32 bits first; as a plain int, a top byte of 0x80 or more would
// be shifted into the sign bit.
uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

struct Png {
    uint32_t w = 0, h = 0;
    std::vector<uint8_t> idat;
    bool ok = false;
};

std::vector<uint8_t> write(const std::vector<uint8_t>& rgb, unsigned w, unsigned h) {
    std::FILE* f = std::tmpfile();
    EXPECT_EQ(png_write_rgb(f, rgb.data(), w, h), 1);
    // The writer starts at offset 0 of a fresh file, so the position after it is the file's
    // length. It has to be read before the rewind.
    std::vector<uint8_t> out(size_t(std::ftell(f)));
    std::rewind(f);
    EXPECT_EQ(std::fread(out.data(), 1, out.size(), f), out.size());
    std::fclose(f);
    return out;
}

// Walks the chunks, checking every CRC with zlib's crc32.
Png parse(const std::vector<uint8_t>& file) {
    Png p;
    static const uint8_t sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (file.size() < 8 || std::memcmp(file.data(), sig, 8) != 0) return p;
    size_t at = 8;
    bool end = false;
    // 12 bytes are the smallest chunk: length, type and CRC around no data.
    while (at + 12 <= file.size() && !end) {
        const uint32_t len = be32(&file[at]);
        const uint8_t* type = &file[at + 4];
        if (at + 12 + len > file.size()) return p;
        // The CRC covers the type and the data but not the length field, hence 4 + len bytes from
        // the type on.
        const uint32_t crc = uint32_t(crc32(crc32(0, nullptr, 0), type, 4 + len));
        if (crc != be32(&file[at + 8 + len])) return p;
        if (!std::memcmp(type, "IHDR", 4)) p.w = be32(type + 4), p.h = be32(type + 8);
        // Image data may be split over several IDAT chunks; joined in file order they form one
        // zlib stream.
        if (!std::memcmp(type, "IDAT", 4)) p.idat.insert(p.idat.end(), type + 4, type + 4 + len);
        end = !std::memcmp(type, "IEND", 4);
        at += 12 + len;
    }
    // Bytes after IEND, or a file that ends without it, leave ok false, as do the early returns
    // above.
    p.ok = end && at == file.size();
    return p;
}

std::vector<uint8_t> inflate_all(const std::vector<uint8_t>& z, size_t expected) {
    // The 16 spare bytes let a stream that is slightly too long inflate, so the caller's
    // comparison shows the extra bytes instead of a bare buffer error.
    std::vector<uint8_t> out(expected + 16);
    uLongf n = uLongf(out.size());
    EXPECT_EQ(uncompress(out.data(), &n, z.data(), uLong(z.size())), Z_OK);
    out.resize(n);
    return out;
}

std::vector<uint8_t> raw_rows(const std::vector<uint8_t>& rgb, unsigned w, unsigned h) {
    std::vector<uint8_t> raw;
    for (unsigned y = 0; y < h; ++y) {
        // Each row starts with its filter type, and 0 means the pixels follow unchanged.
        raw.push_back(0);
        raw.insert(raw.end(), rgb.begin() + long(y * w * 3), rgb.begin() + long((y + 1) * w * 3));
    }
    return raw;
}

}  // namespace

TEST(PngWriter, OnePixelMatchesTheWorkedBytes) {
    const Png p = parse(write({0x11, 0x22, 0x33}, 1, 1));
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.w, 1u);
    EXPECT_EQ(p.h, 1u);
    // The last four bytes are the Adler-32 of 00 11 22 33: the plain sum runs 1, 18, 52, 103
    // (0x67) and the sum of sums 1, 19, 71, 174 (0xAE), which is stored first.
    const std::vector<uint8_t> want = {0x78, 0x01, 0x01, 0x04, 0x00, 0xFB, 0xFF, 0x00, 0x11,
                                       0x22, 0x33, 0x00, 0xAE, 0x00, 0x67};
    EXPECT_EQ(p.idat, want);
    EXPECT_EQ(inflate_all(p.idat, 4), (std::vector<uint8_t>{0x00, 0x11, 0x22, 0x33}));
}

TEST(PngWriter, ImagesAcrossBlockBoundariesInflateToTheSamePixels) {
    // Raw size is (3w + 1) * h, and a stored block holds at most 65,535 bytes: 333 x 257 gives
    // 257,000, so three full blocks and one of 60,395.
    struct Case {
        unsigned w, h;
        size_t blocks;
    } cases[] = {
        {28, 771, 1},   // raw data exactly 65,535 bytes: one final block
        {1, 16384, 2},  // 65,536 bytes: a full block and a final one of 1 byte
        {333, 257, 4},  // odd height, several blocks (Adler sums reduced inside)
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> rgb(size_t(c.w) * c.h * 3);
        // i * 131 alone would repeat every 256 bytes; with i / 7 added the pattern repeats only
        // after 896.
        for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t(i * 131 + i / 7);
        const Png p = parse(write(rgb, c.w, c.h));
        ASSERT_TRUE(p.ok) << c.w << "x" << c.h;
        const std::vector<uint8_t> raw = raw_rows(rgb, c.w, c.h);
        EXPECT_EQ(inflate_all(p.idat, raw.size()), raw) << c.w << "x" << c.h;
        // Walk the stored blocks: only the last has its final bit set.
        size_t at = 2, n = 0;
        bool last = false;
        while (!last && at + 5 <= p.idat.size()) {
            last = p.idat[at] == 1;
            EXPECT_TRUE(p.idat[at] == 0 || last);
            const uint32_t len = p.idat[at + 1] | uint32_t(p.idat[at + 2]) << 8;
            EXPECT_EQ((len ^ 0xFFFFu), uint32_t(p.idat[at + 3] | p.idat[at + 4] << 8));
            at += 5 + len;
            ++n;
        }
        EXPECT_EQ(n, c.blocks) << c.w << "x" << c.h;
        // The checksum follows the last block and covers the filter bytes as well as the pixels.
        EXPECT_EQ(be32(&p.idat[at]), uint32_t(adler32(adler32(0, nullptr, 0), raw.data(), uInt(raw.size()))));
    }
}

TEST(PngWriter, RefusesEmptyImagesAndFailedStreams) {
    const uint8_t px[3] = {};
    std::FILE* f = std::tmpfile();
    EXPECT_EQ(png_write_rgb(f, px, 0, 1), 0);
    std::fclose(f);
    f = std::fopen("/dev/full", "wb");
    ASSERT_NE(f, nullptr);
    // 270,000 bytes are more than a usual stdio buffer holds, so writes to the full device fail
    // before fclose.
    std::vector<uint8_t> big(300 * 300 * 3);
    EXPECT_EQ(png_write_rgb(f, big.data(), 300, 300), 0);
    std::fclose(f);
}
