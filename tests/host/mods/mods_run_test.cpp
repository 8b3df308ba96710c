// Mods taking effect in a headless session: the package is selected and
// committed at start-up, its compiled-in plugin runs with the option value,
// a translated text reaches the guest, and the guest reads the derived disc.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "guest_rom.h"
#include "install_tree.h"
#include "psx_checksum.h"

using namespace host_test;
namespace fs = std::filesystem;
using ::testing::HasSubstr;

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
    write_text(p, "#!/bin/sh\nfor a; do :; done\nout=\"$a\"\nwhile [ \"$1\" != -s ]; do shift; done\n"
                  "cp \"$2\" \"$out\" && dd if=\"$3\" of=\"$out\" bs=2048 seek=16 conv=notrunc status=none\n");
    fs::permissions(p, fs::perms::owner_all);
    return p;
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
