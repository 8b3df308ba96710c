// The netplay commit under a title profile, against a scripted lobby peer.
// The profile stays registered for the whole process, so these tests have a
// program of their own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "mods/mod_registry.h"
#include "mods/mod_runtime.h"
#include "mods/runtime_mods.h"
#include "mods/mod_helpers.h"
#include "psx_mod_plugin.h"
#include "tests/runtime/mods/mod_tree.h"

using namespace KestruneV4;
using modtest::Tree;

namespace {

// The offer every test scripts. mod_runtime_commit_netplay reads it through g_match_record_source,
// while the fingerprint tests pass it in directly. With nothing offered it stays zeroed, and a
// commit then uses the player's own values.
PsxLobbyMatchCaps g_peer{};
const PsxLobbyMatchCaps* scripted_peer() { return &g_peer; }

void no_op() {}

// Settings package "set": feature "rules" with options declared speed, then
// hd (hashed in id order: hd, speed); a second feature "extra".
const char* kSettings =
    "[[feature]]\nid = \"rules\"\nname = \"Rules\"\n"
    "[[feature]]\nid = \"extra\"\nname = \"Extra\"\n"
    "[[option]]\nfeature = \"rules\"\nid = \"speed\"\nlabel = \"S\"\ntype = \"integer\"\nmin = 0\nmax = 9\ndefault = 1\n"
    "[[option]]\nfeature = \"rules\"\nid = \"hd\"\nlabel = \"H\"\ntype = \"choice\"\ndefault = \"off\"\n"
    "choice = [{ value = \"off\", label = \"Off\" }, { value = \"on\", label = \"On\" }]\n";

// One static object, because registration accepts a repeat of the same address but refuses a
// second object. Each TitleSession registers again, so all of them must pass this one.
PSXModNetplayProfile& profile() {
    static PSXModNetplayProfile p = [] {
        PSXModNetplayProfile q{};
        q.title = "sim";
        q.version = "2.0";
        // Bit n permits aspect n, so 1 permits aspect 0 alone.
        q.aspect_mask = 1;
        q.renderer_plugin = "view";
        q.settings_package = "set";
        q.settings_feature = "rules";
        // Settings that end up with hd=on make the commit add the "view" plugin. With hd=off it is
        // left out.
        q.renderer_option = "hd";
        q.renderer_value = "on";
        return q;
    }();
    return p;
}

// Puts the process-wide plugin list, peer record and record source into a known state before the
// tree starts. Only "sim" is registered: a test that needs the "view" renderer must add it, and
// the clear at the start drops one left by an earlier test.
struct TitleSession {
    Tree t;
    TitleSession() {
        mod_clear_plugins_for_tests();
        mod_register_vblank_plugin("sim", no_op);
        EXPECT_EQ(psx_mod_register_netplay_profile(&profile()), 1);
        g_peer = PsxLobbyMatchCaps{};
        g_match_record_source = scripted_peer;
        t.add("set", kSettings);
        EXPECT_TRUE(t.start());
    }
    // Puts the real lobby source back, so nothing after the test goes on reading g_peer.
    ~TitleSession() { g_match_record_source = psx_lobby_match_caps; }
    // Fills in a complete one-package offer. It also sets package_count back to 1, which matters
    // after a test has raised it to 2. Text longer than its field is cut and still NUL-terminated.
    void offer(const char* package, const char* version, const char* features, const std::string& fp) {
        g_peer.present = 1;
        g_peer.package_count = 1;
        std::snprintf(g_peer.packages[0].package_id, sizeof g_peer.packages[0].package_id, "%s", package);
        std::snprintf(g_peer.packages[0].version, sizeof g_peer.packages[0].version, "%s", version);
        std::snprintf(g_peer.packages[0].features, sizeof g_peer.packages[0].features, "%s", features);
        std::snprintf(g_peer.content_fingerprint, sizeof g_peer.content_fingerprint, "%s", fp.c_str());
    }
};

// The state after a refused or ended commit. The last line is a call that also sets the options
// identity to empty, so this helper is not a pure read.
void expect_vanilla() {
    EXPECT_FALSE(state().committed.ok);
    EXPECT_FALSE(psx_mod_netplay_is_active());
    EXPECT_EQ(psx_mod_netplay_set_options_identity(""), 1);
}

}  // namespace

TEST(NetplayTitle, SettingsFingerprintHashesTheTrustedTextInOptionIdOrder) {
    TitleSession s;
    std::string err;
    // If the player's choice reached the hash, the text below would need hd=on and the comparison
    // would fail.
    ASSERT_TRUE(state().manager.set_feature_option("set", "rules", "hd", "on", &err)) << err;
    // The form is feature=option~value. hd is not named, so it takes its declared default.
    s.offer("set", "1.0.0", "rules=speed~4", "");
    std::string fp;
    ASSERT_TRUE(mod_runtime_netplay_settings_fingerprint(g_peer, fp, &err)) << err;
    // An offer starts from the defaults (hd off), not the player's hd on.
    EXPECT_EQ(fp, fingerprint_text("psx-trusted-settings-v1\nset\n1.0.0\nrules\nhd=off\nspeed=4\n"));
    s.offer("set", "1.0.0", "rules=speed~5", "");
    std::string other;
    ASSERT_TRUE(mod_runtime_netplay_settings_fingerprint(g_peer, other, &err));
    EXPECT_NE(other, fp) << "every option value counts";

    // The rest of the offer is still valid, so the count alone causes the refusal. fp still holds
    // the first hash here, which shows that a failure empties the output.
    g_peer.package_count = 2;
    EXPECT_FALSE(mod_runtime_netplay_settings_fingerprint(g_peer, fp, &err));
    EXPECT_EQ(err, "Title netplay settings offer is missing");
    EXPECT_EQ(fp, "");
}

TEST(NetplayTitle, LocalCommitUsesThePlayersValuesAndAddsTheRendererTheyAskFor) {
    TitleSession s;
    std::string err;
    // Aspect 0 and hd off: the renderer is neither needed nor checked.
    ASSERT_TRUE(mod_runtime_commit_netplay(s.t.disc, &err)) << err;
    ASSERT_EQ(state().committed.plugins.size(), 1u);
    EXPECT_EQ(state().committed.plugins[0].id, "sim");
    EXPECT_EQ(state().committed.plugins[0].package_id, "set");
    EXPECT_EQ(state().committed.plugins[0].feature_id, "rules");
    EXPECT_EQ(state().committed.fingerprint.size(), 64u) << "the content identity, not the version";
    EXPECT_TRUE(psx_mod_netplay_is_active());
    // The player has chosen nothing yet, but the committed copy lists both options with their
    // defaults and turns the feature on.
    const ModFeatureSelection& rules = state().committed.selections.at("set").features.at("rules");
    EXPECT_TRUE(rules.enabled && rules.enabled_is_set);
    EXPECT_EQ(rules.values, (std::map<std::string, std::string>{{"hd", "off"}, {"speed", "1"}}));
    EXPECT_FALSE(state().manager.feature_enabled("set", "rules")) << "the player's selections are untouched";

    // The player's hd on asks for the renderer, which is not registered.
    ASSERT_TRUE(state().manager.set_feature_option("set", "rules", "hd", "on", &err));
    // The first commit is still in force at this point, so the checks below prove that a failed
    // commit drops it and does not leave "sim" active.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(mod_runtime_commit_netplay(s.t.disc, &err));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "kestrune: mods cleared for netplay (vanilla session)\n");
    EXPECT_EQ(err, "Title netplay renderer plugin is not registered");
    expect_vanilla();

    // Registering the plugin is enough for the same selections to commit. The simulation plugin
    // stays first, and the renderer follows with no package of its own.
    mod_register_vblank_plugin("view", no_op);
    ASSERT_TRUE(mod_runtime_commit_netplay(s.t.disc, &err)) << err;
    ASSERT_EQ(state().committed.plugins.size(), 2u);
    EXPECT_EQ(state().committed.plugins[1].id, "view");
    EXPECT_EQ(state().committed.plugins[1].package_id, "");
    EXPECT_EQ(state().committed.selections.at("set").features.at("rules").values.at("hd"), "on");
    EXPECT_EQ(mod_runtime_session_plan_fp(), "");

    mod_runtime_end_netplay();
    expect_vanilla();
}

TEST(NetplayTitle, HostOfferMustNameOnlyTheSettingsFeatureAndMatchItsFingerprint) {
    TitleSession s;
    std::string err, fp;
    // The fingerprint of the one offer that is acceptable. The rows below reuse it while changing
    // something else, and the final commit needs it to match.
    s.offer("set", "1.0.0", "rules=speed~7", "");
    ASSERT_TRUE(mod_runtime_netplay_settings_fingerprint(g_peer, fp, &err)) << err;

    // Each row departs from the accepted offer in one respect, and error is the whole message,
    // compared exactly.
    struct Case {
        const char* package;
        const char* version;
        const char* features;
        std::string fingerprint;
        const char* error;
    } cases[] = {
        {"set", "1.0.0", "rules=speed~7", std::string(64, '0'),
         "Title netplay settings fingerprint does not match the host offer"},
        {"set", "0.9.0", "rules=speed~7", fp, "Title netplay profile accepts only its declared settings package"},
        {"other", "1.0.0", "rules=speed~7", fp, "Title netplay profile accepts only its declared settings package"},
        {"set", "1.0.0", "rules=speed~7,extra", fp, "Title netplay profile accepts only its declared settings feature"},
        {"set", "1.0.0", "extra", fp, "Title netplay profile accepts only its declared settings feature"},
        {"set", "1.0.0", "rules=speed", fp, "set/rules: malformed option in netplay mod plan"},
    };
    for (const Case& c : cases) {
        s.offer(c.package, c.version, c.features, c.fingerprint);
        EXPECT_FALSE(mod_runtime_commit_netplay(s.t.disc, &err)) << c.features;
        EXPECT_EQ(err, c.error) << c.package << " " << c.version << " " << c.features;
        // Checked inside the loop so that no refused offer leaves anything behind for the next
        // row.
        expect_vanilla();
    }
    // The record still holds the last row's malformed "rules=speed", yet the error is about the
    // package: the count is checked before the option text.
    g_peer.package_count = 2;
    EXPECT_FALSE(mod_runtime_commit_netplay(s.t.disc, &err));
    EXPECT_EQ(err, "Title netplay profile accepts only its declared settings package");

    // The player's own speed does not leak into the agreed settings.
    ASSERT_TRUE(state().manager.set_feature_option("set", "rules", "speed", "9", &err));
    // fp was computed before the player set speed to 9 and still matches, because both sides start
    // from the defaults and apply only speed~7.
    s.offer("set", "1.0.0", "rules=speed~7", fp);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(mod_runtime_commit_netplay(s.t.disc, &err)) << err;
    EXPECT_THAT(testing::internal::GetCapturedStdout(), testing::HasSubstr("kestrune: title netplay profile 2.0 (sim)\n"));
    EXPECT_EQ(state().committed.selections.at("set").features.at("rules").values.at("speed"), "7");
    EXPECT_EQ(psx_mod_netplay_is_active(), 1);
}

TEST(NetplayTitle, UnregisteredSimulationPluginLeavesTheVanillaState) {
    TitleSession s;
    // The profile cannot be unregistered, so this leaves it naming a "sim" plugin that no longer
    // exists.
    mod_clear_plugins_for_tests();
    std::string err;
    EXPECT_FALSE(mod_runtime_commit_netplay(s.t.disc, &err));
    EXPECT_EQ(err, "Title netplay simulation plugin is not registered");
    expect_vanilla();
    // Every other netplay entry point takes the title commit too.
    EXPECT_FALSE(mod_runtime_commit_for_netplay(s.t.disc, &err));
    EXPECT_FALSE(mod_runtime_commit_for_direct_netplay(s.t.disc, &err));
    EXPECT_FALSE(mod_runtime_commit_netplay_view(s.t.disc, &err));
    EXPECT_EQ(err, "Title netplay simulation plugin is not registered");
}
