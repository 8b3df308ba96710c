// Media preparers: inputs in, declared verified outputs recorded in the
// selections, nothing kept when any step fails.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "mods/mod_manager.h"
#include "tests/support/temp_dir.h"

using namespace KestruneV4;
namespace fs = std::filesystem;

namespace {

// Runs prepare_resources on a package written to a temporary mods folder, with a preparer whose
// behaviour g_mode switches. Mods writes the manifest and scans it; the test then sets g_mode,
// prepares, and compares the result, the error text and the selections. Each case builds a new
// Mods, so what one case records cannot reach the next, while the registered preparer and g_mode
// stay shared. g_mode has to be set before the call, because the preparer reads it while it runs.
struct Mods {
    // Declared before root and m because members are initialised in order and both depend on it.
    psx_test::TempDir dir{"mods_prep"};
    fs::path root = dir.path / "mods";
    ModPackageManager m{root};
    Mods() {
        const fs::path dir = root / "installed" / "prep" / "1.0.0";
        fs::create_directories(dir);
        // The stream is a temporary, closed at the end of this statement, so the manifest is on
        // disk before the scan reads it.
        std::ofstream(dir / "manifest.toml")
            << "format_version = 11\nid = \"prep\"\nversion = \"1.0.0\"\nname = \"Prep\"\nprepare = \"test.preparer\"\n"
               "[[target]]\ngame_id = \"GAME\"\n[[feature]]\nid = \"f\"\nname = \"F\"\ndefault_enabled = true\n"
               "[[resource]]\nfeature = \"f\"\nid = \"donor\"\nlabel = \"Donor disc\"\ninput_only = true\n"
               "[[resource]]\nfeature = \"f\"\nid = \"out\"\nlabel = \"Converted\"\nrequired = true\nsize = 4\nsha256 = \""
            << std::string(64, 'a') << "\"\n";
        std::string err;
        EXPECT_TRUE(m.scan(&err)) << err;
    }
};

std::string g_mode;

bool preparer(const ModPrepareContext& ctx, std::map<std::string, fs::path>& out, std::string& error) {
    EXPECT_EQ(ctx.inputs.count("donor"), 1u);  // optional and unchosen: passed empty
    // The comma assigns the error first and then yields false as the return value.
    if (g_mode == "fail") return error = "disc unreadable", false;
    // "donor" is marked input_only in the manifest, so it is known to the feature but is no output
    // a preparer may hand back.
    if (g_mode == "undeclared") out["donor"] = "/x";
    else if (g_mode != "omit") out["out"] = ctx.imports_folder / "converted.bin";
    return true;
}

}  // namespace

TEST(MediaPrepare, RecordsOutputsOrChangesNothing) {
    static bool registered = mod_register_media_preparer("test.preparer", preparer, nullptr);
    ASSERT_TRUE(registered);
    struct Case {
        const char* mode;
        std::string error;
    };
    const Case cases[] = {
        {"fail", "Prep: disc unreadable"},
        {"undeclared", "preparer returned an undeclared or unverified output"},
        {"omit", "Prep: preparer omitted Converted"},
        {"ok", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Mods mods;
        g_mode = c.mode;
        std::string err;
        std::vector<std::string> statuses;
        const bool ok = mods.m.prepare_resources("GAME", "/disc.cue", "/imports", &err, false,
                                                 [&](float, const std::string& s) {
                                                     statuses.push_back(s);
                                                     return true;
                                                 });
        // An empty expected error marks the case that must succeed.
        EXPECT_EQ(ok, c.error.empty());
        if (!ok) {
            EXPECT_EQ(err, c.error);
            EXPECT_TRUE(mods.m.selections.empty());
        } else {
            EXPECT_EQ(mods.m.selections.at("prep").features.at("f").resources.at("out"), "/imports/converted.bin");
            EXPECT_EQ(statuses, (std::vector<std::string>{"Preparing F", "Verifying prepared content"}));
        }
    }
    Mods other;
    std::string err;
    // Cancelling discards everything; another game is never prepared.
    EXPECT_FALSE(other.m.prepare_resources("GAME", "/d", "/i", &err, false, [](float, const std::string&) { return false; }));
    EXPECT_EQ(err, "Preparation canceled.");
    // g_mode is still "ok" from the last case.
    EXPECT_TRUE(other.m.prepare_resources("OTHER", "/d", "/i", &err, true, {}));
}
