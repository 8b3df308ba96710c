// The own-view netplay commit: only features that change this player's own
// picture, input or output stay on for the session; the player's stored
// selections are never changed.
#include <algorithm>
#include <cstdio>

#include "mods/mod_manager.h"
#include "mods/mod_runtime.h"
#include "mods/runtime_mods.h"
#include "psx_mod_plugin.h"

namespace KestruneV4 {

// Builds a session plan from the player's own-view features alone. It resolves the player's
// selections, takes the view features of that result, switches the others off in a temporary
// selection map and resolves again. That second plan is installed, and the player's map is back in
// place before then. Without anything to keep, it returns after the reset with no plan installed.
void commit_netplay_own_features(const std::filesystem::path& disc, std::string* err, bool host_only_filter) {
    std::string reset_error;
    mod_runtime_clear_for_netplay(&reset_error);
    RuntimeMods& r = state();
    if (!r.initialized) return;
    if (disc != r.disc_path) {
        // The same disc identity as the ordinary commit's, whatever the container.
        std::string digest;
        // An unmeasurable disc leaves an empty digest, so the value of the previous disc is never
        // carried over.
        if (!measured_disc_digest(disc, digest, nullptr)) digest.clear();
        r.disc_path = disc;
        r.disc_sha256 = digest;
    }
    const ModResolution own = r.manager.resolve(r.game_id, r.exe_sha256, r.disc_sha256, false);
    if (!own.ok) return;
    std::vector<std::string> keep = mod_runtime_netplay_view_features(own);
    if (host_only_filter)
        keep.erase(std::remove_if(keep.begin(), keep.end(),
                                  [](const std::string& key) {
                                      // Keys have the form "package/feature" and are cut at the
                                      // first slash: "pack/hud" gives "pack" and "hud". Features
                                      // that are not host-only are dropped here.
                                      const size_t slash = key.find('/');
                                      return !mod_runtime_feature_host_only(key.substr(0, slash),
                                                                            key.substr(slash + 1));
                                  }),
                   keep.end());
    if (keep.empty()) return;

    ModSelectionMap session = r.manager.selections;
    for (const auto& [id, versions] : r.manager.catalog()) {
        const ModPackage* p = r.manager.selected_package(id);
        if (!p) continue;
        for (const ModFeature& f : p->features) {
            if (f.legacy) continue;
            ModFeatureSelection& choice = session[id].features[f.id];
            if (std::find(keep.begin(), keep.end(), id + "/" + f.id) != keep.end()) continue;
            choice.enabled = false;
            // Without this flag the manifest's default_enabled would apply and could switch the
            // feature back on.
            choice.enabled_is_set = true;
        }
    }
    // resolve reads the manager's selections, so the session's map is swapped in just for that
    // call. The second swap must come before the install, which has a failure return.
    std::swap(r.manager.selections, session);
    ModResolution plan = r.manager.resolve(r.game_id, r.exe_sha256, r.disc_sha256, false);
    std::swap(r.manager.selections, session);

    std::string install_error;
    if (!install_plan(std::move(plan), false, false, &install_error)) {
        std::fprintf(stderr, "kestrune: netplay own-view mods unavailable (%s)\n", install_error.c_str());
        // Clears again after the failed install, this time passing the caller's err.
        mod_runtime_clear_for_netplay(err);
        return;
    }
    r.own_view_plan = true;
    for (const std::string& key : keep)
        std::printf("kestrune: netplay keeps %s for this player's own view only\n", key.c_str());
    if (err) err->clear();
}

bool mod_runtime_commit_netplay_view(const std::filesystem::path& disc, std::string* err) {
    if (psx_mod_netplay_profile()) return mod_runtime_commit_netplay(disc, err);
    commit_netplay_own_features(disc, err, false);
    // Succeeds even when no own-view feature could be kept, since the session does not depend on
    // them.
    return true;
}

}  // namespace KestruneV4
