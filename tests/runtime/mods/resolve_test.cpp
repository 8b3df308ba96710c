// Plans: eligibility and package checks, guarded writes in every encoding,
// collisions, overlays, plugins and the plan identity.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "mods/mod_helpers.h"
#include "mods/mod_manager.h"
#include "tests/support/temp_dir.h"

using namespace KestruneV4;
namespace fs = std::filesystem;

namespace {

// Used both in the manifests and in the resolve calls, so the packages match the disc; any other
// digest makes them ineligible.
const std::string kDisc(64, 'd');

// Writes packages into a temporary folder and resolves them. The members depend on each other in
// this order: root comes from dir, and the manager is built on root.
struct Mods {
    psx_test::TempDir dir{"mods_plan"};
    fs::path root = dir.path;
    ModPackageManager m{root};
    // Returns the package folder so that a test can put payload files beside the manifest. The
    // extra head text goes before the first table, because in TOML a key after a table header
    // would belong to that table.
    fs::path add(const std::string& id, const std::string& body, const std::string& head_extra = "") {
        const fs::path dir = root / "installed" / id / "1.0.0";
        fs::create_directories(dir);
        // The stream is a temporary and closes at the end of the statement, so a later scan reads
        // a complete manifest.
        std::ofstream(dir / "manifest.toml") << "format_version = 11\nid = \"" << id
                                             << "\"\nversion = \"1.0.0\"\nname = \"" << id << "\"\n" << head_extra
                                             << "[[target]]\ngame_id = \"*\"\ndisc_sha256 = \"" << kDisc << "\"\n" << body;
        return dir;
    }
    // Scans before resolving so that packages added since the last call are seen. A manifest
    // problem fails the test here, where its text is shown, instead of surfacing as a puzzling
    // plan.
    ModResolution plan() {
        std::string err;
        EXPECT_TRUE(m.scan(&err)) << err;
        for (const auto& s : m.scan_problems()) ADD_FAILURE() << s;
        return m.resolve("GAME", "", kDisc, false);
    }
};

// Enabled by default, so the patches take part in a plan without a call to set_feature_enabled.
const char* kFeature = "[[feature]]\nid = \"f\"\nname = \"F\"\ndefault_enabled = true\n";

// The option is tied to feature f, so its text is meant to be used together with kFeature.
std::string int_option(const char* id, int min, int max, int def) {
    return "[[option]]\nfeature = \"f\"\nid = \"" + std::string(id) + "\"\nlabel = \"L\"\ntype = \"integer\"\nmin = " +
           std::to_string(min) + "\nmax = " + std::to_string(max) + "\ndefault = " + std::to_string(def) + "\n";
}

}  // namespace

TEST(Resolve, EmptyPlanHasTheSourceDiscIdentity) {
    Mods mods;
    const ModResolution plan = mods.plan();
    EXPECT_TRUE(plan.ok);
    EXPECT_EQ(plan.fingerprint, fingerprint_text("source_disc=" + kDisc + "\n"));
}

TEST(Resolve, EncodesOptionValuesIntoWrites) {
    Mods mods;
    // Option v is 258, or 0x0102, so u16le at offset 2 turns 00000000 into 00000201. Option w is
    // 305419896, or 0x12345678, split into 0x1234 for the lui and 0x5678 for the ori. The third
    // patch is dropped because v is at its default, which leaves two writes.
    mods.add("enc", std::string(kFeature) + int_option("v", 0, 65535, 258) + int_option("w", 0, 0x7FFFFFFF, 305419896) +
                        "[[patch]]\nfeature = \"f\"\ntarget = \"main_exe\"\naddress = 0x80010000\nexpected = \"00000000\"\n"
                        "replace_from = { option = \"v\", encoding = \"u16le\", offset = 2 }\n"
                        "[[patch]]\nfeature = \"f\"\ntarget = \"main_exe\"\naddress = 0x80020000\n"
                        "expected = \"12 80 08 3C 56 34 08 35\"\n"
                        "replace_from = { option = \"w\", encoding = \"mips_lui_ori_u32\" }\norder = -1\n"
                        "[[patch]]\nfeature = \"f\"\ntarget = \"main_exe\"\naddress = 0x80030000\nexpected = \"0200\"\n"
                        "replace_from = { option = \"v\", encoding = \"u16le\", omit_when_default = true }\n");
    const ModResolution plan = mods.plan();
    ASSERT_TRUE(plan.ok) << (plan.errors.empty() ? "" : plan.errors[0]);
    ASSERT_EQ(plan.writes.size(), 2u);
    EXPECT_EQ(plan.writes[0].address, 0x80020000u);  // order -1 first
    // Only the 16-bit immediates change, low byte first; the bytes 08 3C and 08 35 of the two
    // instructions are kept from the expected data.
    EXPECT_EQ(hex_bytes(plan.writes[0].replace), "341208" "3c" "785608" "35");
    EXPECT_EQ(hex_bytes(plan.writes[1].replace), "00000201");
    EXPECT_EQ(plan.fingerprint.size(), 64u);
}

// Sparse fields: a field that already holds its bytes writes nothing, one
// that differs in any byte (here only its last) is written, and a patch whose
// fields all hold already is no write at all.
TEST(Resolve, SparseFieldsWriteOnlyTheBytesThatChange) {
    Mods mods;
    // Option v encodes to 02 01. In the first patch AABB already matches, CC00 differs from CC DD
    // in its last byte, and 02 01 differs from 00 11. In the second patch both fields equal the
    // expected bytes, so it disappears.
    mods.add("sparse", std::string(kFeature) + int_option("v", 0, 65535, 0x0102) +
                           "[[patch]]\nfeature = \"f\"\ntarget = \"main_exe\"\naddress = 0x80010000\n"
                           "expected = \"AA BB CC DD EE FF 00 11\"\n"
                           "fields = [ { offset = 0, replace = \"AABB\" }, { offset = 2, replace = \"CC00\" },\n"
                           "           { offset = 6, option = \"v\", encoding = \"u16le\" } ]\n"
                           "[[patch]]\nfeature = \"f\"\ntarget = \"main_exe\"\naddress = 0x80020000\n"
                           "expected = \"0201 3344\"\n"
                           "fields = [ { offset = 0, option = \"v\", encoding = \"u16le\" }, { offset = 2, replace = \"3344\" } ]\n");
    const ModResolution plan = mods.plan();
    ASSERT_TRUE(plan.ok) << (plan.errors.empty() ? "" : plan.errors[0]);
    ASSERT_EQ(plan.writes.size(), 1u);
    EXPECT_EQ(plan.writes[0].address, 0x80010000u);
    ASSERT_EQ(plan.writes[0].fields.size(), 2u);
    // Offsets count from the start of the patch, so the skipped first field does not shift the
    // ones that follow.
    EXPECT_EQ(plan.writes[0].fields[0].offset, 2u);
    EXPECT_EQ(hex_bytes(plan.writes[0].fields[0].bytes), "cc00");
    EXPECT_EQ(plan.writes[0].fields[1].offset, 6u);
    EXPECT_EQ(hex_bytes(plan.writes[0].fields[1].bytes), "0201");
}

TEST(Resolve, ReportsCollisionsCyclesAndMissingPlugins) {
    Mods mods;
    // Both packages write 01 to the first byte and disagree only on the second. The reported range
    // therefore starts at 0x80010001, and its end is exclusive.
    const std::string write = "[[patch]]\nfeature = \"f\"\ntarget = \"main_exe\"\naddress = 0x80010000\nexpected = \"0000\"\n";
    mods.add("a", std::string(kFeature) + write + "replace = \"0101\"\n");
    mods.add("b", std::string(kFeature) + write + "replace = \"0102\"\n");
    ModResolution plan = mods.plan();
    ASSERT_FALSE(plan.ok);
    ASSERT_EQ(plan.errors.size(), 1u);
    EXPECT_EQ(plan.errors[0], "b/f collides at main_exe:0x80010001-0x80010002 with a/f");
    // A failed plan carries neither writes nor an identity, so it cannot be taken for a usable
    // one.
    EXPECT_TRUE(plan.writes.empty());
    EXPECT_TRUE(plan.fingerprint.empty());

    Mods cycle;
    cycle.add("a", std::string(kFeature) + "[[dependency]]\nid = \"b\"\n");
    // Package b also names an unavailable plugin, but the cycle is the only error expected:
    // resolution stops before plugins are looked at. The next case has the plugin problem alone.
    cycle.add("b", std::string(kFeature) + "[[dependency]]\nid = \"a\"\n[[plugin]]\nfeature = \"f\"\nid = \"nowhere\"\n");
    plan = cycle.plan();
    ASSERT_EQ(plan.errors, std::vector<std::string>{"dependency cycle includes a"});
    EXPECT_TRUE(plan.packages.empty());

    Mods plugin;
    plugin.add("p", std::string(kFeature) + "[[plugin]]\nfeature = \"f\"\nid = \"nowhere\"\n");
    plan = plugin.plan();
    ASSERT_EQ(plan.errors, std::vector<std::string>{"p/f: trusted plugin is unavailable: nowhere"});
}

TEST(Resolve, OverlayPayloadIsCheckedAgainAndTogglesChangeTheFingerprint) {
    Mods mods;
    const std::string payload = "OVERLAY!";
    // Feature g starts disabled and contributes no writes or overlays, which lets the test show
    // that the set of enabled features alone changes the fingerprint.
    const fs::path dir = mods.add("o", std::string(kFeature) + "[[feature]]\nid = \"g\"\nname = \"G\"\n"
                                       "[[overlay]]\nfeature = \"f\"\ntarget = \"disc_user\"\noffset = 4096\nfile = \"p.bin\"\n"
                                       "sha256 = \"" + fingerprint_text(payload) + "\"\n");
    // Written after add, which creates the folder, and before the plan reads it.
    std::ofstream(dir / "p.bin") << payload;
    ModResolution plan = mods.plan();
    ASSERT_TRUE(plan.ok) << plan.errors.at(0);
    ASSERT_EQ(plan.overlays.size(), 1u);
    EXPECT_EQ(plan.overlays[0].payload, ModBytes(payload.begin(), payload.end()));
    const std::string before = plan.fingerprint;
    std::string err;
    ASSERT_TRUE(mods.m.set_feature_enabled("o", "g", true, &err)) << err;
    EXPECT_NE(mods.m.resolve("GAME", "", kDisc, false).fingerprint, before);
    // The new text has the same length as the old, so only a check of the contents can notice.
    // There is no new scan before the next resolve, which shows that resolving reads the payload
    // again.
    std::ofstream(dir / "p.bin") << "CHANGED!";
    plan = mods.m.resolve("GAME", "", kDisc, false);
    ASSERT_EQ(plan.errors, std::vector<std::string>{"o/f: overlay payload changed after installation"});
    // Another image: the package does not target it.
    plan = mods.m.resolve("GAME", "", std::string(64, 'e'), false);
    // The payload is still the changed one, yet only the target error is reported: a package that
    // does not fit the image is rejected before its overlays are checked.
    ASSERT_EQ(plan.errors, std::vector<std::string>{"package does not target this game/image: o"});
}
