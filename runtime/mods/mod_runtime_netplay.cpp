// The mod runtime's side of netplay in this build: the content switch, the
// vanilla reset that drops every mod from the running plan, the end of a
// session, and the feature list text in which a host's choices travel.
#include <cstdio>

#include <map>

#include "exec/func_override.h"
#include "mods/mod_helpers.h"
#include "mods/mod_runtime.h"
#include "mods/netplay_features.h"
#include "mods/runtime_mods.h"
#include "psx_mod_plugin.h"

namespace KestruneV4 {
namespace {
bool netplay_content_negotiation_enabled = false;
}

void mod_runtime_set_netplay_content_negotiation(bool enabled) { netplay_content_negotiation_enabled = enabled; }
bool mod_runtime_netplay_content_negotiation() { return netplay_content_negotiation_enabled; }

// Returns true on both paths. The plugin sessions and netplay flags are reset even when the
// runtime was never initialized; the rest needs a record to clear.
bool mod_runtime_clear_for_netplay(std::string* err) {
    mod_reset_plugin_sessions();
    psx_mod_netplay_set_active(0);
    psx_mod_netplay_set_options_identity("");
    RuntimeMods& r = state();
    if (!r.initialized) {
        if (err) err->clear();
        return true;
    }
    clear_function_entry_hooks();
    r.disc_extents.clear();
    r.audio_tracks.clear();
    r.stock_sector_count = 0;
    r.committed = ModResolution{};
    // The empty plan counts as installed. Without this, mod_runtime_savestate_scope would refuse
    // save states for the whole vanilla session.
    r.plan_installed = true;
    live_option_values().clear();
    r.preview = ModResolution{};
    // Runs after the plan, extents, tracks and sector count have been emptied, so nothing of the
    // old plan is left in the record for the new index.
    build_disc_index(r);
    r.effective_disc_path.clear();
    // With own_view_plan false, the view and input queries at the end of this file answer false
    // straight away.
    r.main_plan_done = r.disc_patches_enabled = r.disc_plan_rejected = r.own_view_plan = false;
    r.last_error.clear();
    func_override_reset_package_armed();
    mod_runtime_arm_trigger();
    if (err) err->clear();
    std::printf("kestrune: mods cleared for netplay (vanilla session)\n");
    return true;
}

// The two conditions are independent: a stored offline manager is put back even if the netplay
// flag is already off, and both clears may run in one call.
void mod_runtime_end_netplay() {
    if (psx_mod_netplay_is_active()) mod_runtime_clear_for_netplay(nullptr);
    if (offline_manager_before_netplay) {
        mod_runtime_clear_for_netplay(nullptr);
        RuntimeMods& r = state();
        restore_manager(r.manager, std::move(*offline_manager_before_netplay));
        // Moving out of an optional leaves it engaged. Without the reset, the next call would
        // restore a moved-from manager over the player's choices.
        offline_manager_before_netplay.reset();
        session_plan_fp().clear();
        // The restored choices are resolved into the preview only; the committed plan stays the
        // empty one left by the clear above.
        r.preview = r.manager.resolve(r.game_id, r.exe_sha256, r.disc_sha256, true);
    }
}

// Splits at the first '=' only, so "hud=a~x=1" gives "hud" and "a~x=1". A token without '=' is all
// feature name, and "hud=" yields the same empty options as "hud".
void feat_token_split(const std::string& token, std::string& feature, std::string& options) {
    const size_t eq = token.find('=');
    feature = token.substr(0, eq);
    options = eq == std::string::npos ? "" : token.substr(eq + 1);
}

// A trailing separator adds no empty item, but a doubled one does: "a,b," gives a and b (start
// reaches 4, the size, and the loop ends), while "a,,b" gives a, "" and b. Empty text gives an
// empty list.
std::vector<std::string> feat_split(const std::string& text, char sep) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find(sep, start);
        out.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return out;
}

// Empty text means no restriction, so every feature is wanted. Otherwise the name must match a
// token's feature part exactly.
bool feat_csv_wants(const std::string& text, const std::string& feature_id) {
    if (text.empty()) return true;
    for (const std::string& token : feat_split(text, ',')) {
        std::string feature, options;
        feat_token_split(token, feature, options);
        if (feature == feature_id) return true;
    }
    return false;
}

// Reads text such as "hud=scale~2+side~left,map": commas part features, '+' parts options, '~'
// parts name from value. Only the first matching token that has options is applied. No such token
// is a success. On false, the options before the failing one have already been handed to the
// manager.
bool feat_csv_apply_options(ModPackageManager& manager, const std::string& package_id, const std::string& feature_id,
                            const std::string& text, std::string* err) {
    for (const std::string& token : feat_split(text, ',')) {
        std::string feature, options;
        feat_token_split(token, feature, options);
        if (feature != feature_id || options.empty()) continue;  // a later token may carry the options
        for (const std::string& item : feat_split(options, '+')) {
            // The first '~' divides the item, so a value may hold further ones, and "scale~" sets
            // an empty value. An item with no '~' or no name before it is refused.
            const size_t tilde = item.find('~');
            if (tilde == std::string::npos || tilde == 0) {
                if (err) *err = package_id + "/" + feature_id + ": malformed option in netplay mod plan";
                return false;
            }
            const std::string option = item.substr(0, tilde);
            std::string why;
            if (!manager.set_feature_option(package_id, feature_id, option, item.substr(tilde + 1), &why)) {
                if (err)
                    *err = why.empty() ? package_id + "/" + feature_id + ": unsupported netplay option " + option : why;
                return false;
            }
        }
        return true;
    }
    return true;
}

}  // namespace KestruneV4

namespace KestruneV4 {

// A feature qualifies only if each of its plugins has one of the four roles and it brings no
// writes or overlays. Two plugins under "p/hud", one with local_view and one with no role, give
// true && false, so it is dropped. The map merges duplicates and returns the keys sorted.
std::vector<std::string> mod_runtime_netplay_view_features(const ModResolution& plan) {
    std::map<std::string, bool> keys;
    for (const ModResolution::Plugin& p : plan.plugins) {
        const std::string key = p.package_id + "/" + p.feature_id;
        const bool role = p.local_view || p.input || p.host_output || p.host_only;
        const auto it = keys.find(key);
        if (it == keys.end()) keys[key] = role;
        else it->second = it->second && role;
    }
    for (const ModResolution::Write& w : plan.writes) keys[w.package_id + "/" + w.feature_id] = false;
    for (const ModResolution::Overlay& o : plan.overlays) keys[o.package_id + "/" + o.feature_id] = false;
    for (const ModResolution::DerivedDisc& d : plan.derived_discs) keys[d.package_id + "/*"] = false;
    std::vector<std::string> out;
    for (const auto& [key, view] : keys)
        if (view && !keys.count(key.substr(0, key.find('/')) + "/*")) out.push_back(key);
    return out;
}

// Asks the manager's current selection, not the committed plan, so the answer can change before a
// new plan is committed. An unselected package or unknown feature gives false.
bool mod_runtime_feature_host_only(const std::string& package_id, const std::string& feature_id) {
    RuntimeMods& r = state();
    if (!r.initialized) return false;
    const ModPackage* p = r.manager.selected_package(package_id);
    const ModFeature* f = p ? find_feature(*p, feature_id) : nullptr;
    return f && f->host_only;
}

// Input plugins count only while the committed plan is flagged own_view_plan; in any other plan
// they are ignored here.
bool mod_runtime_netplay_input_active() {
    const RuntimeMods& r = state();
    if (!r.own_view_plan || !r.committed.ok) return false;
    for (const ModResolution::Plugin& p : r.committed.plugins)
        if (p.input) return true;
    return false;
}

bool mod_runtime_netplay_view_active() {
    const RuntimeMods& r = state();
    return r.committed.ok && r.own_view_plan && !r.committed.plugins.empty();
}

}  // namespace KestruneV4
