// state.toml: the player's choices survive a save and a load unchanged,
// whatever bytes the ids, values and paths hold.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "platform/atomic_file.h"
#include "mods/mod_manager.h"
#include "tests/support/temp_dir.h"
#include "zip_builder.h"

using namespace KestruneV4;
namespace fs = std::filesystem;

namespace {

// Saves a manager's selections, quick visibility and source bindings, then reads them back through
// a second manager on the same folder, so whatever matches must have come from the file.
// Hand-written state files cover what loading accepts and how it words a refusal, and file times
// show when saving leaves the disk alone. No packages are installed or scanned here: choices are
// kept even for ids the catalog does not know.
struct TempDir : psx_test::TempDir {
    TempDir() : psx_test::TempDir("mods_state") {}
};

// The temporary stream closes at the end of its statement, so the whole text is on disk before a
// manager loads it.
void write_text(const fs::path& p, const std::string& s) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << s;
}

}  // namespace

TEST(StateFile, RoundTripsDottedIdsAndControlCharacters) {
    TempDir dir;
    ModPackageManager a(dir.path / "mods");
    std::string odd;
    // Covers bytes 0x01 to 0x1F, the ones a TOML string must escape or treat specially; NUL is
    // left out.
    for (int c = 1; c < 0x20; ++c) odd.push_back(char(c));
    odd += "\"\\\x7f/é";
    ModSelection s;
    s.version = "1.2.3-rc.1";
    ModFeatureSelection f;
    f.enabled = true;
    f.enabled_is_set = true;
    // An unquoted hud.scale would be read in TOML as scale inside a table hud, so dotted ids
    // survive only if the writer quotes them.
    f.values["hud.scale"] = "3";
    f.values["name.with.dots"] = "a\tb\nc" + odd;
    f.resources["tex.pack"] = "/tmp/pack" + odd;
    s.features["big.heads"] = f;
    ModFeatureSelection off;
    // An explicit "off" differs from no choice at all. This feature has no values, yet the
    // reloaded package must still list it.
    off.enabled_is_set = true;
    s.features["other"] = off;
    a.selections["com.example.mod"] = s;
    // A selection with nothing set still counts as an entry, which is why two packages are
    // expected after loading.
    a.selections["plain"] = ModSelection{};
    a.quick_visibility["com.example.mod/big.heads"] = true;
    a.source_bindings["disc.source"] = "C:\\games\\x" + odd;
    std::string err;
    ASSERT_TRUE(a.save_state(&err)) << err;
    EXPECT_TRUE(psx::atomic_temporaries_of(dir.path / "mods" / "state.toml").empty());

    ModPackageManager b(dir.path / "mods");
    ASSERT_TRUE(b.load_state(&err)) << err;
    ASSERT_EQ(b.selections.size(), 2u);
    const ModSelection& r = b.selections.at("com.example.mod");
    EXPECT_EQ(r.version, s.version);
    ASSERT_EQ(r.features.size(), 2u);
    const ModFeatureSelection& rf = r.features.at("big.heads");
    EXPECT_TRUE(rf.enabled);
    EXPECT_TRUE(rf.enabled_is_set);
    EXPECT_EQ(rf.values, f.values);
    EXPECT_EQ(rf.resources, f.resources);
    EXPECT_FALSE(r.features.at("other").enabled);
    EXPECT_EQ(b.quick_visibility, a.quick_visibility);
    EXPECT_EQ(b.source_bindings, a.source_bindings);
    // Saving what was loaded writes the same bytes.
    std::ifstream first(dir.path / "mods" / "state.toml");
    // Read to the end before the next save, which may replace the file. The empty second argument
    // is the end-of-stream iterator.
    const std::string text1((std::istreambuf_iterator<char>(first)), {});
    ASSERT_TRUE(b.save_state(&err));
    std::ifstream second(dir.path / "mods" / "state.toml");
    EXPECT_EQ(text1, std::string((std::istreambuf_iterator<char>(second)), {}));
}

TEST(StateFile, LoadRules) {
    struct Case {
        const char* text;
        // Matched as a part of the message, so a row like "TOML" does not pin the parser's own
        // wording.
        std::string error;  // empty: loads
    };
    // Some rows work as pairs: a feature without "enabled" is refused in format 2 but loads in
    // format 1.
    const Case cases[] = {
        {"format_version = 2\n", ""},
        {"format_version = 3\n", "unsupported state format_version"},
        {"format_version = 2\n[sources]\n\"Bad Key\" = \"x\"\n", "invalid shared source binding"},
        {"format_version = 2\n[sources]\n\".x\" = \"x\"\n", "invalid shared source binding"},
        {"format_version = 2\n[[package]]\nid = \"A\"\n", "invalid state package id"},
        {"format_version = 2\n[[package]]\nid = \"a\"\nvalues = { x = 1.5 }\n", "state option values must be scalar"},
        {"format_version = 2\n[[feature]]\npackage_id = \"a\"\nid = \"f\"\n", "enabled"},
        {"format_version = 2\n[[feature]]\npackage_id = \"a\"\nid = \"f\"\nenabled = true\nresources = { \"X\" = \"p\" }\n",
         "invalid state feature resource id"},
        {"format_version = 2\n[[feature]]\npackage_id = \"a\"\nid = \"f\"\nenabled = true\nresources = { x = 1 }\n",
         "state feature resource paths must be strings"},
        {"format_version = 2\n[quick_mods]\n\"a/f\" = 1\n", ""},
        {"format_version = 1\n[[feature]]\npackage_id = \"a\"\nid = \"f\"\n", ""},
        {"format_version = \n", "TOML"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TempDir dir;
        write_text(dir.path / "state.toml", c.text);
        ModPackageManager m(dir.path);
        std::string err;
        const bool ok = m.load_state(&err);
        EXPECT_EQ(ok, c.error.empty()) << err;
        if (!c.error.empty()) {
            // rfind with position 0 can only match at the start, so this checks that the message
            // begins with the file's path.
            EXPECT_EQ(err.rfind((dir.path / "state.toml").string() + ": ", 0), 0u) << err;
            EXPECT_NE(err.find(c.error), std::string::npos) << err;
        }
    }
    TempDir dir;
    // The feature comes before its package on purpose. If reading the package replaced the entry,
    // f would be lost.
    write_text(dir.path / "state.toml",
               "format_version = 2\n[[feature]]\npackage_id = \"a\"\nid = \"f\"\nenabled = true\n"
               "[[package]]\nid = \"a\"\nversion = \"2.0.0\"\nvalues = { n = 5, b = true }\n");
    ModPackageManager m(dir.path);
    std::string err;
    ASSERT_TRUE(m.load_state(&err)) << err;
    // Packages are read before features, whatever the order in the file.
    EXPECT_EQ(m.selections.at("a").version, "2.0.0");
    EXPECT_TRUE(m.selections.at("a").features.at("f").enabled);
    // Values are held as text whatever their TOML type: the integer 5 becomes "5" and the boolean
    // becomes "true".
    EXPECT_EQ(m.selections.at("a").values.at("n"), "5");
    EXPECT_EQ(m.selections.at("a").values.at("b"), "true");
}

// The state is written only when it says something new: an install without
// mods needs no mods folder; one whose folder cannot be written says which.
TEST(StateFile, WritesOnlyWhatChangedAndNamesAnUnwritableFolder) {
    TempDir dir;
    std::string err;
    {
        ModPackageManager none(dir.path / "mods");
        // Nothing to say and no file yet counts as success, and the folder is not created.
        EXPECT_TRUE(none.save_state(&err)) << err;
        EXPECT_FALSE(fs::exists(dir.path / "mods"));
    }
    ModPackageManager some(dir.path / "mods");
    some.selections["com.example.mod"] = ModSelection{};
    ASSERT_TRUE(some.save_state(&err)) << err;
    const fs::path file = dir.path / "mods" / "state.toml";
    const auto written = fs::last_write_time(file);
    // Moving the time back an hour makes a rewrite visible even where file times are coarse; two
    // quick writes could otherwise carry the same time.
    fs::last_write_time(file, written - std::chrono::hours(1));
    ASSERT_TRUE(some.save_state(&err)) << err;
    EXPECT_EQ(fs::last_write_time(file), written - std::chrono::hours(1)) << "the same state is not written again";
    // Clearing every choice of an existing file is a change.
    ModPackageManager cleared(dir.path / "mods");
    // This manager is as empty as the first one, but a file with a selection exists now, so the
    // empty state differs from the disk and is written.
    ASSERT_TRUE(cleared.save_state(&err)) << err;
    std::ifstream in(file);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "format_version = 2\n");

    // A regular file in the parent's place makes creating the folder fail whatever rights the test
    // runs with.
    write_text(dir.path / "blocked", "a file where the folder should be");
    ModPackageManager blocked(dir.path / "blocked" / "mods");
    blocked.selections["com.example.mod"] = ModSelection{};
    EXPECT_FALSE(blocked.save_state(&err));
    EXPECT_NE(err.find((dir.path / "blocked" / "mods").string()), std::string::npos) << err;
    EXPECT_NE(err.find("mods need a writable mods folder"), std::string::npos) << err;
}
