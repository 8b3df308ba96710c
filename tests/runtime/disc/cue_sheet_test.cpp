/*
 * Writes small cue sheets and placeholder images into temporary folders, then checks what
 * parse_cue_sheet makes of the text and which path resolve_disc_path chooses to mount. The parser
 * tests look at the files, tracks and frame counts in the returned CueSheet. The path tests look
 * at the mount path, the data path, the flags and the exact message, so a reworded message fails
 * here. The images hold a single letter, since these results rest on names and sheet text, not on
 * sector data. Tests that write files use their own folder, because the resolver also considers
 * files beside the path it is given.
 */
#include <gtest/gtest.h>

#include "disc/cue_sheet.h"
#include "disc_fixtures.h"
#include "tests/support/fifo_feeder.h"

using namespace KestruneV4;
using namespace disc_test;
namespace fs = std::filesystem;

TEST(CueSheet, ParsesTracksIndexesGapsAndSectorSizes) {
    TempDir dir("cue_parse");
    write_text(dir / "a.bin", "x");
    write_text(dir / "b.bin", "x");
    // Valid tracks are mixed with lines the parser must pass over, so state left behind by a
    // skipped line would show in the tracks that follow it.
    write_text(dir / "c.cue",
               "REM comment\r\n"
               "INDEX 01 00:00:00\r\n"  // before any FILE: ignored
               "FILE \"a.bin\" BINARY\r\n"
               "  TRACK 00 MODE2/2352\r\n"
               "    INDEX 01 00:00:00\r\n"  // track 0: ignored
               "  TRACK 01 MODE2/2352\r\n"
               "    POSTGAP 00:00:10\r\n"  // before INDEX 01: no effect
               "    INDEX 01 00:00:00\r\n"
               "    INDEX 01 00:00:05\r\n"  // second INDEX 01: ignored
               "  TRACK 02 AUDIO\r\n"
               "    PREGAP 00:02:00\r\n"
               "    INDEX 00 00:10:00\r\n"
               "    INDEX 01 00:12:00\r\n"
               "    POSTGAP 00:01:00\r\n"
               "  TRACK 03 MODE1/2048\r\n"
               "FILE b.bin BINARY\r\n"  // between TRACK 03 and its INDEX 01: discards it
               "    INDEX 01 00:00:00\r\n"
               "  TRACK 04 MODE2/2448\r\n"
               "    INDEX 01 00:00:00\r\n"
               "  TRACK 05 CDG\r\n"
               "    INDEX 01 00:01:00\r\n"
               "  TRACK 06 MODE1/2048\r\n"
               "    INDEX 01 00:02:00\r\n");
    CueSheet s = parse_cue_sheet(dir / "c.cue");
    ASSERT_TRUE(s.readable);
    ASSERT_EQ(s.files.size(), 2u);
    EXPECT_EQ(s.files[0].name, "a.bin");
    EXPECT_EQ(s.files[1].name, "b.bin");
    EXPECT_TRUE(s.files[1].binary && s.files[1].exists);
    // Tracks 1, 2, 4, 5 and 6 remain: 0 is ignored and 3 is dropped at the new FILE line. From the
    // third entry on, a track's number can no longer be worked out from its position in the list.
    ASSERT_EQ(s.tracks.size(), 5u);
    EXPECT_EQ(s.tracks[0].number, 1);
    EXPECT_EQ(s.tracks[0].postgap, 0u);
    // Zero shows that the first INDEX 01 was kept; the second, at 00:00:05, would have given 5.
    EXPECT_EQ(s.tracks[0].index01, 0u);
    EXPECT_EQ(s.tracks[0].sector_size, 2352u);
    const CueTrackRef& t2 = s.tracks[1];
    EXPECT_TRUE(t2.audio);
    EXPECT_EQ(t2.sector_size, 2352u);
    EXPECT_TRUE(t2.has_index00);
    // Times become frames at 75 a second: 00:10:00 is 10 * 75 = 750 and 00:12:00 is 900. The gaps
    // convert the same way, 2 seconds to 150 and 1 second to 75.
    EXPECT_EQ(t2.index00, 750u);
    EXPECT_EQ(t2.index01, 900u);
    EXPECT_EQ(t2.pregap, 150u);
    EXPECT_EQ(t2.postgap, 75u);
    EXPECT_EQ(s.tracks[2].number, 4);
    EXPECT_EQ(s.tracks[2].sector_size, 0u);  // 2448 unknown
    // A track belongs to the FILE line last read before it, here b.bin at position 1.
    EXPECT_EQ(s.tracks[2].file_index, 1u);
    EXPECT_EQ(s.tracks[3].sector_size, 0u);  // CDG
    EXPECT_EQ(s.tracks[4].sector_size, 2048u);
    // Two tracks have a sector size of 0, yet the sheet as a whole stays usable: an unknown size
    // is recorded on its track and does not refuse the sheet.
    EXPECT_TRUE(s.usable());
    EXPECT_EQ(s.data_file_index(), 0u);
}

TEST(CueSheet, FindsFileWhoseNameDiffersInCase) {
    TempDir dir("cue_case");
    write_text(dir / "TRACK 01.BIN", "x");
    write_text(dir / "t.cue", "FILE \"Track 01.bin\" BINARY\n TRACK 01 MODE2/2352\n  INDEX 01 00:00:00\n");
    CueSheet s = parse_cue_sheet(dir / "t.cue");
    ASSERT_EQ(s.files.size(), 1u);
    EXPECT_TRUE(s.files[0].exists);
    // The resolved path carries the spelling found on disk, not the one in the sheet, so it can be
    // opened on a file system that tells case apart.
    EXPECT_EQ(s.files[0].path.filename(), "TRACK 01.BIN");
    // Backslashes in the name are folder separators.
    fs::create_directory(dir / "sub");
    write_text(dir / "sub" / "data.bin", "x");
    // Both rules apply together here: the name is split at the backslash, and its last part is
    // then matched without regard to case.
    EXPECT_EQ(resolve_cue_relative_file(dir.path, "sub\\DATA.BIN"), dir.path / "sub" / "data.bin");
}

TEST(CueSheet, CommandsAreTheFirstWordOfTheirLine) {
    TempDir dir("cue_commands");
    write_text(dir / "a.bin", "x");
    write_text(dir / "b.bin", "x");
    // The word FILE turns up inside remarks, inside quotes, at the start of "Profile" and as part
    // of FILES. None of these may add a file, which is why exactly two are expected below; a plain
    // search for the word would find more.
    write_text(dir / "c.cue",
               "REM COMMENT \"see FILE \"x.bin\" BINARY\"\r\n"
               "REM FILE \"y.bin\" BINARY\r\n"
               "TITLE \"Profile\"\r\n"
               "FILE \"a.bin\" BINARY\r\n"
               "  TRACK 01 MODE2/2352\r\n"
               "    TITLE \"Profile of a track\"\r\n"
               "    INDEX 01 00:00:00\r\n"
               "\tfile \"b.bin\" binary\r\n"  // commands are matched whatever their case
               "  TRACK 02 AUDIO\r\n"
               "    PERFORMER \"FILE\"\r\n"
               "    INDEX 01 00:00:00\r\n"
               "FILES \"z.bin\" BINARY\r\n");  // no such command
    CueSheet s = parse_cue_sheet(dir / "c.cue");
    ASSERT_EQ(s.files.size(), 2u);
    EXPECT_EQ(s.files[0].name, "a.bin");
    EXPECT_EQ(s.files[1].name, "b.bin");
    ASSERT_EQ(s.tracks.size(), 2u);
    EXPECT_TRUE(s.tracks[1].audio);
    // The tab-indented, lower-case file line must have taken effect before TRACK 02, or this track
    // would still point at a.bin.
    EXPECT_EQ(s.tracks[1].file_index, 1u);
    EXPECT_TRUE(s.usable());
}

TEST(CueSheet, OnlyASmallRegularFileIsReadAsACueSheet) {
    TempDir dir("cue_inputs");
    write_text(dir / "a.bin", "x");
    const std::string sheet = "FILE \"a.bin\" BINARY\n TRACK 01 MODE2/2352\n  INDEX 01 00:00:00\n";
    // A FIFO is never opened (opening one for reading waits for a writer).
    psx_test::FifoFeeder fifo(dir / "pipe.cue", sheet);
    ASSERT_TRUE(fifo.made());
    CueSheet s = parse_cue_sheet(dir / "pipe.cue");
    EXPECT_FALSE(s.readable);
    EXPECT_TRUE(s.files.empty());
    EXPECT_FALSE(fifo.opened());
    // A file far larger than any cue sheet is not read into memory.
    write_text(dir / "huge.cue", sheet + std::string(2u << 20, ' ') + "\n");
    // The padding is 2 MiB of spaces here and 64 KiB in the next sheet. The size limit must lie
    // between the two; its exact value is not pinned. The second sheet being usable shows that
    // trailing blanks alone are no reason to refuse.
    EXPECT_FALSE(parse_cue_sheet(dir / "huge.cue").readable);
    write_text(dir / "fine.cue", sheet + std::string(64 << 10, ' ') + "\n");
    EXPECT_TRUE(parse_cue_sheet(dir / "fine.cue").usable());
}

TEST(CueSheet, MissingFileIsUnreadable) {
    // A path that does not exist gives back an ordinary CueSheet with readable false, so callers
    // test the flags and need no exception handler.
    CueSheet s = parse_cue_sheet("/nonexistent/x.cue");
    EXPECT_FALSE(s.readable);
    EXPECT_FALSE(s.usable());
}

TEST(CueSheet, ExtensionComparisonIgnoresCase) {
    EXPECT_TRUE(path_has_extension_ci("a/b.CuE", ".cue"));
    // The whole extension has to match: ".cues" merely begins with ".cue".
    EXPECT_FALSE(path_has_extension_ci("a/b.cues", ".cue"));
    EXPECT_FALSE(path_has_extension_ci("a/b", ".cue"));
}

TEST(DiscPath, BinSwapsToOwningCue) {
    TempDir dir("path_swap");
    write_text(dir / "game.bin", "x");
    write_text(dir / "game (Track 2).bin", "x");
    write_text(dir / "game.cue",
               "FILE \"game.bin\" BINARY\n TRACK 01 MODE2/2352\n  INDEX 01 00:00:00\n"
               "FILE \"game (Track 2).bin\" BINARY\n TRACK 02 AUDIO\n  INDEX 01 00:00:00\n");
    DiscPathResolution r = resolve_disc_path(dir / "game.bin");
    EXPECT_TRUE(r.mount_is_cue && r.swapped_to_cue);
    EXPECT_EQ(r.mount_path, dir / "game.cue");
    // Two paths come back: the cue is what gets mounted, while data_path still names the image
    // that holds the data track.
    EXPECT_EQ(r.data_path, dir / "game.bin");
    EXPECT_EQ(r.message,
              "Mounting \"game.cue\" instead of \"game.bin\" so the disc's 2 tracks (including CD audio) are available.");
    // The second track's file, found through a cue of another stem.
    fs::rename(dir / "game.cue", dir / "other.cue");
    r = resolve_disc_path(dir / "game (Track 2).bin");
    EXPECT_EQ(r.mount_path, dir / "other.cue");
    // The path asked for was the audio track's file, but data_path is the file of the data track,
    // whichever file of the set the caller picked.
    EXPECT_EQ(r.data_path, dir / "game.bin");
}

TEST(DiscPath, SingleTrackCueSwapsWithoutMessage) {
    TempDir dir("path_single");
    write_text(dir / "g.img", "x");
    write_text(dir / "g.cue", "FILE \"g.img\" BINARY\n TRACK 01 MODE2/2352\n  INDEX 01 00:00:00\n");
    DiscPathResolution r = resolve_disc_path(dir / "g.img");
    // The swap happens just as for a disc of several tracks. Only the message is left out, as
    // there are no further tracks to tell the player about.
    EXPECT_TRUE(r.swapped_to_cue);
    EXPECT_EQ(r.mount_path, dir / "g.cue");
    EXPECT_TRUE(r.message.empty());
    // A lone image without a cue stays as it is.
    write_text(dir / "lone.iso", "x");
    r = resolve_disc_path(dir / "lone.iso");
    EXPECT_FALSE(r.swapped_to_cue);
    EXPECT_EQ(r.mount_path, dir / "lone.iso");
}

TEST(DiscPath, UnusableCueMessages) {
    TempDir dir("path_bad");
    // Each sheet is written to the same g.cue. No image with the stem g exists in this folder, so
    // the resolver has nothing to fall back to and the message is the refusal itself. The first
    // row's g.wav is missing as well, yet the payload type is what gets reported.
    struct Case {
        const char* cue_text;
        std::string expect;
    } cases[] = {
        {"FILE \"g.wav\" WAVE\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\n",
         "The cue sheet \"g.cue\" references a non-BINARY track payload (WAVE/MP3), which has no fixed sector geometry and cannot be mounted."},
        {"FILE \"a.bin\" BINARY\n TRACK 01 MODE2/2352\n  INDEX 01 00:00:00\nFILE \"b.bin\" BINARY\n TRACK 02 AUDIO\n  INDEX 01 00:00:00\n",
         "The cue sheet \"g.cue\" references files that are not next to it: \"a.bin\", \"b.bin\"."},
        {"REM nothing\n", "The cue sheet \"g.cue\" names no FILE."},
        // A line of the sheet that does not read refuses the sheet, named
        // (its control bytes shown as '?'), even when its files are there.
        {"FILE \"t.bin\" BINARY\n TRACK 01 MODE2/2352\n  INDEX zz 00:00:00\n",
         "The cue sheet \"g.cue\" cannot be used: line 3, \"INDEX zz 00:00:00\", is no INDEX: it needs a number 00..99 "
         "and a time mm:ss:ff, with seconds under 60 and frames under 75."},
        {"FILE \"t.bin\" BINARY\n TRACK 01 MODE2/2352\n  INDEX 01 00:60:00\n",
         "The cue sheet \"g.cue\" cannot be used: line 3, \"INDEX 01 00:60:00\", is no INDEX: it needs a number 00..99 "
         "and a time mm:ss:ff, with seconds under 60 and frames under 75."},
        {"FILE \"t.bin\" BINARY\n TRACK 01 MODE2/2352\n  INDEX 01 00:02:75\n",
         "The cue sheet \"g.cue\" cannot be used: line 3, \"INDEX 01 00:02:75\", is no INDEX: it needs a number 00..99 "
         "and a time mm:ss:ff, with seconds under 60 and frames under 75."},
        {"FILE \"t.bin\" BINARY\n TRACK 01 MODE2/2352\n  INDEX 01 00:02:75\x1b[2J\n",
         "The cue sheet \"g.cue\" cannot be used: line 3, \"INDEX 01 00:02:75?[2J\", is no INDEX: it needs a number "
         "00..99 and a time mm:ss:ff, with seconds under 60 and frames under 75."},
        {"FILE \"t.bin\" BINARY\n TRACK one MODE2/2352\n  INDEX 01 00:00:00\n",
         "The cue sheet \"g.cue\" cannot be used: line 2, \"TRACK one MODE2/2352\", is no TRACK: it needs a number "
         "01..99 and a type such as MODE2/2352 or AUDIO."},
        {"FILE \"t.bin\" BINARY\n TRACK 01 AUDIO\n  PREGAP 2s\n  INDEX 01 00:00:00\n",
         "The cue sheet \"g.cue\" cannot be used: line 3, \"PREGAP 2s\", is no PREGAP: it needs a time mm:ss:ff, with "
         "seconds under 60 and frames under 75."},
    };
    // With t.bin present, the rows that name it can fail only on their malformed line, not on a
    // missing file.
    write_text(dir / "t.bin", "x");
    for (const Case& c : cases) {
        write_text(dir / "g.cue", c.cue_text);
        DiscPathResolution r = resolve_disc_path(dir / "g.cue");
        EXPECT_EQ(r.message, c.expect);
        EXPECT_EQ(r.mount_path, dir / "g.cue");
        // The path still names the cue after a refusal, so callers must look at mount_is_cue and
        // not judge by the extension of mount_path.
        EXPECT_FALSE(r.mount_is_cue);
    }
    DiscPathResolution r = resolve_disc_path(dir / "missing.cue");
    EXPECT_EQ(r.message, "The cue sheet \"missing.cue\" could not be read.");
}

TEST(DiscPath, UnusableCueFallsBackToDataFileOfItsStem) {
    TempDir dir("path_fallback");
    write_text(dir / "g.cue", "REM a cue that names no file\n");
    write_text(dir / "G.ISO", "x");  // stem match needs the exact stem
    // The stem must match exactly but the extension may be in any case: "g.Img" qualifies for
    // "g.cue", while "G.ISO" does not because of its capital G.
    write_text(dir / "g.Img", "x");
    DiscPathResolution r = resolve_disc_path(dir / "g.cue");
    EXPECT_TRUE(r.fell_back);
    EXPECT_EQ(r.mount_path, dir / "g.Img");
    EXPECT_EQ(r.message,
              "The cue sheet \"g.cue\" does not resolve to a usable BINARY payload; falling back to \"g.Img\". CD "
              "audio tracks described by the cue will not be available.");
}

// A cue whose track files are not all there is refused, whichever track's
// file is missing: nothing else is mounted in its place.
TEST(DiscPath, ACueWithAMissingTrackFileIsRefused) {
    TempDir dir("path_missing");
    // Both images share the cue's stem and would do as a fallback, so the refusals below show that
    // a missing track file rules the fallback out, unlike a sheet that names no file.
    write_text(dir / "g.bin", "x");
    write_text(dir / "g.Img", "x");
    const struct {
        const char* cue;
        const char* message;
    } cases[] = {
        {"FILE \"g.bin\" BINARY\n TRACK 01 MODE2/2352\n  INDEX 01 00:00:00\nFILE \"t2.bin\" BINARY\n TRACK 02 AUDIO\n  INDEX 01 00:00:00\n",
         "The cue sheet \"g.cue\" references files that are not next to it: \"t2.bin\"."},
        {"FILE \"t1.bin\" BINARY\n TRACK 01 MODE2/2352\n  INDEX 01 00:00:00\nFILE \"g.bin\" BINARY\n TRACK 02 AUDIO\n  INDEX 01 00:00:00\n",
         "The cue sheet \"g.cue\" references files that are not next to it: \"t1.bin\"."},
    };
    for (const auto& c : cases) {
        write_text(dir / "g.cue", c.cue);
        const DiscPathResolution r = resolve_disc_path(dir / "g.cue");
        EXPECT_FALSE(r.fell_back);
        EXPECT_FALSE(r.mount_is_cue);
        EXPECT_EQ(r.mount_path, dir / "g.cue");
        EXPECT_EQ(r.message, c.message);
    }
}

TEST(DiscPath, AFifoCueBesideTheImageIsNotOpened) {
    TempDir dir("path_fifo");
    write_text(dir / "game.bin", "x");
    // The text names game.bin, so a resolver that read this pipe while looking for the owning cue
    // would swap to it, or could wait on it.
    psx_test::FifoFeeder fifo(dir / "unrelated.cue", "FILE \"game.bin\" BINARY\n TRACK 01 MODE2/2352\n  INDEX 01 00:00:00\n");
    ASSERT_TRUE(fifo.made());
    const DiscPathResolution r = resolve_disc_path(dir / "game.bin");
    EXPECT_FALSE(r.swapped_to_cue);
    EXPECT_EQ(r.mount_path, dir / "game.bin");
    EXPECT_FALSE(fifo.opened());
}

TEST(DiscPath, ChdAndEmptyPathUnchanged) {
    // The file does not exist, and still no message is given: a CHD path is handed back as it
    // came, with the extension recognised in capitals too.
    DiscPathResolution r = resolve_disc_path("/x/y.CHD");
    EXPECT_EQ(r.mount_path, "/x/y.CHD");
    EXPECT_TRUE(r.message.empty());
    // An empty path stays empty and does not turn into the current folder.
    r = resolve_disc_path("");
    EXPECT_TRUE(r.mount_path.empty());
}
