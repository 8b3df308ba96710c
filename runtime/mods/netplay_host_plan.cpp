// Netplay commits that agree on packages: the lobby guest takes the host's
// mod plan, and a LAN session announces the plan each machine resolves. The
// selections change in memory only; the end of netplay gives the player's
// own back.
#include "mods/mod_helpers.h"
#include "mods/mod_runtime.h"
#include "mods/netplay_features.h"
#include "mods/runtime_mods.h"
#include "psx_mod_plugin.h"

namespace KestruneV4 {

// Brings this machine's package selections in line with a netplay session and commits the
// resulting plan. mod_runtime_commit_for_netplay picks the path: a title profile commits on its
// own, no host record leads to the direct commit, and a record without packages keeps just
// own-view features. With a host plan it snapshots the manager, selects versions, reconciles what
// is on or off, applies options and then commits. A failure after the snapshot goes through
// roll_back, while success hands the snapshot to offline_manager_before_netplay.
bool package_has_enabled_feature(const ModPackage& package) {
    return package_feature_on(package, selection_or_default(state().manager.selections, package.id));
}

void restore_manager(ModPackageManager& live, ModPackageManager&& saved) {
    // Plans hold pointers into the catalog: keep the live catalog's nodes
    // (the saved copy's catalog holds the same packages).
    saved.packages.swap(live.packages);
    // After the swap the saved copy owns the live nodes, and this move brings them back together
    // with the saved selections. Moving first would destroy the nodes that plans point to.
    live = std::move(saved);
}

namespace {

// Snapshot taken before the first change. It needs the fingerprint as well as the manager, because
// the session fingerprint is replaced before the commit can fail.
struct Saved {
    ModPackageManager manager;
    std::string fingerprint;
};

// Returns false so that callers can return its result directly. It consumes the saved manager and
// writes no error text, so the reason must be in err beforehand.
bool roll_back(Saved& saved) {
    restore_manager(state().manager, std::move(saved.manager));
    mod_runtime_set_session_plan_fp(saved.fingerprint);
    return false;
}

bool set_error(std::string* err, const std::string& text) {
    if (err) *err = text;
    return false;
}

// Makes the selections follow the host's list; false when a feature cannot
// be switched on.
bool reconcile(const PsxLobbyMatchCaps& record, int count, std::string* err) {
    ModPackageManager& m = state().manager;
    // Repeats because one switch can change what the manager accepts for another package. A pass
    // without a change ends the loop early, and eight passes is the upper limit.
    for (int pass = 0; pass < 8; ++pass) {
        bool changed = false;
        for (const auto& [id, versions] : m.catalog()) {
            const ModPackage* p = m.selected_package(id);
            if (!p) continue;
            const PsxLobbyMatchPackage* entry = nullptr;
            // The first entry with this id wins; the loop stops once entry is set.
            for (int i = 0; i < count && !entry; ++i)
                if (match_text(record.packages[i].package_id, sizeof record.packages[i].package_id) == id)
                    entry = &record.packages[i];
            std::string why;
            if (is_legacy_package(*p)) {
                // A legacy package is on or off as a whole, so being listed is all that counts.
                const bool wanted = entry != nullptr;
                if (package_has_enabled_feature(*p) == wanted) continue;
                // Only a refused switch-on is an error. A refused switch-off still marks the pass
                // as changed, so it is tried again until the pass limit.
                if (!m.set_enabled(id, wanted, &why) && wanted) return set_error(err, why);
                changed = true;
                continue;
            }
            const std::string features = entry ? match_text(entry->features, sizeof entry->features) : "";
            for (const ModFeature& f : p->features) {
                if (f.host_only) continue;
                const bool on = m.feature_enabled(id, f.id);
                // A package the host does not list loses its shared features. For a listed one an
                // empty text means every feature, so the two cases must be told apart by entry.
                const bool wanted = entry ? feat_csv_wants(features, f.id) : false;
                if (on == wanted) continue;
                if (m.set_feature_enabled(id, f.id, wanted, &why)) changed = true;
                else if (wanted) return set_error(err, why);
            }
        }
        if (!changed) break;
    }
    return true;
}

// Walks the host's entries after reconcile, which looks at installed packages only. This is where
// a listed package that is not installed is found, and where option values are set.
bool apply_entries(const PsxLobbyMatchCaps& record, int count, std::string* err) {
    ModPackageManager& m = state().manager;
    for (int i = 0; i < count; ++i) {
        const PsxLobbyMatchPackage& entry = record.packages[i];
        const std::string id = match_text(entry.package_id, sizeof entry.package_id);
        if (id.empty()) continue;
        const ModPackage* p = m.selected_package(id);
        if (!p) return set_error(err, id + " is not installed");
        std::string why;
        if (is_legacy_package(*p)) {
            if (!m.set_enabled(id, true, &why)) return set_error(err, why);
            continue;
        }
        const std::string features = match_text(entry.features, sizeof entry.features);
        if (!features.empty())
            for (const std::string& token : feat_split(features, ',')) {
                std::string feature, options;
                feat_token_split(token, feature, options);
                // The loop below visits the package's own features, so a name that the package
                // lacks would go unnoticed without this check.
                if (!find_feature(*p, feature)) return set_error(err, p->id + ": unknown netplay feature " + feature);
            }
        for (const ModFeature& f : p->features) {
            if (f.host_only) continue;
            const bool wanted = feat_csv_wants(features, f.id);
            if (!m.set_feature_enabled(id, f.id, wanted, &why) && wanted) return set_error(err, why);
            if (wanted && !feat_csv_apply_options(m, id, f.id, features, err)) return false;
        }
    }
    return true;
}

}  // namespace

bool mod_runtime_commit_for_netplay(const std::filesystem::path& disc, std::string* err) {
    if (psx_mod_netplay_profile()) return mod_runtime_commit_netplay(disc, err);
    const PsxLobbyMatchCaps* record = g_match_record_source ? g_match_record_source() : nullptr;
    if (!record || record->present == 0) return mod_runtime_commit_for_direct_netplay(disc, err);
    if (!match_record_terminated(*record)) return set_error(err, "Netplay match record from the host is malformed");
    const int count = match_package_count(*record);
    // The count is clamped, so a negative one also lands here. The host runs no packages: the
    // session has no plan fingerprint, and the commit succeeds whether or not an own-view feature
    // could be kept.
    if (count < 1) {
        session_plan_fp().clear();
        commit_netplay_own_features(disc, err, true);
        return true;
    }
    const std::string host_fp = match_text(record->content_fingerprint, sizeof record->content_fingerprint);
    // Checked before the snapshot, while there is still nothing to roll back.
    if (host_fp.empty()) return set_error(err, "Netplay mod plan is missing its fingerprint.");
    RuntimeMods& r = state();
    Saved saved{r.manager, session_plan_fp()};
    mod_runtime_set_session_plan_fp(host_fp);
    if (r.initialized) {
        for (int i = 0; i < count; ++i) {
            const PsxLobbyMatchPackage& entry = record->packages[i];
            const std::string id = match_text(entry.package_id, sizeof entry.package_id);
            const std::string version = match_text(entry.version, sizeof entry.version);
            // An entry without a version leaves the player's selected version in place.
            if (id.empty() || version.empty()) continue;
            std::string why;
            // Versions come first because reconcile and apply_entries read features through
            // selected_package, which depends on the chosen version.
            if (!r.manager.select_version(id, version, &why)) {
                set_error(err, why.empty() ? id + " " + version + " is not installed" : why);
                return roll_back(saved);
            }
        }
        if (!reconcile(*record, count, err) || !apply_entries(*record, count, err)) return roll_back(saved);
    }
    if (!mod_runtime_commit(disc, err, false)) return roll_back(saved);
    // Stored only when no copy is held yet. A second commit during netplay would otherwise keep
    // the session's selections as the player's own.
    if (!offline_manager_before_netplay) offline_manager_before_netplay = std::move(saved.manager);
    return true;
}

bool mod_runtime_commit_for_direct_netplay(const std::filesystem::path& disc, std::string* err) {
    if (psx_mod_netplay_profile()) return mod_runtime_commit_netplay(disc, err);
    RuntimeMods& r = state();
    if (!r.initialized) {
        session_plan_fp().clear();
        return true;
    }
    Saved saved{r.manager, session_plan_fp()};
    // The plan comes from this player's own selections, so no earlier session fingerprint may
    // remain while it is committed.
    session_plan_fp().clear();
    if (!mod_runtime_commit(disc, err, false)) return roll_back(saved);
    const std::string fp = mod_runtime_plan_fingerprint_portable();
    // A SHA-256 digest is 64 hex digits. Any other length means there is nothing to announce to
    // the other machines, so the commit is undone.
    if (fp.size() != 64) {
        set_error(err, "LAN mods did not produce a verified content fingerprint.");
        return roll_back(saved);
    }
    session_plan_fp() = fp;
    if (!offline_manager_before_netplay) offline_manager_before_netplay = std::move(saved.manager);
    return true;
}

}  // namespace KestruneV4
