/*
 * Exercises the hash-list pack directly, below the session: reading a folder into keys, hashing
 * words and palettes, tracking uploads, matching draws, saving the tracking and decoding images. A
 * key is a pair of CRCs, one of the uploaded words and one of the palette, and it comes from the
 * PNG's file name. Uploads are kept as rectangles cut into fragments, so a later overwrite removes
 * only the part it covers. Each pack that a test creates is destroyed there, and saved blobs are
 * freed by the caller. Decoding runs on another thread, so that test polls until a request is
 * answered.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "hd_textures/hd_texture_pack.h"
#include "hd_textures/hd_texture_pack_internal.h"
#include "tests/runtime/hd_textures/hd_fixture.h"
#include "tests/support/patience.h"

using namespace hdtest;

namespace {

// Writes both halves as eight lower-case digits, the plainest spelling of a key: (1, 0) gives
// 00000001-00000000.png. Other spellings are tested by writing the names out by hand.
std::string hex_name(uint32_t tex, uint32_t pal) {
    char b[32];
    std::snprintf(b, sizeof b, "%08x-%08x.png", tex, pal);
    return b;
}

// Reports failure through a null result and drops the return code; the reason is in err. The
// caller owns the pack and must destroy it.
HdTexturePack* create(const fs::path& root, std::string* err = nullptr) {
    HdTexturePack* p = nullptr;
    char msg[256];
    hd_texture_pack_create(root.c_str(), &p, msg, sizeof msg);
    if (err) *err = msg;
    return p;
}

std::vector<uint16_t> vram() { return std::vector<uint16_t>(524288, 0); }

}  // namespace

TEST(HashListPack, CreationMessagesAndLayouts) {
    TempDir d;
    std::string err;
    EXPECT_EQ(create(d.path / "missing", &err), nullptr);
    EXPECT_EQ(err, "HD asset root is not a directory");
    EXPECT_EQ(create(d.path, &err), nullptr);
    EXPECT_EQ(err, "no numeric PNGs or Hashes.ini + replacement directory found");
    // One line per parsing rule: a comment, a section, a value that itself contains "=" with
    // blanks and a carriage return around it, the same key with an empty value, a key that is not
    // hexadecimal, and one key spelled in two ways. What remains is two keys, and 1234-5678 keeps
    // the trimmed value "a = b".
    write_text(d.path / "Hashes.ini", "# keys\n[section]\n1234-5678 =  a = b \r\n1234-5678=\nzz-1=x\n00ab-1=first\nab-00000001=second\n");
    EXPECT_EQ(create(d.path, &err), nullptr);
    EXPECT_EQ(err, "pack root must contain exactly one *-texture-replacements directory");
    // Letter case does not matter in the folder name, but the suffix must end it. The "-old"
    // folder below therefore does not count; if it did, there would be two candidates and the
    // error would still be the one above.
    const fs::path repl = d.path / "Game-Texture-Replacements";
    fs::create_directories(repl);
    fs::create_directories(d.path / "other-texture-replacements-old");
    EXPECT_EQ(create(d.path, &err), nullptr);
    EXPECT_EQ(err, "replacement directory has no numeric PNGs");
    auto px = rgba(2, 2, [](int, int) { return std::array<uint8_t, 4>{1, 2, 3, 255}; });
    // The first two names are the same key (0xab, 1), which makes it ambiguous. 1234-5678 and
    // 1234-index are the two usable replacements, and the .bak file is not a PNG name, so four
    // files are counted.
    write_png(repl / "00ab-1.png", px, 2, 2);
    write_png(repl / "AB-00000001.PNG", px, 2, 2);
    write_png(repl / "1234-5678.png", px, 2, 2);
    write_png(repl / "1234-index.png", px, 2, 2);
    write_png(repl / "1a2b-3c.png.bak", px, 2, 2);
    HdTexturePack* p = create(d.path, &err);
    ASSERT_NE(p, nullptr) << err;
    HdTexturePackInfo info;
    hd_texture_pack_get_info(p, &info);
    EXPECT_EQ(info.png_count, 4u);
    EXPECT_EQ(info.ambiguous, 1u);
    EXPECT_EQ(info.replacements, 2u);
    EXPECT_EQ(info.hashes_ini_keys, 2u);  // 1234-5678 and 00ab-00000001
    HdTextureEntryView v;
    // 2 reports an ambiguous key, as opposed to 1 for a single match, so a caller testing only for
    // non-zero would take both alike.
    EXPECT_EQ(hd_texture_pack_lookup(p, 0xab, 1, &v), 2);
    ASSERT_EQ(hd_texture_pack_lookup(p, 0x1234, 0x5678, &v), 1);
    EXPECT_STREQ(v.hashes_value, "a = b");
    EXPECT_EQ(hd_texture_pack_lookup(p, 0x1234, 0xFFFFFFFFu, &v), 1);
    // Asks about the texture half alone; no palette is given.
    EXPECT_EQ(hd_texture_pack_has_texture(p, 0x1234), 1);
    EXPECT_EQ(hd_texture_pack_has_texture(p, 0x9999), 0);
    const uint32_t id = hd_texture_pack_identity(p);
    EXPECT_NE(id, 0u);
    hd_texture_pack_destroy(p);
    // Same keys under other spellings: same identity.
    fs::rename(repl / "1234-5678.png", repl / "00001234-00005678.png");
    p = create(d.path);
    EXPECT_EQ(hd_texture_pack_identity(p), id);
    hd_texture_pack_destroy(p);
}

TEST(HashListPack, HashesMatchTheStandardCrc) {
    // The low byte goes first: 0x3412 is hashed as 0x12, 0x34 on any host, which is what the byte
    // array spells out.
    const uint16_t w = 0x3412;
    const uint8_t bytes[2] = {0x12, 0x34};
    EXPECT_EQ(hd_texture_crc32_words_le(&w, 1), uint32_t(crc32(0, bytes, 2)));
    std::vector<uint16_t> v = vram();
    for (int i = 0; i < 1024; ++i) v[5 * 1024 + i] = uint16_t(i * 3);
    std::vector<uint16_t> pal;
    // A 16-colour palette starting at column 1020 takes columns 1020 to 1023 and goes on at column
    // 0 of the same row, not the next one: 4 + 12 = 16 entries.
    for (int i = 1020; i < 1024; ++i) pal.push_back(uint16_t(i * 3));
    for (int i = 0; i < 12; ++i) pal.push_back(uint16_t(i * 3));
    EXPECT_EQ(hd_texture_hash_clut(v.data(), v.size(), 1020, 5, 0), hd_texture_crc32_words_le(pal.data(), 16));
    // Depth 2 is direct colour and uses no palette, so its hash is 0. That is why files for such
    // textures end in -00000000.
    EXPECT_EQ(hd_texture_hash_clut(v.data(), v.size(), 0, 5, 2), 0u);
}

TEST(HashListPack, FragmentsAndInvalidation) {
    // Columns 1000 to 1023 hold 24 of the 100, and the other 76 wrap to column 0. sx says where a
    // fragment starts inside the upload, so the second one has 24.
    auto f = hd_physical_fragments(1000, 0, 100, 10);
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(f[0].r.x, 1000u);
    EXPECT_EQ(f[0].r.w, 24u);
    EXPECT_EQ(f[1].r.x, 0u);
    EXPECT_EQ(f[1].r.w, 76u);
    EXPECT_EQ(f[1].sx, 24u);
    std::vector<HdFragment> out;
    hd_subtract_fragment({{0, 0, 32, 32}, 0, 0}, {10, 10, 5, 5}, out);
    ASSERT_EQ(out.size(), 4u);
    // Each row is x, y, w, h, sx, sy. The order is the full-width strip above the hole, the one
    // below, then the pieces left and right of it. Their areas add up to 320 + 544 + 50 + 85 =
    // 999, which is 32 * 32 less the 5 * 5 hole, so nothing overlaps or is lost.
    const uint32_t want[4][6] = {{0, 0, 32, 10, 0, 0}, {0, 15, 32, 17, 0, 15}, {0, 10, 10, 5, 0, 10}, {15, 10, 17, 5, 15, 10}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(out[i].r.x, want[i][0]);
        EXPECT_EQ(out[i].r.y, want[i][1]);
        EXPECT_EQ(out[i].r.w, want[i][2]);
        EXPECT_EQ(out[i].r.h, want[i][3]);
        EXPECT_EQ(out[i].sx, want[i][4]);
        EXPECT_EQ(out[i].sy, want[i][5]);
    }
}

TEST(HashListPack, TracksUploadsAndMatchesDraws) {
    TempDir d;
    std::vector<uint16_t> v = vram();
    std::vector<uint16_t> tex(16 * 32);
    for (size_t i = 0; i < tex.size(); ++i) tex[i] = uint16_t(i * 7 + 1);
    const uint32_t crc = hd_texture_crc32_words_le(tex.data(), tex.size());
    // Only the palette is put into v. The texture words go to the tracker directly, while the
    // palette is hashed from VRAM when a draw is matched.
    for (int i = 0; i < 16; ++i) v[500 * 1024 + i] = uint16_t(0x100 + i);  // a palette
    const uint32_t pal = hd_texture_hash_clut(v.data(), v.size(), 0, 500, 0);
    auto px = rgba(8, 8, [](int, int) { return std::array<uint8_t, 4>{9, 9, 9, 255}; });
    write_png(d.path / hex_name(crc, pal), px, 8, 8);
    // An unrelated entry, so that the pack has more than the one texture that should match.
    write_png(d.path / hex_name(0x55, 0), px, 8, 8);
    HdTexturePack* p = create(d.path);
    ASSERT_NE(p, nullptr);
    // The upload at (640, 256), page 10 of the lower half, 4-bit.
    uint32_t h = 0;
    EXPECT_EQ(hd_texture_pack_track_upload(p, 640, 256, 16, 32, tex.data(), 10, &h), 0);  // short data
    // The rectangle needs 16 * 32 = 512 words. With the full count the upload is recorded, and its
    // CRC comes back through the last argument.
    ASSERT_EQ(hd_texture_pack_track_upload(p, 640, 256, 16, 32, tex.data(), tex.size(), &h), 1);
    EXPECT_EQ(h, crc);
    HdTexturePackMatch m;
    // 0x1A: page x 10, lower half; depth 0.
    EXPECT_EQ(hd_texture_pack_match_draw(p, 0x1A, 0, 500, 16, 31, 8, 15, v.data(), v.size(), &m), 1);
    EXPECT_EQ(m.texture_hash, crc);
    // At 4 bits a VRAM word holds four texels, so the draw's left edge at texel 16 is word 16 / 4
    // = 4 of the upload. Rows are not scaled, hence 8. The draw's edges are passed as left, right,
    // top, bottom here, unlike the uv arrays of the session calls.
    EXPECT_EQ(m.source_x, 4u);
    EXPECT_EQ(m.source_y, 8u);
    EXPECT_EQ(m.upload_width, 16u);
    // Another palette matches nothing (no index form for this texture).
    EXPECT_EQ(hd_texture_pack_match_draw(p, 0x1A, 16, 500, 16, 31, 8, 15, v.data(), v.size(), &m), 0);
    // 0x185 has depth bits of 3, which is no valid depth. -1 keeps such a page word apart from 0,
    // a valid draw without a match.
    EXPECT_EQ(hd_texture_pack_match_draw(p, 0x185, 0, 500, 0, 1, 0, 1, v.data(), v.size(), &m), -1);
    // A later drawing over part of the upload: draws there stop matching,
    // draws on the untouched part still match with the original source.
    hd_texture_pack_invalidate(p, 640, 256, 4, 4);
    // Texels 0 to 15 are words 0 to 3, so this draw lies wholly in the removed 4 x 4 words. The
    // next one uses words 4 to 7 of rows 8 to 15 and is untouched.
    EXPECT_EQ(hd_texture_pack_match_draw(p, 0x1A, 0, 500, 0, 15, 0, 3, v.data(), v.size(), &m), 0);
    EXPECT_EQ(hd_texture_pack_match_draw(p, 0x1A, 0, 500, 16, 31, 8, 15, v.data(), v.size(), &m), 1);
    EXPECT_EQ(m.source_x, 4u);
    char text[4096];
    // The point is column 10, row 14 of the upload, outside the removed corner.
    EXPECT_EQ(hd_texture_pack_debug_uploads_at(p, 650, 270, text, sizeof text), 1);
    EXPECT_NE(std::strstr(text, "\"in_pack\":1"), nullptr);
    // Recording the same upload again replaces the first; serials go on.
    ASSERT_EQ(hd_texture_pack_track_upload(p, 640, 256, 16, 32, tex.data(), tex.size(), nullptr), 1);
    EXPECT_EQ(hd_texture_pack_tracking_upload_count(p), 1u);
    // Drops the uploads only. The pack's files are still known, but a draw has nothing left to
    // match.
    hd_texture_pack_reset_tracking(p);
    EXPECT_EQ(hd_texture_pack_tracking_upload_count(p), 0u);
    EXPECT_EQ(hd_texture_pack_match_draw(p, 0x1A, 0, 500, 16, 31, 8, 15, v.data(), v.size(), &m), 0);
    hd_texture_pack_destroy(p);
}

TEST(HashListPack, TrackingBlobRoundTripsAndRejectsDamage) {
    TempDir d;
    auto px = rgba(1, 1, [](int, int) { return std::array<uint8_t, 4>{0, 0, 0, 255}; });
    write_png(d.path / hex_name(1, 0), px, 1, 1);
    HdTexturePack* a = create(d.path);
    // Both packs read the same folder, so the tracking saved from a can be loaded into b.
    HdTexturePack* b = create(d.path);
    std::vector<uint16_t> words(100 * 10, 3);
    hd_texture_pack_track_upload(a, 1000, 0, 100, 10, words.data(), words.size(), nullptr);  // wraps
    hd_texture_pack_track_upload(a, 10, 100, 20, 20, words.data(), words.size(), nullptr);
    // The hole, columns 15 to 18 and rows 105 to 108, is inside the second upload on all sides, so
    // that upload falls into four fragments.
    hd_texture_pack_invalidate(a, 15, 105, 4, 4);
    uint8_t* blob = nullptr;
    size_t n = 0;
    ASSERT_EQ(hd_texture_pack_tracking_state_save(a, &blob, &n), 1);
    // A 24-byte header, 20 bytes for each of two uploads and 12 for each fragment: two from the
    // wrapped upload and four around the hole, 136 bytes in all.
    EXPECT_EQ(n, 24u + 20 * 2 + 12 * (2 + 4));
    ASSERT_EQ(hd_texture_pack_tracking_state_load(b, blob, n), 1);
    uint8_t* again = nullptr;
    size_t n2 = 0;
    // Comparing a second save with the first shows that the load kept every saved byte, including
    // the order of the records.
    ASSERT_EQ(hd_texture_pack_tracking_state_save(b, &again, &n2), 1);
    ASSERT_EQ(n, n2);
    EXPECT_EQ(std::memcmp(blob, again, n), 0);
    std::free(again);
    std::vector<uint8_t> base(blob, blob + n);
    std::free(blob);
    // Each case starts from a fresh copy of the good blob and changes one thing, and the check
    // needs no pack. The first case changes nothing and must pass; otherwise the refusals below
    // would prove little.
    auto damaged = [&](auto f) {
        std::vector<uint8_t> c = base;
        f(c);
        return hd_texture_pack_tracking_state_check(c.data(), c.size());
    };
    EXPECT_EQ(damaged([](std::vector<uint8_t>&) {}), 1);
    EXPECT_EQ(damaged([](std::vector<uint8_t>& c) { c.push_back(0); }), 0);
    EXPECT_EQ(damaged([](std::vector<uint8_t>& c) { c[20] = 1; }), 0);       // reserved
    EXPECT_EQ(damaged([](std::vector<uint8_t>& c) { c[4] = 2; }), 0);        // version
    EXPECT_EQ(damaged([](std::vector<uint8_t>& c) { c[8] = 1; }), 0);        // next serial = first serial
    EXPECT_EQ(damaged([](std::vector<uint8_t>& c) { c.resize(23); }), 0);
    // Byte 44 starts the first fragment, and 4 bytes further on is its width. Raising that from 24
    // to 30 makes it end at 1000 + 30 = 1030, beyond the 1024 columns.
    EXPECT_EQ(damaged([](std::vector<uint8_t>& c) { c[24 + 20 + 4] = 30; }), 0);  // fragment past column 1023
    // A null pack saves an empty header; loading it empties the tracking.
    ASSERT_EQ(hd_texture_pack_tracking_state_save(nullptr, &blob, &n), 1);
    // No uploads and no fragments, so only the 24 header bytes remain.
    EXPECT_EQ(n, 24u);
    EXPECT_EQ(hd_texture_pack_tracking_state_load(b, blob, n), 1);
    EXPECT_EQ(hd_texture_pack_tracking_upload_count(b), 0u);
    std::free(blob);
    hd_texture_pack_destroy(a);
    hd_texture_pack_destroy(b);
}

TEST(HashListPack, DecodeCacheAndPreload) {
    TempDir d;
    auto px = rgba(4, 2, [](int x, int) { return std::array<uint8_t, 4>{uint8_t(x * 50), 1, 2, 255}; });
    write_png(d.path / hex_name(1, 0), px, 4, 2);
    write_png(d.path / hex_name(2, 0), px, 4, 2);
    // The pack is built from file names, so a damaged PNG is still listed; the error appears when
    // it is decoded.
    write_text(d.path / hex_name(3, 0), "not a png");
    HdTexturePack* p = create(d.path);
    ASSERT_NE(p, nullptr);
    HdTexturePixels lease;
    // An unknown key gives -1 at once, whereas known ones give 0 while they wait in the queue.
    EXPECT_EQ(hd_texture_pack_request_decode(p, 9, 9), -1);
    EXPECT_EQ(hd_texture_pack_request_decode(p, 1, 0), 0);
    EXPECT_EQ(hd_texture_pack_request_decode(p, 3, 0), 0);
    // Until the decoder thread has answered (0 while the request waits).
    int r = 0;
    psx_test::wait_until([&] { return (r = hd_texture_pack_request_decode(p, 1, 0)) != 0; },
                         std::chrono::milliseconds(2));
    ASSERT_EQ(r, 1);
    ASSERT_EQ(hd_texture_pack_acquire_decoded(p, 1, 0, &lease), 1);
    // Bytes per row: 4 pixels of 4 bytes.
    EXPECT_EQ(lease.stride, 16u);
    psx_test::wait_until([&] { return (r = hd_texture_pack_request_decode(p, 3, 0)) != 0; },
                         std::chrono::milliseconds(2));
    // A file that cannot be decoded ends as -1, so a caller that polls does not wait for it
    // forever.
    EXPECT_EQ(r, -1);
    // Evicted while leased: the pixels stay readable.
    hd_texture_pack_set_decode_budget(p, 0);
    EXPECT_EQ(std::memcmp(lease.pixels, px.data(), px.size()), 0);
    hd_texture_pixels_release(&lease);
    // Releasing the same lease twice is allowed; the second call must do nothing.
    hd_texture_pixels_release(&lease);
    EXPECT_EQ(hd_texture_pack_request_decode(p, 2, 0), -1);  // on-demand decoding off
    HdTexturePreloadStats st;
    // Preloading works although the decode budget is 0, since it brings a budget of its own. It
    // returns 0 even with one bad file, which shows only in the counts: 2 images of 4 * 2 * 4 = 32
    // bytes make 64.
    EXPECT_EQ(hd_texture_pack_preload(p, 1 << 20, 4, &st), 0);
    EXPECT_EQ(st.eligible, 3u);
    EXPECT_EQ(st.preloaded, 2u);
    EXPECT_EQ(st.failed, 1u);
    EXPECT_EQ(st.bytes, 64u);
    // The 64 bytes already pinned do not fit into 10. The call fails without dropping them, as the
    // acquire below shows.
    EXPECT_EQ(hd_texture_pack_preload(p, 10, 4, &st), -1);  // below what is pinned
    EXPECT_EQ(hd_texture_pack_acquire_decoded(p, 2, 0, &lease), 1);
    hd_texture_pixels_release(&lease);
    hd_texture_pack_destroy(p);
}
