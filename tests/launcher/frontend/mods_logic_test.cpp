// The mods page's logic without a window: integer option clamping and step
// grid, author links, the package and feature searches and their order,
// "Disable all" with its undo, resource patterns and the prompt chain.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "launcher/launcher_imgui/mods.h"
#include "launcher/launcher_model.h"

namespace {

// Value-initialised first, so the fields not set here are zero, and snprintf cuts an overlong text
// and still terminates it.
RecompLauncherCModOption int_option(int64_t min, int64_t max, int64_t step, const char* value = "0") {
    RecompLauncherCModOption o{};
    o.type = 2;
    o.min = min;
    o.max = max;
    o.step = step;
    std::snprintf(o.value, sizeof o.value, "%s", value);
    return o;
}

// The group defaults to empty and the feature to switched on. Channel and hidden stay zero until a
// test sets them.
RecompLauncherCModFeature feature(const char* pkg, const char* id, const char* name, const char* group = "",
                                  int enabled = 1) {
    RecompLauncherCModFeature f{};
    std::snprintf(f.package_id, sizeof f.package_id, "%s", pkg);
    std::snprintf(f.id, sizeof f.id, "%s", id);
    std::snprintf(f.name, sizeof f.name, "%s", name);
    std::snprintf(f.group, sizeof f.group, "%s", group);
    f.enabled = enabled;
    return f;
}

}  // namespace

// The value is clamped first, then rounded down to a whole number of steps counted from the
// minimum, not from zero. With 3..100 step 5, a typed 9 is 6 above the minimum, which holds one
// full step, so the result is 8. The snap can land below the maximum: 19 in 3..20 gives 18. Steps
// of 0 and 1 leave the clamped value alone, and a minimum above the maximum yields the minimum. In
// the last row the distance from INT64_MIN to 0 is 2^63, which does not fit int64_t; its remainder
// by 3 is 2, hence -2.
TEST(ModIntegerOption, ClampThenSnapOntoTheGridFromTheMinimum) {
    struct Case {
        int64_t min, max, step, typed, want;
    } cases[] = {
        {0, 100, 10, 57, 50},  {0, 100, 10, 250, 100}, {0, 100, 10, -5, 0},  {3, 100, 5, 3, 3},
        {3, 100, 5, 9, 8},     {3, 100, 5, 13, 13},    {3, 20, 5, 19, 18},   {0, 10, 0, 7, 7},
        {0, 10, 1, 7, 7},      {10, 5, 1, 7, 10},      {10, 5, 3, -100, 10}, {-10, 10, 4, -7, -10},
        {-10, 10, 4, 9, 6},    {INT64_MIN, INT64_MAX, 3, 0, -2},
    };
    for (const Case& c : cases) {
        const RecompLauncherCModOption o = int_option(c.min, c.max, c.step);
        EXPECT_EQ(mod_integer_commit_value(o, c.typed), c.want) << c.min << ".." << c.max << " step " << c.step
                                                                << " typed " << c.typed;
    }
}

// Text that is not wholly a number counts as 0 and is then clamped: "abc" in 5..100 shows 5, while
// an empty text in -5..5 shows 0. "12x" gives 5 and not 12, so a numeric prefix is not accepted. A
// number too large for int64_t is also treated as unreadable; saturating it would show 10 in the
// last row instead of 0.
TEST(ModIntegerOption, ShownValueOfTheProvidersText) {
    struct Case {
        const char* text;
        int64_t min, max, want;
    } cases[] = {
        {"42", 0, 100, 42}, {"250", 0, 100, 100}, {"abc", 5, 100, 5},  {"12x", 5, 100, 5},
        {"", 5, 100, 5},    {"", -5, 5, 0},       {"99999999999999999999", 0, 10, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(mod_integer_shown_value(int_option(c.min, c.max, 1, c.text)), c.want) << c.text;
}

TEST(ModAuthorLinks, NamesInTheTextBecomeLinksInTextOrder) {
    RecompLauncherCModAuthorLink links[3]{};
    std::snprintf(links[0].name, sizeof links[0].name, "Bea");
    std::snprintf(links[0].url, sizeof links[0].url, "https://b.example");
    std::snprintf(links[1].name, sizeof links[1].name, "Al");
    std::snprintf(links[1].url, sizeof links[1].url, "https://a.example");
    std::snprintf(links[2].name, sizeof links[2].name, "Cy");  // no URL: never a link
    // Writes plain pieces as (text) and linked ones as [text#index], where the index is the
    // position in links and not the order in the text. That makes both the split points and the
    // chosen link visible in one string.
    auto render = [&](const char* author, int count) {
        std::string s;
        for (const ModAuthorPiece& p : mod_author_pieces(author, links, count))
            s += p.link < 0 ? "(" + p.text + ")" : "[" + p.text + "#" + std::to_string(p.link) + "]";
        return s;
    };
    EXPECT_EQ(render("Al and Bea", 3), "[Al#1]( and )[Bea#0]");
    // A repeated name is linked every time it occurs, and Cy stays inside the plain piece around
    // it instead of being split off.
    EXPECT_EQ(render("by team: Bea, Al, Bea and Cy", 3), "(by team: )[Bea#0](, )[Al#1](, )[Bea#0]( and Cy)");
    EXPECT_EQ(render("Al and Bea", 0), "(Al and Bea)");
    EXPECT_EQ(render("al", 3), "(al)") << "case-sensitive";
    EXPECT_EQ(render("", 3), "");
}

// The query is one substring, not a set of words: "wide ann" fails although both words occur,
// because they are not adjacent in the joined text. An empty or null query matches.
TEST(ModSearch, PackagesAndFeaturesMatchOneLoweredSubstring) {
    RecompLauncherCModPackage pkg{};
    std::snprintf(pkg.name, sizeof pkg.name, "Wide HUD");
    std::snprintf(pkg.id, sizeof pkg.id, "widescreen-hud");
    std::snprintf(pkg.author, sizeof pkg.author, "Ann");
    EXPECT_TRUE(mod_text_matches("", pkg));
    EXPECT_TRUE(mod_text_matches(nullptr, pkg));
    EXPECT_TRUE(mod_text_matches("wide hud", pkg));
    EXPECT_TRUE(mod_text_matches("HUD WIDESCREEN", pkg)) << "across the blank between name and id";
    EXPECT_FALSE(mod_text_matches("wide ann", pkg));

    // For a feature the name comes before the id in the searched text, so "quick fast" spans the
    // two and the reverse order does not match.
    RecompLauncherCModFeature f = feature("pkg", "fast-menus", "Quick");
    EXPECT_TRUE(mod_feature_matches("quick fast", f));
    EXPECT_FALSE(mod_feature_matches("fast quick", f));
    EXPECT_FALSE(mod_feature_matches("experimental", f));
    // The channel adds a searchable word; with the zero left by the helper, "experimental" did not
    // match.
    f.channel = 1;
    EXPECT_TRUE(mod_feature_matches("Experimental", f));
    f.channel = 2;
    EXPECT_TRUE(mod_feature_matches("developer", f));
}

// Each row's index is its starting position, so the sorted indices show the order directly. The
// empty group comes first, then General, then Video. Within Video, Able precedes the three rows
// named Same, which fall to package and then id: a/b, a/y, b/x. The last two show that package
// outranks id, since x alone would sort before y.
TEST(ModFeatureOrder, GroupThenNameThenPackageThenId) {
    std::vector<ModFeatureListItem> rows = {
        {0, feature("b", "x", "Same", "Video")}, {1, feature("a", "y", "Same", "Video")},
        {2, feature("a", "b", "Same", "Video")}, {3, feature("z", "z", "Zed", "")},
        {4, feature("a", "a", "Alpha", "General")}, {5, feature("a", "c", "Able", "Video")},
    };
    std::stable_sort(rows.begin(), rows.end(), mod_feature_less);
    std::vector<int> order;
    for (const ModFeatureListItem& r : rows) order.push_back(r.index);
    EXPECT_EQ(order, (std::vector<int>{3, 4, 5, 2, 1, 0}));
}

namespace {

// State behind the provider callbacks below, which ignore their context argument and work on the
// single global instance. Each test that uses it assigns a fresh FakeMods first, so nothing
// carries over.
struct FakeMods {
    std::vector<RecompLauncherCModFeature> features;
    std::string fail_on;  // feature id whose switch fails
    std::string error;
    std::vector<std::string> calls;
    std::map<std::string, std::string> paths;
    std::vector<RecompLauncherCModResource> resources;
};
FakeMods g_mods;

int f_count(void*) { return int(g_mods.features.size()); }
int f_get(void*, int i, RecompLauncherCModFeature* out) {
    if (i < 0 || i >= int(g_mods.features.size())) return 0;
    *out = g_mods.features[size_t(i)];
    return 1;
}
// The call is logged before the failure check, so a refused switch still shows up in calls.
// Failure depends on the id alone, whatever the package or direction, and leaves the enabled flag
// as it was.
int f_enable(void*, const char* pkg, const char* id, int on) {
    g_mods.calls.push_back(std::string(on ? "on:" : "off:") + pkg + "/" + id);
    if (g_mods.fail_on == id) return 0;
    for (auto& f : g_mods.features)
        if (std::strcmp(f.id, id) == 0 && std::strcmp(f.package_id, pkg) == 0) f.enabled = on;
    return 1;
}
// The pointer is into the global string, so it holds only until error is changed or g_mods is
// reassigned.
const char* f_error(void*) { return g_mods.error.c_str(); }
int r_count(void*, const char*, const char*) { return int(g_mods.resources.size()); }
int r_get(void*, const char*, const char*, int i, RecompLauncherCModResource* out) {
    if (i < 0 || i >= int(g_mods.resources.size())) return 0;
    *out = g_mods.resources[size_t(i)];
    return 1;
}
// Records the path without writing it back into resources, so r_get keeps reporting the old path
// after a successful set.
int r_set(void*, const char*, const char*, const char* res, const char* path) {
    g_mods.calls.push_back(std::string("set:") + res + "=" + path);
    g_mods.paths[res] = path;
    return 1;
}

// Callbacks not assigned here stay null.
RecompLauncherCModProvider fake_provider() {
    RecompLauncherCModProvider p{};
    p.feature_count = f_count;
    p.feature_get = f_get;
    p.feature_enable = f_enable;
    p.error = f_error;
    p.feature_resource_count = r_count;
    p.feature_resource_get = r_get;
    p.feature_resource_set_path = r_set;
    return p;
}

}  // namespace

// Features already off are skipped, so b gets no call in the second case. When c refuses in the
// third case, b and a are switched on again in reverse order and d is never reached. The status
// shows the provider's error, or a general message if that is empty. Hidden features are left on
// when the provider asks for them to be concealed, and an empty list still reports success.
TEST(ModDisableAll, SwitchesOffEveryVisibleFeatureOrUndoesItAll) {
    const RecompLauncherCModProvider p = fake_provider();
    auto* m = new LauncherModel{};
    m->mod_provider = &p;
    RecompLauncherCModFeature concealed = feature("p", "hidden", "Hidden");
    concealed.hidden = 1;
    RecompLauncherCModProvider hiding = p;
    hiding.hide_hidden_features = 1;

    struct Case {
        const RecompLauncherCModProvider* provider;
        std::vector<RecompLauncherCModFeature> features;
        std::string fail_on, error;
        std::vector<std::string> calls;
        std::vector<int> enabled_after;
        std::string status;
    } cases[] = {
        {&p, {}, "", "", {}, {}, "All mod features disabled. Changes apply on PLAY."},
        {&p,
         {feature("p", "a", "A"), feature("p", "b", "B", "", 0), feature("q", "c", "C")},
         "", "", {"off:p/a", "off:q/c"}, {0, 0, 0}, "All mod features disabled. Changes apply on PLAY."},
        {&p,
         {feature("p", "a", "A"), feature("p", "b", "B"), feature("q", "c", "C"), feature("q", "d", "D")},
         "c", "Feature C is locked by the game.",
         {"off:p/a", "off:p/b", "off:q/c", "on:p/b", "on:p/a"}, {1, 1, 1, 1}, "Feature C is locked by the game."},
        {&p, {feature("p", "a", "A"), feature("p", "b", "B")}, "a", "", {"off:p/a"}, {1, 1}, "The mod operation failed."},
        {&hiding, {concealed, feature("p", "a", "A")}, "", "", {"off:p/a"}, {1, 0},
         "All mod features disabled. Changes apply on PLAY."},
    };
    for (const Case& c : cases) {
        g_mods = FakeMods{};
        g_mods.features = c.features;
        g_mods.fail_on = c.fail_on;
        g_mods.error = c.error;
        m->mod_provider = c.provider;
        // Several cases expect the same text, so a status left by the previous case could
        // otherwise pass for a new one.
        m->mod_status_text[0] = 0;
        mod_disable_all(m);
        EXPECT_EQ(g_mods.calls, c.calls) << c.status;
        std::vector<int> enabled;
        for (const auto& f : g_mods.features) enabled.push_back(f.enabled);
        EXPECT_EQ(enabled, c.enabled_after) << c.status;
        EXPECT_STREQ(m->mod_status_text, c.status.c_str());
    }
    delete m;
}

// Empty pieces between or after commas are dropped, but spaces are not trimmed, so the second
// pattern in "*.bin, *.cue" keeps its leading blank. Null behaves like an empty text.
TEST(ModResources, PatternsSplitAtCommasKeepingBlanks) {
    using V = std::vector<std::string>;
    EXPECT_EQ(mod_resource_patterns("*.bin,*.cue"), (V{"*.bin", "*.cue"}));
    EXPECT_EQ(mod_resource_patterns("*.bin,,*.cue,"), (V{"*.bin", "*.cue"}));
    EXPECT_EQ(mod_resource_patterns("*.bin, *.cue"), (V{"*.bin", " *.cue"}));
    EXPECT_EQ(mod_resource_patterns(""), V{});
    EXPECT_EQ(mod_resource_patterns(nullptr), V{});
}

// Switching on a feature with two required files asks for each in turn; a
// cancelled picker ends the chain with a note on the status line.
TEST(ModResources, PromptChainAsksForEachMissingRequiredFile) {
    const RecompLauncherCModProvider p = fake_provider();
    auto* m = new LauncherModel{};
    m->mod_provider = &p;
    auto resource = [](const char* id, const char* label, bool required, const char* path) {
        RecompLauncherCModResource r{};
        std::snprintf(r.id, sizeof r.id, "%s", id);
        std::snprintf(r.label, sizeof r.label, "%s", label);
        std::snprintf(r.path, sizeof r.path, "%s", path);
        r.required = required;
        return r;
    };
    g_mods = FakeMods{};
    // Only donor and pack qualify: opt is not required, and had already carries a path. That
    // path's text is enough, as the test creates no such file.
    g_mods.resources = {resource("donor", "Donor disc", true, ""), resource("opt", "Extras", false, ""),
                        resource("had", "Already set", true, "/gone/file.bin"), resource("pack", "Texture pack", true, "")};
    // The variable supplies the picker's answer, so no dialog is needed, and the same answer
    // serves both prompts.
    setenv("RECOMP_UI_PICKER_ANSWER", "/data/chosen.bin", 1);
    prompt_missing_mod_resources(m, "pkg", "feat", 0);
    EXPECT_EQ(g_mods.calls, (std::vector<std::string>{"set:donor=/data/chosen.bin", "set:pack=/data/chosen.bin"}));
    // The status names the last file of the chain, not the first.
    EXPECT_STREQ(m->mod_status_text, "Texture pack verified. Changes apply on PLAY.");

    // Drops the first run's calls so that the emptiness check below covers the cancelled run
    // alone.
    g_mods.calls.clear();
    g_mods.resources[0].path[0] = 0;
    setenv("RECOMP_UI_PICKER_ANSWER", "cancel", 1);
    prompt_missing_mod_resources(m, "pkg", "feat", 0);
    EXPECT_TRUE(g_mods.calls.empty());
    // The note names donor, the first file asked for, so the chain stopped there without going on
    // to pack.
    EXPECT_STREQ(m->mod_status_text, "Donor disc not selected. Select it under Files before PLAY.");
    // The environment is shared by the whole process, so a leftover answer would reach later
    // tests.
    unsetenv("RECOMP_UI_PICKER_ANSWER");
    delete m;
}
