// Pictures from outside (a mod's bezel artwork, the window icon): a good
// PNG decodes to RGBA; a broken, hostile or oversized file is refused with a
// reason and nothing is allocated for what it claims.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb/stb_image_write.h>

#include "host/image_file.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

void write(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A PNG signature and an IHDR chunk that claims w x h, 8-bit RGBA, then
// nothing more.
std::string png_header(uint32_t w, uint32_t h) {
    std::string s("\x89PNG\r\n\x1a\n", 8);
    auto be = [&](uint32_t v) {
        for (int i = 3; i >= 0; --i) s += char((v >> (8 * i)) & 0xFF);
    };
    be(13);
    s += "IHDR";
    be(w);
    be(h);
    s += std::string("\x08\x06\x00\x00\x00", 5);
    be(0);  // CRC (not checked)
    return s;
}

TEST(HostImage, GoodPictureDecodesAndBadOnesAreRefusedWithAReason) {
    psx_test::TempDir dir("host_image");
    const unsigned char px[3 * 2 * 4] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255,
                                         1,   2, 3, 4,   5, 6,   7, 8,   9, 10, 11, 12};
    const fs::path good = dir.path / "good.png";
    ASSERT_TRUE(stbi_write_png(good.c_str(), 3, 2, 4, px, 3 * 4));
    std::vector<uint8_t> rgba;
    int w = 0, h = 0;
    std::string error;
    ASSERT_TRUE(host_read_image_rgba(good, &rgba, &w, &h, &error)) << error;
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 2);
    EXPECT_EQ(rgba, std::vector<uint8_t>(px, px + sizeof px));

    const std::string whole = read(good);
    write(dir.path / "truncated.png", whole.substr(0, whole.size() / 2));
    write(dir.path / "text.png", "not a picture at all");
    write(dir.path / "huge.png", png_header(20000, 20000));
    ASSERT_EQ(::mkfifo((dir.path / "fifo.png").c_str(), 0600), 0);
    {
        std::ofstream big(dir.path / "big.png", std::ios::binary);
        big.seekp((int64_t(64) << 20) + 1);
        big.put('\0');
    }
    struct Case {
        const char* file;
        const char* reason;
    } cases[] = {
        {"truncated.png", ""},
        {"text.png", ""},
        {"huge.png", "too large"},
        {"fifo.png", "not a regular file"},
        {"big.png", "larger than"},
        {"missing.png", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        error.clear();
        w = h = -1;
        EXPECT_FALSE(host_read_image_rgba(dir.path / c.file, &rgba, &w, &h, &error));
        EXPECT_FALSE(error.empty());
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_EQ(w, -1) << "no size reported for a refused picture";
    }
}

}  // namespace
