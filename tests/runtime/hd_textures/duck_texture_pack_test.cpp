/*
 * Exercises the duck_texture_pack C interface with packs built in scratch folders and with VRAM
 * held as a vector of 524288 halfwords, 1024 per row. Replacement files go on disk first, then a
 * pack is created over the folder, uploads are tracked, and draw queries are matched or dumped
 * against what is tracked. Dumping and decoding finish after the call that asks for them, so
 * results are looked at after a flush or a polling loop. The texture name is the link between both
 * directions: it selects a replacement for given contents and labels a dumped file.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "hd_textures/duck_texture_pack.h"
#include "hd_textures/texture_image.h"
#include "tests/runtime/hd_textures/hd_fixture.h"
#include "tests/support/patience.h"

using namespace hdtest;

namespace {

// Failure shows as a null return, because p starts null and the call's own return code is dropped.
// The message is copied to err whenever err is given, so it is empty if nothing was written. The
// caller owns the pack and has to destroy it.
DuckTexturePack* create(const fs::path& root, std::string* err = nullptr) {
    DuckTexturePack* p = nullptr;
    char msg[256] = "";
    duck_texture_pack_create(root.c_str(), &p, msg, sizeof msg);
    if (err) *err = msg;
    return p;
}


// The canonical spelling: upper-case hex, no zero padding, no extension. The 16x64 source is in
// halfwords and the 64x64 region in texels; at 4 bits a halfword holds four texels, so 16
// halfwords make 64.
const char* kP4 = "texupload-P4-00000000000000AB-00000000000000CD-16x64-0-0-64x64-P0-15";

}  // namespace

TEST(DuckNames, ParseFormatAndRefuse) {
    DuckTextureKey k;
    // Extension, extension case, hex case and padding such as 016x064 are all accepted on input,
    // and every variant must format back to the one canonical name.
    for (const std::string& n : {std::string(kP4) + ".png", std::string(kP4) + ".PNG", std::string(kP4),
                                std::string("texupload-P4-00000000000000ab-00000000000000cd-016x064-0-0-64x64-P0-15.webp")}) {
        ASSERT_EQ(duck_texture_parse_name(n.c_str(), &k), 1) << n;
        char buf[192];
        ASSERT_EQ(duck_texture_format_name(&k, buf, sizeof buf), 1);
        EXPECT_STREQ(buf, kP4);
        // The size must include the terminator: exactly strlen bytes is refused, one more is
        // enough.
        EXPECT_EQ(duck_texture_format_name(&k, buf, std::strlen(kP4)), 0);
        EXPECT_EQ(duck_texture_format_name(&k, buf, std::strlen(kP4) + 1), 1);
    }
    // The ST prefix is carried by the semi_transparent field. A C16 name has a single hash and no
    // palette range.
    EXPECT_EQ(duck_texture_parse_name("texupload-STC16-0000000000000001-4x4-0-0-4x4", &k), 1);
    EXPECT_EQ(k.semi_transparent, 1);
    // In the region rows, x counts texels: 2 does not fall on a halfword boundary at four texels
    // each, and 4 + 64 = 68 runs past the 64 texels of the source.
    for (const char* bad : {
             "texupload-P4-00000000000000AB-00000000000000CD-16x64-0-0-64x64-P0-15.bmp",
             "texupload-P4-00000000000000AB-00000000000000CD-16x64-0-0-64x64-P0-16",   // P4 max 16
             "texupload-P4-00000000000000AB-00000000000000CD-16x64-2-0-64x64-P0-15",   // x not multiple of 4
             "texupload-P4-00000000000000AB-00000000000000CD-16x64-4-0-64x64-P0-15",   // past the area
             "texupload-ST-0000000000000001-4x4-0-0-4x4",
             "texupload-C16-0000000000000001-4x0-0-0-4x4",
             "texupload-P8-0000000000000001-4x4-0-0-4x4",
             "texpage-C16-0000000000000001-255x256-0-0-4x4",
             "texpage-C16-0000000000000001-256x256-0-0-4x4-0-0-1",
             "a/texupload-C16-0000000000000001-4x4-0-0-4x4",
             "Texupload-C16-0000000000000001-4x4-0-0-4x4",
         })
        EXPECT_EQ(duck_texture_parse_name(bad, &k), 0) << bad;
    EXPECT_EQ(duck_texture_parse_name(std::string(193, 'a').c_str(), &k), 0);
    std::vector<uint16_t> v(524288);
    for (size_t i = 0; i < v.size(); ++i) v[i] = uint16_t(i * 31);
    // Row 3 at full width is contiguous, so hashing it as a rectangle must equal hashing the same
    // 1024 words linearly.
    EXPECT_EQ(duck_texture_hash_rect(v.data(), v.size(), 0, 3, 1024, 1), duck_texture_hash_words_le(v.data() + 3 * 1024, 1024));
    EXPECT_NE(duck_texture_hash_words_le(v.data(), 524288), 0u);
    // One word more than the whole of VRAM gives 0. The vector ends at 524288, so the count has to
    // be refused before anything is read.
    EXPECT_EQ(duck_texture_hash_words_le(v.data(), 524289), 0u);
}

TEST(DuckPack, ScanAndConfigNotes) {
    TempDir d;
    std::string err;
    write_text(d.path / "file", "x");
    EXPECT_EQ(create(d.path / "file", &err), nullptr);
    EXPECT_EQ(err, "texture pack root is not a directory");
    // A root that does not exist still gives a usable pack, unlike a root that is a plain file.
    DuckTexturePack* empty = create(d.path / "nowhere");
    ASSERT_NE(empty, nullptr);
    duck_texture_pack_destroy(empty);
    auto px = rgba(4, 4, [](int, int) { return std::array<uint8_t, 4>{1, 1, 1, 255}; });
    const std::string name = "texupload-C16-0000000000000001-4x4-0-0-4x4";
    // The same texture name in two subfolders makes the entry ambiguous although the image formats
    // differ. This also shows that subfolders are scanned.
    write_png(d.path / "replacements" / "a" / (name + ".png"), px, 4, 4);
    write_webp(d.path / "replacements" / "b" / (name + ".webp"), px, 4, 4);
    write_text(d.path / "replacements" / (name + ".gif"), "x");
    write_text(d.path / "replacements" / "vram-write-1.png", "x");
    write_text(d.path / "replacements" / "readme.txt", "x");
    write_png(d.path / "replacements" / "alias.png", px, 4, 4);
    // The text mixes accepted and refused values. MaxVRAMWriteSplits is noted as an invalid
    // integer at 70000, while 100000 for MaxHashCacheEntries passes without a note.
    // DumpFullTexturePages follows the Aliases block to check that an unindented key is read as a
    // top-level option again.
    write_text(d.path / "config.yaml",
               "---\n"
               "DumpTexturePages: TRUE # comment\n"
               "DumpC16Textures: y\n"
               "MaxVRAMWriteSplits: 70000\r\n"
               "MaxHashCacheEntries: 100000\n"
               "MaxReplacementCacheVRAMUsage: 200\n"
               "ReducePaletteRange: \"off\"\n"
               "Unknown: 1\n"
               "Aliases:\n"
               "  texupload-C16-0000000000000002-4x4-0-0-4x4: alias.png\n"
               "  texupload-C16-0000000000000003-4x4-0-0-4x4: ../alias.png\n"
               "  texupload-C16-0000000000000004-4x4-0-0-4x4: missing.png\n"
               "  texupload-C16-0000000000000005-4x4-0-0-4x4: |\n"
               "      alias.png\n"
               "DumpFullTexturePages: on\n"
               "  nested: 1\n");
    DuckTexturePack* p = create(d.path, &err);
    ASSERT_NE(p, nullptr) << err;
    DuckTexturePackInfo info;
    duck_texture_pack_get_info(p, &info);
    EXPECT_EQ(info.replacements, 3u);  // the file (twice: ambiguous) and two aliases
    EXPECT_EQ(info.ambiguous, 1u);
    // The whole string is compared, so the wording, the order of the notes and the "; " separator
    // are all part of the expectation.
    EXPECT_EQ(std::string(info.notice),
              "unsupported replacement image format; invalid or unsupported replacement filename; "
              "unsupported config.yaml syntax; invalid config.yaml boolean: DumpC16Textures; "
              "invalid config.yaml integer: MaxVRAMWriteSplits; unsupported config.yaml option: Unknown; "
              "unsupported alias path; alias target missing; unsupported nested config.yaml option: nested");
    DuckTextureConfig c;
    duck_texture_pack_get_config(p, &c);
    EXPECT_EQ(c.DumpTexturePages, 1);
    EXPECT_EQ(c.DumpFullTexturePages, 1);
    EXPECT_EQ(c.ReducePaletteRange, 0);
    // The refused 70000 leaves this at 0, and the threshold below, which the config never
    // mentions, reads 16.
    EXPECT_EQ(c.MaxVRAMWriteSplits, 0);
    EXPECT_EQ(c.DumpTextureWidthThreshold, 16);
    duck_texture_pack_destroy(p);
}

TEST(DuckPack, TrackingCutsUploadsAndMatchesParts) {
    TempDir d;
    std::vector<uint16_t> v(524288, 0);
    // Two 16 x 16 direct-colour uploads side by side in page 8 (x 512).
    std::vector<uint16_t> a(256, 0x001F), b(256, 0x03E0);
    // The comma joins two assignments per step, filling columns 512..527 with a and 528..543 with
    // b.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) v[size_t(y) * 1024 + 512 + x] = a[0], v[size_t(y) * 1024 + 528 + x] = b[0];
    auto px = rgba(32, 32, [](int, int) { return std::array<uint8_t, 4>{255, 255, 255, 255}; });
    // The file name holds the hash of the texels, so the replacement is found by contents,
    // wherever the upload lands in VRAM.
    write_png(d.path / "replacements" / (upload_name_c16(a, 16, 16) + ".png"), px, 32, 32);
    write_png(d.path / "replacements" / (upload_name_c16(b, 16, 16) + ".png"), px, 32, 32);
    // Allows a tracked upload to be split once; the cuts further down depend on this limit.
    write_text(d.path / "config.yaml", "MaxVRAMWriteSplits: 1\n");
    DuckTexturePack* p = create(d.path);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(duck_texture_pack_track_upload(p, 512, 0, 16, 16, v.data(), v.size()), 1);
    ASSERT_EQ(duck_texture_pack_track_upload(p, 528, 0, 16, 16, v.data(), v.size()), 1);
    // In order: page x and y, format (2 is 15-bit direct colour), inclusive u range 0..31,
    // inclusive v range 0..15, palette x and y, then VRAM and its length. The range spans both
    // uploads.
    HdTextureDrawQuery q{512, 0, 2, 0, 31, 0, 15, 0, 0, v.data(), 524288};
    DuckTextureMatch parts[64];
    size_t n = 0;
    ASSERT_EQ(duck_texture_pack_match_parts(p, &q, 0, parts, 64, &n), 1);
    ASSERT_EQ(n, 2u);
    // The order of the parts is left open, so they are told apart by clip_u. The second upload
    // starts at 528 - 512 = 16.
    const DuckTextureMatch& right = parts[0].clip_u == 16 ? parts[0] : parts[1];
    const DuckTextureMatch& left = parts[0].clip_u == 16 ? parts[1] : parts[0];
    EXPECT_EQ(left.clip_u, 0);
    EXPECT_EQ(left.clip_width, 16);
    EXPECT_EQ(right.clip_u, 16);
    EXPECT_EQ(right.origin_u, 16);
    DuckTextureMatch one;
    EXPECT_EQ(duck_texture_pack_match_draw(p, &q, 0, &one), 0);  // needs two parts
    // Narrowed to u 0..15, the query lies inside the first upload and one replacement covers it.
    q.u_end = 15;
    EXPECT_EQ(duck_texture_pack_match_draw(p, &q, 0, &one), 1);
    EXPECT_EQ(duck_texture_pack_match_parts(p, &q, 0, parts, 0, &n), -1);  // capacity too small
    // A write in the middle cuts the first upload into four pieces.
    const uint64_t rev = duck_texture_pack_revision(p);
    // The revision moves only when tracked data is hit, so an unchanged revision means that this
    // write altered no tracking.
    duck_texture_pack_invalidate(p, 900, 400, 8, 8);  // untracked area
    EXPECT_EQ(duck_texture_pack_revision(p), rev);
    // With the page at x 512, this write covers u 4..7 and v 4..7. What remains is a band above, a
    // band below and a piece on either side.
    duck_texture_pack_invalidate(p, 516, 4, 4, 4);
    EXPECT_GT(duck_texture_pack_revision(p), rev);
    q.u_start = 0, q.u_end = 3, q.v_end = 3;  // the top band survives
    EXPECT_EQ(duck_texture_pack_match_draw(p, &q, 0, &one), 1);
    q.u_start = 4, q.u_end = 7, q.v_start = 4, q.v_end = 7;  // the cut hole does not
    EXPECT_EQ(duck_texture_pack_match_draw(p, &q, 0, &one), 0);
    // A second cut drops pieces that were split once already.
    duck_texture_pack_invalidate(p, 512, 0, 2, 2);
    q.u_start = 0, q.u_end = 15, q.v_start = 0, q.v_end = 1;
    EXPECT_EQ(duck_texture_pack_match_draw(p, &q, 0, &one), 0);
    EXPECT_EQ(duck_texture_pack_end_copy(p, v.data(), v.size()), 0);
    // Using one pack as both source and destination must be accepted.
    EXPECT_EQ(duck_texture_pack_copy_tracking(p, p), 1);
    duck_texture_pack_destroy(p);
}

TEST(DuckPack, DumpsAreWrittenOnceAndDecodeBackToTheTexels) {
    TempDir d;
    std::vector<uint16_t> v(524288, 0);
    // A 4-bit texture of 16 x 32 halfwords (64 x 32 texels) using indices 3..6.
    std::vector<uint16_t> tex(16 * 32);
    // The lowest four bits are the leftmost texel. For i = 0 the indices are 3, 3, 4, 5, giving
    // 0x5433; for i = 1 they are 4, 4, 5, 6, giving 0x6544. Staying within 3..6 is what makes the
    // palette range in the dumped name predictable.
    for (size_t i = 0; i < tex.size(); ++i) {
        const uint16_t idx = uint16_t(3 + i % 4);
        tex[i] = uint16_t(idx | idx << 4 | ((3 + (i + 1) % 4) << 8) | ((3 + (i + 2) % 4) << 12));
    }
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 16; ++x) v[size_t(y) * 1024 + 640 + x] = tex[size_t(y) * 16 + x];
    const uint16_t palette[16] = {0, 0x0001, 0x0002, 0x001F, 0x03E0, 0x7C00, 0x8000, 0x7FFF};
    for (int i = 0; i < 16; ++i) v[size_t(480) * 1024 + 16 + i] = palette[i];
    DuckTexturePack* p = create(d.path);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(duck_texture_pack_track_upload(p, 640, 0, 16, 32, v.data(), v.size()), 1);
    HdTextureDrawQuery q{640, 0, 0, 0, 63, 0, 31, 16, 480, v.data(), 524288};
    char err[256];
    EXPECT_EQ(duck_texture_pack_dump_draw(p, &q, 1, err, sizeof err), 1);
    EXPECT_EQ(duck_texture_pack_dump_draw(p, &q, 1, err, sizeof err), 0);  // nothing new
    // Palettes start on multiples of 16 halfwords, so a palette at x 8 queues nothing.
    HdTextureDrawQuery odd = q;
    odd.clut_x = 8;
    EXPECT_EQ(duck_texture_pack_dump_draw(p, &odd, 0, err, sizeof err), 0);
    // The folder is listed only after the flush, since a return of 1 from the dump call does not
    // mean the file exists yet.
    ASSERT_EQ(duck_texture_pack_flush_dumps(p, err, sizeof err), 1) << err;
    DuckTexturePackInfo info;
    duck_texture_pack_get_info(p, &info);
    EXPECT_EQ(info.dumped, 1u);
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(d.path / "dumps")) files.push_back(e.path());
    ASSERT_EQ(files.size(), 1u);
    DuckTextureKey k;
    ASSERT_EQ(duck_texture_parse_name(files[0].filename().c_str(), &k), 1) << files[0];
    EXPECT_EQ(k.palette_min, 3);
    EXPECT_EQ(k.palette_max, 6);
    EXPECT_EQ(k.semi_transparent, 1);
    EXPECT_EQ(k.texture_hash, duck_texture_hash_words_le(tex.data(), tex.size()));
    EXPECT_EQ(k.palette_hash, duck_texture_hash_words_le(palette, 4));
    const std::vector<uint8_t> bytes = read_file(files[0]);
    DecodedTextureImage img;
    std::string e;
    ASSERT_TRUE(texture_image_decode(bytes.data(), bytes.size(), 1 << 26, img, e)) << e;
    ASSERT_EQ(img.width, 64u);
    ASSERT_EQ(img.height, 32u);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x) {
            // Texel x = 5 in row 0 reads halfword 1 (0x6544), shifts by 4 and gets index 4, which
            // is 0x03E0.
            const uint16_t word = tex[size_t(y) * 16 + x / 4];
            const uint16_t c = palette[(word >> ((x & 3) * 4)) & 15];
            const uint8_t* o = &img.pixels[(size_t(y) * 64 + x) * 4];
            // Rounds each 8-bit channel to the nearest 5-bit value: 255 gives (7905 + 127) / 255 =
            // 31.
            const int back = (o[0] * 31 + 127) / 255 | ((o[1] * 31 + 127) / 255) << 5 | ((o[2] * 31 + 127) / 255) << 10;
            ASSERT_EQ(back, c & 0x7FFF) << x << "," << y;
            // Index 6 is 0x8000, black with only the top bit set, and is the one colour here that
            // gets a lower alpha.
            ASSERT_EQ(o[3], c == 0x8000 ? 143 : 255);
        }
    // A file already under the final name is never replaced.
    const fs::path existing = files[0];
    write_text(existing, "keep");
    // Forgets what was already dumped; without it the same draw would return 0, as it did above.
    duck_texture_pack_reset_dump(p);
    EXPECT_EQ(duck_texture_pack_dump_draw(p, &q, 1, err, sizeof err), 1);
    ASSERT_EQ(duck_texture_pack_flush_dumps(p, err, sizeof err), 1) << err;
    EXPECT_EQ(read_file(existing), std::vector<uint8_t>({'k', 'e', 'e', 'p'}));
    size_t count = 0;
    for (const auto& e2 : fs::directory_iterator(d.path / "dumps")) count += e2.is_regular_file() ? 1 : 0;
    EXPECT_EQ(count, 1u);  // no temporary file left behind
    duck_texture_pack_destroy(p);
}

TEST(DuckPack, DumpWriteFailureStopsDumping) {
    TempDir d;
    std::vector<uint16_t> v(524288, 0x1234);
    DuckTexturePack* p = create(d.path);
    // A plain file takes the name of the dump folder, so the folder cannot be created.
    write_text(d.path / "dumps", "a file where the folder should be");
    ASSERT_EQ(duck_texture_pack_track_upload(p, 0, 0, 16, 16, v.data(), v.size()), 1);
    HdTextureDrawQuery q{0, 0, 1, 0, 31, 0, 15, 0, 256, v.data(), 524288};
    char err[256];
    // Queuing still succeeds; the error first appears at the flush, and from then on the same call
    // returns -1.
    EXPECT_EQ(duck_texture_pack_dump_draw(p, &q, 0, err, sizeof err), 1);
    EXPECT_EQ(duck_texture_pack_flush_dumps(p, err, sizeof err), -1);
    // Finding the text at position 0 is a prefix test, leaving the rest of the message open.
    EXPECT_EQ(std::string(err).rfind("cannot create texture dump directory: ", 0), 0u) << err;
    EXPECT_EQ(duck_texture_pack_dump_draw(p, &q, 0, err, sizeof err), -1);
    duck_texture_pack_destroy(p);
}

TEST(DuckPack, DecodeWorkerAndPreload) {
    TempDir d;
    auto px = rgba(8, 8, [](int x, int y) { return std::array<uint8_t, 4>{uint8_t(x), uint8_t(y), 0, 255}; });
    write_webp(d.path / "replacements" / "texupload-C16-0000000000000001-4x4-0-0-4x4.webp", px, 8, 8);
    // The name alone gets this file listed; its contents fail only when decoded, which the preload
    // counts as failed.
    write_text(d.path / "replacements" / "texupload-C16-0000000000000002-4x4-0-0-4x4.png", "broken");
    DuckTexturePack* p = create(d.path);
    ASSERT_NE(p, nullptr);
    // Ids run from 1 to the number of replacements, here 2, so 0 and 3 are out of range.
    EXPECT_EQ(duck_texture_pack_request_decode(p, 0), -1);
    EXPECT_EQ(duck_texture_pack_request_decode(p, 3), -1);
    EXPECT_EQ(duck_texture_pack_request_decode(p, 1), 0);
    // Until the decode worker has answered (0 while the request waits).
    int r = 0;
    // Any non-zero answer ends the wait, errors included, so the value is checked afterwards.
    psx_test::wait_until([&] { return (r = duck_texture_pack_request_decode(p, 1)) != 0; },
                         std::chrono::milliseconds(2));
    ASSERT_EQ(r, 1);
    HdTexturePixels lease;
    ASSERT_EQ(duck_texture_pack_acquire_decoded(p, 1, &lease), 1);
    EXPECT_EQ(std::memcmp(lease.pixels, px.data(), px.size()), 0);
    duck_texture_pack_set_decode_budget(p, 0);
    // Byte 4 is the red channel of the second pixel, where x = 1.
    EXPECT_EQ(lease.pixels[4], 1);  // still readable after eviction
    duck_texture_pixels_release(&lease);
    duck_texture_pack_set_decode_budget(p, 1 << 26);
    HdTexturePreloadStats st;
    // The decoded image takes 8 x 8 x 4 = 256 bytes, above the cap of 100. The return value is 0
    // here and in the later run that fits, so the outcome has to be read from the statistics.
    EXPECT_EQ(duck_texture_pack_preload(p, 100, 2, &st), 0);  // 256 bytes do not fit
    EXPECT_EQ(st.over_cap, 1u);
    EXPECT_EQ(st.failed, 1u);
    EXPECT_EQ(duck_texture_pack_preload(p, 1 << 20, 2, &st), 0);
    EXPECT_EQ(st.preloaded, 1u);
    EXPECT_EQ(st.bytes, 256u);
    duck_texture_pack_destroy(p);
}
