// Netplay commits without a title profile: the own-view commit, the lobby
// guest taking the host's mod plan from a scripted peer, and the LAN commit.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "mods/mod_registry.h"
#include "mods/mod_runtime.h"
#include "mods/runtime_mods.h"
#include "psx_mod_plugin.h"
#include "tests/runtime/mods/mod_tree.h"

using namespace KestruneV4;
using modtest::Tree;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

namespace {

// Runs netplay commits against a lobby record that the tests fill in themselves. Session points
// g_match_record_source at scripted_peer, entry and match write g_peer, and
// mod_runtime_commit_for_netplay reads that record to choose between a match without mods, the
// host's plan and, with no record present, a LAN commit. Packages are written before start; the
// outcome is read from the committed plan, the manager's selections and the session fingerprint.
// All of these are shared by the process, so Session sets them up for each test and its destructor
// ends netplay and restores the usual record source.
PsxLobbyMatchCaps g_peer{};
const PsxLobbyMatchCaps* scripted_peer() { return &g_peer; }

// These tests look at which plugins a plan holds, not at what they do, so one empty callback
// serves every id.
void no_op() {}

// An empty role leaves the netplay line out of the manifest, which is how a plugin that runs the
// game itself is written here.
std::string plugin(const char* feature, const char* id, const char* role) {
    return std::string("[[plugin]]\nfeature = \"") + feature + "\"\nid = \"" + id + "\"\n" +
           (role[0] ? std::string("netplay = \"") + role + "\"\n" : "");
}

std::string feature(const char* id, bool on) {
    return std::string("[[feature]]\nid = \"") + id + "\"\nname = \"" + id + "\"\ndefault_enabled = " +
           (on ? "true" : "false") + "\n";
}

struct Session {
    Tree t;
    Session() {
        // The plugin registry outlives a test, so it is emptied before the four ids used by the
        // manifests below are registered.
        mod_clear_plugins_for_tests();
        for (const char* id : {"lookp", "padp", "gamep", "hostp"}) mod_register_vblank_plugin(id, no_op);
        g_peer = PsxLobbyMatchCaps{};
        g_match_record_source = scripted_peer;
        mod_runtime_set_session_plan_fp("");
    }
    ~Session() {
        // Runs while the tree still exists, since members are destroyed after the destructor's
        // body.
        mod_runtime_end_netplay();
        g_match_record_source = psx_lobby_match_caps;
    }
    // snprintf cuts each text to its field and always ends it with a NUL, so records made here are
    // well formed. i must be below PSX_LOBBY_MATCH_PACKAGES.
    void entry(int i, const char* package, const char* version, const char* features) {
        PsxLobbyMatchPackage& e = g_peer.packages[i];
        std::snprintf(e.package_id, sizeof e.package_id, "%s", package);
        std::snprintf(e.version, sizeof e.version, "%s", version);
        std::snprintf(e.features, sizeof e.features, "%s", features);
    }
    // Setting present is what makes this a lobby match. A count of 0 with present set means a
    // match without mods, while the zeroed record left by the constructor means no lobby at all.
    void match(int count, const std::string& fp) {
        g_peer.present = 1;
        g_peer.package_count = count;
        std::snprintf(g_peer.content_fingerprint, sizeof g_peer.content_fingerprint, "%s", fp.c_str());
    }
};

// "vw": a picture feature, an input feature, a feature that runs the game
// and a host-only one, all on.
void add_view_package(Tree& t) {
    // Each feature has one plugin, and that plugin's role decides whether the feature survives a
    // netplay commit: "game" has none and is dropped.
    t.add("vw", feature("look", true) + feature("pad", true) + feature("game", true) + feature("hostui", true) +
                    plugin("look", "lookp", "local_view") + plugin("pad", "padp", "input") +
                    plugin("game", "gamep", "") + plugin("hostui", "hostp", "host_only"));
}

std::vector<std::string> plan_plugins() {
    std::vector<std::string> ids;
    for (const ModResolution::Plugin& p : state().committed.plugins) ids.push_back(p.id);
    return ids;
}

// "pk": features a, b (options speed and mode), c, and a host-only h (on);
// "other": one feature x the player has on.
void add_plan_packages(Tree& t) {
    // The defaults (a and b off, c, h and x on, speed 0, mode slow) are the guest's own choices,
    // set so that the host's plan below differs in every feature that is not host-only. speed ends
    // at 9, so 99 can serve as an invalid value.
    t.add("pk", feature("a", false) + feature("b", false) + feature("c", true) + feature("h", true) +
                    "[[option]]\nfeature = \"b\"\nid = \"speed\"\nlabel = \"S\"\ntype = \"integer\"\nmin = 0\nmax = 9\n"
                    "default = 0\n"
                    "[[option]]\nfeature = \"b\"\nid = \"mode\"\nlabel = \"M\"\ntype = \"choice\"\ndefault = \"slow\"\n"
                    "choice = [{ value = \"slow\", label = \"Slow\" }, { value = \"fast\", label = \"Fast\" }]\n" +
                    plugin("h", "hostp", "host_only"));
    t.add("other", feature("x", true));
}

}  // namespace

TEST(NetplayOwnView, KeepsOnlyViewFeaturesAndLeavesTheSelectionsAlone) {
    Session s;
    add_view_package(s.t);
    ASSERT_TRUE(s.t.start());
    std::string err = "x";
    testing::internal::CaptureStdout();
    ASSERT_TRUE(mod_runtime_commit_netplay_view(s.t.disc, &err));
    // The mods are cleared first and the kept features then added back, listed here by id (hostui,
    // look, pad) and not in manifest order.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "kestrune: mods cleared for netplay (vanilla session)\n"
              "kestrune: netplay keeps vw/hostui for this player's own view only\n"
              "kestrune: netplay keeps vw/look for this player's own view only\n"
              "kestrune: netplay keeps vw/pad for this player's own view only\n");
    EXPECT_EQ(err, "");
    EXPECT_THAT(plan_plugins(), ::testing::UnorderedElementsAre("lookp", "padp", "hostp"));
    EXPECT_TRUE(mod_runtime_netplay_view_active());
    EXPECT_TRUE(mod_runtime_netplay_input_active());
    EXPECT_TRUE(state().manager.feature_enabled("vw", "game")) << "the player's selection is unchanged";
    EXPECT_FALSE(fs::exists(s.t.mods / "state.toml")) << "nothing saved";

    mod_runtime_clear_for_netplay(&err);
    EXPECT_FALSE(mod_runtime_netplay_view_active());
    EXPECT_FALSE(mod_runtime_netplay_input_active());
}

TEST(NetplayOwnView, LobbyMatchWithoutModsKeepsOnlyHostOnlyFeatures) {
    Session s;
    add_view_package(s.t);
    ASSERT_TRUE(s.t.start());
    // An old fingerprint is planted so that the empty one below shows the commit cleared it.
    mod_runtime_set_session_plan_fp(std::string(64, 'c'));
    s.match(0, "");
    std::string err;
    ASSERT_TRUE(mod_runtime_commit_for_netplay(s.t.disc, &err)) << err;
    // Stricter than the own-view commit above: look and pad are dropped as well, and only the
    // host-only plugin stays.
    EXPECT_EQ(plan_plugins(), std::vector<std::string>{"hostp"});
    EXPECT_EQ(mod_runtime_session_plan_fp(), "");
    EXPECT_TRUE(mod_runtime_netplay_view_active());
    EXPECT_FALSE(mod_runtime_netplay_input_active());

    // Nothing host-only on: the session stays vanilla.
    ASSERT_TRUE(state().manager.set_feature_enabled("vw", "hostui", false, &err));
    // With hostui off no feature is left to keep, so no plan is committed, yet the call still
    // succeeds.
    ASSERT_TRUE(mod_runtime_commit_for_netplay(s.t.disc, &err)) << err;
    EXPECT_FALSE(state().committed.ok);
    EXPECT_FALSE(mod_runtime_netplay_view_active());
}

TEST(NetplayOwnView, BeforeStartUpStaysVanilla) {
    Session s;
    state().reset();
    std::string err = "kept";
    EXPECT_TRUE(mod_runtime_commit_netplay_view(s.t.disc, &err));
    EXPECT_FALSE(state().committed.ok);
}

TEST(NetplayHostPlan, GuestTakesTheHostsSelectionsForTheMatchOnly) {
    Session s;
    add_plan_packages(s.t);
    // The host's side: a, b (speed 2, mode fast) on; c and other/x off.
    ASSERT_TRUE(s.t.start());
    std::string err;
    // m refers to the manager inside state(), so after the second start and each commit it shows
    // the selections then in force.
    ModPackageManager& m = state().manager;
    // The chain stops at the first call that fails, so err still holds that call's text.
    ASSERT_TRUE(m.set_feature_enabled("pk", "a", true, &err) && m.set_feature_enabled("pk", "b", true, &err) &&
                m.set_feature_enabled("pk", "c", false, &err) && m.set_feature_option("pk", "b", "speed", "2", &err) &&
                m.set_feature_option("pk", "b", "mode", "fast", &err) &&
                m.set_feature_enabled("other", "x", false, &err))
        << err;
    ASSERT_TRUE(mod_runtime_commit(s.t.disc, &err, false)) << err;
    // Host and guest share this process, so the host's fingerprint is taken before the runtime is
    // started again as the guest.
    const std::string host_fp = mod_runtime_plan_fingerprint_portable();
    ASSERT_EQ(host_fp.size(), 64u);

    // The guest: its own choices. The list does not name the host-only h,
    // which stays on as the player has it.
    fs::remove(s.t.mods / "state.toml");
    // With state.toml gone, this start falls back to the manifests' defaults, which are the
    // guest's own choices.
    ASSERT_TRUE(s.t.start());
    // Commas separate features, = opens a feature's options, + separates options and ~ splits an
    // option from its value: a has none, b has speed 2 and mode fast.
    s.entry(0, "pk", "1.0.0", "a,b=speed~2+mode~fast");
    s.match(1, host_fp);
    ASSERT_TRUE(mod_runtime_commit_for_netplay(s.t.disc, &err)) << err;
    EXPECT_TRUE(m.feature_enabled("pk", "a"));
    EXPECT_TRUE(m.feature_enabled("pk", "b"));
    EXPECT_FALSE(m.feature_enabled("pk", "c"));
    EXPECT_FALSE(m.feature_enabled("other", "x")) << "not in the host's plan";
    EXPECT_TRUE(m.feature_enabled("pk", "h")) << "host-only features stay as the player chose";
    EXPECT_EQ(m.feature_option_value("pk", "b", "mode"), "fast");
    EXPECT_EQ(mod_runtime_session_plan_fp(), host_fp);
    EXPECT_TRUE(state().committed.ok);
    EXPECT_FALSE(fs::exists(s.t.mods / "state.toml")) << "the stored selections are untouched";

    // A refused commit puts the manager back under the installed plan,
    // which still reads its packages.
    const std::string installed = mod_runtime_fingerprint();
    // The entry is still good, so only the fingerprint is wrong. It can be compared only once the
    // host's selections have been applied and resolved, which is why a refusal has to put the
    // manager back.
    s.match(1, std::string(64, 'f'));
    EXPECT_FALSE(mod_runtime_commit_for_netplay(s.t.disc, &err));
    std::string scope;
    EXPECT_TRUE(mod_runtime_savestate_scope(scope, &err)) << err;
    EXPECT_EQ(mod_runtime_fingerprint(), installed);

    // A second commit keeps the selections saved before the first.
    s.match(1, host_fp);
    // The manager now holds the host's selections. Saving it again here would make those the ones
    // end_netplay restores, and the player's own would be lost.
    ASSERT_TRUE(mod_runtime_commit_for_netplay(s.t.disc, &err)) << err;
    mod_runtime_end_netplay();
    EXPECT_TRUE(m.feature_enabled("other", "x"));
    EXPECT_FALSE(m.feature_enabled("pk", "a"));
    EXPECT_EQ(mod_runtime_session_plan_fp(), "");
    EXPECT_FALSE(state().committed.ok) << "the next offline session commits anew";
}

TEST(NetplayHostPlan, RefusedPlansChangeNothing) {
    Session s;
    add_plan_packages(s.t);
    ASSERT_TRUE(s.t.start());
    const std::string before = std::string(64, 'e');
    // Rows with a fingerprint of 64 f's get past the missing-fingerprint check, and rows with an
    // empty version past the version check, so each reaches its own error. "b=speed" lacks the ~,
    // "b=~2" lacks the option's id, and 99 is outside 0 to 9.
    struct Case {
        const char* package;
        const char* version;
        const char* features;
        std::string fp;
        const char* error;
    } cases[] = {
        {"pk", "1.0.0", "a", "", "Netplay mod plan is missing its fingerprint."},
        {"pk", "9.9.9", "a", std::string(64, 'f'), "package version is not installed"},
        {"nope", "", "a", std::string(64, 'f'), "nope is not installed"},
        {"pk", "", "a,zz=q~1", std::string(64, 'f'), "pk: unknown netplay feature zz"},
        {"pk", "", "b=speed", std::string(64, 'f'), "pk/b: malformed option in netplay mod plan"},
        {"pk", "", "b=~2", std::string(64, 'f'), "pk/b: malformed option in netplay mod plan"},
        {"pk", "", "b=speed~99", std::string(64, 'f'), "invalid feature option value"},
    };
    for (const Case& c : cases) {
        // Set again for each case, so the comparison below shows that this refusal left the
        // session fingerprint alone.
        mod_runtime_set_session_plan_fp(before);
        s.entry(0, c.package, c.version, c.features);
        s.match(1, c.fp);
        std::string err;
        EXPECT_FALSE(mod_runtime_commit_for_netplay(s.t.disc, &err)) << c.features;
        EXPECT_THAT(err, HasSubstr(c.error)) << c.package << " " << c.features;
        EXPECT_TRUE(state().manager.feature_enabled("other", "x")) << c.features;
        EXPECT_FALSE(state().manager.feature_enabled("pk", "a")) << c.features;
        EXPECT_EQ(mod_runtime_session_plan_fp(), before) << c.features;
        // A refused commit must not leave saved selections behind, or a later end_netplay would
        // restore from a match that never began.
        EXPECT_FALSE(offline_manager_before_netplay.has_value());
    }
    // A plan that resolves differently here fails the fingerprint check.
    s.entry(0, "pk", "", "");
    // The entry is valid and simply lists no features, so nothing but the fingerprint is left to
    // refuse it.
    s.match(1, std::string(64, 'f'));
    std::string err;
    EXPECT_FALSE(mod_runtime_commit_for_netplay(s.t.disc, &err));
    EXPECT_THAT(err, HasSubstr("resolves the session's mods differently from the host"));
    EXPECT_TRUE(state().manager.feature_enabled("other", "x"));
}

TEST(NetplayHostPlan, PeerRecordWithUnterminatedTextsOrWildCountsIsRefused) {
    Session s;
    add_plan_packages(s.t);
    ASSERT_TRUE(s.t.start());
    s.entry(0, "pk", "", "a");
    s.match(1, std::string(64, 'f'));
    // Fills the whole field and leaves no NUL, so reading it as a string would run on into
    // whatever follows. The record has to be refused before its texts are parsed.
    std::memset(g_peer.packages[0].features, 'a', sizeof g_peer.packages[0].features);
    std::string err;
    EXPECT_FALSE(mod_runtime_commit_for_netplay(s.t.disc, &err));
    EXPECT_THAT(err, HasSubstr("malformed"));
    EXPECT_FALSE(state().manager.feature_enabled("pk", "a"));

    // Makes the features text whole again, so the next refusal can come only from the fingerprint.
    s.entry(0, "pk", "", "a");
    std::memset(g_peer.content_fingerprint, 'f', sizeof g_peer.content_fingerprint);
    // Emptied so that "malformed" cannot be left over from the first refusal.
    err.clear();
    EXPECT_FALSE(mod_runtime_commit_for_netplay(s.t.disc, &err));
    EXPECT_THAT(err, HasSubstr("malformed"));

    // Counts are clamped to the entries the record holds: a huge count reads
    // 12 entries (all terminated here), a negative one none.
    g_peer.content_fingerprint[0] = 0;
    // 1 << 30 is 1073741824, far beyond the array; used as a loop bound unclamped, it would read
    // past the record.
    g_peer.package_count = 1 << 30;
    EXPECT_EQ(match_package_count(g_peer), PSX_LOBBY_MATCH_PACKAGES);
    EXPECT_TRUE(match_record_terminated(g_peer));
    g_peer.package_count = -5;
    EXPECT_EQ(match_package_count(g_peer), 0);
}

TEST(NetplayHostPlan, LanCommitAnnouncesThisMachinesFingerprint) {
    Session s;
    add_plan_packages(s.t);
    ASSERT_TRUE(s.t.start());
    std::string err;
    // No lobby record: each machine commits its own selections.
    ASSERT_TRUE(mod_runtime_commit_for_netplay(s.t.disc, &err)) << err;
    // The session fingerprint is the local plan's own, which is what the other machine can compare
    // with its own result.
    EXPECT_EQ(mod_runtime_session_plan_fp(), mod_runtime_plan_fingerprint_portable());
    EXPECT_EQ(mod_runtime_session_plan_fp().size(), 64u);
    // The player's manager is kept aside even though its own selections were used, so the end of
    // netplay has something to go back to.
    EXPECT_TRUE(offline_manager_before_netplay.has_value());

    state().reset();
    // A leftover value that a commit without a runtime must clear, so that no plan is announced
    // which this machine does not have.
    mod_runtime_set_session_plan_fp("x");
    EXPECT_TRUE(mod_runtime_commit_for_direct_netplay(s.t.disc, &err));
    EXPECT_EQ(mod_runtime_session_plan_fp(), "") << "no runtime: nothing to announce";
}
