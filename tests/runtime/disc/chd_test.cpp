// CHDs made by chdman from the tests' own cue/bin sets: every sector read
// through the CHD must equal the sector read from the BIN, for each codec.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <random>

#include "chd/chd_internal.h"
#include "chd/chd_reader.h"
#include "disc/disc_identity.h"
#include "disc/iso_reader.h"
#include "disc_fixtures.h"

using namespace disc_test;
namespace fs = std::filesystem;

namespace {

struct ChdFixture {
    std::unique_ptr<TempDir> dir;
    std::map<std::string, fs::path> chds;  // codec option -> file
    std::string error;
};

// Data track with repeated, compressible and random sectors; a Mode 1 track
// of odd length (frames of the next track start on a multiple of 4); audio
// with a stored pregap (INDEX 00) in a second file and audio with an unstored
// PREGAP in a third.
ChdFixture& fixture() {
    static ChdFixture f = [] {
        ChdFixture fx;
        fx.dir = std::make_unique<TempDir>("chd_fixture");
        Bytes big(60 * 2048);
        std::mt19937 rng(7);
        for (size_t i = 0; i < big.size(); ++i) big[i] = (i / 2048) % 3 == 0 ? uint8_t(rng()) : uint8_t(i / 2048);
        Bytes iso = build_iso("CHD TEST", {{"SYSTEM.CNF", text("BOOT = cdrom:\\SCUS_941.23;1\n")}, {"BIG.DAT", big}}, 150);
        write_file(fx.dir->path / "disc (Track 1).bin", to_raw_mode2(iso));
        Bytes mode1;
        for (uint32_t i = 0; i < 37; ++i) {
            Bytes s = raw_mode1_sector(150 + i, uint8_t(i % 5));
            mode1.insert(mode1.end(), s.begin(), s.end());
        }
        write_file(fx.dir->path / "disc (Track 2).bin", mode1);
        write_file(fx.dir->path / "disc (Track 3).bin", audio_sectors(250, 11));
        write_file(fx.dir->path / "disc (Track 4).bin", audio_sectors(201, 99));
        // One track per file: chdman 0.251 mis-sizes tracks that share a
        // file with another track (the BIN-side tests cover that layout).
        write_text(fx.dir->path / "disc.cue",
                   "FILE \"disc (Track 1).bin\" BINARY\n"
                   "  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
                   "FILE \"disc (Track 2).bin\" BINARY\n"
                   "  TRACK 02 MODE1/2352\n    INDEX 01 00:00:00\n"
                   "FILE \"disc (Track 3).bin\" BINARY\n"
                   "  TRACK 03 AUDIO\n    INDEX 00 00:00:00\n    INDEX 01 00:02:00\n"
                   "FILE \"disc (Track 4).bin\" BINARY\n"
                   "  TRACK 04 AUDIO\n    PREGAP 00:01:00\n    INDEX 01 00:00:00\n");
        if (chdman_path().empty()) {
            fx.error = "chdman (Debian package mame-tools) is not installed";
            return fx;
        }
        for (const char* codec : {"none", "cdzl", "cdlz", "cdfl", ""}) {
            fs::path out = fx.dir->path / (std::string("disc_") + (*codec ? codec : "default") + ".chd");
            std::string err = make_chd(fx.dir->path / "disc.cue", out, codec);
            if (!err.empty()) {
                fx.error = err;
                break;
            }
            fx.chds[codec] = out;
        }
        return fx;
    }();
    return f;
}

// Skips only when chdman is missing; a failing chdman fails the test.
#define REQUIRE_CHDMAN()                                                    \
    do {                                                                    \
        if (chdman_path().empty()) GTEST_SKIP() << fixture().error;         \
        ASSERT_TRUE(fixture().error.empty()) << fixture().error;            \
    } while (0)

class ChdCodecs : public ::testing::TestWithParam<const char*> {};

}  // namespace

TEST_P(ChdCodecs, EverySectorEqualsTheBin) {
    REQUIRE_CHDMAN();
    ChdFixture& fx = fixture();
    PS1::ISOReader bin, chd;
    ASSERT_TRUE(bin.Open((fx.dir->path / "disc.cue").string())) << bin.LastError();
    ASSERT_TRUE(chd.Open(fx.chds.at(GetParam()).string())) << chd.LastError();

    ASSERT_EQ(chd.TrackCount(), bin.TrackCount());
    for (int t = 1; t <= 4; ++t) {
        EXPECT_EQ(chd.TrackStartLBA(t), bin.TrackStartLBA(t)) << "track " << t;
        EXPECT_EQ(chd.TrackPregapLBA(t), bin.TrackPregapLBA(t)) << "track " << t;
        EXPECT_EQ(chd.TrackIsAudio(t), bin.TrackIsAudio(t)) << "track " << t;
    }
    EXPECT_EQ(chd.TrackStartLBA(2), 150u);
    EXPECT_EQ(chd.TrackPregapLBA(3), 187u);
    EXPECT_EQ(chd.TrackStartLBA(3), 337u);
    EXPECT_EQ(chd.TrackPregapLBA(4), 437u);
    EXPECT_EQ(chd.TrackStartLBA(4), 512u);
    ASSERT_EQ(chd.GetSectorCount(), bin.GetSectorCount());

    uint8_t a[2352], b[2352];
    for (uint32_t lba = 0; lba < bin.GetSectorCount(); ++lba) {
        ASSERT_TRUE(bin.ReadRawSector(lba, a));
        ASSERT_TRUE(chd.ReadRawSector(lba, b)) << "lba " << lba;
        ASSERT_EQ(0, std::memcmp(a, b, 2352)) << "raw sector " << lba;
        if (lba < bin.TrackPregapLBA(3)) {  // the two data tracks
            ASSERT_TRUE(bin.ReadSector(lba, a));
            ASSERT_TRUE(chd.ReadSector(lba, b));
            ASSERT_EQ(0, std::memcmp(a, b, 2048)) << "user data " << lba;
        }
    }
    // Mode 1 user data sits at offset 16, in the CHD as in the BIN.
    ASSERT_TRUE(chd.ReadSector(150, b));
    ASSERT_TRUE(chd.ReadRawSector(150, a));
    EXPECT_EQ(0, std::memcmp(a + 16, b, 2048));
    ASSERT_TRUE(bin.ReadSector(150, b));
    EXPECT_EQ(0, std::memcmp(a + 16, b, 2048));
    EXPECT_FALSE(chd.ReadRawSector(chd.GetSectorCount(), b));
    // Backwards reads cost a new decode but give the same data.
    ASSERT_TRUE(chd.ReadRawSector(3, b));
    ASSERT_TRUE(bin.ReadRawSector(3, a));
    EXPECT_EQ(0, std::memcmp(a, b, 2352));
}

// Reads that jump about the disc go through the cache of decoded hunks; a raw
// read of a hunk that was first read for user data alone must still come
// back with the ECC the codec stripped.
TEST_P(ChdCodecs, RandomReadsAfterUserDataReadsEqualTheBin) {
    REQUIRE_CHDMAN();
    ChdFixture& fx = fixture();
    PS1::ISOReader bin, chd;
    ASSERT_TRUE(bin.Open((fx.dir->path / "disc.cue").string())) << bin.LastError();
    ASSERT_TRUE(chd.Open(fx.chds.at(GetParam()).string())) << chd.LastError();
    const uint32_t n = bin.GetSectorCount();
    uint8_t a[2352], b[2352];
    std::mt19937 rng(11);
    uint32_t at = 0;
    for (int i = 0; i < 3000; ++i) {
        // Mostly near the last read, sometimes anywhere on the disc.
        at = (i % 7 == 0) ? rng() % n : (at + rng() % 40) % n;
        const bool raw = rng() % 3 == 0;
        if (raw) {
            ASSERT_TRUE(bin.ReadRawSector(at, a));
            ASSERT_TRUE(chd.ReadRawSector(at, b)) << "lba " << at;
            ASSERT_EQ(0, std::memcmp(a, b, 2352)) << "raw sector " << at << " read " << i;
        } else if (at < 150) {
            ASSERT_TRUE(bin.ReadSector(at, a));
            ASSERT_TRUE(chd.ReadSector(at, b)) << "lba " << at;
            ASSERT_EQ(0, std::memcmp(a, b, 2048)) << "user data " << at << " read " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Codecs, ChdCodecs, ::testing::Values("none", "cdzl", "cdlz", "cdfl", ""),
                         [](const auto& info) { return std::string(*info.param ? info.param : "default"); });

TEST(Chd, MetadataAndHeader) {
    REQUIRE_CHDMAN();
    chd_file* f = nullptr;
    std::string msg;
    ASSERT_EQ(chd_open(fixture().chds.at("cdzl").c_str(), CHD_OPEN_READ, nullptr, &f, &msg), CHDERR_NONE) << msg;
    const chd_header* h = chd_get_header(f);
    EXPECT_EQ(h->version, 5u);
    EXPECT_EQ(h->hunkbytes % 2448, 0u);
    EXPECT_EQ(h->compression[0], CHD_CODEC_CD_ZLIB);
    char meta[256] = {};
    uint32_t len = 0;
    ASSERT_EQ(chd_get_metadata(f, CDROM_TRACK_METADATA2_TAG, 2, meta, 255, &len, nullptr, nullptr), CHDERR_NONE);
    EXPECT_NE(std::string(meta).find("TRACK:3 TYPE:AUDIO"), std::string::npos) << meta;
    EXPECT_EQ(chd_get_metadata(f, CDROM_TRACK_METADATA2_TAG, 4, meta, 255, &len, nullptr, nullptr), CHDERR_METADATA_NOT_FOUND);
    std::vector<uint8_t> hunk(h->hunkbytes);
    EXPECT_EQ(chd_read(f, h->totalhunks, hunk.data()), CHDERR_HUNK_OUT_OF_RANGE);
    chd_close(f);
}

// chdman keeps a cooked track as it stands in its file (2048 bytes of user
// data a sector, or 2336 with the subheader first): the CHD reads the
// user data the file holds and, like a cooked image, gives no raw sectors.
TEST(Chd, CookedTracksReadTheirUserDataAndNoRawSectors) {
    REQUIRE_CHDMAN();
    TempDir dir("chd_cooked");
    const uint32_t sectors = 300;  // chdman cannot read back a much shorter disc
    Bytes user(size_t(sectors) * 2048);
    for (size_t i = 0; i < user.size(); ++i) user[i] = uint8_t(i / 2048 * 13 + i % 251);
    Bytes form(size_t(sectors) * 2336);  // the Mode 2 form: 8 subheader bytes, then the user data
    for (uint32_t s = 0; s < sectors; ++s) {
        const uint8_t sub[8] = {1, 2, 8, 0, 1, 2, 8, 0};
        std::memcpy(&form[size_t(s) * 2336], sub, 8);
        std::memcpy(&form[size_t(s) * 2336 + 8], &user[size_t(s) * 2048], 2048);
    }
    write_file(dir / "user.bin", user);
    write_file(dir / "form.bin", form);
    const struct {
        const char* type;
        const char* file;
    } cases[] = {{"MODE1/2048", "user.bin"}, {"MODE2/2048", "user.bin"}, {"MODE2/2336", "form.bin"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        write_text(dir / "t.cue", std::string("FILE \"") + c.file + "\" BINARY\n  TRACK 01 " + c.type +
                                      "\n    INDEX 01 00:00:00\n");
        ASSERT_EQ(make_chd(dir / "t.cue", dir / "t.chd", "cdzl"), "");
        PS1::ISOReader chd;
        ASSERT_TRUE(chd.Open((dir / "t.chd").string())) << chd.LastError();
        ASSERT_EQ(chd.GetSectorCount(), sectors);
        uint8_t b[2352];
        for (uint32_t lba = 0; lba < sectors; ++lba) {
            ASSERT_TRUE(chd.IsCooked(lba));
            ASSERT_TRUE(chd.ReadSector(lba, b)) << lba;
            ASSERT_EQ(0, std::memcmp(b, &user[size_t(lba) * 2048], 2048)) << "sector " << lba;
        }
        EXPECT_FALSE(chd.ReadRawSector(16, b));
    }
}

namespace {

uint32_t be32(const Bytes& b, size_t o) { return (uint32_t(b[o]) << 24) | (uint32_t(b[o + 1]) << 16) | (uint32_t(b[o + 2]) << 8) | b[o + 3]; }
uint64_t be64(const Bytes& b, size_t o) { return (uint64_t(be32(b, o)) << 32) | be32(b, o + 4); }

// Opens the image and reads every hunk; returns the first message seen.
std::string open_and_read_all(const fs::path& p, bool* opened = nullptr) {
    chd_file* f = nullptr;
    std::string msg;
    if (chd_open(p.c_str(), CHD_OPEN_READ, nullptr, &f, &msg) != CHDERR_NONE) {
        if (opened) *opened = false;
        return msg;
    }
    if (opened) *opened = true;
    const chd_header* h = chd_get_header(f);
    std::vector<uint8_t> hunk(h->hunkbytes);
    std::string first;
    for (uint32_t i = 0; i < h->totalhunks; ++i)
        if (chd_read(f, i, hunk.data()) != CHDERR_NONE && first.empty()) first = chd_last_error(f);
    chd_close(f);
    return first;
}

}  // namespace

TEST(Chd, DamagedFilesGiveClearErrors) {
    REQUIRE_CHDMAN();
    TempDir dir("chd_damaged");
    const Bytes good = read_all(fixture().chds.at(""));
    const uint64_t map_offset = be64(good, 40);
    const uint64_t meta_offset = be64(good, 48);
    struct Case {
        const char* what;
        std::function<void(Bytes&)> patch;
        const char* expect;  // part of the message
    } cases[] = {
        {"parent", [](Bytes& b) { b[110] = 1; }, "parent"},
        {"version", [](Bytes& b) { b[15] = 4; }, "version 4"},
        {"signature", [](Bytes& b) { b[0] = 'X'; }, "not a CHD"},
        {"codec", [](Bytes& b) { std::memcpy(&b[16], "zstd", 4); }, "\"zstd\" codec"},
        {"hunk size", [](Bytes& b) { b[56] = b[57] = b[58] = b[59] = 0; }, "hunk size"},
        {"map checksum", [&](Bytes& b) { b[map_offset + 20] ^= 0x5A; }, "hunk map"},
        {"map length", [&](Bytes& b) { b[map_offset] = 0x7F; }, "hunk map"},
        {"metadata loop", [&](Bytes& b) { for (int i = 0; i < 8; ++i) b[meta_offset + 8 + i] = uint8_t(meta_offset >> (56 - 8 * i)); }, "metadata"},
        {"truncated", [&](Bytes& b) { b.resize(map_offset / 2); }, ""},
        {"header only", [](Bytes& b) { b.resize(100); }, "truncated"},
    };
    for (const Case& c : cases) {
        Bytes img = good;
        c.patch(img);
        write_file(dir / "bad.chd", img);
        bool opened = false;
        const std::string msg = open_and_read_all(dir / "bad.chd", &opened);
        EXPECT_FALSE(msg.empty()) << c.what;
        EXPECT_NE(msg.find(c.expect), std::string::npos) << c.what << ": " << msg;
        PS1::ISOReader r;
        if (!opened) {
            EXPECT_FALSE(r.Open((dir / "bad.chd").string())) << c.what;
            EXPECT_NE(r.LastError().find(c.expect), std::string::npos) << r.LastError();
        }
    }
}

TEST(Chd, CorruptHunkDataFailsTheReadNotTheProcess) {
    REQUIRE_CHDMAN();
    TempDir dir("chd_hunks");
    // (Uncompressed CHDs carry no hunk checksums, so only the codecs here.)
    for (const char* codec : {"cdzl", "cdlz", "cdfl"}) {
        Bytes img = read_all(fixture().chds.at(codec));
        // Hunks lie either between the map and the metadata or behind both,
        // depending on how chdman wrote the file.
        uint64_t lo = std::min(be64(img, 40), be64(img, 48)) + 2048;
        uint64_t hi = std::max(be64(img, 40), be64(img, 48));
        if (hi < lo + 4096) lo = hi + 2048, hi = img.size();
        ASSERT_GT(hi, lo + 4096);
        std::mt19937 rng(3);
        for (uint64_t p = lo; p < hi; p += 97) img[p] ^= uint8_t(1 + rng() % 255);
        write_file(dir / "bad.chd", img);
        bool opened = false;
        const std::string msg = open_and_read_all(dir / "bad.chd", &opened);
        EXPECT_TRUE(opened) << codec << ": " << msg;
        EXPECT_NE(msg.find("corrupt"), std::string::npos) << codec << ": " << msg;
        PS1::ISOReader r;
        ASSERT_TRUE(r.Open((dir / "bad.chd").string()));
        uint8_t buf[2352];
        int failed = 0;
        for (uint32_t lba = 0; lba < r.GetSectorCount(); ++lba) failed += !r.ReadRawSector(lba, buf);
        EXPECT_GT(failed, 0) << codec;
    }
}

// One changed byte inside a stored hunk: whether or not its codec notices,
// a read gives the hunk's own bytes or an error, never other bytes. The
// byte sits in the middle of the stored data, where the codecs decode on
// without complaint often enough that only the hunk checksum can tell.
TEST(Chd, AHunkWhoseBytesChangedNeverReadsAsGood) {
    REQUIRE_CHDMAN();
    TempDir dir("chd_one_byte");
    for (const char* codec : {"cdzl", "cdlz", "cdfl"}) {
        SCOPED_TRACE(codec);
        const Bytes good = read_all(fixture().chds.at(codec));
        chd_file* f = nullptr;
        ASSERT_EQ(chd_open(fixture().chds.at(codec).c_str(), CHD_OPEN_READ, nullptr, &f, nullptr), CHDERR_NONE);
        const uint32_t hunkbytes = chd_get_header(f)->hunkbytes;
        const std::vector<psx::chd_store::MapEntry> map = f->map;
        std::vector<std::vector<uint8_t>> original(map.size(), std::vector<uint8_t>(hunkbytes));
        for (uint32_t i = 0; i < map.size(); ++i) ASSERT_EQ(chd_read(f, i, original[i].data()), CHDERR_NONE) << i;
        chd_close(f);
        int refused = 0, decoded_other = 0;
        for (uint32_t i = 0; i < map.size(); ++i) {
            const psx::chd_store::MapEntry& e = map[i];
            if (!e.has_crc || e.length < 16) continue;
            Bytes img = good;
            img[e.offset + e.length / 2] ^= 0x10;
            write_file(dir / "one.chd", img);
            ASSERT_EQ(chd_open((dir / "one.chd").c_str(), CHD_OPEN_READ, nullptr, &f, nullptr), CHDERR_NONE);
            std::vector<uint8_t> hunk(hunkbytes);
            const chd_error rc = chd_read(f, i, hunk.data());
            if (rc != CHDERR_NONE) {
                ++refused;
                EXPECT_NE(std::string(chd_last_error(f)).find("Hunk " + std::to_string(i)), std::string::npos);
            } else {
                decoded_other += hunk != original[i];
            }
            chd_close(f);
        }
        EXPECT_GT(refused, 0);
        EXPECT_EQ(decoded_other, 0) << "hunks read as good with other bytes";
    }
}

// A CHD whose later hunks are corrupt opens and has its header, so nothing
// but the identity's message tells the player: it must carry the reader's
// own reason.
TEST(Chd, IdentityOfACorruptChdCarriesTheReadersReason) {
    REQUIRE_CHDMAN();
    TempDir dir("chd_identity");
    Bytes img = read_all(fixture().chds.at("cdzl"));
    uint64_t lo = std::min(be64(img, 40), be64(img, 48)) + 2048;
    uint64_t hi = std::max(be64(img, 40), be64(img, 48));
    if (hi < lo + 4096) lo = hi + 2048, hi = img.size();
    for (uint64_t p = lo + (hi - lo) * 3 / 4; p < hi; p += 61) img[p] ^= 0xA5;
    write_file(dir / "late.chd", img);
    KestruneV4::DiscIdentity id = KestruneV4::identify_disc((dir / "late.chd").string(), "", 0, false, false);
    EXPECT_TRUE(id.ok);
    EXPECT_TRUE(id.iso_found);
    EXPECT_NE(id.message.find("could not be scanned. Hunk "), std::string::npos) << id.message;
    EXPECT_NE(id.message.find("corrupt"), std::string::npos) << id.message;

    img = read_all(fixture().chds.at("cdzl"));
    img[0] = 'X';
    write_file(dir / "bad.chd", img);
    id = KestruneV4::identify_disc((dir / "bad.chd").string(), "", 0, false, false);
    EXPECT_FALSE(id.ok);
    EXPECT_NE(id.message.find("Could not open or decode the CHD disc image. The CHD \""), std::string::npos) << id.message;
    EXPECT_NE(id.message.find("not a CHD"), std::string::npos) << id.message;
}
