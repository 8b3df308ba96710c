/*
 * Checks what identify_disc reports about a disc image: serial, region, volume name, checksum,
 * table of contents and fitness for netplay. The tests build images with the disc fixtures, write
 * them to a temporary folder and compare the fields and exact messages that come back. The serial
 * scan, the region lookup and the netplay rules are also called directly, without an image for
 * each case. Parts that need a CHD are skipped where chdman is not installed.
 */
#include <gtest/gtest.h>

#include "disc/disc_identity.h"
#include "disc_fixtures.h"
#include "tests/support/fifo_feeder.h"
#include "psx_checksum.h"

using namespace KestruneV4;
using namespace disc_test;
namespace fs = std::filesystem;

namespace {

// The boot file is named SLES_099.17 whatever cnf says, so a test can make SYSTEM.CNF and the file
// names disagree and see which one a result came from.
Bytes game_iso(const std::string& cnf, uint32_t total = 40) {
    return build_iso("MARROWGATE", {{"SYSTEM.CNF", text(cnf)}, {"SLES_099.17", text("exe")}}, total);
}

// A digest of 32 bytes gives 64 hex digits, and the last byte of h is for the terminator.
std::string sha_hex(const std::string& s) {
    uint8_t d[32];
    psx_sha256_compute(s.data(), s.size(), d);
    char h[65];
    psx_sha256_hex(d, h);
    return h;
}

}  // namespace

TEST(DiscIdentity, ScanBootSerial) {
    struct Case {
        std::string in, serial;
    } cases[] = {
        {"BOOT = cdrom:\\SLES_099.17;1\r\n", "SLES-09917"},
        {"BOOT=cdrom:SLES_099.17", "SLES-09917"},
        {"BOOT = CDROM://dir/scus_941.23;1", "SCUS-94123"},
        {"BOOT = cdrom:\\ABC12345;1\nBOOT2 = cdrom:SLPS_012.34", "SLPS-01234"},  // first token too short
        {"BOOT = cdrom:\\ABC12345;1", ""},
        {"cdrom:", ""},
        {std::string("x\0cdrom:\\SLUS_000.01", 20), "SLUS-00001"},
    };
    // The length is passed along because the data is no C string: the last case has a NUL before
    // its boot line, and the scan must go on past it. The serial comes back in one form, so
    // scus_941.23 is expected as SCUS-94123.
    for (const Case& c : cases)
        EXPECT_EQ(scan_boot_serial(reinterpret_cast<const uint8_t*>(c.in.data()), c.in.size()), c.serial) << c.in;
}

// The lookup goes by the start of the serial, in either case: sced-1 is enough for PAL without a
// full number. An unknown prefix, or one of three characters, gives an empty region.
TEST(DiscIdentity, RegionFromSerial) {
    EXPECT_EQ(region_from_serial("SLUS-00001"), "NTSC-U");
    EXPECT_EQ(region_from_serial("lsp9xxxx"), "NTSC-U");
    EXPECT_EQ(region_from_serial("sced-1"), "PAL");
    EXPECT_EQ(region_from_serial("ESPM-00001"), "NTSC-J");
    EXPECT_EQ(region_from_serial("ABCD-00001"), "");
    EXPECT_EQ(region_from_serial("SLU"), "");
}

TEST(DiscIdentity, BinIdentifiesSerialRegionVolumeAndCrc) {
    TempDir dir("ident_bin");
    const Bytes raw = to_raw_mode2(game_iso("BOOT = cdrom:\\SLES_099.17;1\r\n"));
    write_file(dir / "g.bin", raw);
    // The expected serial is in lower case on purpose: it must still match. The checksum is taken
    // over the whole raw file, headers and error correction included.
    DiscIdentity id = identify_disc((dir / "g.bin").string(), "sles-09917", crc32_compute(raw.data(), raw.size()), true, true);
    EXPECT_TRUE(id.ok);
    EXPECT_TRUE(id.iso_found);
    EXPECT_TRUE(id.toc_ok);
    EXPECT_EQ(id.volume_id, "MARROWGATE");
    EXPECT_EQ(id.serial, "SLES-09917");
    EXPECT_EQ(id.region, "PAL");
    EXPECT_TRUE(id.serial_expected && id.serial_match);
    EXPECT_TRUE(id.crc_valid && id.crc_checked && id.crc_match);
    EXPECT_EQ(id.tracks, 1u);
    // The lead-out is the sector count of the image, without the 150 sectors that the sector
    // headers add.
    EXPECT_EQ(id.leadout, 40u);
    // Pins the exact text that is hashed. A change to its form would change the digest of each
    // disc, and digests set as netplay requirements would stop matching.
    EXPECT_EQ(id.toc_sha256, sha_hex("kestrune-toc-v1\ntracks=1\nleadout=40\nt=1,a=0,start=0,pregap=0\n"));
    EXPECT_TRUE(id.message.empty()) << id.message;
    EXPECT_TRUE(id.netplay_ok);
}

TEST(DiscIdentity, ExpectedSerialMatchesBootFileNameWithoutSystemCnf) {
    TempDir dir("ident_nocnf");
    // No SYSTEM.CNF; only the boot file named like the serial.
    write_file(dir / "g.iso", build_iso("X", {{"SLES_099.17", text("exe")}}, 40));
    DiscIdentity id = identify_disc((dir / "g.iso").string(), "SLES-09917", 0, false, false);
    // The file name is enough to confirm an expected serial, but it is not reported as the serial
    // found.
    EXPECT_EQ(id.serial, "");
    EXPECT_TRUE(id.serial_match);
    EXPECT_EQ(id.region, "PAL");  // from the expected serial
    EXPECT_FALSE(id.crc_valid);
}

TEST(DiscIdentity, TocDigestAgreesAcrossCueBinIsoAndChd) {
    TempDir dir("ident_toc");
    const Bytes iso = game_iso("BOOT = cdrom:\\SCUS_941.23;1\n", 200);
    write_file(dir / "g.iso", iso);
    write_file(dir / "g.bin", to_raw_mode2(iso));
    write_text(dir / "g.cue", "FILE \"g.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    DiscIdentity a = identify_disc((dir / "g.cue").string(), "", 0, false, false);
    DiscIdentity b = identify_disc((dir / "g.iso").string(), "", 0, false, false);
    // A .bin with a cue sheet of the same name beside it is mounted through that sheet, which
    // swapped_to_cue reports.
    DiscIdentity c = identify_disc((dir / "g.bin").string(), "", 0, false, false);
    EXPECT_TRUE(a.mount_is_cue);
    EXPECT_TRUE(c.swapped_to_cue);
    EXPECT_EQ(a.serial, "SCUS-94123");
    EXPECT_EQ(b.serial, "SCUS-94123");
    EXPECT_EQ(a.toc_sha256, b.toc_sha256);
    EXPECT_EQ(a.toc_sha256, c.toc_sha256);
    // The comparisons above have run by now. The skip leaves the rest of the test, including the
    // Mode 1 cases that need no CHD.
    if (chdman_path().empty()) GTEST_SKIP() << "chdman (mame-tools) is not installed";
    ASSERT_EQ(make_chd(dir / "g.cue", dir / "g.chd", "cdzl"), "");
    // The CHD was made from raw sectors, so its checksum is that of the raw track, not of the
    // cooked image.
    const Bytes raw = to_raw_mode2(iso);
    DiscIdentity d = identify_disc((dir / "g.chd").string(), "SCUS-94123", crc32_compute(raw.data(), raw.size()), true, true);
    EXPECT_TRUE(d.ok && d.iso_found && d.toc_ok);
    EXPECT_EQ(d.toc_sha256, a.toc_sha256);
    EXPECT_EQ(d.serial, "SCUS-94123");
    EXPECT_EQ(d.region, "NTSC-U");
    EXPECT_TRUE(d.serial_match);
    EXPECT_TRUE(d.crc_valid && d.crc_match);
    EXPECT_EQ(d.volume_id, "MARROWGATE");

    // The data track in Mode 1 sectors, as a cue sheet, a bare .bin and a
    // CHD, and a CHD of the cooked image: the same disc, read the same. The
    // cooked CHD's checksum is the cooked image's.
    write_file(dir / "m1.bin", to_raw_mode1(iso));
    write_text(dir / "m1.cue", "FILE \"m1.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n");
    // A folder of its own keeps m1.cue away from this copy; beside it, the .bin would be swapped
    // for the sheet and the bare case would go untested.
    std::filesystem::create_directories(dir / "bare");
    write_file(dir / "bare" / "m1.bin", to_raw_mode1(iso));
    write_text(dir / "cooked.cue", "FILE \"g.iso\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n");
    ASSERT_EQ(make_chd(dir / "m1.cue", dir / "m1.chd", "cdzl"), "");
    ASSERT_EQ(make_chd(dir / "cooked.cue", dir / "cooked.chd", "cdzl"), "");
    for (const char* name : {"m1.cue", "bare/m1.bin", "m1.chd", "cooked.chd"}) {
        SCOPED_TRACE(name);
        // The same cooked checksum is expected of all four images. Three hold raw Mode 1 sectors,
        // whose extra bytes change the checksum, so only cooked.chd may match.
        const DiscIdentity m = identify_disc((dir / name).string(), "SCUS-94123", crc32_compute(iso.data(), iso.size()),
                                             true, true);
        EXPECT_TRUE(m.ok && m.iso_found && m.toc_ok) << m.message;
        EXPECT_EQ(m.message, "");
        EXPECT_EQ(m.toc_sha256, a.toc_sha256);
        EXPECT_EQ(m.serial, "SCUS-94123");
        EXPECT_TRUE(m.serial_match);
        EXPECT_EQ(m.volume_id, "MARROWGATE");
        EXPECT_EQ(m.crc_match, std::string(name) == "cooked.chd");
    }
}

TEST(DiscIdentity, MissingCueFileAndNetplayMessages) {
    TempDir dir("ident_missing");
    write_text(dir / "g.cue", "FILE \"gone.bin\" BINARY\n TRACK 01 MODE2/2352\n  INDEX 01 00:00:00\n");
    DiscIdentity id = identify_disc((dir / "g.cue").string(), "", 0, false, false);
    EXPECT_FALSE(id.toc_ok);
    EXPECT_EQ(id.message, "Could not mount the disc image for TOC inspection (missing track FILE or unreadable cue).");
    EXPECT_FALSE(id.netplay_ok);  // no expectation, no TOC
    // Even with no requirement set, netplay needs a table of contents that can be read.
    NetplayDiscExpect x;
    id = identify_disc((dir / "g.cue").string(), "", 0, false, false, x);
    EXPECT_FALSE(id.netplay_ok);
    EXPECT_EQ(id.netplay_message, "Disc TOC could not be opened for netplay.");
}

TEST(DiscIdentity, NetplayRules) {
    TempDir dir("ident_netplay");
    write_file(dir / "g.bin", to_raw_mode2(game_iso("BOOT = cdrom:\\SLES_099.17;1\n")));
    NetplayDiscExpect x;
    x.require_full_cue = true;
    // The track count is right, so the refusal can only come from the missing cue sheet.
    x.tracks = 1;
    DiscIdentity id = identify_disc((dir / "g.bin").string(), "", 0, false, false, x);
    EXPECT_FALSE(id.netplay_ok);
    EXPECT_EQ(id.netplay_message, "Netplay requires the full .cue (with all track files), not a bare .bin / incomplete dump.");

    // The rules work on the fields of a finished result, so setting mount_is_cue by hand stands
    // for mounting a sheet. The same object is judged again after each change to y, and each step
    // lifts the rule before it so that one message is tested at a time.
    DiscIdentity ok = id;
    ok.mount_is_cue = true;
    NetplayDiscExpect y;
    y.tracks = 3;
    apply_netplay_disc_expect(ok, y);
    EXPECT_EQ(ok.netplay_message, "Disc has 1 track(s); netplay requires 3 (use the supported multi-track .cue dump).");
    // Zero turns the track rule off; the disc has one track, and the next message is about the
    // lead-out.
    y.tracks = 0;
    y.check_leadout = true;
    y.leadout = 41;
    apply_netplay_disc_expect(ok, y);
    EXPECT_EQ(ok.netplay_message, "Disc lead-out LBA 40 != required 41.");
    y.check_leadout = false;
    y.toc_sha256 = "00";
    apply_netplay_disc_expect(ok, y);
    EXPECT_EQ(ok.netplay_message, "Disc TOC fingerprint does not match this build's required dump.");
    // With the disc's own digest no rule fails, and the message of the previous call must be gone.
    y.toc_sha256 = ok.toc_sha256;
    apply_netplay_disc_expect(ok, y);
    EXPECT_TRUE(ok.netplay_ok);
    EXPECT_TRUE(ok.netplay_message.empty());
}

TEST(DiscIdentity, ProbesCookedLayoutAndReportsMissingHeader) {
    TempDir dir("ident_probe");
    // The layout needs 23 sectors, so the 19 asked for has no effect. Cut to 40000 bytes, the
    // image keeps sectors 0 to 18 and the first 1088 bytes of sector 19, where SYSTEM.CNF lies;
    // the second file and the path tables are lost.
    Bytes iso = game_iso("BOOT = cdrom:\\SLUS_000.01;1\n", 19);
    iso.resize(40000);  // too short for the raw probe
    write_file(dir / "g.iso", iso);
    DiscIdentity id = identify_disc((dir / "g.iso").string(), "", 0, false, false);
    EXPECT_TRUE(id.iso_found);
    EXPECT_EQ(id.serial, "SLUS-00001");

    write_file(dir / "junk.img", Bytes(50000, 0x55));
    id = identify_disc((dir / "junk.img").string(), "SLPS-01234", 0, false, true);
    // ok tells that the file could be read, not that it is a disc.
    EXPECT_TRUE(id.ok);
    EXPECT_FALSE(id.iso_found);
    EXPECT_EQ(id.message, "No ISO9660 CD001 header was found at the standard PS1 disc locations.");
    EXPECT_EQ(id.region, "") << "a file that is no disc names no region, not the expected game's";

    // Without a serial the licence text of the system area tells the
    // region; a disc with neither names none.
    for (const auto& [licensee, region] : std::vector<std::pair<std::string, std::string>>{
             {"Euro pe   ", "PAL"}, {"Amer  ica ", "NTSC-U"}, {"Inc.", "NTSC-J"}, {"", ""}}) {
        SCOPED_TRACE(licensee);
        // GAME.EXE does not have the form of a serial, so the scan finds none and the region has
        // to come from elsewhere.
        Bytes disc = game_iso("BOOT = cdrom:\\GAME.EXE;1\n", 19);
        if (!licensee.empty()) {
            const std::string licence = "          Licensed  by          Sony Computer Entertainment " + licensee;
            // Sector 4 lies in the system area, sectors 0 to 15, which build_iso leaves zero. The
            // licensee names above have spaces inside words, and the search must see through them.
            std::copy(licence.begin(), licence.end(), disc.begin() + 4 * 2048);
        }
        write_file(dir / "licensed.iso", disc);
        // (The image holds a file named for SLES-09917: expected, that serial
        // would tell the region.)
        id = identify_disc((dir / "licensed.iso").string(), "SLUS-01993", 0, false, false);
        EXPECT_TRUE(id.iso_found);
        EXPECT_EQ(id.serial, "");
        EXPECT_EQ(id.region, region);
        EXPECT_EQ(id.region_source, region.empty() ? "" : "licence text");
    }

    // The extension picks the wording: a missing .chd is reported by the CHD reader with its full
    // path, a missing .iso with its name and the system's error.
    id = identify_disc((dir / "missing.chd").string(), "", 0, false, false);
    EXPECT_FALSE(id.ok);
    EXPECT_EQ(id.message, "Could not open or decode the CHD disc image. The disc image \"" +
                              (dir / "missing.chd").string() + "\" does not exist.");
    id = identify_disc((dir / "missing.iso").string(), "", 0, false, false);
    EXPECT_FALSE(id.ok);
    EXPECT_EQ(id.message,
              "Could not open the disc image or its CUE-referenced BIN file. (missing.iso: No such file or directory)");
}

TEST(DiscIdentity, AFifoIsRefusedWithItsReasonAndNeverOpened) {
    TempDir dir("ident_fifo");
    psx_test::FifoFeeder fifo(dir / "pipe.iso", std::string(40000, 'x'));
    // An ASSERT, because without a real FIFO the checks below would prove nothing.
    ASSERT_TRUE(fifo.made());
    const DiscIdentity id = identify_disc((dir / "pipe.iso").string(), "", 0, false, true);
    EXPECT_FALSE(id.ok);
    EXPECT_EQ(id.message, "Could not open the disc image or its CUE-referenced BIN file. (pipe.iso: not a regular file)");
    // The message alone would not show this. Opening a FIFO can block until the other end is
    // opened, so the file type has to be checked before any open.
    EXPECT_FALSE(fifo.opened());
}
