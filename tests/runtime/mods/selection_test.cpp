// The catalog, the selection model, requirements across packages and
// version removal, on mods folders laid out by the tests.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "mods/mod_manager.h"
#include "tests/support/temp_dir.h"

using namespace KestruneV4;
namespace fs = std::filesystem;

namespace {

// Drives a ModPackageManager over package folders written to disk, then checks its return values,
// exact error sentences and resulting state. The helper writes a manifest under a source folder,
// scan turns those folders into the catalog, and the selection calls then work on what scan found.
// So each test lays out its packages first and scans before it asks anything. Each test owns a
// fresh temporary root, so no choice or package carries over.
struct Mods {
    psx_test::TempDir dir{"mods_sel"};
    fs::path root = dir.path;
    // The same id and version go into the path and the manifest, so they agree unless a test
    // renames the folder. The body is appended after the [[target]] table, so it must open with a
    // table header of its own; a bare key would become part of the target.
    void add(const std::string& where, const std::string& id, const std::string& version, const std::string& body,
             int format = 11) {
        const fs::path dir = root / where / id / version;
        fs::create_directories(dir);
        std::ofstream(dir / "manifest.toml") << "format_version = " << format << "\nid = \"" << id << "\"\nversion = \""
                                             << version << "\"\nname = \"" << id << "\"\n[[target]]\ngame_id = \"*\"\n"
                                             << body;
    }
};

const char* kLegacy =
    "[[option]]\nid = \"speed\"\nlabel = \"Speed\"\ntype = \"boolean\"\ndefault = \"false\"\n";
// Feature a needs b with size 3, while size defaults to 2. Switching a on therefore has to change
// a value as well as enable b.
const char* kFeatures =
    "[[feature]]\nid = \"a\"\nname = \"A\"\n"
    "[[feature]]\nid = \"b\"\nname = \"Big Heads\"\n"
    "[[option]]\nfeature = \"b\"\nid = \"size\"\nlabel = \"Head size\"\ntype = \"integer\"\nmin = 1\nmax = 4\ndefault = 2\n"
    "[[constraint]]\nfeature = \"a\"\nkind = \"requires_feature\"\nrequires_feature = \"b\"\nrequires_option = \"size\"\n"
    "requires_value = \"3\"\n";

}  // namespace

TEST(Catalog, ScanPicksVersionsAndReportsBadManifests) {
    Mods mods;
    // The same id and version exist as bundled and as installed; the origin check below shows that
    // the installed copy wins.
    mods.add("bundled", "leg", "1.0.0", kLegacy);
    mods.add("installed", "leg", "1.0.0", kLegacy);
    // 1.10.0 and 1.9.0 tell numeric order from text order: as text "1.9.0" sorts last, as numbers
    // 10 beats 9.
    mods.add("installed", "leg", "1.10.0", kLegacy);
    mods.add("installed", "leg", "1.9.0", kLegacy);
    mods.add("installed", "wrong", "2.0.0", kLegacy);
    // The folder now says 3.0.0 while the manifest inside still says 2.0.0. The scan succeeds all
    // the same and lists this package as its one problem.
    fs::rename(mods.root / "installed" / "wrong" / "2.0.0", mods.root / "installed" / "wrong" / "3.0.0");
    mods.add("packages", "old", "0.1.0", kLegacy);  // the older layout moves into installed/
    ModPackageManager m(mods.root);
    std::string err;
    ASSERT_TRUE(m.scan(&err)) << err;
    EXPECT_EQ(m.catalog().at("leg").at("1.0.0").origin, ModPackageOrigin::installed);
    EXPECT_EQ(m.selected_package("leg")->version, "1.10.0");
    EXPECT_TRUE(m.catalog().count("old"));
    EXPECT_FALSE(fs::exists(mods.root / "packages"));
    ASSERT_EQ(m.scan_problems().size(), 1u);
    EXPECT_NE(m.scan_problems()[0].find("package path does not match manifest id/version"), std::string::npos);

    EXPECT_FALSE(m.set_enabled("nope", true, &err));
    EXPECT_EQ(err, "package is not installed");
    EXPECT_TRUE(m.set_option("leg", "speed", "true", &err));
    // Boolean values are matched exactly: "true" is accepted, "True" is not.
    EXPECT_FALSE(m.set_option("leg", "speed", "True", &err));
    EXPECT_EQ(err, "invalid option value");
    EXPECT_FALSE(m.select_version("leg", "2.0.0", &err));
    EXPECT_EQ(err, "package version is not installed");
}

TEST(Selections, RequiresFeatureSwitchesOnAndCascadesOff) {
    Mods mods;
    mods.add("installed", "pkg", "1.0.0", kFeatures);
    ModPackageManager m(mods.root);
    std::string err;
    ASSERT_TRUE(m.scan(&err)) << err;
    ASSERT_TRUE(m.set_feature_enabled("pkg", "a", true, &err)) << err;
    EXPECT_TRUE(m.feature_enabled("pkg", "b"));
    EXPECT_EQ(m.feature_option_value("pkg", "b", "size"), "3");
    // A value that breaks a's requirement switches a off.
    ASSERT_TRUE(m.set_feature_option("pkg", "b", "size", "2", &err)) << err;
    // 2 lies within size's range of 1 to 4, so the change is accepted and the feature that needed
    // 3 gives way.
    EXPECT_FALSE(m.feature_enabled("pkg", "a"));
    // 9 is above the maximum of 4, so the call itself fails, unlike the valid 2 before it.
    EXPECT_FALSE(m.set_feature_option("pkg", "b", "size", "9", &err));
    EXPECT_EQ(err, "invalid feature option value");
    ASSERT_TRUE(m.set_feature_enabled("pkg", "a", true, &err));
    // Here b is switched off directly; a cannot stay on without it, so the call succeeds and takes
    // a down too.
    ASSERT_TRUE(m.set_feature_enabled("pkg", "b", false, &err));
    EXPECT_FALSE(m.feature_enabled("pkg", "a"));
}

TEST(Selections, RequirementsAcrossPackagesAndRemoval) {
    Mods mods;
    // f is on by default, so both of its requirements count without any call to enable it. One can
    // be met by y, the other names a package that is not there.
    mods.add("installed", "x", "1.0.0",
             "[[feature]]\nid = \"f\"\nname = \"F\"\ndefault_enabled = true\n"
             "[[requirement]]\nfeature = \"f\"\npackage = \"y\"\nrequires_feature = \"g\"\nversion = \"^1.0.0\"\n"
             "[[requirement]]\nfeature = \"f\"\npackage = \"missing\"\nrequires_feature = \"h\"\n");
    // 1.2.0 satisfies ^1.0.0, which accepts 1.0.0 up to but not including 2.0.0.
    mods.add("installed", "y", "1.2.0", "[[feature]]\nid = \"g\"\nname = \"G\"\n");
    mods.add("bundled", "z", "1.0.0", "[[feature]]\nid = \"k\"\nname = \"K\"\n");
    ModPackageManager m(mods.root);
    std::string err;
    ASSERT_TRUE(m.scan(&err)) << err;
    std::vector<ModResolution::ImplicitFeature> implicit;
    std::vector<ModResolution::Diagnostic> diags;
    std::vector<std::string> messages;
    const ModSelectionMap e = m.effective_selections(&implicit, &diags, &messages);
    ASSERT_EQ(implicit.size(), 1u);
    EXPECT_EQ(implicit[0].package_id, "y");
    EXPECT_TRUE(e.at("y").features.at("g").enabled);
    // The player's own choice for g stays off; only the computed result has it on. Keeping the two
    // apart lets g drop out again once nothing needs it.
    EXPECT_FALSE(m.feature_enabled("y", "g"));
    EXPECT_TRUE(m.feature_implicitly_enabled("y", "g"));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "\"F\" needs the package missing, which is not installed.");
    EXPECT_EQ(diags.at(0).key, "requirement:missing/h");

    // Removal is refused while an enabled feature of another package depends on this one. After f
    // is switched off below, the same call succeeds.
    EXPECT_FALSE(m.remove_version("y", "1.2.0", &err));
    EXPECT_EQ(err, "cannot remove \"y\" 1.2.0: \"x\" (F) needs it; switch that feature off first");
    EXPECT_FALSE(m.remove_version("z", "1.0.0", &err));
    EXPECT_EQ(err, "cannot remove a bundled package; it ships with the game");
    ASSERT_TRUE(m.set_feature_enabled("x", "f", false, &err)) << err;
    ASSERT_TRUE(m.remove_version("y", "1.2.0", &err)) << err;
    EXPECT_FALSE(fs::exists(mods.root / "installed" / "y" / "1.2.0"));
    EXPECT_FALSE(m.catalog().count("y"));
}
