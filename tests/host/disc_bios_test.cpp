/*
 * Checks the steps that lead to a launch: picking and validating a disc, remembering paths in
 * small files, recognising a BIOS, layering the settings, and writing the exit trace. Most tests
 * build their files in a temporary folder or an InstallTree and call the host functions on them
 * directly. The disc tests share g_disc_serials and g_headless with the code they call, so they
 * clear the table before relying on it and switch headless off at the end. Settings tests fill a
 * HostSession by hand and apply the configuration files to it in launch order.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

#include "host/bios_launch.h"
#include "host/cached_paths.h"
#include "host/disc_launch.h"
#include "host/host_session.h"
#include "install_tree.h"
#include "support/fifo_feeder.h"
#include "platform/host_paths.h"
#include "psx_bus.h"
#include "tests/support/core_memory.h"
#include "tests/support/state_folder.h"

using namespace host_test;
namespace fs = std::filesystem;
using ::testing::HasSubstr;

namespace {

TEST(DiscLaunch, RosterSelection) {
    const std::vector<fs::path> two = {"/a/Disc1.cue", "/b/DISC2.bin"};
    // With one disc in the roster the path from the settings wins. The same holds when the
    // selection is out of range: selections count from 1, so for two discs both 0 and 3 select
    // nothing.
    EXPECT_EQ(resolve_selected_disc({"/a/Disc1.cue"}, 1, "/x/other.iso"), fs::path("/x/other.iso"));
    EXPECT_EQ(resolve_selected_disc(two, 0, "/x/c.iso"), fs::path("/x/c.iso"));
    EXPECT_EQ(resolve_selected_disc(two, 3, "/x/c.iso"), fs::path("/x/c.iso"));
    EXPECT_EQ(resolve_selected_disc(two, 2, ""), fs::path("/b/DISC2.bin"));
    // The path is kept if its file name without extension matches the selected disc, ignoring
    // case: disc2.cue stands for DISC2.bin kept elsewhere. disc1.cue belongs to another disc, so
    // the selection wins and the roster's own path is returned.
    EXPECT_EQ(resolve_selected_disc(two, 2, "/elsewhere/disc2.cue"), fs::path("/elsewhere/disc2.cue"));
    EXPECT_EQ(resolve_selected_disc(two, 2, "/elsewhere/disc1.cue"), fs::path("/b/DISC2.bin"));
    // Unlike the selection, this index counts from 0, and -1 means no match. An empty path matches
    // nothing.
    EXPECT_EQ(roster_index_for_disc(two, "/z/disc2.iso"), 1);
    EXPECT_EQ(roster_index_for_disc(two, ""), -1);
    EXPECT_EQ(roster_index_for_disc(two, "/z/disc3.iso"), -1);
}

TEST(DiscLaunch, RegionLabels) {
    // Case does not matter and neither does what follows the prefix. "lsp" is complete with three
    // letters, while "SLU" is a cut-off prefix and gets no label.
    const std::pair<const char*, const char*> cases[] = {
        {"lsp", "(USA)"},   {"SLUS-00001", "(USA)"}, {"sles_123.45", "(Europe)"}, {"SCPS-1", "(Japan)"},
        {"SL", ""},         {"ABCD-1", ""},           {"SLU", ""},
    };
    for (const auto& [serial, label] : cases) EXPECT_EQ(region_label_from_serial(serial), label) << serial;
}

TEST(DiscLaunch, SerialExpectationsAndValidation) {
    psx_test::TempDir tmp("disc");
    write_bytes(tmp.path / "Game.iso", game_iso());
    // Forty sectors of zeros reach past sector 16, where ISO 9660 puts its first volume
    // descriptor, so the check has a sector to look at and finds no CD001 there.
    write_bytes(tmp.path / "noiso.bin", std::vector<uint8_t>(40 * 2048, 0));
    g_disc_serials.clear();
    // With an empty table the serial passed in is the one expected.
    EXPECT_EQ(expected_serial_for_disc(tmp.path / "Game.iso", "SLES-99999"), "SLES-99999");

    DiscImageCheck c = validate_disc_image(tmp.path / "Game.iso", kSerial);
    EXPECT_TRUE(c.opened && c.header_found && c.serial_ok);
    c = validate_disc_image(tmp.path / "Game.iso", "SLES-99999");
    EXPECT_FALSE(c.serial_ok);
    EXPECT_THAT(c.message, HasSubstr("does not contain the expected game ID SLES-99999"));

    // A table that does not name the image expects no serial at all.
    g_disc_serials["OTHER"] = "SLES-99999";
    EXPECT_EQ(expected_serial_for_disc(tmp.path / "Game.iso", "SLES-99999"), "");
    // The same image and serial failed above. Validation looks the serial up in the table itself,
    // so the unlisted image now has nothing to be compared with.
    EXPECT_TRUE(validate_disc_image(tmp.path / "Game.iso", "SLES-99999").serial_ok);
    g_disc_serials.clear();

    g_headless = true;  // reports go to stderr only
    testing::internal::CaptureStderr();
    EXPECT_FALSE(validate_disc_for_launch(tmp.path / "noiso.bin", ""));  // no disc file system: refused
    EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("Not a Disc Image: No ISO9660 CD001 header"));
    EXPECT_FALSE(validate_disc_for_launch(tmp.path / "missing.iso", ""));
    fs::path out;
    // With g_headless still set, the picker must return false and not wait for a choice. The
    // filter is a label and a pattern, each ended by a null, and the literal's own null closes the
    // list.
    EXPECT_FALSE(pick_runtime_file("Select", "All\0*.*\0", out, "--disc"));
    g_headless = false;
}

// A disc that fails verification says so, naming the file and the reason,
// even when its header is fine and no serial is expected.
TEST(DiscLaunch, VerificationFailuresNameTheFileAndTheReadersReason) {
    if (disc_test::chdman_path().empty()) GTEST_SKIP() << "chdman (Debian package mame-tools) is not installed";
    psx_test::TempDir tmp("disc_verify");
    // 300 sectors, 614400 bytes, of noise. Data that compressed well would leave too little in the
    // CHD to damage. The fixed seed gives the same bytes on each run.
    std::vector<uint8_t> noise(300 * 2048);
    uint32_t x = 12345;
    for (uint8_t& b : noise) b = uint8_t((x = x * 1103515245u + 12345u) >> 24);  // incompressible, no repeats
    const std::vector<uint8_t> iso =
        disc_test::build_iso("VERIFY", {{"SYSTEM.CNF", disc_test::text("BOOT = cdrom:\\SLES_123.45;1\n")},
                                        {"SLES_123.45", disc_test::psx_exe(no_game_code())},
                                        {"NOISE.DAT", noise}});
    // Raw sectors are 2352 bytes long, which has to agree with the MODE2/2352 track in the cue
    // sheet that chdman reads.
    disc_test::write_file(tmp.path / "g.bin", disc_test::to_raw_mode2(iso));
    disc_test::write_text(tmp.path / "g.cue", "FILE \"g.bin\" BINARY\n TRACK 01 MODE2/2352\n  INDEX 01 00:00:00\n");
    ASSERT_EQ(disc_test::make_chd(tmp.path / "g.cue", tmp.path / "g.chd", "cdzl"), "");
    std::vector<uint8_t> chd = disc_test::read_all(tmp.path / "g.chd");
    // Damage hunks in the middle of the noise, far from the disc's header
    // and from the path table after the last file, which the BIOS reads at
    // every open. Hunks lie between the map and the metadata or behind both,
    // as chdman wrote the file.
    auto be64 = [&](size_t o) {
        uint64_t v = 0;
        for (int i = 0; i < 8; ++i) v = (v << 8) | chd[o + size_t(i)];
        return v;
    };
    // Takes the gap between the two structures, less 2048 bytes after the first. If they lie close
    // together, the hunks come behind both. With positions 124 and 700, lo is 2172 and hi 700, so
    // lo becomes 2748 and hi the file size. lo must be set first, as it uses the old hi.
    uint64_t lo = std::min(be64(40), be64(48)) + 2048, hi = std::max(be64(40), be64(48));
    if (hi < lo + 4096) lo = hi + 2048, hi = chd.size();
    // Copied before any damage, so end.chd is hurt in its last quarter alone and late.chd in its
    // third quarter alone.
    std::vector<uint8_t> end = chd;
    // XOR with a nonzero value changes every byte it touches, and a step of 61 bytes spreads the
    // damage over the whole quarter.
    for (uint64_t p = lo + (hi - lo) / 2; p < lo + (hi - lo) * 3 / 4; p += 61) chd[p] ^= 0xA5;
    disc_test::write_file(tmp.path / "late.chd", chd);
    // The last hunks, the path table's among them: the BIOS could open no
    // file on that disc, and the launch says so.
    for (uint64_t p = lo + (hi - lo) * 3 / 4; p < hi; p += 61) end[p] ^= 0xA5;
    disc_test::write_file(tmp.path / "end.chd", end);
    // Breaks the tag at the start of the file, so this image is refused as no CHD at all, before
    // its damaged hunks matter.
    chd[0] = 'X';
    disc_test::write_file(tmp.path / "bad.chd", chd);

    g_disc_serials.clear();
    g_headless = true;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(validate_disc_for_launch(tmp.path / "late.chd", ""));  // warned, but run
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "the warning waits for the launch's fate";
    // The warning promises a run only to a launch that goes on.
    for (bool launching : {true, false}) {
        // Validated anew in each round, because a report uses the warning up. The first round thus
        // follows two validations and must still print one warning, which the find and rfind
        // comparison below proves.
        ASSERT_TRUE(validate_disc_for_launch(tmp.path / "late.chd", ""));
        testing::internal::CaptureStderr();
        disc_warning_report(launching);
        disc_warning_report(launching);  // told once
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_THAT(err, HasSubstr("Disc Image Warning: "));
        EXPECT_THAT(err, HasSubstr("is corrupt"));
        EXPECT_THAT(err, HasSubstr((tmp.path / "late.chd").string()));
        EXPECT_EQ(err.find("Disc Image Warning"), err.rfind("Disc Image Warning"));
        EXPECT_EQ(err.find("The runtime will try to run it anyway.") != std::string::npos, launching) << err;
    }
    std::string err;
    testing::internal::CaptureStderr();
    // Damage alone does not decide: late.chd was allowed to run, while this one is refused because
    // its path table is unreadable.
    EXPECT_FALSE(validate_disc_for_launch(tmp.path / "end.chd", ""));
    err = testing::internal::GetCapturedStderr();
    EXPECT_THAT(err, HasSubstr("Disc Image Unusable: The disc's path table cannot be read from the image (at sector "));
    EXPECT_THAT(err, HasSubstr((tmp.path / "end.chd").string()));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(validate_disc_for_launch(tmp.path / "bad.chd", ""));
    err = testing::internal::GetCapturedStderr();
    EXPECT_THAT(err, HasSubstr("Disc Image Unreadable: "));
    EXPECT_THAT(err, HasSubstr("not a CHD"));
    EXPECT_THAT(err, HasSubstr((tmp.path / "bad.chd").string()));

    testing::internal::CaptureStderr();
    EXPECT_FALSE(validate_disc_for_launch(tmp.path / "missing.chd", ""));
    EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("Disc Image Not Found: "));
    g_headless = false;
}

// The files live next to the running program: here the test program, with
// names of this test's own.
TEST(CachedPaths, FormatAndAnchoring) {
    const fs::path dir = exe_dir_from_argv(nullptr);
    // The process id keeps two runs from the same program folder off each other's files.
    const std::string tag = "cached_" + std::to_string(::getpid());
    const std::string bios_cfg = tag + "_bios.cfg", disc_cfg = tag + "_disc.cfg";
    // Removes the files however the test ends. The error_code overloads do not throw if a file is
    // missing, which matters inside a destructor.
    struct Cleanup {
        fs::path a, b;
        ~Cleanup() {
            std::error_code ec;
            fs::remove(a, ec);
            fs::remove(b, ec);
        }
    } cleanup{dir / bios_cfg, dir / disc_cfg};

    // The Windows line end must go completely, or the path would end in a carriage return. A
    // relative path is resolved against the program's folder, not the working directory.
    write_text(dir / bios_cfg, "bios/SCPH1001.BIN\r\n");
    EXPECT_EQ(read_cached_path(nullptr, bios_cfg.c_str()), dir / "bios/SCPH1001.BIN");
    // The first line counts; the second is ignored.
    write_text(dir / disc_cfg, "/discs/one.cue\n/discs/two.cue\n");
    EXPECT_EQ(read_cached_path(nullptr, disc_cfg.c_str()), fs::path("/discs/one.cue"));
    EXPECT_EQ(read_cached_path(nullptr, (tag + "_none.cfg").c_str()), fs::path());

    // A path below the program's folder is stored relative to it, so it still holds when the
    // folder is moved; others are stored in full. An empty path leaves a lone line break, which
    // reads back as no path.
    write_cached_path(nullptr, disc_cfg.c_str(), dir / "sub" / "game.cue");
    EXPECT_EQ(read_text(dir / disc_cfg), "sub/game.cue\n");
    write_cached_path(nullptr, disc_cfg.c_str(), "/elsewhere/game.cue");
    EXPECT_EQ(read_text(dir / disc_cfg), "/elsewhere/game.cue\n");
    write_cached_path(nullptr, disc_cfg.c_str(), "");
    EXPECT_EQ(read_text(dir / disc_cfg), "\n");
    EXPECT_EQ(read_cached_path(nullptr, disc_cfg.c_str()), fs::path());
}

TEST(CachedPaths, AFifoInPlaceOfAPathFileIsNotOpened) {
    const fs::path dir = exe_dir_from_argv(nullptr);
    const std::string name = "cached_" + std::to_string(::getpid()) + "_fifo.cfg";
    psx_test::FifoFeeder fifo(dir / name, "/discs/one.cue\n");
    // Without this check the test could pass on nothing, since a missing file also reads as an
    // empty path. For the same reason opened() is asked below.
    ASSERT_TRUE(fifo.made());
    EXPECT_EQ(read_cached_path(nullptr, name.c_str()), fs::path());
    EXPECT_FALSE(fifo.opened());
    // The FIFO lies beside the program, not in a temporary folder that would be cleaned up.
    fs::remove(dir / name);
}

TEST(BiosLaunch, NamesTokensAndMatching) {
    // The token is the file name's last piece after a dash, without extension and in capitals. A
    // dash inside the model name therefore cuts it: SCPH-5501 gives 5501.
    EXPECT_EQ(KestruneV4::bios_model_token("x/zazerazi-scph1001.bin"), "SCPH1001");
    EXPECT_EQ(KestruneV4::bios_model_token("SCPH-5501.BIN"), "5501");
    EXPECT_EQ(KestruneV4::bios_model_token("scph5501.bin"), "SCPH5501");
    // The model is right here; the .txt extension is what rules the file out.
    EXPECT_FALSE(KestruneV4::bios_name_matches("scph1001.txt", "SCPH1001"));
    EXPECT_TRUE(KestruneV4::bios_name_matches("a/dump-scph1001.ROM", "SCPH1001"));

    psx_test::TempDir tmp("bios");
    write_bytes(tmp.path / "bios" / "mine-scph1001.bin", synthetic_bios(BiosKind::Retail));
    // The path asked for does not exist. The search goes on in the bios folder beside it and finds
    // a file whose token is SCPH1001.
    EXPECT_EQ(KestruneV4::resolve_bios_rom(tmp.path / "SCPH1001.BIN"), tmp.path / "bios" / "mine-scph1001.bin");

    uint32_t crc = 0;
    uint64_t len = 0;
    const PsxBiosBackend* b = bios_backend_for_file(tmp.path / "bios" / "mine-scph1001.bin", &crc, &len);
    ASSERT_NE(b, nullptr);
    EXPECT_STREQ(b->image->image_id, "SCPH-TEST");
    // 524288 is 512 * 1024, the size the list of accepted images shows as 512 KB.
    EXPECT_EQ(len, 524288u);
    write_text(tmp.path / "empty.bin", "");
    EXPECT_EQ(bios_backend_for_file(tmp.path / "empty.bin", nullptr, nullptr), nullptr);
    EXPECT_EQ(bios_backend_for_file(tmp.path / "none.bin", nullptr, nullptr), nullptr);
    EXPECT_EQ(bios_accepted_images(), "SCPH-TEST (512 KB)");
}

TEST(BiosLaunch, AFifoInPlaceOfTheBiosIsNotOpened) {
    psx_test::TempDir tmp("bios_fifo");
    const std::vector<uint8_t> rom = synthetic_bios(BiosKind::Retail);
    // The FIFO offers the kind of image that was recognised as a plain file above, so a null
    // result comes from the kind of file and not from its bytes.
    psx_test::FifoFeeder fifo(tmp.path / "SCPH1001.BIN", std::string(rom.begin(), rom.end()));
    ASSERT_TRUE(fifo.made());
    EXPECT_EQ(bios_backend_for_file(tmp.path / "SCPH1001.BIN", nullptr, nullptr), nullptr);
    EXPECT_FALSE(fifo.opened());
}

// Precedence: game.toml < settings.toml < command line < environment.
TEST(Precedence, EachLayerWinsOverTheOneBefore) {
    InstallTree t;
    t.bios();
    const fs::path d1 = t.disc("disc/one.iso"), d2 = t.disc("disc/two.iso");
    // Both files set the same keys to different values, so each result shows which layer it came
    // from.
    t.file("game.toml", game_toml("discs = [\"disc/one.iso\"]\n",
                                  "[runtime]\nmemcard_dir = \"cards_from_game\"\n[video]\nrenderer = \"opengl\"\naspect_ratio = \"16:9\"\nvsync = \"off\"\n"));
    t.file("settings.toml", "[video]\nrenderer = \"software\"\naspect_ratio = \"21:9\"\nvsync = \"vrr\"\n"
                            "[disc]\npath = \"disc/two.iso\"\n[memcard]\ndir = \"cards_from_settings\"\n");
    auto load = [&](std::vector<std::string> args) {
        HostSession s;
        // The session returned keeps argv, so the strings and the pointers must outlive this
        // lambda. The next call refills both, which leaves an earlier session's argv stale.
        static std::vector<std::string> keep;
        keep = args;
        keep.insert(keep.begin(), t.program.string());
        static std::vector<char*> argv;
        argv.clear();
        for (auto& a : keep) argv.push_back(a.data());
        s.argc = int(argv.size());
        s.argv = argv.data();
        s.program_dir = t.dir;
        // Parsed before the files are applied, although it outranks them: the order of calls is
        // not the order of precedence.
        host_parse_command_line(s.argc, s.argv, s.cli);
        s.config_path = (t.dir / "game.toml").string();
        host_apply_game_config(s);
        EXPECT_EQ(host_apply_settings(s), -1);
        return s;
    };
    ::unsetenv("PSX_ASPECT_RATIO");
    ::unsetenv("PSX_VSYNC");
    // With both variables unset, settings.toml decides: 21 and not 16 for the aspect, 0 for
    // software, 2 for "vrr".
    HostSession s = load({});
    EXPECT_EQ(s.renderer, 0);
    EXPECT_EQ(s.aspect_w, 21);
    EXPECT_EQ(s.vsync, 2);
    EXPECT_EQ(s.settings_disc, d2);
    EXPECT_EQ(s.writable_dir, t.dir / "cards_from_settings");
    EXPECT_EQ(s.memcard_dir, t.dir / "cards_from_settings");

    // A relative folder from the command line is also taken from the program's folder, and it is
    // created if missing.
    s = load({"--memcard-dir", "cli_cards", "--disc", d1.string()});
    EXPECT_EQ(s.writable_dir, t.dir / "cli_cards");
    EXPECT_EQ(s.memcard_dir, t.dir / "cli_cards");
    EXPECT_TRUE(fs::is_directory(t.dir / "cli_cards"));
    EXPECT_EQ(*s.cli.disc, d1.string());

    ::setenv("PSX_ASPECT_RATIO", "32:9", 1);
    ::setenv("PSX_VSYNC", "0", 1);
    s = load({});
    EXPECT_EQ(s.aspect_w, 32);
    EXPECT_EQ(s.vsync, 0);
    ::setenv("PSX_ASPECT_RATIO", "16:0", 1);
    s = load({});
    EXPECT_EQ(s.aspect_w, 21) << "a ratio with a zero is ignored";
    ::unsetenv("PSX_ASPECT_RATIO");
    ::unsetenv("PSX_VSYNC");
}

TEST(SettingsValues, SelectedDiscOfAMultiDiscGame) {
    InstallTree t;
    const auto d1 = t.disc("disc/Disc1.iso"), d2 = t.disc("disc/Disc2.iso");
    t.file("game.toml", game_toml("discs = [\"disc/Disc1.iso\", \"disc/Disc2.iso\"]\n"));
    std::string argv0 = t.program.string();
    char* argv[] = {argv0.data(), nullptr};
    // No command line is parsed here, so the disc comes from the two files alone. argv belongs to
    // the test and outlives the sessions.
    auto load = [&](const std::string& settings) {
        t.file("settings.toml", settings);
        HostSession s;
        s.argc = 1;
        s.argv = argv;
        s.program_dir = t.dir;
        s.config_path = (t.dir / "game.toml").string();
        host_apply_game_config(s);
        EXPECT_EQ(host_apply_settings(s), -1);
        return s;
    };
    HostSession s = load("[disc]\nselected = 2\n");
    EXPECT_EQ(s.settings_disc, d2);
    EXPECT_EQ(s.disc_selected, 2);
    s = load("[disc]\nselected = 9\n");
    EXPECT_EQ(s.disc_selected, 2) << "kept within the roster";
    s = load("[disc]\npath = \"disc/Disc2.iso\"\n");
    EXPECT_EQ(s.disc_selected, 2) << "derived from the disc in use";
    EXPECT_EQ(s.settings_disc, d2);
    // With neither a selection nor a path, the first disc of the roster is used.
    s = load("");
    EXPECT_EQ(s.settings_disc, d1);
}

TEST(SettingsValues, HotkeysAndFastForwardAreNormalised) {
    InstallTree t;
    t.file("settings.toml", "[hotkeys]\nrewind_pad = 50\nsave_state_menu_pad = 105\nfast_forward_pad = 0\n"
                            "fast_forward_speed = 2.25\n");
    HostSession s;
    std::string argv0 = t.program.string();
    char* argv[] = {argv0.data(), nullptr};
    s.argc = 1;
    s.argv = argv;
    s.program_dir = t.dir;
    ASSERT_EQ(host_apply_settings(s), -1);
    // The 50 is rewritten to 1272, while 105 and 0 pass unchanged. The speed is rounded to one
    // decimal, with the half going up: 2.25 becomes 2.3.
    EXPECT_EQ(s.hotkey_rewind, 1272u);
    EXPECT_EQ(s.hotkey_save_state_menu, 105u);
    EXPECT_EQ(s.hotkey_fast_forward, 0u);
    EXPECT_DOUBLE_EQ(s.fast_forward_speed, 2.3);
}

TEST(ExitTrace, StackPointerNearZeroIsNotReadAcrossTheWrap) {
    std::vector<uint8_t> rom(512 * 1024, 0);
    memory_init_from_buffer(rom.data(), rom.size());
    psx_host_write_word(0x80000010u, 0xCAFEF00Du);
    CPUState cpu{};
    // r[29] is the MIPS stack pointer. The trace also covers addresses below it, and 0x10 - 0x40
    // wraps to 0xFFFFFFD0. That entry must show zero, while 0x00000010 shows the word stored
    // through 0x80000010, the same RAM.
    cpu.r[29] = 0x00000010u;
    const psx_test::StateFolder state("trace");
    ASSERT_TRUE(host_write_exit_trace(cpu, "trace.json"));
    const std::string text = read_text(state.folder / "trace.json");
    EXPECT_THAT(text, HasSubstr("{\"addr\":\"0xFFFFFFD0\",\"val\":\"0x00000000\"}"));
    EXPECT_THAT(text, HasSubstr("{\"addr\":\"0x00000010\",\"val\":\"0xCAFEF00D\"}"));
    EXPECT_THAT(text, HasSubstr("\"tail\": [\n  ],"));
}

}  // namespace
