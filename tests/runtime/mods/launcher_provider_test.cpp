// The launcher's mod provider table: listings into fixed-size records, the
// player's edits and the commits, as the launcher calls them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "mods/mod_runtime.h"
#include "mods/runtime_mods.h"
#include "launcher/launcher_model.h"
#include "launcher/mod_listing.h"
#include "psx_launcher_records.h"
#include "psx_menu_provider.h"
#include "tests/support/launcher_state.h"
#include "tests/runtime/mods/mod_tree.h"
#include "tests/runtime/mods/zip_builder.h"

using namespace KestruneV4;
using modtest::Tree;
namespace fs = std::filesystem;

namespace {

// "fx": two features, one hidden, a folder resource, an option greyed out
// by a boolean; "zz" catalogued but selected at a version that is missing.
const char* kFeatures =
    "[[feature]]\nid = \"look\"\nname = \"Look\"\nauthor = \"\"\ndefault_enabled = true\nvsync = \"off\"\n"
    "[[feature]]\nid = \"secret\"\nname = \"Secret\"\nhidden = true\n"
    "[[option]]\nfeature = \"look\"\nid = \"simple\"\nlabel = \"Simple\"\ntype = \"boolean\"\ndefault = \"true\"\n"
    "[[option]]\nfeature = \"look\"\nid = \"detail\"\nlabel = \"Detail\"\ntype = \"integer\"\nmin = 0\nmax = 4\n"
    "default = 2\ndisabled_by = \"simple\"\n"
    "[[option]]\nfeature = \"secret\"\nid = \"tone\"\nlabel = \"Tone\"\ntype = \"choice\"\ndefault = \"a\"\n"
    "choice = [{ value = \"a\", label = \"A\" }, { value = \"b\", label = \"B\" }]\n"
    "[[resource]]\nfeature = \"look\"\nid = \"art\"\nlabel = \"Art\"\nformat = \"folder\"\n";

// A started mod tree with both packages, and the table the launcher would call. The packages must
// be added before start for the catalog to hold them. The author given to fx belongs to the
// package, and its feature "look" leaves its own empty so that the fallback can be checked. State
// behind the table is process-wide, so tests can also reach it through state().
struct Provider {
    Tree t;
    const RecompLauncherCModProvider* p = mod_runtime_launcher_provider();
    Provider() {
        t.add("fx", kFeatures, "author = \"Pkg Author\"\n");
        t.add("zz", "[[feature]]\nid = \"only\"\nname = \"Only\"\n");
        EXPECT_TRUE(t.start());
    }
};

}  // namespace

TEST(LauncherProvider, TableHasEverySlotTheLauncherCalls) {
    const RecompLauncherCModProvider* p = mod_runtime_launcher_provider();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p, mod_runtime_launcher_provider()) << "one table for the process";
    // The table carries no context, which is why the tests pass null as the first argument of
    // every call.
    EXPECT_EQ(p->ctx, nullptr);
    EXPECT_NE(p->feature_set_quick, nullptr);
    // The launcher can tell from these empty slots that the runtime offers no prepare step.
    EXPECT_EQ(p->prepare_supported, 0u);
    EXPECT_EQ(p->prepare, nullptr);
    EXPECT_EQ(p->prepare_token, nullptr);
    EXPECT_EQ(p->package_extension, nullptr);
    // Slot 33 is the last pointer of the table.
    EXPECT_EQ(offsetof(RecompLauncherCModProvider, feature_set_quick), 33u * 8);
    // The launcher and the runtime share this layout, so a field added or removed in front moves
    // these offsets: slot 24 lies at byte 192 and slot 30 at byte 240, with 8 bytes to a slot.
    EXPECT_EQ(offsetof(RecompLauncherCModProvider, commit_netplay), 24u * 8);
    EXPECT_EQ(offsetof(RecompLauncherCModProvider, hide_hidden_features), 30u * 8);
}

TEST(LauncherProvider, ListsPackagesFeaturesAndOptions) {
    Provider s;
    const RecompLauncherCModProvider* p = s.p;
    // Written straight into the selections, since no such version exists to be chosen through the
    // table.
    state().manager.selections["zz"].version = "9.0.0";
    // The count goes by the catalog, so zz is still in it although reading its entry fails below.
    // A caller has to check the result of each package_get.
    EXPECT_EQ(p->package_count(nullptr), 2);
    RecompLauncherCModPackage pkg;
    ASSERT_EQ(p->package_get(nullptr, 0, &pkg), 1);
    EXPECT_STREQ(pkg.id, "fx");
    EXPECT_STREQ(pkg.version, "1.0.0");
    EXPECT_EQ(pkg.enabled, 1);
    // Counted over the whole package: two options of "look" and one of "secret". The feature
    // record further down counts only its own two.
    EXPECT_EQ(pkg.option_count, 3);
    EXPECT_EQ(pkg.removable, 1) << "installed: removal switches its feature off first";
    EXPECT_EQ(p->package_get(nullptr, 1, &pkg), 0) << "selected at a version that is not installed";
    EXPECT_EQ(p->package_get(nullptr, -1, &pkg), 0);
    EXPECT_EQ(p->package_get(nullptr, 0, nullptr), 0);

    EXPECT_EQ(p->feature_count(nullptr), 2) << "zz has no selected version";
    RecompLauncherCModFeature f;
    ASSERT_EQ(p->feature_get(nullptr, 0, &f), 1);
    EXPECT_STREQ(f.id, "look");
    EXPECT_STREQ(f.package_id, "fx");
    EXPECT_STREQ(f.author, "Pkg Author") << "an empty feature author falls back";
    EXPECT_EQ(f.enabled, 1);
    EXPECT_EQ(f.option_count, 2);
    ASSERT_EQ(p->feature_get(nullptr, 1, &f), 1);
    EXPECT_EQ(f.hidden, 1);
    EXPECT_EQ(p->feature_get(nullptr, 2, &f), 0);

    RecompLauncherCModOption o;
    // The index counts within the feature. Entry 1 is "detail", still at its default of 2.
    ASSERT_EQ(p->feature_option_get(nullptr, "fx", "look", 1, &o), 1);
    EXPECT_STREQ(o.id, "detail");
    EXPECT_STREQ(o.value, "2");
    EXPECT_EQ(o.type, 2);
    EXPECT_EQ(o.max, 4);
    EXPECT_EQ(o.disabled, 1) << "simple is true";
    // "detail" names "simple" in disabled_by, so turning "simple" off makes it editable again.
    ASSERT_EQ(p->feature_set_option(nullptr, "fx", "look", "simple", "false"), 1);
    // Here the index counts through the options of the whole package; entry 1 happens to be the
    // same option because "look" comes first.
    ASSERT_EQ(p->option_get(nullptr, "fx", 1, &o), 1);
    EXPECT_EQ(o.disabled, 0);
    RecompLauncherCModChoice c;
    ASSERT_EQ(p->feature_choice_get(nullptr, "fx", "secret", "tone", 1, &c), 1);
    EXPECT_STREQ(c.label, "B");
    // The option has two choices, so index 2 is the first one past the end.
    EXPECT_EQ(p->choice_get(nullptr, "fx", "tone", 2, &c), 0);

    // Hiding is the launcher's business: the provider lists every feature.
    mod_runtime_set_hide_hidden_features(true);
    // The setting shows up in the table the launcher already holds, without fetching it again.
    EXPECT_EQ(p->hide_hidden_features, 1);
    EXPECT_EQ(p->feature_count(nullptr), 2);
    // The flag is process-wide and would otherwise carry over into the following tests.
    mod_runtime_set_hide_hidden_features(false);
}

TEST(LauncherProvider, EditsReportTheManagersReasonAndCutLongTexts) {
    Provider s;
    const RecompLauncherCModProvider* p = s.p;
    // The option ends at 4, so 7 is refused by the manager and its text reaches the error slot.
    EXPECT_EQ(p->feature_set_option(nullptr, "fx", "look", "detail", "7"), 0);
    EXPECT_STREQ(p->error(nullptr), "invalid feature option value");
    EXPECT_EQ(p->feature_enable(nullptr, "fx", "secret", 1), 1);
    // A successful edit empties the slot, so an old message cannot be taken for a new failure.
    EXPECT_STREQ(p->error(nullptr), "");
    EXPECT_TRUE(state().manager.feature_enabled("fx", "secret"));
    EXPECT_EQ(p->enable(nullptr, "fx", 1), 0) << "feature packages switch per feature";
    // A null package id is answered with a plain failure.
    EXPECT_EQ(p->feature_enable(nullptr, nullptr, "x", 1), 0);

    // Versions: the one in use cannot be removed.
    ASSERT_EQ(p->version_count(nullptr, "fx"), 1);
    RecompLauncherCModVersion v;
    ASSERT_EQ(p->version_get(nullptr, "fx", 0, &v), 1);
    EXPECT_EQ(v.selected, 1);
    // Stricter than the package record, which calls the same package removable: there the feature
    // is switched off first, while a single version in use is kept.
    EXPECT_EQ(v.removable, 0);
    EXPECT_EQ(p->version_count(nullptr, "none"), 0);

    // A long name is cut to its array with the terminating zero.
    ModPackage& fx = state().manager.packages["fx"]["1.0.0"];
    // Changed in the catalog itself, through a reference, because the name only has to reach the
    // record and not a manifest.
    fx.name = std::string(300, 'n');
    RecompLauncherCModPackage pkg;
    // Filled with non-zero bytes, so any field the call does not set would show up as 0x7F.
    std::memset(&pkg, 0x7F, sizeof pkg);
    ASSERT_EQ(p->package_get(nullptr, 0, &pkg), 1);
    // Of the 300 characters only as many stay as leave room for the zero at the end.
    EXPECT_EQ(std::strlen(pkg.name), sizeof pkg.name - 1);
    EXPECT_EQ(pkg.warning[0], 0) << "the record is zeroed first";
    EXPECT_EQ(pkg.has_warning, 0);
}

TEST(LauncherProvider, ResourcesAndDiagnostics) {
    Provider s;
    const RecompLauncherCModProvider* p = s.p;
    ASSERT_EQ(p->feature_resource_count(nullptr, "fx", "look"), 1);
    RecompLauncherCModResource r;
    ASSERT_EQ(p->feature_resource_get(nullptr, "fx", "look", 0, &r), 1);
    EXPECT_STREQ(r.status, "Not selected");
    EXPECT_EQ(r.valid, 0u);
    // The disc image is a file and this resource wants a folder, so the path is refused before it
    // is stored.
    EXPECT_EQ(p->feature_resource_set_path(nullptr, "fx", "look", "art", s.t.disc.c_str()), 0);
    EXPECT_STREQ(p->error(nullptr), "selected resource path is not a directory");
    ASSERT_EQ(p->feature_resource_set_path(nullptr, "fx", "look", "art", s.t.dir.path.c_str()), 1);
    ASSERT_EQ(p->feature_resource_get(nullptr, "fx", "look", 0, &r), 1);
    EXPECT_STREQ(r.status, "Selected");
    EXPECT_EQ(r.valid, 1u);
    // A folder resource whose chosen path has become a file.
    state().manager.selections["fx"].features["look"].resources["art"] = s.t.disc.string();
    // The selection was changed behind the provider's back, so the status must come from looking
    // at the path now and not from the check made when it was set.
    ASSERT_EQ(p->feature_resource_get(nullptr, "fx", "look", 0, &r), 1);
    EXPECT_STREQ(r.status, "Selected path is missing");
    EXPECT_EQ(r.valid, 0u);

    // A requirement diagnostic names the other side from either end.
    ModResolution::Diagnostic d;
    d.message = "look needs secret";
    d.key = "requires";
    d.package_id = "fx";
    d.feature_id = "look";
    d.related_package_id = "fx";
    d.related_feature_id = "secret";
    // Put into the preview by hand, so the lookups are tested apart from the resolver that
    // normally fills it.
    state().preview.diagnostics = {d};
    EXPECT_EQ(p->diagnostic_count(nullptr, "fx", "look"), 1);
    RecompLauncherCModDiagnostic g;
    // Asked from the side that has the need, the related feature is the one needed.
    ASSERT_EQ(p->diagnostic_get(nullptr, "fx", "look", 0, &g), 1);
    EXPECT_EQ(g.severity, 2);
    EXPECT_STREQ(g.related_feature_id, "secret");
    // Asked from the other side, the two ends change places, so the player is always pointed at
    // the feature not being looked at.
    ASSERT_EQ(p->diagnostic_get(nullptr, "fx", "secret", 0, &g), 1);
    EXPECT_STREQ(g.related_feature_id, "look");
    EXPECT_EQ(p->diagnostic_get(nullptr, "fx", "secret", 1, &g), 0);
    RecompLauncherCModFeature f;
    // Feature 1 is "secret", which the diagnostic names only as the related side; it still carries
    // the message.
    ASSERT_EQ(p->feature_get(nullptr, 1, &f), 1);
    EXPECT_EQ(f.has_diagnostic, 1);
    EXPECT_STREQ(f.diagnostic, "look needs secret");
}

TEST(LauncherProvider, InstallSelectsTheNewVersionOnce) {
    Provider s;
    const RecompLauncherCModProvider* p = s.p;
    // A committed plan points into the catalog that installing rescans.
    ASSERT_EQ(p->commit(nullptr, s.t.disc.c_str()), 1) << p->error(nullptr);
    const fs::path zip = s.t.dir.path / "new.zip";
    modtest::write_bytes(zip, modtest::build_zip({modtest::ZipItem{
                                  "manifest.toml", modtest::bytes_of(modtest::simple_manifest("fresh", "2.1.0")), true}}));
    // The commit above has already stored pointers to packages, so the rescan has to leave them
    // pointing at the new catalog.
    ASSERT_EQ(p->install(nullptr, zip.c_str()), 1) << p->error(nullptr);
    EXPECT_EQ(p->package_count(nullptr), 3);
    ASSERT_NE(state().manager.selected_package("fresh"), nullptr);
    EXPECT_EQ(state().manager.selected_package("fresh")->version, "2.1.0");
    std::string scope, err;
    // Reads the committed plan after the rescan, and would go through stale pointers if they had
    // not been renewed.
    EXPECT_TRUE(mod_runtime_savestate_scope(scope, &err)) << err;
    // Without this an empty plan would let the loop below pass without comparing anything.
    ASSERT_FALSE(state().committed.packages.empty());
    // Compares addresses, not contents: each committed entry must be the very object that the
    // manager now holds.
    for (const ModPackage* pkg : state().committed.packages) EXPECT_EQ(pkg, state().manager.selected_package(pkg->id));
    // The same archive again must not replace the installed copy.
    EXPECT_EQ(p->install(nullptr, zip.c_str()), 0);
    EXPECT_STREQ(p->error(nullptr), "package version is already installed");
    RecompLauncherCModVersion v;
    ASSERT_EQ(p->version_get(nullptr, "fresh", 0, &v), 1);
    // Differs from the version of fx seen earlier because installing selected this one but none of
    // its features is on.
    EXPECT_EQ(v.removable, 1) << "installed and nothing of it on";
    EXPECT_EQ(p->remove(nullptr, "fresh", "2.1.0"), 1) << p->error(nullptr);
    EXPECT_EQ(p->package_count(nullptr), 2);
}

TEST(LauncherProvider, CommitsReportThroughTheErrorSlot) {
    Provider s;
    const RecompLauncherCModProvider* p = s.p;
    const fs::path missing = s.t.dir.path / "missing.iso";
    // The image is fingerprinted as part of the commit, so a missing file fails there and its path
    // appears in the message.
    EXPECT_EQ(p->commit(nullptr, missing.c_str()), 0);
    EXPECT_EQ(std::string(p->error(nullptr)), "cannot fingerprint image: " + missing.string());
    ASSERT_EQ(p->commit(nullptr, s.t.disc.c_str()), 1) << p->error(nullptr);
    EXPECT_TRUE(state().committed.ok);
    EXPECT_STREQ(p->error(nullptr), "");

    // Negotiation off: the netplay commit is the vanilla reset.
    mod_runtime_set_netplay_content_negotiation(false);
    // Success here means that the reset was done, not that a plan is in force: committed.ok is
    // false afterwards.
    ASSERT_EQ(p->commit_netplay(nullptr, s.t.disc.c_str()), 1);
    EXPECT_FALSE(state().committed.ok);
    // On, without a lobby record: this machine's own plan, announced.
    mod_runtime_set_netplay_content_negotiation(true);
    ASSERT_EQ(p->commit_netplay(nullptr, s.t.disc.c_str()), 1) << p->error(nullptr);
    EXPECT_TRUE(state().committed.ok);
    // The announced plan has a fingerprint of full length, so there is something to compare
    // between players.
    EXPECT_EQ(mod_runtime_session_plan_fp().size(), 64u);
    mod_runtime_set_netplay_content_negotiation(false);
    // Ends the session that the commit began, after negotiation is off again, so later tests start
    // without either.
    mod_runtime_end_netplay();
    // Takes the same arguments as the ordinary switch, and an unknown feature fails in the same
    // way.
    EXPECT_EQ(p->feature_set_quick(nullptr, "fx", "look", 1), 1);
    EXPECT_EQ(p->feature_set_quick(nullptr, "fx", "nope", 1), 0);
}

TEST(LauncherProvider, TheLauncherListsTheRuntimesFeatures) {
    Provider s;
    // Zeroed, so the model sees a game with a mod provider and nothing else.
    RecompLauncherCGameInfo gi{};
    gi.mod_provider = mod_runtime_launcher_provider();
    static LauncherModel m;
    launcher_model_init(&m, nullptr, &gi, nullptr);
    ASSERT_EQ(m.mod_provider, gi.mod_provider);
    // "look" is on by default and declares vsync off. The launcher shows its name and not its id.
    EXPECT_STREQ(launcher_model_vsync_forced_off_by(&m), "Look");
    // fx/look and zz/only; the hidden fx/secret is off.
    EXPECT_EQ(launcher_mod_listed_feature_count(m.mod_provider), 2);
    // Once it is on, a hidden feature is listed too, which raises the count from 2 to 3.
    ASSERT_EQ(m.mod_provider->feature_enable(nullptr, "fx", "secret", 1), 1);
    EXPECT_EQ(launcher_mod_listed_feature_count(m.mod_provider), 3);
    mod_runtime_set_hide_hidden_features(true);
    // With the flag set, being switched on no longer helps a hidden feature, so the count falls
    // back to 2.
    EXPECT_EQ(launcher_mod_listed_feature_count(m.mod_provider), 2);
    mod_runtime_set_hide_hidden_features(false);
}

// The launcher removes a package whose feature is on: the feature is
// switched off, the package's folder deleted and the listing shrinks.
TEST(LauncherProvider, RemovingAPackageInUseSwitchesItOffAndDeletesItsFiles) {
    Provider s;
    const RecompLauncherCModProvider* p = s.p;
    // Makes sure that the removal really meets a feature in use; otherwise the switching off would
    // go untested.
    ASSERT_TRUE(state().manager.feature_enabled("fx", "look"));
    const fs::path folder = s.t.mods / "installed" / "fx" / "1.0.0";
    ASSERT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(p->remove(nullptr, "fx", "1.0.0"), 1) << p->error(nullptr);
    EXPECT_FALSE(fs::exists(folder));
    // The selection has to go with the files, or it would keep naming a version that no longer
    // exists.
    EXPECT_EQ(state().manager.selected_package("fx"), nullptr);
    EXPECT_EQ(p->remove(nullptr, "fx", "1.0.0"), 0) << "gone already";
    EXPECT_STREQ(p->error(nullptr), "package version is not installed");
}

// A package that needs another whose features are off is usable when one of
// its own features requires a feature of that package: switching it on
// switches the other on along. One with no such requirement says why.
TEST(LauncherProvider, ADependencyAFeatureSwitchesOnAlongIsNoReasonToRefuse) {
    Tree t;
    // Its only feature is not on by default, so at the start both packages below need something
    // that is switched off.
    t.add("base", "[[feature]]\nid = \"g\"\nname = \"G\"\n");
    t.add("along", "[[dependency]]\nid = \"base\"\n[[feature]]\nid = \"f\"\nname = \"F\"\n"
                   "[[requirement]]\nfeature = \"f\"\npackage = \"base\"\nrequires_feature = \"g\"\n");
    // The same dependency as "along" but no requirement, so nothing tells the manager which
    // feature of "base" to switch on.
    t.add("alone", "[[dependency]]\nid = \"base\"\n[[feature]]\nid = \"h\"\nname = \"H\"\n");
    ASSERT_TRUE(t.start());
    const RecompLauncherCModProvider* p = mod_runtime_launcher_provider();
    // Finds the package by walking the listing, since the table reads packages by index only. The
    // text for an absent package keeps it apart from one without a warning.
    auto warning = [&](const char* id) {
        for (int i = 0; i < p->package_count(nullptr); ++i) {
            RecompLauncherCModPackage pkg;
            if (p->package_get(nullptr, i, &pkg) == 1 && std::string(pkg.id) == id) return std::string(pkg.warning);
        }
        return std::string("(not listed)");
    };
    EXPECT_EQ(warning("along"), "");
    EXPECT_EQ(warning("alone"), "\"alone\" needs the package \"base\" switched on: switch on one of its features first.");
    // Tried before "along", while "base" is still off; afterwards it would be allowed.
    EXPECT_EQ(p->feature_enable(nullptr, "alone", "h", 1), 0);
    EXPECT_EQ(p->feature_enable(nullptr, "along", "f", 1), 1) << p->error(nullptr);
    EXPECT_TRUE(state().manager.feature_enabled("along", "f"));
    // "g" is on because "f" needs it, not because the player chose it, and the manager keeps these
    // two apart.
    EXPECT_TRUE(state().manager.feature_implicitly_enabled("base", "g"));
    // Now that the other package is on, the one that needs it is usable too.
    EXPECT_EQ(warning("alone"), "");
}

// A feature that names another package's feature in a [[requirement]] says
// before any tick why it cannot be switched on, in the names the player
// sees, and the tick is refused with the same words: the package not
// installed, a version it does not take, a feature that version lacks, a
// need of the feature it would switch on along. A requirement whose option
// condition does not hold stands in no way.
TEST(LauncherProvider, AFeatureWhoseRequirementCannotBeMetSaysWhyBeforeAnyTick) {
    Tree t;
    // "base" offers one feature that can be switched on and one, "k", whose own need can never be
    // met because "gone" does not exist.
    t.add("base", "[[feature]]\nid = \"g\"\nname = \"Green\"\n"
                  "[[feature]]\nid = \"k\"\nname = \"Kite\"\n"
                  "[[requirement]]\nfeature = \"k\"\npackage = \"gone\"\nrequires_feature = \"x\"\n");
    // Builds a feature with an open [[requirement]] table, so the keys in rest land in it.
    // Anything that starts another table has to come after them.
    auto needs = [](const char* id, const char* rest) {
        return std::string("[[feature]]\nid = \"") + id + "\"\nname = \"Feature " + id + "\"\n"
               "[[requirement]]\nfeature = \"" + id + "\"\n" + rest;
    };
    t.add("a", needs("f", "package = \"missing\"\nrequires_feature = \"h\"\n"));
    // The tree installs version 1.0.0, which ^2.0.0 does not take although the feature itself
    // exists.
    t.add("b", needs("f", "package = \"base\"\nrequires_feature = \"g\"\nversion = \"^2.0.0\"\n"));
    t.add("c", needs("f", "package = \"base\"\nrequires_feature = \"blue\"\n"));
    // "k" is there in the right version, so the obstacle lies one step further on, and the message
    // names "Kite" instead of this feature.
    t.add("d", needs("f", "package = \"base\"\nrequires_feature = \"k\"\n"));
    // "big" is false by default, so the condition fails and the missing package does not matter.
    // The [[option]] table follows the requirement's last key.
    t.add("e", needs("f", "package = \"missing\"\nrequires_feature = \"h\"\nwhen = { big = \"true\" }\n") +
                   "[[option]]\nfeature = \"f\"\nid = \"big\"\nlabel = \"Big\"\ntype = \"boolean\"\ndefault = \"false\"\n");
    t.add("ok", needs("f", "package = \"base\"\nrequires_feature = \"g\"\n"));
    ASSERT_TRUE(t.start());
    const RecompLauncherCModProvider* p = mod_runtime_launcher_provider();
    // Gives the text listed for feature "f" of a package, empty when it has no diagnostic.
    auto shown = [&](const std::string& package) {
        for (int i = 0; i < p->feature_count(nullptr); ++i) {
            RecompLauncherCModFeature f;
            if (p->feature_get(nullptr, i, &f) == 1 && package == f.package_id && std::string(f.id) == "f")
                return std::string(f.has_diagnostic ? f.diagnostic : "");
        }
        return std::string("(not listed)");
    };
    // Things that are installed appear by their quoted names, while a package or feature that was
    // not found appears by its bare id.
    const struct {
        const char* package;
        const char* why;  // empty: it can be switched on
    } cases[] = {
        {"a", "\"Feature f\" needs the package missing, which is not installed."},
        {"b", "\"Feature f\" needs the package \"base\" ^2.0.0; version 1.0.0 is installed."},
        {"c", "\"Feature f\" needs the feature blue of \"base\", which its version 1.0.0 does not have."},
        {"d", "\"Kite\" needs the package gone, which is not installed."},
        {"e", ""},
        {"ok", ""},
    };
    // All cases share one tree. The two that succeed come last, so the refusals are checked while
    // nothing is switched on.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.package);
        EXPECT_EQ(shown(c.package), c.why) << "before any tick";
        // An empty text stands for success, so the first character decides both the expected
        // result and the final state.
        EXPECT_EQ(p->feature_enable(nullptr, c.package, "f", 1), c.why[0] ? 0 : 1);
        if (c.why[0]) EXPECT_STREQ(p->error(nullptr), c.why);
        // A refused tick must leave the feature off, not only report the failure.
        EXPECT_EQ(state().manager.feature_enabled(c.package, "f"), c.why[0] == 0);
    }
}
