/*
 * Drives the process-wide HD texture session through its C calls: choose a pack folder, report
 * uploads into a simulated video memory, then ask which image replaces a draw. The session works
 * on VRAM through a pointer set by the fixture, and draws are matched against recorded uploads, so
 * an image is found only once its upload has been tracked. Two pack layouts go through the same
 * calls and differ in the image kind and diag format they report. Each acquired image is released
 * before its struct is used again. The last test validates a pack folder with no session or VRAM
 * at all.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "hd_textures/gpu_hd_textures_api.h"
#include "hd_textures/hd_texture_pack.h"
#include "tests/runtime/hd_textures/hd_fixture.h"

using namespace hdtest;

namespace {

// The session has no handle, so its state would leak from one test into the next without the
// shutdown in TearDown. The session is shut down before its VRAM pointer is cleared, and both
// happen while the vram member still exists.
struct SessionTest : ::testing::Test {
    TempDir dir;
    // 1024 x 512 words of 16 bits, stored row by row; put relies on the row length of 1024.
    std::vector<uint16_t> vram = std::vector<uint16_t>(524288, 0);
    void SetUp() override { gpu_hd_textures_set_vram(vram.data()); }
    void TearDown() override {
        gpu_hd_textures_shutdown();
        gpu_hd_textures_set_vram(nullptr);
    }
    // Does not wrap: a rectangle reaching past column 1023 would spill into the next row, so
    // callers keep x + w within 1024. The words are row by row and must number at least w * h.
    void put(int x, int y, int w, int h, const std::vector<uint16_t>& words) {
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c) vram[size_t(y + r) * 1024 + x + c] = words[size_t(r) * w + c];
    }
    // The order matters. track_upload receives only the rectangle, not the words, so the new
    // contents have to be in VRAM before it runs, while begin_upload announces the rectangle
    // before its old contents are overwritten.
    void upload(int x, int y, int w, int h, const std::vector<uint16_t>& words) {
        gpu_hd_textures_begin_upload(x, y, w, h);
        put(x, y, w, h, words);
        gpu_hd_textures_track_upload(x, y, w, h);
    }
    bool configure(const fs::path& folder, int repl, int dump, std::string* err = nullptr) {
        char msg[256];
        const int r = gpu_hd_textures_configure(folder.c_str(), repl, dump, msg, sizeof msg);
        if (err) *err = msg;
        return r == 1;
    }
};

// Texture page word of a 15-bit page at (512, 0).
constexpr int kPage15 = 8 | 2 << 7;

}  // namespace

TEST_F(SessionTest, ConfigureWithoutFolder) {
    std::string err;
    // An empty folder is an error only while a feature is asked for. With both switches off, as in
    // the next call with a null folder, it is a valid way to say "no pack" and returns 1.
    EXPECT_FALSE(configure("", 1, 0, &err));
    EXPECT_EQ(err, "Select an external texture-pack directory.");
    char msg[64];
    EXPECT_EQ(gpu_hd_textures_configure(nullptr, 0, 0, msg, sizeof msg), 1);
    // The successful configure above left no session behind, so there is nothing to reload, and
    // the diag root stays an empty string.
    EXPECT_EQ(gpu_hd_textures_reload(msg, sizeof msg), 0);
    EXPECT_STREQ(msg, "No texture-pack session is active.");
    EXPECT_EQ(gpu_hd_textures_active(), 0);
    GpuHdTextureDiag diag;
    gpu_hd_textures_get_diag(&diag);
    EXPECT_STREQ(diag.root, "");
}

TEST_F(SessionTest, DuckStationLayoutReplacesAndComposes) {
    // 16 x 16 words each. The file names below are built from these words, so a and b must differ
    // to get a file each.
    std::vector<uint16_t> a(256, 0x001F), b(256, 0x7C00);
    // The pack: a 4x image for upload a, a 2x image for upload b.
    auto red = rgba(64, 64, [](int x, int) { return std::array<uint8_t, 4>{uint8_t(x), 0, 0, 255}; });
    // Each image carries a coordinate in its colour: red is the column of a's image, blue is the
    // row of b's. A single sampled byte then tells which image pixel was returned.
    auto blue = rgba(32, 32, [](int, int y) { return std::array<uint8_t, 4>{0, 0, uint8_t(y), 255}; });
    write_webp(dir.path / "replacements" / (upload_name_c16(a, 16, 16) + ".webp"), red, 64, 64);
    write_png(dir.path / "replacements" / (upload_name_c16(b, 16, 16) + ".png"), blue, 32, 32);
    std::string err;
    ASSERT_TRUE(configure(dir.path, 1, 0, &err)) << err;
    // The dumps folder is created even though dumping is off in this configure.
    EXPECT_TRUE(fs::is_directory(dir.path / "dumps"));
    // The page starts at column 512, so a covers its texels 0 to 15 and b, directly to the right,
    // texels 16 to 31.
    upload(512, 0, 16, 16, a);
    upload(528, 0, 16, 16, b);
    GpuHdTextureImage img;
    // Left, top, right, bottom in page texels, with both ends included: 0 to 15 is 16 texels.
    const int uv[4] = {0, 0, 15, 15};
    ASSERT_EQ(gpu_hd_textures_acquire_draw(kPage15, 0, 0, uv, 0, 0, &img), 1);
    EXPECT_EQ(img.kind, 2u);
    // The size in pixels is that of the replacement, 64, while x and w stay in page texels, 0 and
    // 16. Their ratio is the scale, here 4.
    EXPECT_EQ(img.width, 64);
    EXPECT_EQ(img.x, 0);
    EXPECT_EQ(img.w, 16);
    EXPECT_EQ(img.pixels[4 * 10], 10);
    gpu_hd_textures_release_image(&img);
    // Both uploads: one composition at the larger scale (x4) over 32 x 16 texels.
    const int both[4] = {0, 0, 31, 15};
    ASSERT_EQ(gpu_hd_textures_acquire_draw(kPage15, 0, 0, both, 0, 0, &img), 1);
    EXPECT_EQ(img.kind, 4u);
    EXPECT_EQ(img.width, 128);
    EXPECT_EQ(img.height, 64);
    EXPECT_EQ(img.w, 32);
    // Column 100 / 4 is texel 25, which lies in b's half, and row 40 / 4 is texel row 10. b's
    // image has only scale 2, so that row comes from its row 10 * 2 = 20.
    const uint8_t* right = img.pixels + (size_t(40) * 128 + 100) * 4;  // texel (25, 10): blue image row 20
    EXPECT_EQ(right[2], 20);
    EXPECT_EQ(right[3], 255);
    const uint64_t key = img.key;
    gpu_hd_textures_release_image(&img);
    // The same draw again must reuse the composed image: the key stays equal, and the counters
    // below show one build and one hit for the two calls.
    ASSERT_EQ(gpu_hd_textures_acquire_draw(kPage15, 0, 0, both, 0, 0, &img), 1);
    EXPECT_EQ(img.key, key);
    gpu_hd_textures_release_image(&img);
    GpuHdTextureDiag diag;
    gpu_hd_textures_get_diag(&diag);
    EXPECT_EQ(diag.composition_builds, 1u);
    EXPECT_EQ(diag.composition_hits, 1u);
    EXPECT_EQ(diag.format, 2);
    EXPECT_EQ(diag.replacement_count, 2u);
    // Reading the diagnostics must not change them, so a second read with no draw in between gives
    // the same value.
    GpuHdTextureDiag again;
    gpu_hd_textures_get_diag(&again);
    EXPECT_EQ(again.diagnostic, diag.diagnostic);
    // Overwriting the texture ends the replacement; so does removing the pack.
    const int bad[4] = {0, 0, 256, 15};
    // Page coordinates end at 255; a right edge of 256 is refused although the left part of the
    // rectangle is covered by uploads.
    EXPECT_EQ(gpu_hd_textures_acquire_draw(kPage15, 0, 0, bad, 0, 0, &img), 0);
    // Only a 4 x 4 corner is overwritten, yet the draw over the whole 16 x 16 texture loses its
    // replacement.
    gpu_hd_textures_invalidate(512, 0, 4, 4);
    EXPECT_EQ(gpu_hd_textures_acquire_draw(kPage15, 0, 0, uv, 0, 0, &img), 0);
    // The upload is tracked again first, so that the reload has something to carry over; the draw
    // after it matches without a further upload.
    upload(512, 0, 16, 16, a);
    char msg[256];
    ASSERT_EQ(gpu_hd_textures_reload(msg, sizeof msg), 1) << msg;  // tracking carries over
    ASSERT_EQ(gpu_hd_textures_acquire_draw(kPage15, 0, 0, uv, 0, 0, &img), 1);
    gpu_hd_textures_release_image(&img);
    ASSERT_TRUE(configure("", 0, 0));
    EXPECT_EQ(gpu_hd_textures_acquire_draw(kPage15, 0, 0, uv, 0, 0, &img), 0);
}

TEST_F(SessionTest, HashListLayoutAndResidency) {
    std::vector<uint16_t> tex(32 * 16);
    // The largest word is 0x421 * 6 + 1 = 0x18C7, so the cast to 16 bits loses nothing.
    for (size_t i = 0; i < tex.size(); ++i) tex[i] = uint16_t(0x421 * (i % 7) + 1);
    const uint32_t crc = hd_texture_crc32_words_le(tex.data(), tex.size());
    char name[32];
    // In this layout the name is the CRC of the uploaded words followed by that of the palette. A
    // 15-bit draw has no palette, hence the zero second half.
    std::snprintf(name, sizeof name, "%08x-00000000.png", crc);
    auto px = rgba(64, 32, [](int x, int y) { return std::array<uint8_t, 4>{uint8_t(x), uint8_t(y), 5, 255}; });
    write_png(dir.path / "game-texture-replacements" / name, px, 64, 32);
    // The replacement folder itself is chosen here, not its parent, and no Hashes.ini is needed.
    const fs::path pack = dir.path / "game-texture-replacements";
    std::string err;
    ASSERT_TRUE(configure(pack, 1, 0, &err)) << err;
    upload(520, 10, 32, 16, tex);
    GpuHdTextureImage img;
    // The draw touches only a part of the upload, yet the returned rectangle describes the whole
    // upload: column 520 - 512 = 8, row 10, 32 x 16 texels.
    const int uv[4] = {10, 12, 20, 14};
    ASSERT_EQ(gpu_hd_textures_acquire_draw(kPage15, 0, 0, uv, 0, 0, &img), 1);
    EXPECT_EQ(img.kind, 1u);
    EXPECT_EQ(img.x, 8);   // the upload starts at page column 8
    EXPECT_EQ(img.y, 10);
    EXPECT_EQ(img.w, 32);
    EXPECT_EQ(img.h, 16);
    gpu_hd_textures_release_image(&img);
    GpuHdTextureDiag diag;
    gpu_hd_textures_get_diag(&diag);
    EXPECT_EQ(diag.format, 1);
    void* blob = nullptr;
    uint64_t n = 0;
    // The blob is handed over to the caller, who frees it with std::free. It can be loaded more
    // than once, as below.
    ASSERT_EQ(gpu_hd_textures_residency_save(&blob, &n), 1);
    EXPECT_EQ(std::memcmp(blob, "PHDR", 4), 0);
    gpu_hd_textures_reset_tracking();
    // VRAM still holds the same words, but with the records gone there is no match: VRAM is not
    // searched for known textures.
    EXPECT_EQ(gpu_hd_textures_acquire_draw(kPage15, 0, 0, uv, 0, 0, &img), 0);
    // A blob cut to 15 bytes is refused, and the refusal does not stop the complete one from
    // loading next.
    EXPECT_EQ(gpu_hd_textures_residency_load(blob, 15), 0);
    ASSERT_EQ(gpu_hd_textures_residency_load(blob, n), 1);
    ASSERT_EQ(gpu_hd_textures_acquire_draw(kPage15, 0, 0, uv, 0, 0, &img), 1);
    gpu_hd_textures_release_image(&img);
    // Word 7 is in row 0, outside the tracked upload at rows 10 to 25, so the check covers more of
    // VRAM than the uploads themselves.
    vram[7] = 1;  // VRAM differs from the saved state
    EXPECT_EQ(gpu_hd_textures_residency_load(blob, n), 0);
    std::free(blob);
    // A folder named like a hash-list pack that is none fails the configure.
    fs::create_directories(dir.path / "empty-texture-replacements");
    // The name alone selects the hash-list reader, and its own error text comes through configure
    // unchanged.
    EXPECT_FALSE(configure(dir.path / "empty-texture-replacements", 1, 0, &err));
    EXPECT_EQ(err, "no numeric PNGs or Hashes.ini + replacement directory found");
}

TEST_F(SessionTest, DumpsThroughTheSession) {
    std::string err;
    // Dumping alone, with replacement off, is enough to make a session active.
    ASSERT_TRUE(configure(dir.path, 0, 1, &err)) << err;
    EXPECT_EQ(gpu_hd_textures_active(), 1);
    std::vector<uint16_t> tex(16 * 16);
    // i stays below 256, so or-ing in 0x400 makes 256 different words, none of them zero.
    for (size_t i = 0; i < tex.size(); ++i) tex[i] = uint16_t(i | 0x400);
    upload(512, 0, 16, 16, tex);
    const int32_t uv[4] = {0, 0, 15, 15};
    gpu_hd_textures_observe_draw(kPage15, 0, 0, uv, 0, 0);
    EXPECT_EQ(fs::exists(dir.path / "dumps" / (upload_name_c16(tex, 16, 16) + ".png")), false);  // C16 is off
    gpu_hd_textures_set_dump_enabled(0);
    // The setting is taken up by the configure that follows. The texture is then uploaded again,
    // so that the second draw has an upload tracked under the new settings.
    write_text(dir.path / "config.yaml", "DumpC16Textures: true\n");
    ASSERT_TRUE(configure(dir.path, 0, 1, &err)) << err;
    upload(512, 0, 16, 16, tex);
    gpu_hd_textures_observe_draw(kPage15, 0, 0, uv, 0, 0);
    // The next line looks for the file without waiting, so the dump has to be on disk by the time
    // this call returns.
    gpu_hd_textures_set_dump_enabled(0);
    EXPECT_TRUE(fs::exists(dir.path / "dumps" / (upload_name_c16(tex, 16, 16) + ".png")));
}

TEST(ValidateInstall, FindsAndChecksThePack) {
    TempDir d;
    const fs::path pack = d.path / "SLUS-01234";
    auto px = rgba(64, 64, [](int, int) { return std::array<uint8_t, 4>{1, 2, 3, 255}; });
    // The name states a 16 x 16 upload, so 64 x 64 pixels is a scale of 4 both ways. The
    // upper-case extension must be accepted, and notes.txt must not be counted.
    write_png(pack / "replacements" / "texupload-C16-0000000000000001-16x16-0-0-16x16.PNG", px, 64, 64);
    write_text(pack / "replacements" / "notes.txt", "ignored");
    char root[4096], status[1024];
    // The parent folder is given and the pack is found one level down. Its name matches the target
    // once case and punctuation are ignored, while the status repeats the target as it was
    // written.
    EXPECT_EQ(gpu_hd_textures_validate_install(d.path.c_str(), "slus_012.34", root, sizeof root, status, sizeof status), 1)
        << status;
    EXPECT_STREQ(status, "Installed - 1 validated images; target slus_012.34. Asset coverage depends on the pack.");
    EXPECT_EQ(fs::path(root), pack);
    // Choosing the replacements folder inside the pack works as well.
    EXPECT_EQ(gpu_hd_textures_validate_install((pack / "replacements").c_str(), "SLUS01234", root, sizeof root, status,
                                               sizeof status), 1);
    // Exactly the path length plus one fits; one byte less does not.
    const size_t len = pack.string().size();
    EXPECT_EQ(gpu_hd_textures_validate_install(pack.c_str(), "SLUS01234", root, len + 1, status, sizeof status), 1);
    EXPECT_EQ(gpu_hd_textures_validate_install(pack.c_str(), "SLUS01234", root, len, status, sizeof status), 0);
    EXPECT_STREQ(status, "Not installed - Selected path is too long.");
    EXPECT_EQ(gpu_hd_textures_validate_install(d.path.c_str(), "SCES00001", root, sizeof root, status, sizeof status), 0);
    // rfind with position 0 tests for a prefix, so whatever text follows the first sentence is
    // left open.
    EXPECT_EQ(std::string(status).rfind("Not installed - Incompatible or unidentified pack: no target for SCES00001.", 0), 0u);
    // The listed id makes the pack fit a target that its folder name does not match.
    write_text(pack / "texture-pack.toml", "game_ids = [\"SCES-00001\"]\n");
    EXPECT_EQ(gpu_hd_textures_validate_install(d.path.c_str(), "SCES00001", root, sizeof root, status, sizeof status), 1);
    // 64 x 48 pixels for a 16 x 16 upload is 4 times as wide but 3 times as high. Unequal scales
    // are refused, and one such image fails the whole pack, although the other image is still
    // valid.
    write_png(pack / "replacements" / "texupload-C16-0000000000000002-16x16-0-0-16x16.png",
              rgba(64, 48, [](int, int) { return std::array<uint8_t, 4>{1, 2, 3, 255}; }), 64, 48);
    EXPECT_EQ(gpu_hd_textures_validate_install(pack.c_str(), "SCES00001", root, sizeof root, status, sizeof status), 0);
    EXPECT_EQ(std::string(status),
              "Not installed - Replacement image has an incompatible scale: texupload-C16-0000000000000002-16x16-0-0-16x16.png");
    // A missing folder has a status of its own, different from the "Not installed - " texts above.
    EXPECT_EQ(gpu_hd_textures_validate_install((d.path / "none").c_str(), "X", root, sizeof root, status, sizeof status), 0);
    EXPECT_STREQ(status, "No texture pack installed - selected folder is missing.");
}
