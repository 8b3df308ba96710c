// Derived discs built by the real xdelta3 decoder: a multi-track cue keeps
// every track with the data FILE patched, and hostile patches (one naming
// an outside compressor, one expanding past the expected size, one that
// never ends) are refused or stopped without leaving a file behind.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

#include "disc/iso_reader.h"
#include "mods/mod_runtime.h"
#include "mods/runtime_mods.h"
#include "platform/child_process.h"
#include "tests/support/run_process.h"
#include "psx_checksum.h"
#include "runtime/disc/disc_fixtures.h"
#include "tests/runtime/mods/mod_tree.h"

using namespace KestruneV4;
namespace fs = std::filesystem;
using ::testing::HasSubstr;
using modtest::Tree;

namespace {

// Builds a small two-track disc, encodes a patch against its data file with xdelta3, installs a
// package naming that patch, and commits the plan so that the runtime decodes it. Each test
// supplies the output size and hash for the manifest, so it can declare something other than what
// the patch yields. Tests that succeed open the mounted disc and compare raw sectors; refused ones
// check the error text and that the cache holds no files. Encoding uses this fixed path, while
// decoding follows the KESTRUNE_XDELTA3 variable, so a test can swap the decoder without affecting
// how its patch is made.
const char* kXdelta = "/usr/bin/xdelta3";

// Hashes the file's bytes as they lie on disk. The 32 digest bytes become 64 hex digits plus a
// terminator, hence 65. A file that cannot be hashed gives an empty string.
std::string raw_sha(const fs::path& p) {
    uint8_t d[32];
    char hex[65];
    if (psx_sha256_file(p.c_str(), d) != 0) return "";
    psx_sha256_hex(d, hex);
    return hex;
}

// Holds the stock disc and the patched data track the tests expect. The paths build on the base
// class's directory, which exists by the time these members are initialised. The target has the
// stock image's size and differs only inside sector 35.
struct DerivedTree : Tree {
    fs::path cue = dir.path / "stock" / "Game.cue";
    fs::path data = dir.path / "stock" / "Track 01.bin";
    fs::path audio = dir.path / "stock" / "Track 02.bin";
    fs::path work = dir.path / "work";
    disc_test::Bytes target;

    DerivedTree() {
        fs::create_directories(cue.parent_path());
        fs::create_directories(work);
        const disc_test::Bytes iso = disc_test::build_iso("GAME", {{"SYSTEM.CNF", disc_test::text("BOOT = x\n")}}, 40);
        const disc_test::Bytes raw = disc_test::to_raw_mode2(iso);
        disc_test::write_file(data, raw);
        disc_test::write_file(audio, disc_test::audio_sectors(20, 5));
        disc_test::write_text(cue,
                              "FILE \"Track 01.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
                              "FILE \"Track 02.bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n");
        target = raw;
        // A raw Mode 2 sector begins with 12 sync, 4 header and 8 subheader bytes, so offset 24 is
        // the start of its data. The change covers 64 bytes from 35 * 2352 + 24 = 82344, with
        // values 0xA0 to 0xDF.
        for (size_t i = 0; i < 64; ++i) target[35 * 2352 + 24 + i] = uint8_t(0xA0 + i);
    }

    // Encodes a patch from the stock data file to `to` and installs a legacy
    // package naming it with the given expected output.
    void add_package(const fs::path& to, int64_t output_size, const std::string& output_sha,
                     const std::string& patch_name = "d.vcdiff") {
        const fs::path patch = work / patch_name;
        std::string log;
        // The stock data file is the source (-s), so the patch can only be decoded against that
        // same image. This helper has to return void because the ASSERT macros return without a
        // value.
        ASSERT_EQ(psx_test::run_process({kXdelta, "-e", "-f", "-s", data.string(), to.string(), patch.string()}, &log), 0)
            << log;
        const fs::path pkg = add("dd", "[[derived_disc]]\nkind = \"vcdiff\"\npatch = \"" + patch_name +
                                           "\"\npatch_sha256 = \"" +
                                           raw_sha(patch) + "\"\noutput_size = " + std::to_string(output_size) +
                                           "\noutput_sha256 = \"" + output_sha + "\"\n");
        // The patch must sit beside the manifest under the name written there, before start()
        // loads the package.
        fs::copy_file(patch, pkg / patch_name, fs::copy_options::overwrite_existing);
        std::string err;
        ASSERT_TRUE(start(&err)) << err;
        // The manifest declares no feature to switch, so the package is enabled as a whole.
        ASSERT_TRUE(state().manager.set_enabled("dd", true, &err)) << err;
    }

    void expect_no_cache_files() {
        std::error_code ec;
        // With an error code, a cache directory that does not exist gives an empty loop instead of
        // an exception, and so counts as nothing left behind.
        for (const auto& e : fs::directory_iterator(mods / "cache", ec)) ADD_FAILURE() << "left behind: " << e.path();
    }
};

// Selects the decoder for one test and undoes it when the scope ends, also when an ASSERT returns
// early. The variable and the time limit are process-wide, and the limit set by the test with the
// endless decoder would otherwise carry over to later ones.
struct XdeltaEnv {
    XdeltaEnv() { setenv("KESTRUNE_XDELTA3", kXdelta, 1); }
    ~XdeltaEnv() {
        unsetenv("KESTRUNE_XDELTA3");
        g_derived_disc_timeout_ms = 0;
    }
};

}  // namespace

TEST(DerivedDisc, MultiTrackCueKeepsEveryTrackWithTheDataFilePatched) {
    XdeltaEnv env;
    DerivedTree t;
    const fs::path to = t.work / "target.bin";
    disc_test::write_file(to, t.target);
    t.add_package(to, int64_t(t.target.size()), raw_sha(to));
    std::string err;
    ASSERT_TRUE(mod_runtime_commit(t.cue, &err, true)) << err;
    // The mounted path is a cue sheet and not the patched data file alone, since a single data
    // file could not bring the audio track along.
    const fs::path mounted = mod_runtime_effective_disc_path();
    EXPECT_EQ(mounted.extension(), ".cue");

    PS1::ISOReader reader;
    ASSERT_TRUE(reader.Open(mounted.string()));
    ASSERT_EQ(reader.TrackCount(), 2u);
    EXPECT_TRUE(reader.TrackIsAudio(2));
    uint8_t sector[2352];
    ASSERT_TRUE(reader.ReadRawSector(35, sector));
    EXPECT_EQ(std::memcmp(sector, t.target.data() + 35 * 2352, 2352), 0) << "the data track is the patched one";
    const disc_test::Bytes audio = disc_test::read_all(t.audio);
    // Sector 3 of the track is compared with byte 3 * 2352 = 7056 of the audio file, so a wrong
    // track start shows up as well.
    ASSERT_TRUE(reader.ReadRawSector(reader.TrackStartLBA(2) + 3, sector));
    EXPECT_EQ(std::memcmp(sector, audio.data() + 3 * 2352, 2352), 0) << "the audio track is kept";
    // Rebuilds the stock image from the constructor's inputs and compares the first byte that the
    // target changes to 0xA0; a patch applied in place would show here.
    EXPECT_EQ(disc_test::read_all(t.data)[35 * 2352 + 24], disc_test::to_raw_mode2(disc_test::build_iso(
                                                                "GAME", {{"SYSTEM.CNF", disc_test::text("BOOT = x\n")}},
                                                                40))[35 * 2352 + 24])
        << "the stock image is untouched";
}

// A patch file named like a disc image (delta.bin) is checked by its own
// bytes, and the decoder the set-up installs is found with no variable set.
TEST(DerivedDisc, APatchNamedLikeAnImageIsDecodedByTheSystemDecoder) {
    unsetenv("KESTRUNE_XDELTA3");
    DerivedTree t;
    const fs::path to = t.work / "target.bin";
    disc_test::write_file(to, t.target);
    t.add_package(to, int64_t(t.target.size()), raw_sha(to), "delta.bin");
    std::string err;
    ASSERT_TRUE(mod_runtime_commit(t.cue, &err, true)) << err;
    PS1::ISOReader reader;
    ASSERT_TRUE(reader.Open(mod_runtime_effective_disc_path().string()));
    uint8_t sector[2352];
    ASSERT_TRUE(reader.ReadRawSector(35, sector));
    EXPECT_EQ(std::memcmp(sector, t.target.data() + 35 * 2352, 2352), 0);
}

TEST(DerivedDisc, APatchNamingAnOutsideCompressorIsRefused) {
    XdeltaEnv env;
    DerivedTree t;
    // A gzip'd target makes the encoder record "gzip" for the decoder to
    // recompress with.
    const fs::path plain = t.work / "target.bin";
    disc_test::write_file(plain, t.target);
    std::string log;
    // The path is passed as $0, so the shell script needs no quoting of its own for it. With -c
    // the plain file stays and the compressed copy goes to target.bin.gz.
    ASSERT_EQ(psx_test::run_process({"sh", "-c", "gzip -c \"$0\" > \"$0.gz\"", plain.string()}, &log), 0) << log;
    const fs::path gz = t.work / "target.bin.gz";
    t.add_package(gz, int64_t(fs::file_size(gz)), raw_sha(gz));
    // An outside program the patch names must never run.
    const fs::path bin = t.work / "bin";
    fs::create_directories(bin);
    const fs::path marker = t.work / "gzip-ran";
    std::ofstream(bin / "gzip") << "#!/bin/sh\ntouch \"" << marker.string() << "\"\ncat\n";
    fs::permissions(bin / "gzip", fs::perms::owner_all);
    const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (bin.string() + ":" + old_path).c_str(), 1);
    // xdelta3 also takes extra arguments from this variable, so the refusal has to hold with one
    // set in the caller's environment.
    setenv("XDELTA", "-R0", 1);
    std::string err;
    // The result is kept so that the environment can be put back before the checks.
    const bool ok = mod_runtime_commit(t.cue, &err, true);
    setenv("PATH", old_path.c_str(), 1);
    unsetenv("XDELTA");
    EXPECT_FALSE(ok);
    // The uncompressed output is larger than the compressed file the
    // manifest expects: stopped at the size limit.
    EXPECT_THAT(err, HasSubstr("trusted xdelta3 decoder stopped: the patch expands past the expected"));
    EXPECT_FALSE(fs::exists(marker)) << "the decoder ran an outside compressor";
    t.expect_no_cache_files();
}

TEST(DerivedDisc, AnOutputPastTheExpectedSizeIsStopped) {
    XdeltaEnv env;
    DerivedTree t;
    disc_test::Bytes big = t.target;
    big.resize(big.size() * 3, 0x5A);
    const fs::path to = t.work / "big.bin";
    disc_test::write_file(to, big);
    // The hash is the true one for the tripled output and only the declared size is too small, so
    // the size limit is what must stop the decoder.
    t.add_package(to, int64_t(t.target.size()), raw_sha(to));
    std::string err;
    EXPECT_FALSE(mod_runtime_commit(t.cue, &err, true));
    EXPECT_EQ(err, "trusted xdelta3 decoder stopped: the patch expands past the expected " +
                       std::to_string(t.target.size()) + " bytes");
    t.expect_no_cache_files();
}

TEST(DerivedDisc, ADecoderThatNeverEndsIsStopped) {
    XdeltaEnv env;
    DerivedTree t;
    const fs::path to = t.work / "target.bin";
    disc_test::write_file(to, t.target);
    t.add_package(to, int64_t(t.target.size()), raw_sha(to));
    const fs::path hang = t.work / "hang-xdelta3";
    // One byte every 50 ms makes about 8 bytes within the 400 ms limit, far below the expected
    // size, so the time limit acts and not the size limit.
    std::ofstream(hang) << "#!/bin/sh\nwhile :; do printf x; sleep 0.05; done\n";
    fs::permissions(hang, fs::perms::owner_all);
    setenv("KESTRUNE_XDELTA3", hang.c_str(), 1);
    g_derived_disc_timeout_ms = 400;
    std::string err;
    EXPECT_FALSE(mod_runtime_commit(t.cue, &err, true));
    EXPECT_THAT(err, HasSubstr("trusted xdelta3 decoder did not finish within"));
    t.expect_no_cache_files();
}

TEST(DerivedDisc, CueSourceIsTheDataFileAndOtherImagesStandForThemselves) {
    DerivedTree t;
    std::string err;
    // Starts at 9 so that the expected 0 must have been written by the call.
    uint64_t index = 9;
    EXPECT_EQ(raw_image_path(t.cue, &err, &index), t.data);
    EXPECT_EQ(index, 0u);
    // The upper-case extension, the lower-case and indented keyword and the paths relative to the
    // cue's own folder must all be accepted. The data track is in the second FILE entry, which
    // gives index 1 counting from 0.
    disc_test::write_text(t.dir.path / "audio_first.CUE",
                          "  file \"stock/Track 02.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                          "FILE \"stock/Track 01.bin\" BINARY\n  TRACK 02 MODE2/2352\n    INDEX 01 00:00:00\n");
    EXPECT_EQ(raw_image_path(t.dir.path / "audio_first.CUE", &err, &index), t.data);
    EXPECT_EQ(index, 1u) << "the patch applies to the data track's file";
    // No such file exists here: a path that is not a cue comes back as it is, without being
    // opened.
    EXPECT_EQ(raw_image_path(t.dir.path / "x.iso", &err), t.dir.path / "x.iso");
    EXPECT_TRUE(raw_image_path(t.dir.path / "missing.cue", &err).empty());
    EXPECT_EQ(err, "cannot open disc CUE: " + (t.dir.path / "missing.cue").string());
}
