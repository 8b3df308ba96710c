// The netplay commit under a title netplay profile: the session's plan is
// built from the profile alone (its plugins and the one settings feature the
// players agree on), never resolved from the player's packages.
#include <cstdio>
#include <cstring>

#include "mods/mod_helpers.h"
#include "mods/mod_registry.h"
#include "mods/mod_runtime.h"
#include "mods/netplay_features.h"
#include "mods/runtime_mods.h"
#include "psx_mod_plugin.h"

namespace KestruneV4 {

// Commits a session whose plan is built from the registered title profile instead of resolved
// packages. The host's record, read through this replaceable source, is checked for termination
// before its texts are used. prepare_profile_settings then turns the offer, or the player's own
// values, into one settings selection and its fingerprint. The commit compares that fingerprint
// with the host's, adds the plugins and writes the runtime state last, so a refused offer installs
// no plan.
const PsxLobbyMatchCaps* (*g_match_record_source)() = psx_lobby_match_caps;

// Stops at the first zero or at the field's width, so a field that is full to the end is not read
// past.
std::string match_text(const char* field, size_t width) { return std::string(field, strnlen(field, width)); }

// Keeps loops over the record inside its array: -1 becomes 0, and a count above
// PSX_LOBBY_MATCH_PACKAGES becomes that maximum.
int match_package_count(const PsxLobbyMatchCaps& record) {
    return record.package_count < 0                          ? 0
           : record.package_count > PSX_LOBBY_MATCH_PACKAGES ? PSX_LOBBY_MATCH_PACKAGES
                                                             : record.package_count;
}

// The record comes from a peer: every text it carries must end inside its
// field, or the record is not read at all.
bool match_record_terminated(const PsxLobbyMatchCaps& record) {
    auto ends = [](const char* field, size_t width) { return std::memchr(field, 0, width) != nullptr; };
    if (!ends(record.content_fingerprint, sizeof record.content_fingerprint)) return false;
    const int count = match_package_count(record);
    for (int i = 0; i < count; ++i) {
        const PsxLobbyMatchPackage& e = record.packages[i];
        if (!ends(e.package_id, sizeof e.package_id) || !ends(e.version, sizeof e.version) ||
            !ends(e.features, sizeof e.features))
            return false;
    }
    return true;
}

namespace {

const char* const kMalformedRecord = "Netplay match record from the host is malformed";

bool fail(std::string* err, const char* text) {
    if (err) *err = text;
    return false;
}

// Tests the raw count, not the clamped one. A negative count therefore still counts as an offer
// and is refused later instead of being taken as no offer.
bool carries_offer(const PsxLobbyMatchCaps* record) {
    return record && record->present != 0 && record->package_count != 0;
}

std::string settings_fingerprint(const std::string& package_id, const ModSelection& selection,
                                 const std::string& feature_id) {
    std::string text = "psx-trusted-settings-v1\n" + package_id + "\n" + selection.version + "\n" + feature_id + "\n";
    // The values sit in an ordered map, so both machines list the options in the same order
    // whatever order they were set in. A value "on" for option "hud" adds the line "hud=on". The
    // feature must already be in the selection, because at() throws otherwise.
    for (const auto& [option, value] : selection.features.at(feature_id).values) text += option + "=" + value + "\n";
    return fingerprint_text(text);
}

// Fills the plan's selection and the fingerprint without touching the player's manager. A profile
// without a settings package succeeds with both left empty.
bool prepare_profile_settings(const PSXModNetplayProfile& profile, const PsxLobbyMatchCaps* record,
                              ModResolution& plan, std::string& fingerprint, std::string* err) {
    RuntimeMods& r = state();
    if (!r.initialized) return fail(err, "Title netplay settings catalog is not initialized");
    fingerprint.clear();
    if (!profile.settings_package) return true;
    const std::string feature_id = profile.settings_feature;
    const ModPackage* pkg = r.manager.selected_package(profile.settings_package);
    if (!pkg || !find_feature(*pkg, feature_id)) return fail(err, "Title netplay settings feature is not installed");
    // Changes go to a copy, which lets the manager check each value while the player's selections
    // stay as they are.
    ModPackageManager work = r.manager;
    if (!work.set_feature_enabled(pkg->id, feature_id, true, err)) return false;
    const bool offer = carries_offer(record);
    std::string features;
    if (offer) {
        const PsxLobbyMatchPackage& entry = record->packages[0];
        // The package, its version and the count must match exactly, since settings from another
        // version could have other options.
        if (record->package_count != 1 || match_text(entry.package_id, sizeof entry.package_id) != pkg->id ||
            match_text(entry.version, sizeof entry.version) != pkg->version)
            return fail(err, "Title netplay profile accepts only its declared settings package");
        features = match_text(entry.features, sizeof entry.features);
        std::string named, options;
        feat_token_split(features, named, options);
        // The whole text is split as one token, so a comma, which would start a second feature,
        // has to be refused separately.
        if (named != feature_id || features.find(',') != std::string::npos)
            return fail(err, "Title netplay profile accepts only its declared settings feature");
    }
    for (const ModOption& o : pkg->options) {
        if (o.feature != feature_id) continue;
        // With an offer, options the host does not name take the package default and not this
        // player's value; otherwise the two machines could end up with different settings.
        const std::string value = offer ? o.default_value : r.manager.feature_option_value(pkg->id, feature_id, o.id);
        if (!work.set_feature_option(pkg->id, feature_id, o.id, value, err)) return false;
    }
    // Runs after the defaults so that the host's values replace them.
    if (offer && !feat_csv_apply_options(work, pkg->id, feature_id, features, err)) return false;

    ModSelection selection;
    selection.version = pkg->version;
    ModFeatureSelection& feature = selection.features[feature_id];
    feature.enabled = feature.enabled_is_set = true;
    // Reads each value back from the working copy, so the fingerprint covers all the feature's
    // options, including those left at their default.
    for (const ModOption& o : pkg->options)
        if (o.feature == feature_id) feature.values[o.id] = work.feature_option_value(pkg->id, feature_id, o.id);
    // Must come before the next line, which moves the selection away.
    fingerprint = settings_fingerprint(pkg->id, selection, feature_id);
    plan.selections[pkg->id] = std::move(selection);
    return true;
}

}  // namespace

// Computes the fingerprint for an offer without committing: the plan is a local that is thrown
// away. Unlike the commit, it fails when there is no offer of exactly one package.
bool mod_runtime_netplay_settings_fingerprint(const PsxLobbyMatchCaps& offer, std::string& fingerprint,
                                              std::string* err) {
    fingerprint.clear();
    const PSXModNetplayProfile* profile = psx_mod_netplay_profile();
    if (offer.present != 0 && !match_record_terminated(offer)) return fail(err, kMalformedRecord);
    if (profile && profile->settings_package && offer.present != 0 && offer.package_count == 1) {
        ModResolution plan;
        return prepare_profile_settings(*profile, &offer, plan, fingerprint, err);
    }
    return fail(err, "Title netplay settings offer is missing");
}

bool mod_runtime_commit_netplay(const std::filesystem::path& disc, std::string* err) {
    // The reset comes before the checks, so a commit that fails further down has already cleared
    // the previous mod state.
    mod_runtime_clear_for_netplay(err);
    const PSXModNetplayProfile* profile = psx_mod_netplay_profile();
    if (!profile) return true;
    RuntimeMods& r = state();
    if (!r.initialized || !mod_plugin_registered(profile->title))
        return fail(err, "Title netplay simulation plugin is not registered");
    ModResolution plan;
    std::string fingerprint;
    const PsxLobbyMatchCaps* record = g_match_record_source ? g_match_record_source() : nullptr;
    if (record && record->present != 0 && !match_record_terminated(*record)) return fail(err, kMalformedRecord);
    if (!prepare_profile_settings(*profile, record, plan, fingerprint, err)) return false;
    const bool offer = carries_offer(record);
    // The fingerprint is worked out here from the offered options and compared with the host's. A
    // mismatch means the two machines did not arrive at the same settings.
    if (profile->settings_package && offer &&
        match_text(record->content_fingerprint, sizeof record->content_fingerprint) != fingerprint)
        return fail(err, "Title netplay settings fingerprint does not match the host offer");
    // The renderer plugin is wanted for a non-zero aspect or when the agreed settings hold the
    // profile's renderer value. The value is looked up in the new plan, not in the player's
    // selections.
    bool renderer = psx_mod_netplay_aspect() != 0;
    if (profile->renderer_option &&
        r.manager.feature_option_value(plan, profile->settings_package, profile->settings_feature,
                                       profile->renderer_option) == profile->renderer_value)
        renderer = true;
    if (renderer && profile->renderer_plugin && !mod_plugin_registered(profile->renderer_plugin))
        return fail(err, "Title netplay renderer plugin is not registered");
    if (offer && !profile->settings_package) return fail(err, "Title netplay profile does not accept package mod plans");
    // Has to precede psx_mod_netplay_content_identity, which hashes the identity stored here. An
    // empty fingerprint clears the one from an earlier session.
    if (!psx_mod_netplay_set_options_identity(fingerprint.c_str()))
        return fail(err, "Title netplay settings identity is invalid");

    plan.ok = true;
    // Without settings the profile's version stands as the fingerprint. With settings it is
    // replaced by the 64-digit content identity, which also covers the option values.
    plan.fingerprint = profile->version;
    if (!fingerprint.empty()) {
        char identity[65];
        psx_mod_netplay_content_identity("", identity);
        plan.fingerprint = identity;
    }
    ModResolution::Plugin simulation;
    simulation.id = profile->title;
    if (profile->settings_package) {
        simulation.package_id = profile->settings_package;
        simulation.feature_id = profile->settings_feature;
    }
    // The simulation plugin goes in before the renderer plugin, and it alone carries the settings
    // package and feature.
    plan.plugins.push_back(simulation);
    if (renderer && profile->renderer_plugin) {
        ModResolution::Plugin view;
        view.id = profile->renderer_plugin;
        plan.plugins.push_back(view);
    }

    // No check follows from here on, so the runtime state changes as a whole or not at all.
    r.disc_path = disc;
    r.committed = std::move(plan);
    r.plan_installed = true;
    live_option_values().clear();
    mod_runtime_set_session_plan_fp("");
    psx_mod_netplay_set_active(1);
    std::printf("kestrune: title netplay profile %s (%s)\n", profile->version, profile->title);
    return true;
}

}  // namespace KestruneV4
