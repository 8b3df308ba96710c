// The launcher mod provider's commits with null paths and its texture-pack
// resource rows.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "mods/mod_runtime.h"
#include "mods/runtime_mods.h"
#include "psx_launcher_records.h"
#include "tests/runtime/mods/mod_tree.h"

using namespace KestruneV4;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

namespace {

// The option defaults to true and no step has to turn it on, so the resource checks start with
// replacements active until the test sets the option to false.
const char* kTextures =
    "[[feature]]\nid = \"hd\"\nname = \"HD\"\n"
    "[[option]]\nfeature = \"hd\"\nid = \"replacements\"\nlabel = \"R\"\ntype = \"boolean\"\ndefault = \"true\"\n"
    "[[resource]]\nfeature = \"hd\"\nid = \"pack\"\nlabel = \"Pack\"\nformat = \"folder\"\n"
    "texture_game_id = \"SLUS-01234\"\n";

}  // namespace

TEST(LauncherProviderRules, NullPathsCommitAsEmptyPaths) {
    modtest::Tree t;
    ASSERT_TRUE(t.start());
    const RecompLauncherCModProvider* p = mod_runtime_launcher_provider();
    // The result is kept, not judged: the test only requires that null and an empty string give
    // the same result and the same error text.
    const int with_null = p->commit(nullptr, nullptr);
    // Copied into a string because the next commit may change the text behind the pointer.
    const std::string null_error = p->error(nullptr);
    EXPECT_EQ(p->commit(nullptr, ""), with_null);
    EXPECT_EQ(null_error, p->error(nullptr));
    EXPECT_TRUE(state().plan_installed) << "the commit ran";
    // Without a profile and with negotiation off the netplay commit is the
    // vanilla session, which always succeeds.
    mod_runtime_set_netplay_content_negotiation(false);
    EXPECT_EQ(p->commit_netplay(nullptr, nullptr), 1);
    EXPECT_STREQ(p->error(nullptr), "");
    // The vanilla session leaves no resolved plan in committed, although the call reported
    // success.
    EXPECT_FALSE(state().committed.ok);
    mod_runtime_end_netplay();
}

TEST(LauncherProviderRules, TextureResourcesAreCheckedBeforeTheyAreStored) {
    modtest::Tree t;
    t.add("tx", kTextures);
    ASSERT_TRUE(t.start());
    const RecompLauncherCModProvider* p = mod_runtime_launcher_provider();
    RecompLauncherCModResource r;
    // The row is returned with 1 even when its path is unusable; validity is reported separately
    // in r.valid.
    ASSERT_EQ(p->feature_resource_get(nullptr, "tx", "hd", 0, &r), 1);
    EXPECT_STRNE(r.status, "Not selected") << "an empty texture path is checked all the same";
    EXPECT_EQ(r.valid, 0);

    const fs::path folder = t.dir.path / "not-a-pack";
    // The folder exists but is empty, so the refusal below comes from what it lacks, not from a
    // missing path.
    fs::create_directories(folder);
    EXPECT_EQ(p->feature_resource_set_path(nullptr, "tx", "hd", "pack", folder.c_str()), 0);
    const std::string why = p->error(nullptr);
    EXPECT_THAT(why, HasSubstr("Not installed"));
    EXPECT_TRUE(state().manager.feature_resource_path("tx", "hd", "pack").empty()) << "nothing stored";
    ASSERT_EQ(p->feature_resource_get(nullptr, "tx", "hd", 0, &r), 1);
    EXPECT_EQ(r.valid, 0);

    // Replacements off: any folder is stored as given.
    ASSERT_EQ(p->feature_set_option(nullptr, "tx", "hd", "replacements", "false"), 1) << p->error(nullptr);
    // The same folder was refused above; it goes through now because the option was switched off
    // first, so these two calls must keep their order.
    ASSERT_EQ(p->feature_resource_set_path(nullptr, "tx", "hd", "pack", folder.c_str()), 1) << p->error(nullptr);
    EXPECT_EQ(state().manager.feature_resource_path("tx", "hd", "pack"), folder);
    // Switching replacements on checks the folder afresh.
    EXPECT_EQ(p->feature_set_option(nullptr, "tx", "hd", "replacements", "true"), 0);
    EXPECT_THAT(std::string(p->error(nullptr)), HasSubstr("Not installed"));
}
