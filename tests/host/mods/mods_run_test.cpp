// Mods taking effect in a headless session: the package is selected and
// committed at start-up, its compiled-in plugin runs with the option value,
// a translated text reaches the guest, and the guest reads the derived disc.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <set>
#include <sstream>

#include "guest_rom.h"
#include "install_tree.h"
#include "mods_tree.h"
#include "psx_checksum.h"

using namespace host_test;
namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

std::map<std::string, std::string> parse_report(const std::string& text) {
    std::map<std::string, std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (const size_t eq = line.find('='); eq != std::string::npos) out[line.substr(0, eq)] = line.substr(eq + 1);
    return out;
}

std::string sha_hex(const std::vector<uint8_t>& b) {
    uint8_t d[32];
    char hex[65];
    psx_sha256_compute(b.data(), b.size(), d);
    psx_sha256_hex(d, hex);
    return hex;
}

std::string hex(const std::vector<uint8_t>& b, size_t from, size_t n) {
    std::string s;
    char buf[3];
    for (size_t i = from; i < from + n; ++i) {
        std::snprintf(buf, sizeof buf, "%02x", b[i]);
        s += buf;
    }
    return s;
}

// A stand-in for the trusted decoder: the stock image with the patch file
// written over sector 16.
fs::path write_decoder(const fs::path& dir) {
    const fs::path p = dir / "test-xdelta3";
    write_text(p, "#!/bin/sh\nwhile [ \"$1\" != -s ]; do shift; done\n"
                  "head -c 32768 \"$2\" && cat \"$3\" && tail -c +34817 \"$2\"\n");
    fs::permissions(p, fs::perms::owner_all);
    return p;
}

// The program with the shipped packages beside it and one of their
// features switched on, plus the test plugin that only ends the run after
// its frames.
void install_with_shipped_feature(InstallTree& t, const std::string& package, const std::string& feature,
                                  const std::string& values, const std::string& resources) {
    fs::create_directories(t.dir / "mods");
    fs::copy(SHIPPED_BUNDLED_MODS, t.dir / "mods" / "bundled", fs::copy_options::recursive);
    write_bytes(t.dir / "bios/zazerazi.bin", rom_from_exe(MODS_GUEST_EXE));
    write_bytes(t.dir / "disc/game.iso", game_iso());
    t.file("game.toml", game_toml("discs = [\"disc/game.iso\"]\n"));
    t.file("mods/installed/test-mod/1.0.0/manifest.toml",
           "format_version = 11\nid = \"test-mod\"\nversion = \"1.0.0\"\nname = \"Test\"\n"
           "[[target]]\ngame_id = \"*\"\n[[feature]]\nid = \"f\"\nname = \"F\"\ndefault_enabled = true\n"
           "[[plugin]]\nfeature = \"f\"\nid = \"test.plugin\"\n");
    t.file("mods/state.toml", "format_version = 2\n[[package]]\nid = \"test-mod\"\n[[package]]\nid = \"" + package +
                                  "\"\n[[feature]]\npackage_id = \"" + package + "\"\nid = \"" + feature +
                                  "\"\nenabled = true\n[feature.values]\n" + values + "[feature.resources]\n" +
                                  resources);
}

}  // namespace

TEST(ModsRun, ASelectedPackageTakesEffectInAHeadlessSession) {
    InstallTree t(HOST_MODS_PROGRAM);
    write_bytes(t.dir / "bios/zazerazi.bin", rom_from_exe(MODS_GUEST_EXE));
    const std::vector<uint8_t> iso = game_iso();
    write_bytes(t.dir / "disc/game.iso", iso);
    t.file("game.toml", game_toml("discs = [\"disc/game.iso\"]\n"));
    t.file("translations/t.toml", "[[entry]]\nsrc_hex = \"41424344\"\nen = \"Hi!\"\n");

    // The feature package: options and the compiled-in plugin.
    t.file("mods/installed/test-mod/1.0.0/manifest.toml",
           "format_version = 11\nid = \"test-mod\"\nversion = \"1.0.0\"\nname = \"Test\"\n"
           "[[target]]\ngame_id = \"*\"\n[[feature]]\nid = \"f\"\nname = \"F\"\ndefault_enabled = true\n"
           "[[option]]\nfeature = \"f\"\nid = \"level\"\nlabel = \"Level\"\ntype = \"integer\"\nmin = 0\nmax = 9\n"
           "default = 3\n[[plugin]]\nfeature = \"f\"\nid = \"test.plugin\"\n");
    // The disc package: a derived disc whose sector 16 is the patch.
    std::vector<uint8_t> patch(2048, 0);
    for (size_t i = 0; i < patch.size(); ++i) patch[i] = uint8_t(i * 7 + 1);
    std::vector<uint8_t> derived = iso;
    std::copy(patch.begin(), patch.end(), derived.begin() + 16 * 2048);
    write_bytes(t.dir / "mods/installed/disc-mod/1.0.0/d.vcdiff", patch);
    t.file("mods/installed/disc-mod/1.0.0/manifest.toml",
           "format_version = 11\nid = \"disc-mod\"\nversion = \"1.0.0\"\nname = \"Disc\"\n[[target]]\ngame_id = \"*\"\n"
           "[[derived_disc]]\npatch = \"d.vcdiff\"\npatch_sha256 = \"" + sha_hex(patch) + "\"\noutput_size = " +
               std::to_string(derived.size()) + "\noutput_sha256 = \"" + sha_hex(derived) + "\"\n");
    // The player's choices: the level set to 7, the disc package on.
    t.file("mods/state.toml", "format_version = 2\n[[package]]\nid = \"disc-mod\"\nenabled = true\n"
                              "[[package]]\nid = \"test-mod\"\n"
                              "[[feature]]\npackage_id = \"test-mod\"\nid = \"f\"\nenabled = true\n"
                              "[feature.values]\nlevel = \"7\"\n");

    const fs::path report = t.root.path / "report.txt";
    const RunResult r = t.run({"--headless"}, {"MODS_TEST_REPORT=" + report.string(), "MODS_TEST_FRAMES=90",
                                               "KESTRUNE_XDELTA3=" + write_decoder(t.root.path).string()});
    ASSERT_EQ(r.code, 0) << r.output;
    EXPECT_THAT(r.output, HasSubstr("mounting private mod cache"));
    const auto rep = parse_report(read_text(report));
    ASSERT_FALSE(rep.empty()) << r.output;
    EXPECT_EQ(rep.at("activations"), "1");
    EXPECT_EQ(rep.at("option"), "7") << "the player's value reaches the plugin";
    EXPECT_EQ(rep.at("frames"), "90") << "the plugin's frame hook runs every frame";
    EXPECT_GT(std::stoi(rep.at("vblanks")), 0);
    EXPECT_EQ(rep.at("done"), "1") << r.output;
    EXPECT_EQ(rep.at("text").substr(0, 14), "826782898149" "00") << "the guest read the translation\n" << r.output;
    EXPECT_EQ(rep.at("sector"), hex(derived, 16 * 2048, 2048)) << "the guest read the derived disc";
}

// Plugins read the disc in the drive: in a two-disc game started on the
// second disc they see position 2 and its files, and after a swap to the
// first disc that one; a one-disc game has no roster position.
TEST(ModsRun, PluginsSeeTheDiscInTheDrive) {
    struct Case {
        const char* discs;
        const char* start;
        const char* swap_to;  // empty: no swap
        std::string mounted, boot_last;
    };
    const char* two = "\"disc/game.iso\", \"disc/game2.iso\"";
    for (const Case& c : {Case{two, "disc/game2.iso", "", "2", "22"}, Case{two, "disc/game.iso", "", "1", "11"},
                          Case{two, "disc/game2.iso", "1", "1", "11"},
                          Case{"\"disc/game.iso\"", "disc/game.iso", "", "0", "11"}}) {
        SCOPED_TRACE(std::string(c.start) + " swap " + c.swap_to);
        InstallTree t(HOST_MODS_PROGRAM);
        install_test_plugin(t, c.discs);
        const fs::path report = t.root.path / "report.txt";
        const RunResult r = t.run({"--headless", "--disc", (t.dir / c.start).string()},
                                  {"MODS_TEST_REPORT=" + report.string(), "MODS_TEST_FRAMES=30",
                                   std::string("MODS_TEST_SWAP_TO=") + c.swap_to});
        ASSERT_EQ(r.code, 0) << r.output;
        const auto rep = parse_report(read_text(report));
        ASSERT_FALSE(rep.empty()) << r.output;
        EXPECT_EQ(rep.at("mounted_disc"), c.mounted) << r.output;
        EXPECT_EQ(rep.at("boot_last"), c.boot_last) << r.output;
    }
}

TEST(ModsRun, RamPlanSectorPatchAndReplacementTrackReachTheGuest) {
    InstallTree t(HOST_MODS_PROGRAM);
    write_bytes(t.dir / "bios/zazerazi.bin", rom_from_exe(MODS_GUEST_EXE));
    const std::vector<uint8_t> iso = game_iso();
    write_bytes(t.dir / "disc/game.iso", iso);
    t.file("game.toml", game_toml("discs = [\"disc/game.iso\"]\n"));
    std::vector<uint8_t> audio(10 * 2352);
    for (size_t i = 0; i < audio.size(); ++i) audio[i] = uint8_t(i * 13 + 5);
    write_bytes(t.root.path / "audio.bin", audio);
    // The RAM word the guest copies at its entry, and the volume id in the
    // primary volume descriptor (sector 16, byte 40).
    t.file("mods/installed/patch-mod/1.0.0/manifest.toml",
           "format_version = 11\nid = \"patch-mod\"\nversion = \"1.0.0\"\nname = \"Patch\"\n"
           "[[target]]\ngame_id = \"*\"\n[[feature]]\nid = \"f\"\nname = \"F\"\ndefault_enabled = true\n"
           "[[patch]]\nfeature = \"f\"\ntarget = \"main_exe\"\naddress = 0x80102000\nexpected = \"00000000\"\n"
           "replace = \"EFBEADDE\"\n"
           "[[patch]]\nfeature = \"f\"\ntarget = \"disc_user\"\noffset = " + std::to_string(16 * 2048 + 40) +
               "\nexpected = \"4D4152\"\nreplace = \"5A5A5A\"\n"
               "[[plugin]]\nfeature = \"f\"\nid = \"test.disc\"\n"
               "[[resource]]\nfeature = \"f\"\nid = \"audio\"\nlabel = \"Audio\"\nsize = " +
               std::to_string(audio.size()) + "\nsha256 = \"" + sha_hex(audio) + "\"\n");
    t.file("mods/state.toml", "format_version = 2\n[[package]]\nid = \"patch-mod\"\nenabled = true\n"
                              "[[feature]]\npackage_id = \"patch-mod\"\nid = \"f\"\nenabled = true\n"
                              "[feature.resources]\naudio = \"" + (t.root.path / "audio.bin").string() + "\"\n");

    const fs::path report = t.root.path / "report.txt";
    const RunResult r = t.run({"--headless"}, {"MODS_TEST_REPORT=" + report.string(), "MODS_TEST_FRAMES=90"});
    ASSERT_EQ(r.code, 0) << r.output;
    EXPECT_THAT(r.output, HasSubstr("kestrune: applied mod plan "));
    const auto rep = parse_report(read_text(report));
    ASSERT_FALSE(rep.empty()) << r.output;
    EXPECT_EQ(rep.at("done"), "1") << r.output;
    EXPECT_EQ(rep.at("ram"), "deadbeef");
    EXPECT_EQ(rep.at("ram_at_entry"), "deadbeef") << "the plan landed before the guest's first instruction";
    std::vector<uint8_t> sector(iso.begin() + 16 * 2048, iso.begin() + 17 * 2048);
    sector[40] = sector[41] = sector[42] = 'Z';
    EXPECT_EQ(rep.at("sector"), hex(sector, 0, 2048)) << "the guest read the patched sector";
    EXPECT_EQ(rep.at("cdda"), "1");
    EXPECT_EQ(rep.at("cdda_start"), "150");
    EXPECT_EQ(rep.at("tn").substr(2), "0102") << "tracks 1 and 2: the data track and the replacement";
    EXPECT_EQ(rep.at("td").substr(2), "0004") << "track 2 starts at LBA 150 (00:04 with the lead-in)";
}

// Each built-in enhancement is offered by a package that ships with the
// program (its mods/bundled folder, as the build lays it out beside the
// program). Switching the feature on in a player's state file runs the
// built-in plugin at session start, with the player's option values.
TEST(ModsRun, EveryShippedEnhancementPackageRunsItsBuiltInPlugin) {
    struct Case {
        const char* package;
        const char* feature;
        std::string values;     // [feature.values] lines
        std::string resources;  // [feature.resources] lines
        std::string report_key, report_value;
        std::string output;  // a line the session prints, or empty
    };
    psx_test::TempDir files{"builtin_files"};
    const fs::path artwork = files.path / "bezel.png", pack = files.path / "pack";
    write_text(artwork, "not decoded here");
    fs::create_directories(pack);
    const std::vector<Case> cases = {
        {"psx.enhancement.fast-loading", "fast-loading", "multiplier = \"8\"\n", "", "load_multiplier", "8",
         "kestrune: mod selected 8x load acceleration (0 release frames)"},
        // Sped-up sound is dropped while a load is accelerated, unless the
        // load runs as fast as it can (where the configuration decides).
        {"psx.enhancement.fast-loading", "fast-loading", "multiplier = \"2\"\n", "", "audio_sink", "1", ""},
        {"psx.enhancement.fast-loading", "fast-loading", "uncapped = \"true\"\n", "", "audio_sink", "0",
         "kestrune: mod selected uncapped load acceleration (0 release frames)"},
        {"psx.enhancement.cd-speed", "cd-speed", "", "", "audio_sink", "0", ""},
        {"psx.enhancement.cd-speed", "cd-speed", "instant = \"true\"\ninstant_budget = \"64\"\n", "", "instant_rate",
         "64", ""},
        {"psx.enhancement.pgxp", "pgxp", "cpu_mode = \"true\"\n", "", "pgxp", "1,1,0", ""},
        {"psx.enhancement.bezel", "bezel", "", "artwork = \"" + artwork.string() + "\"\n", "", "",
         "kestrune: mod selected bezel artwork " + artwork.string()},
        {"psx.enhancement.8mb-ram", "8mb-ram", "", "", "ram_size", "8388608", ""},
        {"psx.enhancement.hd-textures", "hd-textures", "dump = \"true\"\n", "pack = \"" + pack.string() + "\"\n", "", "",
         "(replacements on, dumping on)"},
        {"psx.enhancement.crt-filter", "crt-filter", "screen_model = \"composite\"\nscanlines = \"off\"\n", "", "crt",
         "1,2,0,50", "kestrune: host enhancements: CRT Filter"},
        {"psx.enhancement.image-filtering", "image-filtering", "texture_filtering = \"xbr\"\n", "", "image", "1,1,3,1",
         "kestrune: host enhancements: Image Filtering"},
        // The SPU runs its float shadow, and the rewind ring is set up with
        // the player's depth and interval (the step back is tested below).
        {"psx.enhancement.enhanced-audio", "enhanced-audio", "", "", "audio", "1",
         "kestrune: SPU float-shadow enabled (verified-enhancement)"},
        {"psx.feature.rewind", "rewind", "buffer = \"100\"\ninterval = \"4\"\n", "", "rewind", "1",
         "kestrune: rewind on (interval=4 fmv=4 depth=100 "},
        {"psx.enhancement.internal-resolution", "internal-resolution", "resolution = \"1440p\"\n", "", "resolution",
         "1,1440", "kestrune: host enhancements: Internal Resolution 1440p"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.package);
        InstallTree t(HOST_MODS_PROGRAM);
        install_with_shipped_feature(t, c.package, c.feature, c.values, c.resources);
        const fs::path report = t.root.path / "report.txt";
        const RunResult r = t.run({"--headless"}, {"MODS_TEST_REPORT=" + report.string(), "MODS_TEST_FRAMES=30"});
        ASSERT_EQ(r.code, 0) << r.output;
        const auto rep = parse_report(read_text(report));
        ASSERT_FALSE(rep.empty()) << r.output;
        if (!c.report_key.empty()) EXPECT_EQ(rep.at(c.report_key), c.report_value) << r.output;
        if (!c.output.empty()) EXPECT_THAT(r.output, HasSubstr(c.output));
    }
}

// The shipped rewind package switched on: snapshots are taken while the
// guest runs, and a step back to the oldest one restarts the guest from
// it: its running count is lower a few frames later than it was when the
// step was asked for. Without the package the browser refuses.
TEST(ModsRun, RewindPackageStepsTheGuestBackToAnEarlierFrame) {
    struct Case {
        bool on;
    } cases[] = {{true}, {false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.on ? "rewind on" : "rewind off");
        InstallTree t(HOST_MODS_PROGRAM);
        install_with_shipped_feature(t, "psx.feature.rewind", "rewind", "interval = \"4\"\n", "");
        if (!c.on) t.file("mods/state.toml", "format_version = 2\n[[package]]\nid = \"test-mod\"\n");
        const fs::path report = t.root.path / "report.txt";
        const RunResult r = t.run({"--headless"}, {"MODS_TEST_REPORT=" + report.string(), "MODS_TEST_FRAMES=60",
                                                   "MODS_TEST_REWIND_AT=40"});
        ASSERT_EQ(r.code, 0) << r.output;
        const auto rep = parse_report(read_text(report));
        ASSERT_FALSE(rep.empty()) << r.output;
        const uint32_t before = uint32_t(std::stoul(rep.at("count_before")));
        const uint32_t after = uint32_t(std::stoul(rep.at("count_after")));
        ASSERT_GT(before, 0u) << "the guest counts\n" << r.output;
        if (c.on) {
            EXPECT_GE(std::stoi(rep.at("rewind_snaps_at_step")), 2) << r.output;
            EXPECT_EQ(rep.at("rewind_accepted"), "1");
            EXPECT_LT(after, before) << "the guest went back to an earlier frame\n" << r.output;
        } else {
            EXPECT_EQ(rep.at("rewind_snaps_at_step"), "0");
            EXPECT_EQ(rep.at("rewind_accepted"), "0");
            EXPECT_GT(after, before) << "the guest ran on";
        }
    }
}

// A title whose netplay profile needs OpenGL texture banks: a netplay launch
// on another renderer is refused before the session starts (no renderer
// back end is chosen), while the OpenGL choice and an offline run pass that
// check.
TEST(ModsRun, ATextureBankNetplayProfileRefusesANetplayLaunchWithoutOpenGL) {
    const std::string refusal =
        "kestrune: this title's netplay profile requires OpenGL retained textures; select the OpenGL renderer";
    struct Case {
        const char* what;
        std::vector<std::string> args;
        bool refused;
    } cases[] = {
        {"netplay, software", {"--headless", "--netplay", "--renderer", "software"}, true},
        {"netplay, Vulkan asked", {"--headless", "--netplay", "--renderer", "vulkan"}, true},
        {"netplay, OpenGL", {"--headless", "--netplay", "--renderer", "opengl"}, false},
        {"offline, software", {"--headless", "--renderer", "software"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InstallTree t(HOST_MODS_PROGRAM);
        install_test_plugin(t, "\"disc/game.iso\"");
        const fs::path report = t.root.path / "report.txt";
        const RunResult r =
            t.run(c.args, {"MODS_TEST_NETPLAY_PROFILE=banks", "MODS_TEST_REPORT=" + report.string(), "MODS_TEST_FRAMES=5"});
        if (c.refused) {
            EXPECT_EQ(r.code, 1) << r.output;
            EXPECT_THAT(r.output, HasSubstr(refusal));
            EXPECT_THAT(r.output, Not(HasSubstr("renderer backend requested"))) << r.output;
        } else {
            EXPECT_THAT(r.output, Not(HasSubstr(refusal)));
            EXPECT_THAT(r.output, HasSubstr("renderer backend requested")) << r.output;
        }
    }
}

// A netplay launch without content negotiation keeps only the player's
// own-view features: the test plugin runs there only when its package gives
// it a netplay role; an offline launch runs it either way. (The launch then
// fails at the netplay start, after the plugins were activated.)
TEST(ModsRun, ANetplayLaunchActivatesOnlyOwnViewPlugins) {
    struct Case {
        const char* what;
        bool netplay;
        const char* role;
        bool activated;
    } cases[] = {
        {"offline, no role", false, "", true},
        {"netplay, no role", true, "", false},
        {"netplay, local view", true, "netplay = \"local_view\"\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InstallTree t(HOST_MODS_PROGRAM);
        install_test_plugin(t, "\"disc/game.iso\"");
        t.file("mods/installed/test-mod/1.0.0/manifest.toml",
               "format_version = 11\nid = \"test-mod\"\nversion = \"1.0.0\"\nname = \"Test\"\n"
               "[[target]]\ngame_id = \"*\"\n[[feature]]\nid = \"f\"\nname = \"F\"\ndefault_enabled = true\n"
               "[[plugin]]\nfeature = \"f\"\nid = \"test.plugin\"\n" + std::string(c.role));
        std::vector<std::string> args = {"--headless", "--renderer", "software"};
        if (c.netplay) args.push_back("--netplay");
        const fs::path report = t.root.path / "report.txt";
        const RunResult r = t.run(args, {"MODS_TEST_REPORT=" + report.string(), "MODS_TEST_FRAMES=5"});
        EXPECT_THAT(r.output, HasSubstr("renderer backend requested")) << "the session got past its mods\n" << r.output;
        if (c.activated) EXPECT_THAT(r.output, HasSubstr("test.plugin activated")) << r.output;
        else EXPECT_THAT(r.output, Not(HasSubstr("test.plugin activated"))) << r.output;
    }
}

// A plugin prepares a resident pack of two disc files: the first run builds
// it from the disc and writes it into PSX_RESIDENT_CACHE (pruning the older
// packs of its format to the one it keeps), the second takes the cached
// file; both times the pack answers with the disc's bytes, sectors and the
// plugin's derived blobs.
TEST(ModsRun, APluginsResidentPackIsCachedAndAnswersItsQueries) {
    InstallTree t(HOST_MODS_PROGRAM);
    install_test_plugin(t, "\"disc/game.iso\"");
    const fs::path cache = t.root.path / "cache", folder = cache / "marrow";
    fs::create_directories(folder);
    // Older packs: two of the format (the older one goes), one of another.
    for (const char* name : {"boot-00000000000000000000000000000001.pack", "boot-00000000000000000000000000000002.pack",
                             "other-00000000000000000000000000000001.pack"})
        write_text(folder / name, "old");
    const auto now = fs::file_time_type::clock::now();
    fs::last_write_time(folder / "boot-00000000000000000000000000000001.pack", now - std::chrono::hours(2));
    fs::last_write_time(folder / "boot-00000000000000000000000000000002.pack", now - std::chrono::hours(1));
    const std::vector<uint8_t> boot = disc_test::psx_exe(no_game_code());
    const std::string boot_sha = sha_hex(boot), boot_head = hex(boot, 0, 8);
    const std::string cnf = "BOOT = cdrom:\\SLES_123.45;1\r\nTCB = 4\r\n";
    std::vector<std::string> states;
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        const fs::path report = t.root.path / "report.txt";
        const RunResult r = t.run({"--headless"}, {"MODS_TEST_REPORT=" + report.string(), "MODS_TEST_FRAMES=5",
                                                   "MODS_TEST_RESIDENT=" + boot_sha, "PSX_RESIDENT_CACHE=" + cache.string()});
        ASSERT_EQ(r.code, 0) << r.output;
        const auto rep = parse_report(read_text(report));
        ASSERT_EQ(rep.count("resident_files"), 1u) << r.output;
        EXPECT_EQ(rep.at("resident_files"), "2");
        EXPECT_EQ(rep.at("resident_modified"), "1") << "the boot file matched its digest";
        // lba, size, padded size, stock, first bytes; the disc's own extent.
        const std::string cnf_head = hex(std::vector<uint8_t>(cnf.begin(), cnf.end()), 0, 8);
        const std::string cnf_lba = rep.at("resident_disc0").substr(0, rep.at("resident_disc0").find(','));
        const std::string boot_lba = rep.at("resident_disc1").substr(0, rep.at("resident_disc1").find(','));
        EXPECT_EQ(rep.at("resident_disc0"), cnf_lba + "," + std::to_string(cnf.size()));
        EXPECT_EQ(rep.at("resident_file0"), cnf_lba + "," + std::to_string(cnf.size()) + ",2048,0," + cnf_head);
        EXPECT_EQ(rep.at("resident_file1"), boot_lba + ",4096,4096,1," + boot_head);
        EXPECT_EQ(rep.at("resident_find"), "1,1") << "the boot file's second sector";
        EXPECT_EQ(rep.at("resident_derived"), "2");
        EXPECT_EQ(rep.at("resident_derived0"), "0,100,head0," + cnf_head);
        EXPECT_EQ(rep.at("resident_derived1"), "1,101,head1," + boot_head);
        states.push_back(rep.at("resident_status"));
    }
    ASSERT_EQ(states.size(), 2u);
    EXPECT_THAT(states[0], HasSubstr("\"title\":\"marrow\",\"format\":\"boot\",\"state\":\"prepared\""));
    EXPECT_THAT(states[1], HasSubstr("\"state\":\"verified\""));
    EXPECT_THAT(states[1], HasSubstr("\"path\":\"" + folder.string() + "/boot-"));
    // The pack, the newest older pack of its format and the other format's.
    std::set<std::string> left;
    for (const auto& e : fs::directory_iterator(folder)) left.insert(e.path().filename().string());
    ASSERT_EQ(left.size(), 3u);
    EXPECT_EQ(left.count("boot-00000000000000000000000000000001.pack"), 0u);
    EXPECT_EQ(left.count("boot-00000000000000000000000000000002.pack"), 1u);
    EXPECT_EQ(left.count("other-00000000000000000000000000000001.pack"), 1u);
}
