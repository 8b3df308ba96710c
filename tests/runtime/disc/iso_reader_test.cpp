/*
 * Builds small disc images in a temporary directory, opens them with the reader and compares what
 * it returns with the bytes that were written. The checks climb from sectors to structure: cooked
 * and raw layouts first, then cue sheets that join several files into one run of LBAs, then the
 * ISO 9660 directories read through those sectors, and last the subchannel Q data computed from
 * the track layout. Damaged, truncated and non-regular inputs must end in a refusal or an empty
 * result, not a crash or a hang. In cue times one second is 75 frames, and one frame is one
 * sector.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "chd/cd_ecc.h"
#include "disc/iso_reader.h"
#include "disc_fixtures.h"
#include "tests/support/fifo_feeder.h"

using namespace disc_test;
namespace fs = std::filesystem;

namespace {

const std::string kCnf = "BOOT = cdrom:\\SLES_099.17;1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFFF0\r\n";

// The 5000-byte file fills two 2048-byte sectors and 904 bytes of a third, so reading it crosses
// sector borders and ends inside one. Tests that need a known track length pass total, the image
// size in sectors.
Bytes sample_iso(uint32_t total = 0) {
    Bytes big(5000);
    for (size_t i = 0; i < big.size(); ++i) big[i] = uint8_t(i * 13);
    return build_iso("MARROW GATE", {{"SYSTEM.CNF", text(kCnf)}, {"SLES_099.17", big}, {"DATA/LEVEL1.DAT", text("level one")}},
                     total);
}


}  // namespace

// A cooked image stores only the 2048 user bytes of a sector. A raw read has no header or sync to
// return, so it fails instead of making them up. The sector count itself is the first LBA out of
// range.
TEST(ISOReader, CookedIsoReadsUserDataAndRefusesRawReads) {
    TempDir dir("iso_cooked");
    const Bytes img = sample_iso();
    write_file(dir / "g.iso", img);
    PS1::ISOReader r;
    ASSERT_TRUE(r.Open((dir / "g.iso").string()));
    EXPECT_EQ(r.GetSectorCount(), img.size() / 2048);
    EXPECT_EQ(r.TrackCount(), 1u);
    uint8_t buf[2352];
    ASSERT_TRUE(r.ReadSector(16, buf));
    EXPECT_EQ(0, std::memcmp(buf, &img[16 * 2048], 2048));
    EXPECT_FALSE(r.ReadRawSector(16, buf));
    EXPECT_FALSE(r.ReadSector(r.GetSectorCount(), buf));
}

// Mode 2 Form 1 sectors keep their user data behind the subheader, Mode 1
// sectors right after the header: each sector's own header says which.
TEST(ISOReader, RawBinSniffedBySyncAndReadsBothWays) {
    TempDir dir("iso_raw");
    const Bytes img = sample_iso();
    for (const bool mode1 : {false, true}) {
        SCOPED_TRACE(mode1 ? "Mode 1" : "Mode 2");
        Bytes raw = mode1 ? to_raw_mode1(img) : to_raw_mode2(img);
        // The 100 extra bytes are less than one 2352-byte sector, so the sector count must not
        // change.
        raw.resize(raw.size() + 100, 0xAB);  // a trailing partial sector is ignored
        write_file(dir / "g.bin", raw);
        PS1::ISOReader r;
        ASSERT_TRUE(r.Open((dir / "g.bin").string()));
        EXPECT_EQ(r.GetSectorCount(), img.size() / 2048);
        uint8_t buf[2352];
        // These are the first sector, the volume descriptor at 16, the root directory at 18 and
        // the last sector.
        for (uint32_t lba : {0u, 16u, 18u, r.GetSectorCount() - 1}) {
            ASSERT_TRUE(r.ReadSector(lba, buf));
            EXPECT_EQ(0, std::memcmp(buf, &img[lba * 2048], 2048));
            ASSERT_TRUE(r.ReadRawSector(lba, buf));
            EXPECT_EQ(0, std::memcmp(buf, &raw[lba * 2352], 2352));
        }
        EXPECT_FALSE(r.IsCooked(16));
        PS1::ISOFileEntry e;
        EXPECT_TRUE(r.FindFile("DATA/LEVEL1.DAT", e)) << "the file system is read";
        EXPECT_FALSE(r.ReadRawSector(r.GetSectorCount(), buf));
        bool is_raw = false;
        EXPECT_TRUE(PS1::ISOReader::FirstFileIsRaw((dir / "g.bin").string(), &is_raw));
        EXPECT_TRUE(is_raw);
    }
}

TEST(ISOReader, SniffingOfShortAndSyncLessFiles) {
    TempDir dir("iso_sniff");
    // Starting from true shows that the call really writes false for the cooked file.
    bool raw = true;
    // The size is an exact multiple of 2352, which must not outweigh the missing sync pattern.
    write_file(dir / "a.img", Bytes(2352 * 3, 0x11));  // no sync: cooked whatever the size
    ASSERT_TRUE(PS1::ISOReader::FirstFileIsRaw((dir / "a.img").string(), &raw));
    EXPECT_FALSE(raw);
    // Shorter than 12 bytes: raw only when the size is a multiple of 2352.
    write_file(dir / "b.img", Bytes(4, 0));
    ASSERT_TRUE(PS1::ISOReader::FirstFileIsRaw((dir / "b.img").string(), &raw));
    EXPECT_FALSE(raw);
    write_file(dir / "empty.img", Bytes());
    // An empty file has no first sector to judge, so the call reports failure rather than naming a
    // layout, although 0 is a multiple of 2352.
    EXPECT_FALSE(PS1::ISOReader::FirstFileIsRaw((dir / "empty.img").string(), &raw));
    PS1::ISOReader r;
    EXPECT_FALSE(r.Open((dir / "empty.img").string()));
    EXPECT_FALSE(r.Open((dir / "missing.bin").string()));
    EXPECT_FALSE(r.LastError().empty());
    // The file itself is readable, so the null result pointer is what gets refused.
    EXPECT_FALSE(PS1::ISOReader::FirstFileIsRaw((dir / "a.img").string(), nullptr));
}

TEST(ISOReader, CueWithSeveralFilesPregapsAndPostgaps) {
    TempDir dir("iso_cue_layout");
    const Bytes img = sample_iso(60);
    const Bytes data = to_raw_mode2(img);
    const Bytes audio1 = audio_sectors(40, 1);  // INDEX 00 at 10, INDEX 01 at 15 in the data file
    Bytes bin1 = data;
    bin1.insert(bin1.end(), audio1.begin(), audio1.end());
    const Bytes audio2 = audio_sectors(200, 2);
    write_file(dir / "Game (Track 1).bin", bin1);
    // The name on disk differs in case from the one in the cue, so the open succeeds on a
    // case-sensitive file system only if the reader looks names up without regard to case.
    write_file(dir / "GAME (TRACK 2).BIN", audio2);
    write_text(dir / "game.cue",
               "FILE \"Game (Track 1).bin\" BINARY\n"
               "  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
               "  TRACK 02 AUDIO\n    INDEX 00 00:00:70\n    INDEX 01 00:01:00\n    POSTGAP 00:00:05\n"
               "  TRACK 03 AUDIO\n    INDEX 01 00:01:20\n"
               "FILE \"Game (Track 2).bin\" BINARY\n"
               "  TRACK 04 AUDIO\n    PREGAP 00:00:30\n    INDEX 00 00:00:00\n    INDEX 01 00:02:00\n"
               "  TRACK 05 AUDIO\n    INDEX 01 00:02:20\n");
    PS1::ISOReader r;
    ASSERT_TRUE(r.Open((dir / "game.cue").string())) << r.LastError();
    ASSERT_EQ(r.TrackCount(), 5u);
    // File 1: 100 sectors; track 2 region [70, 95) then 5 postgap sectors;
    // track 3 from 95. File 2 follows after a 30-sector unstored pregap;
    // track 5 in the same file has none of its own (track 4's does not carry
    // over), so it starts right at its file sector 170.
    EXPECT_EQ(r.TrackPregapLBA(2), 70u);
    EXPECT_EQ(r.TrackStartLBA(2), 75u);
    // Track 3 sits at file sector 95, but track 2's 5 postgap sectors exist only on the disc and
    // push it to LBA 100. From here on, file sectors and LBAs differ.
    EXPECT_EQ(r.TrackPregapLBA(3), 100u);
    EXPECT_EQ(r.TrackStartLBA(3), 100u);
    // The first file ends at LBA 105, after its 100 stored sectors and the 5 postgap ones. Track
    // 4's unstored pregap takes 105 to 134, its file's sector 0 is LBA 135, and INDEX 01 at
    // 00:02:00 is 150 sectors further, at 285.
    EXPECT_EQ(r.TrackPregapLBA(4), 105u);
    EXPECT_EQ(r.TrackStartLBA(4), 105u + 30 + 150);
    EXPECT_EQ(r.GetSectorCount(), 105u + 30 + 200);
    EXPECT_EQ(r.TrackPregapLBA(5), 105u + 30 + 170);
    EXPECT_EQ(r.TrackStartLBA(5), 105u + 30 + 170);
    EXPECT_TRUE(r.TrackIsAudio(4));
    EXPECT_FALSE(r.TrackIsAudio(1));
    // An unknown track number gives 0, which is also where track 1 starts, so 0 alone doesn't
    // prove that a track exists.
    EXPECT_EQ(r.TrackStartLBA(6), 0u);

    uint8_t buf[2352];
    auto raw_at = [&](const Bytes& b, uint32_t s) { return &b[size_t(s) * 2352]; };
    ASSERT_TRUE(r.ReadRawSector(80, buf));  // audio of track 2, file sector 80
    EXPECT_EQ(0, std::memcmp(buf, raw_at(bin1, 80), 2352));
    // LBA 97 lies in the postgap at 95 to 99, which no file stores. The reader must not hand out
    // file sector 97, which belongs to track 3.
    ASSERT_TRUE(r.ReadRawSector(97, buf));  // postgap: zeros
    EXPECT_EQ(Bytes(buf, buf + 2352), Bytes(2352, 0));
    ASSERT_TRUE(r.ReadRawSector(100, buf));  // track 3 = file sector 95
    EXPECT_EQ(0, std::memcmp(buf, raw_at(bin1, 95), 2352));
    ASSERT_TRUE(r.ReadSector(110, buf));  // PREGAP: zeros for both reads
    EXPECT_EQ(Bytes(buf, buf + 2048), Bytes(2048, 0));
    // LBA 135 is the first one after the 30-sector gap, so it maps to sector 0 of the second file.
    ASSERT_TRUE(r.ReadRawSector(135, buf));
    EXPECT_EQ(0, std::memcmp(buf, raw_at(audio2, 0), 2352));
    ASSERT_TRUE(r.ReadRawSector(r.GetSectorCount() - 1, buf));
    EXPECT_EQ(0, std::memcmp(buf, raw_at(audio2, 199), 2352));
    EXPECT_FALSE(r.ReadRawSector(r.GetSectorCount(), buf));
}

// A pregap stored in the file counts towards the disc length but adds nothing to it. The first
// file takes 40 sectors, so track 2's INDEX 00 is at 40, its INDEX 01 at 40 + 150 = 190, and the
// disc ends at 40 + 300 = 340.
TEST(ISOReader, SpecExampleSecondFileTrack) {
    TempDir dir("iso_cue_example");
    write_file(dir / "t1.bin", to_raw_mode2(sample_iso(40)));
    write_file(dir / "t2.bin", audio_sectors(300, 3));
    write_text(dir / "g.cue",
               "FILE \"t1.bin\" BINARY\n TRACK 01 MODE2/2352\n  INDEX 01 00:00:00\n"
               "FILE \"t2.bin\" BINARY\n TRACK 02 AUDIO\n  INDEX 00 00:00:00\n  INDEX 01 00:02:00\n");
    PS1::ISOReader r;
    ASSERT_TRUE(r.Open((dir / "g.cue").string()));
    EXPECT_EQ(r.TrackPregapLBA(2), 40u);
    EXPECT_EQ(r.TrackStartLBA(2), 190u);
    EXPECT_EQ(r.GetSectorCount(), 340u);
}

TEST(ISOReader, CueRefusals) {
    TempDir dir("iso_cue_refuse");
    write_file(dir / "d.bin", to_raw_mode2(sample_iso()));
    // In order, the cues hold a 2336-byte sector mode, a 2048-byte track inside a file of
    // 2352-byte sectors, a WAVE file, a file that isn't there, and a track with no FILE before it.
    struct Case {
        const char* cue;
    } cases[] = {
        {"FILE \"d.bin\" BINARY\n TRACK 01 MODE2/2336\n  INDEX 01 00:00:00\n"},
        {"FILE \"d.bin\" BINARY\n TRACK 01 MODE2/2352\n  INDEX 01 00:00:00\n TRACK 02 MODE1/2048\n  INDEX 01 00:00:10\n"},
        {"FILE \"d.wav\" WAVE\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\n"},
        {"FILE \"missing.bin\" BINARY\n TRACK 01 MODE2/2352\n  INDEX 01 00:00:00\n"},
        {"TRACK 01 MODE2/2352\n"},
    };
    for (const Case& c : cases) {
        write_text(dir / "g.cue", c.cue);
        PS1::ISOReader r;
        EXPECT_FALSE(r.Open((dir / "g.cue").string())) << c.cue;
            // A refused open must leave no half-built track list behind, and must give a reason.
            EXPECT_EQ(r.TrackCount(), 0u);
        EXPECT_FALSE(r.LastError().empty());
    }
    // An unknown mode text falls back to the sync test.
    write_text(dir / "g.cue", "FILE \"d.bin\" BINARY\n TRACK 01 CDG\n  INDEX 01 00:00:00\n");
    PS1::ISOReader r;
    ASSERT_TRUE(r.Open((dir / "g.cue").string()));
    uint8_t buf[2352];
    // A raw read works only if the file was taken as 2352-byte sectors, so it shows which way the
    // sync test decided.
    EXPECT_TRUE(r.ReadRawSector(0, buf));
}

// Opening a FIFO to read normally blocks until a writer appears, and reading it uses up its data.
// The file type therefore has to be checked before any open, on each path that leads to a file.
TEST(ISOReader, NonRegularFilesAreRefusedWithoutBeingOpened) {
    TempDir dir("iso_fifo");
    // A FIFO named by the cue, or given as the image, is refused without
    // being opened, with the reason.
    {
        psx_test::FifoFeeder fifo(dir / "pipe.bin", std::string(40000, 'x'));
        ASSERT_TRUE(fifo.made());
        write_text(dir / "g.cue", "FILE \"pipe.bin\" BINARY\n TRACK 01 MODE2/2352\n  INDEX 01 00:00:00\n");
        // The same pipe is reached once through the cue's FILE line and once as the image path
        // itself.
        for (const char* name : {"g.cue", "pipe.bin"}) {
            PS1::ISOReader r;
            EXPECT_FALSE(r.Open((dir / name).string())) << name;
            EXPECT_NE(r.LastError().find("not a regular file"), std::string::npos) << r.LastError();
        }
        bool raw = false;
        EXPECT_FALSE(PS1::ISOReader::FirstFileIsRaw((dir / "pipe.bin").string(), &raw));
        EXPECT_FALSE(fifo.opened());
    }
    {
        // The pipe offers the signature that starts a CHD file. The type check has to come before
        // any look at the contents, or the pipe would be opened to read it.
        psx_test::FifoFeeder fifo(dir / "pipe.chd", "MComprHD");
        PS1::ISOReader r;
        EXPECT_FALSE(r.Open((dir / "pipe.chd").string()));
        EXPECT_NE(r.LastError().find("not a regular file"), std::string::npos) << r.LastError();
        EXPECT_FALSE(fifo.opened());
    }
}

// Track numbers may have gaps. Looking tracks up by position would return 30 for track 2, because
// the second entry in the list is track 3.
TEST(ISOReader, TrackLookupIsByNumber) {
    TempDir dir("iso_tracknum");
    write_file(dir / "d.bin", to_raw_mode2(sample_iso(40)));
    write_text(dir / "g.cue",
               "FILE \"d.bin\" BINARY\n TRACK 01 MODE2/2352\n  INDEX 01 00:00:00\n TRACK 03 AUDIO\n  INDEX 01 00:00:30\n");
    PS1::ISOReader r;
    ASSERT_TRUE(r.Open((dir / "g.cue").string()));
    EXPECT_EQ(r.TrackStartLBA(3), 30u);
    EXPECT_EQ(r.TrackStartLBA(2), 0u);
    EXPECT_EQ(r.TrackPregapLBA(2), 0u);
}

TEST(ISOReader, TruncatedBinAndFileShrunkAfterOpen) {
    TempDir dir("iso_trunc");
    Bytes raw = to_raw_mode2(sample_iso(40));
    write_file(dir / "d.bin", raw);
    write_text(dir / "g.cue", "FILE \"d.bin\" BINARY\n TRACK 01 MODE2/2352\n  INDEX 01 00:00:00\n");
    PS1::ISOReader r;
    ASSERT_TRUE(r.Open((dir / "g.cue").string()));
    // Whole sectors 0 to 19 remain, plus 7 bytes of sector 20. The reader took its sector count at
    // open, so LBA 30 still looks valid and only the read itself can fail.
    fs::resize_file(dir / "d.bin", 20 * 2352 + 7);
    uint8_t buf[2352];
    EXPECT_FALSE(r.ReadRawSector(30, buf));
    EXPECT_FALSE(r.ReadSector(30, buf));
    // Sector 19 is the last whole one. A C++ stream that has hit the end stays failed until it is
    // cleared, so success after two failed reads shows that the reader recovers.
    EXPECT_TRUE(r.ReadSector(19, buf));  // the stream stays usable
    EXPECT_TRUE(r.ReadRawSector(5, buf));
}

TEST(ISO9660, FindsFilesAtRootAndOneLevelDown) {
    TempDir dir("iso9660_find");
    write_file(dir / "g.bin", to_raw_mode2(sample_iso()));
    PS1::ISOReader r;
    ASSERT_TRUE(r.Open((dir / "g.bin").string()));
    PS1::ISOFileEntry e;
    ASSERT_TRUE(r.FindFile("SYSTEM.CNF", e));
    EXPECT_EQ(e.name, "SYSTEM.CNF");
    EXPECT_EQ(e.size, kCnf.size());
    EXPECT_FALSE(e.is_directory);
    // Names are kept without their version suffix, so a path that includes one doesn't match.
    EXPECT_FALSE(r.FindFile("SYSTEM.CNF;1", e));
    // One leading slash or backslash is ignored before a root name, and letter case doesn't
    // matter.
    EXPECT_TRUE(r.FindFile("/system.cnf", e));
    EXPECT_TRUE(r.FindFile("\\SYSTEM.CNF", e));
    ASSERT_TRUE(r.FindFile("data/level1.dat", e));
    EXPECT_EQ(e.size, 9u);
    EXPECT_TRUE(r.FindFile("DATA", e));
    EXPECT_TRUE(e.is_directory);
    // The leading slash is accepted before a root name, but together with a subdirectory it makes
    // the path too deep.
    EXPECT_FALSE(r.FindFile("/DATA/LEVEL1.DAT", e));  // two levels
    EXPECT_EQ(r.GetFileSize("SLES_099.17"), 5000u);
    // A missing file and an empty one both report size 0; FindFile tells them apart.
    EXPECT_EQ(r.GetFileSize("NOPE"), 0u);

    std::vector<uint8_t> buf(6000, 0xEE);
    EXPECT_EQ(r.ReadFile("SLES_099.17", buf.data(), 0), 0u);
    // The buffer is larger than the file. The read must stop at 5000 although the third sector
    // holds more bytes, and the 0xEE fill shows that nothing was written past the end.
    ASSERT_EQ(r.ReadFile("SLES_099.17", buf.data(), 6000), 5000u);
    for (size_t i = 0; i < 5000; ++i) ASSERT_EQ(buf[i], uint8_t(i * 13));
    EXPECT_EQ(buf[5000], 0xEE);
    // Here the caller's limit is the smaller one: 2100 bytes is one sector and 52 bytes of the
    // next.
    EXPECT_EQ(r.ReadFile("SLES_099.17", buf.data(), 2100), 2100u);
    // The root holds two files and the DATA directory. The records for the directory itself and
    // its parent are left out of listings.
    EXPECT_EQ(r.ListFiles("").size(), 3u);
    EXPECT_EQ(r.ListFiles("data").size(), 1u);
    EXPECT_TRUE(r.ListFiles("SYSTEM.CNF").empty());
}

TEST(ISO9660, DirectoryRecordsContinueInNextSector) {
    std::vector<IsoFile> files;
    // With these names a record takes at least 60 bytes, so 80 of them need more than two sectors.
    // A record never crosses a sector border, and the zero bytes left at a sector's end mean "go
    // on in the next sector", not "end of directory".
    for (int i = 0; i < 80; ++i) files.push_back({"FILE_WITH_A_LONG_NAME_" + std::to_string(i) + ".DAT", text("x")});
    TempDir dir("iso9660_multi");
    write_file(dir / "g.iso", build_iso("V", files));
    PS1::ISOReader r;
    ASSERT_TRUE(r.Open((dir / "g.iso").string()));
    EXPECT_EQ(r.ListFiles("").size(), 80u);
    PS1::ISOFileEntry e;
    EXPECT_TRUE(r.FindFile("FILE_WITH_A_LONG_NAME_79.DAT", e));
}

TEST(ISO9660, HostileDirectoriesGiveEmptyListingsNotCrashes) {
    TempDir dir("iso9660_hostile");
    const Bytes base = sample_iso();
    struct Case {
        const char* what;
        void (*patch)(Bytes&);
    } cases[] = {
        {"root size huge", [](Bytes& b) { std::memset(&b[16 * 2048 + 166], 0xFF, 4); }},
        {"root lba past end", [](Bytes& b) { std::memset(&b[16 * 2048 + 158], 0x7F, 4); }},
        {"record length runs past the extent",
         [](Bytes& b) {
             // The first two records, for the directory itself and its parent, take 34 bytes each,
             // so the third starts at offset 68.
             b[18 * 2048 + 68 + 0] = 0xFF;  // third record
             // The root's size field becomes 0x100, or 256 bytes. The third record then claims to
             // run to 68 + 255 = 323, past the end of the directory.
             b[16 * 2048 + 166] = 0x00, b[16 * 2048 + 167] = 0x01, b[16 * 2048 + 168] = 0, b[16 * 2048 + 169] = 0;
         }},
        {"identifier longer than record", [](Bytes& b) { b[18 * 2048 + 68 + 32] = 0xFF; }},
        {"subdirectory points back at the root", [](Bytes& b) {
             // DATA's extent becomes the root itself: a loop.
             for (size_t p = 18 * 2048; p < 19 * 2048 && b[p];) {
                 if (b[p + 32] == 4 && std::memcmp(&b[p + 33], "DATA", 4) == 0) {
                     // Bytes 2 to 5 of a record hold its extent's LBA, low byte first, and 18 is
                     // the root directory's own sector.
                     b[p + 2] = 18, b[p + 3] = b[p + 4] = b[p + 5] = 0;
                 }
                 p += b[p];
             }
         }},
    };
    for (const Case& c : cases) {
        // Each case patches a fresh copy, so one kind of damage doesn't mix with the next.
        Bytes img = base;
        c.patch(img);
        write_file(dir / "g.iso", img);
        PS1::ISOReader r;
        ASSERT_TRUE(r.Open((dir / "g.iso").string())) << c.what;
        PS1::ISOFileEntry e;
        // The results of these lookups are left unchecked, since damaged directories may give
        // either answer. What counts is that the calls return.
        r.FindFile("SYSTEM.CNF", e);
        r.FindFile("DATA/LEVEL1.DAT", e);
        r.ListFiles("DATA");
        uint8_t buf[64];
        r.ReadFile("DATA/SYSTEM.CNF", buf, sizeof buf);
    }
    // Without a volume descriptor the image opens with no file system.
    Bytes img = base;
    // Descriptor type 1 is the primary volume descriptor, and 2 is a supplementary one. Without a
    // primary the sectors can still be read, but no names can be found.
    img[16 * 2048] = 2;
    write_file(dir / "g.iso", img);
    PS1::ISOReader r;
    ASSERT_TRUE(r.Open((dir / "g.iso").string()));
    EXPECT_TRUE(r.ListFiles("").empty());
    PS1::ISOFileEntry e;
    EXPECT_FALSE(r.FindFile("SYSTEM.CNF", e));
}

TEST(ISO9660, ParseDirectoryRecordRules) {
    uint8_t rec[64] = {};
    PS1::ISOFileEntry e;
    // The fixed part of a record is 33 bytes, so a length of 32 can't hold even that.
    rec[0] = 32;
    EXPECT_FALSE(PS1::ISOReader::ParseDirectoryRecord(rec, e));
    // The length is now large enough, but an identifier of zero bytes is refused as well.
    rec[0] = 34;
    rec[32] = 0;
    EXPECT_FALSE(PS1::ISOReader::ParseDirectoryRecord(rec, e));
    rec[32] = 1;
    // A one-byte identifier with the value 1 is the standard's mark for the parent directory.
    rec[33] = 1;
    ASSERT_TRUE(PS1::ISOReader::ParseDirectoryRecord(rec, e));
    EXPECT_EQ(e.name, "..");
    rec[0] = 48;
    rec[32] = 8;
    // The identifier takes bytes 33 to 40, inside the 48-byte record. The whole version suffix is
    // cut off, not just a single digit.
    std::memcpy(rec + 33, "ABC.D;12", 8);
    rec[2] = 0x34, rec[3] = 0x12;
    // Bit 1 of the flags byte marks a directory.
    rec[25] = 2;
    ASSERT_TRUE(PS1::ISOReader::ParseDirectoryRecord(rec, e));
    EXPECT_EQ(e.name, "ABC.D");
    EXPECT_EQ(e.lba, 0x1234u);
    EXPECT_TRUE(e.is_directory);
    // The number is stored twice, low byte first and then high byte first, and both halves here
    // encode 0x12345678.
    const uint8_t both[8] = {0x78, 0x56, 0x34, 0x12, 0x12, 0x34, 0x56, 0x78};
    EXPECT_EQ(PS1::ISOReader::Read733(both), 0x12345678u);
}

TEST(SubchannelQ, DataDiscAtLbaZeroAndAudioPregap) {
    TempDir dir("subq");
    write_file(dir / "d.bin", to_raw_mode2(sample_iso(40)));
    write_file(dir / "a.bin", audio_sectors(100, 1));
    write_text(dir / "g.cue",
               "FILE \"d.bin\" BINARY\n TRACK 01 MODE2/2352\n  INDEX 01 00:00:00\n"
               "FILE \"a.bin\" BINARY\n TRACK 02 AUDIO\n  INDEX 00 00:00:00\n  INDEX 01 00:02:00\n");
    PS1::ISOReader r;
    ASSERT_TRUE(r.Open((dir / "g.cue").string()));
    uint8_t q[12];
    int32_t valid = 0;
    ASSERT_TRUE(r.ReadSubChannelQ(0, q, &valid));
    EXPECT_EQ(valid, 1);
    // Bytes 3 to 5 are the time within the track and bytes 6 to 8 the time on the disc. Disc time
    // runs 150 frames ahead of the LBA, so LBA 0 reads 00:02:00.
    const uint8_t head[10] = {0x41, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00};
    EXPECT_EQ(0, std::memcmp(q, head, 10));
    // Check word: ~CRC-16/XMODEM of bytes 0..9, low byte first.
    uint16_t crc = 0;
    for (int i = 0; i < 10; ++i) {
        // The check word is worked out here bit by bit from the expected bytes, so a mistake in
        // the reader's own routine can't hide itself.
        crc ^= uint16_t(head[i] << 8);
        for (int k = 0; k < 8; ++k) crc = uint16_t(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    crc = uint16_t(~crc);
    EXPECT_EQ(q[10], uint8_t(crc));
    EXPECT_EQ(q[11], uint8_t(crc >> 8));

    // LBA 100 is inside track 2's pregap (40..190): track 1, relative 100.
    ASSERT_TRUE(r.ReadSubChannelQ(100, q, &valid));
    EXPECT_EQ(q[0], 0x41);
    EXPECT_EQ(q[1], 0x01);
    // 100 frames are 1 second and 25 frames, and 100 + 150 = 250 frames are 3 seconds and 25
    // frames, written in BCD.
    const uint8_t times[6] = {0x00, 0x01, 0x25, 0x00, 0x03, 0x25};  // relative 100, absolute 250
    EXPECT_EQ(0, std::memcmp(q + 3, times, 6));
    ASSERT_TRUE(r.ReadSubChannelQ(270, q, &valid));
    // The high digit 0 marks an audio track. LBA 270 is past track 2's INDEX 01 at 190, so the
    // track number changes as well.
    EXPECT_EQ(q[0], 0x01);
    EXPECT_EQ(q[1], 0x02);
    EXPECT_EQ(q[4], 0x01);  // relative 80 = 00:01:05
    EXPECT_EQ(q[5], 0x05);
    PS1::ISOReader closed;
    EXPECT_FALSE(closed.ReadSubChannelQ(0, q, &valid));
    EXPECT_FALSE(r.ReadSubChannelQ(0, nullptr, &valid));
}
