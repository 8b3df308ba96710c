// The iso_ interface with a stand-in mod runtime installed through the disc
// hooks.
#include <gtest/gtest.h>

#include <cstring>

#include "disc_fixtures.h"
#include "psx_iso.h"
#include "psx_mod_disc.h"

using namespace disc_test;

namespace {

// A start of 0 means the mod adds no extent, and the stubs test for exactly that. Otherwise the
// extent covers start up to but not including start + count.
uint32_t g_extent_start = 0, g_extent_count = 0;
int g_patches = 0;
int g_cdda_tracks = 0;  // 1 + mod audio tracks, 0 for none
// Indexed by track number. Slots 0 and 1 are fillers, because the start stub reads only entries 2
// and 3. Track 2 covers 1000 to 1299 and track 3 covers 1300 to 1499.
const uint32_t kModTrackStart[] = {0, 0, 1000, 1300};
const uint32_t kModEnd = 1500;


uint32_t stub_disc_extent_start(void) { return g_extent_start; }
// An extent can only lengthen the disc: with a base of 130 and an extent of 50 sectors at 200, the
// result is 250.
uint32_t stub_disc_sector_count(uint32_t base) {
    if (!g_extent_start) return base;
    return std::max(base, g_extent_start + g_extent_count);
}
// Raw and cooked reads get different fill bytes, so a test can tell which form the interface asked
// for.
int stub_read_disc_extent(uint32_t lba, int raw, uint8_t* out, uint32_t len) {
    if (!out || !g_extent_start || lba < g_extent_start || lba >= g_extent_start + g_extent_count) return 0;
    std::memset(out, raw ? 0xE2 : 0xE0, raw ? 2352 : 2048);
    return 1;
}
// Flipping the byte is its own inverse, so a sector patched twice would look untouched. The
// counter exposes that case.
void stub_patch_disc_sector(uint32_t, int, uint8_t* data, uint32_t) {
    ++g_patches;
    data[0] ^= 0xFF;
}
int stub_cdda_track_count(void) { return g_cdda_tracks; }
// Index 0 asks for the end of the whole audio layout, not for a track.
uint32_t stub_cdda_track_start(int index) {
    if (!g_cdda_tracks) return 0;
    if (index == 0) return kModEnd;
    if (index >= 2 && index <= 3) return kModTrackStart[index];
    return 0;
}
// The result has three meanings: 0 for no such sector, 1 for a sector written to out, and 2 for a
// sector the caller must fetch from the disc image at *source. For example, LBA 1302 gives 2 with
// *source set to 2.
int stub_read_cdda_sector(uint32_t lba, uint8_t* out, uint32_t len, uint32_t* source) {
    if (!out || !source || len < 2352 || !g_cdda_tracks) return 0;
    if (lba >= 1000 && lba < 1300) {
        std::memset(out, 0x77, 2352);
        return 1;
    }
    if (lba >= 1300 && lba < kModEnd) {
        *source = lba - 1300;
        return 2;
    }
    return 0;
}

const PsxModDiscHooks kStubHooks = {stub_disc_extent_start,  stub_disc_sector_count,  stub_read_disc_extent,
                                    stub_patch_disc_sector,  stub_cdda_track_count,   stub_cdda_track_start,
                                    stub_read_cdda_sector};

}  // namespace

// Opens a three-track disc with the hooks installed but idle. Track 1 takes sectors 0 to 39, track
// 2's file starts at 40 with its INDEX 01 ten frames later at 50, and track 3 starts at 100, for
// 130 sectors in all. A test turns mod content on by setting the globals.
class IsoC : public ::testing::Test {
protected:
    void SetUp() override {
        g_extent_start = g_extent_count = 0;
        g_patches = 0;
        g_cdda_tracks = 0;
        g_psx_mod_disc_hooks = &kStubHooks;
        dir = std::make_unique<TempDir>("iso_c");
        data = to_raw_mode2(build_iso("V", {{"A.TXT", text("a")}}, 40));
        write_file(dir->path / "d.bin", data);
        write_file(dir->path / "a.bin", audio_sectors(60, 5));
        write_file(dir->path / "b.bin", audio_sectors(30, 6));
        write_text(dir->path / "g.cue",
                   "FILE \"d.bin\" BINARY\n TRACK 01 MODE2/2352\n  INDEX 01 00:00:00\n"
                   "FILE \"a.bin\" BINARY\n TRACK 02 AUDIO\n  INDEX 00 00:00:00\n  INDEX 01 00:00:10\n"
                   "FILE \"b.bin\" BINARY\n TRACK 03 AUDIO\n  INDEX 01 00:00:00\n");
        h = iso_open((dir->path / "g.cue").c_str());
        ASSERT_NE(h, nullptr);
    }
    // This also runs when SetUp fails its assertion, so h may be null here.
    void TearDown() override {
        iso_close(h);
        g_psx_mod_disc_hooks = nullptr;
    }
    std::unique_ptr<TempDir> dir;
    Bytes data;
    IsoHandle* h = nullptr;
};

TEST_F(IsoC, PlainDiscForwardsToTheReader) {
    EXPECT_EQ(iso_track_count(h), 3u);
    EXPECT_EQ(iso_sector_count(h), 130u);
    EXPECT_EQ(iso_track_start_lba(h, 2), 50u);
    EXPECT_EQ(iso_track_pregap_lba(h, 2), 40u);
    EXPECT_EQ(iso_track_is_audio(h, 3), 1);
    EXPECT_EQ(iso_cdda_track_count(h), 3u);
    EXPECT_EQ(iso_cdda_sector_count(h), 130u);
    uint8_t buf[2352];
    ASSERT_EQ(iso_read_raw_sector(h, 5, buf, sizeof buf), 1);
    EXPECT_EQ(buf[0], uint8_t(data[5 * 2352] ^ 0xFF));  // patched once
    EXPECT_EQ(0, std::memcmp(buf + 1, &data[5 * 2352 + 1], 2351));
    EXPECT_EQ(g_patches, 1);
    // Refused and failed reads must not reach the patch hook, so the count is still 1 after these
    // three calls.
    EXPECT_EQ(iso_read_sector(h, 5, buf, 2047), 0);  // too small: no read
    EXPECT_EQ(iso_read_raw_sector(h, 5, buf, 2351), 0);
    EXPECT_EQ(iso_read_sector(h, 500, buf, 2048), 0);  // nothing there: no patch
    EXPECT_EQ(g_patches, 1);
    int32_t valid = 0;
    ASSERT_EQ(iso_read_subq(h, 0, buf, 12, &valid), 1);
    EXPECT_EQ(valid, 1);
    // The high digit 4 marks a data track, and the low digit 1 says the frame carries position
    // data.
    EXPECT_EQ(buf[0], 0x41);
    EXPECT_EQ(iso_read_subq(h, 0, buf, 11, &valid), 0);
    // With no mod audio the read falls back to the disc: LBA 60 is sector 20 of a.bin.
    EXPECT_EQ(iso_read_cdda_sector(h, 60, buf, 2352), 1);
}

TEST_F(IsoC, NullHandleAndMissingImage) {
    uint8_t buf[2352];
    int32_t valid = 0;
    EXPECT_EQ(iso_open((dir->path / "none.cue").c_str()), nullptr);
    EXPECT_EQ(iso_open(nullptr), nullptr);
    EXPECT_EQ(iso_read_sector(nullptr, 0, buf, 2048), 0);
    EXPECT_EQ(iso_read_subq(nullptr, 0, buf, 12, &valid), 0);
    EXPECT_EQ(iso_sector_count(nullptr), 0u);
    // A null handle reports one track although it reports no sectors, so the track count can't
    // serve as a test for an open disc.
    EXPECT_EQ(iso_track_count(nullptr), 1u);
    iso_close(nullptr);
}

TEST_F(IsoC, DiscExtentAddsADataTrack) {
    // The extent lies beyond the image's 130 sectors, and it appears as track 4, with no pregap of
    // its own.
    g_extent_start = 200;
    g_extent_count = 50;
    EXPECT_EQ(iso_track_count(h), 4u);
    EXPECT_EQ(iso_track_start_lba(h, 4), 200u);
    EXPECT_EQ(iso_track_pregap_lba(h, 4), 200u);
    EXPECT_EQ(iso_track_is_audio(h, 4), 0);
    EXPECT_EQ(iso_sector_count(h), 250u);
    uint8_t buf[2352];
    ASSERT_EQ(iso_read_sector(h, 210, buf, 2048), 1);  // the image has nothing there
    // Sectors supplied by the mod go through the patch hook too: 0xE0 becomes 0x1F in the first
    // byte only.
    EXPECT_EQ(buf[0], 0xE0 ^ 0xFF);
    EXPECT_EQ(buf[1], 0xE0);
    int32_t valid = 0;
    ASSERT_EQ(iso_read_subq(h, 200, buf, 12, &valid), 1);
    const uint8_t expect[9] = {0x41, 0x04, 0x01, 0x00, 0x00, 0x00, 0x00, 0x04, 0x50};  // abs 350 = 00:04:50
    EXPECT_EQ(0, std::memcmp(buf, expect, 9));
    EXPECT_EQ(valid, 1);
    ASSERT_EQ(iso_read_subq(h, 230, buf, 12, &valid), 1);
    // Times are in BCD, so 230 - 200 = 30 frames reads as 0x30.
    EXPECT_EQ(buf[5], 0x30);  // relative 30 frames
}

TEST_F(IsoC, ModAudioTracksReplaceTheDiscs) {
    // The count includes data track 1, so only tracks 2 and 3 are audio.
    g_cdda_tracks = 3;
    EXPECT_EQ(iso_cdda_track_count(h), 3u);
    EXPECT_EQ(iso_cdda_track_is_audio(h, 1), 0);
    EXPECT_EQ(iso_cdda_track_is_audio(h, 2), 1);
    EXPECT_EQ(iso_cdda_track_is_audio(h, 3), 1);
    EXPECT_EQ(iso_cdda_track_is_audio(h, 4), 0);
    EXPECT_EQ(iso_cdda_track_start_lba(h, 3), 1300u);
    EXPECT_EQ(iso_cdda_track_pregap_lba(h, 3), 1300u);
    EXPECT_EQ(iso_cdda_sector_count(h), kModEnd);
    uint8_t buf[2352];
    ASSERT_EQ(iso_read_cdda_sector(h, 1001, buf, 2352), 1);
    EXPECT_EQ(buf[100], 0x77);
    ASSERT_EQ(iso_read_cdda_sector(h, 1302, buf, 2352), 1);  // image sector 2, unpatched
    EXPECT_EQ(0, std::memcmp(buf, &data[2 * 2352], 2352));
    EXPECT_EQ(g_patches, 0);
    // The image does have a sector 5, but once the mod supplies audio, LBAs outside its layout
    // give nothing.
    EXPECT_EQ(iso_read_cdda_sector(h, 5, buf, 2352), 0);
}
