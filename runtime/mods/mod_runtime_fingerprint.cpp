// What content a session runs: the installed plan's fingerprint, the
// portable fingerprint another machine must reproduce, the session's agreed
// fingerprint, and the save-state scope that keeps modded states apart.
#include <string>

#include "mods/mod_helpers.h"
#include "mods/mod_runtime.h"
#include "mods/runtime_mods.h"
#include "psx_checksum.h"
#include "psx_interp.h"
#include "psx_patch_sites.h"

namespace KestruneV4 {

// Only the length of the hash is tested, 64 characters, along with a nonzero byte count. The first
// resource that fails ends the loop and is the one named in err; an empty list passes.
bool netplay_resources_verified(const std::vector<ModResolution::Resource>& resources, std::string* err) {
    for (const ModResolution::Resource& res : resources) {
        if (res.bytes && res.sha256.size() == 64) continue;
        if (err)
            *err = res.package_id + "/" + res.feature_id + ": netplay requires a verified size and SHA-256 for resource " +
                   res.id;
        return false;
    }
    return true;
}

std::string mod_runtime_fingerprint() { return state().committed.fingerprint; }

// Resolves the plan afresh from the manager instead of reading the committed one. An empty result
// stands for "nothing another machine could reproduce": not initialized, resolve failed, or a
// resource without size and hash.
std::string mod_runtime_plan_fingerprint_portable() {
    RuntimeMods& r = state();
    if (!r.initialized) return "";
    const ModResolution plan = r.manager.resolve(r.game_id, r.exe_sha256, r.disc_sha256, false);
    if (!plan.ok || !netplay_resources_verified(plan.resources, nullptr)) return "";
    return plan.fingerprint;
}

// With no agreed fingerprint there is nothing to compare, so the check passes. An empty local
// fingerprint fails and is left out of the message.
bool mod_runtime_verify_session_plan_fp(std::string* err) {
    const std::string session = session_plan_fp();
    if (session.empty()) return true;
    const std::string here = mod_runtime_plan_fingerprint_portable();
    if (!here.empty() && here == session) return true;
    if (err) {
        *err = "this machine resolves the session's mods differently from the host";
        if (!here.empty()) *err += " (host " + session.substr(0, 16) + ", here " + here.substr(0, 16) + ")";
    }
    return false;
}

bool mod_runtime_savestate_scope(std::string& scope, std::string* err) {
    scope.clear();
    if (err) err->clear();
    RuntimeMods& r = state();
    if (!r.initialized) {
        // An empty root means no mods folder was ever set, so states share the plain empty scope.
        // Start-up sets the root before it scans, so a failed scan lands on the refusal below
        // instead.
        if (r.manager.mods_root().empty()) return true;
        if (err) *err = "Save-state mod catalog is unavailable";
        return false;
    }
    if (!r.plan_installed) {
        if (err) *err = "Save-state content plan has not been committed";
        return false;
    }
    // The first isolated package settles the matter, since the fingerprint stands for the whole
    // plan. With none, scope stays empty.
    for (const ModPackage* p : r.committed.packages) {
        if (!p || p->save_compatibility != "isolated") continue;
        if (r.committed.ok && is_lower_sha256(r.committed.fingerprint) && netplay_resources_verified(r.committed.resources, nullptr)) {
            scope = r.committed.fingerprint;
            break;
        }
        if (err && err->empty()) *err = "Isolated save states require a verified content plan";
        return false;
    }
    if (!g_psx_mod_immediate_live) return true;
    // The scope found so far goes into the hash, so isolated plans stay apart here too. The comma
    // after each value keeps 1 then 12 ("1,12,") distinct from 11 then 2 ("11,2,").
    std::string text = "kestrune/fixed-immediates/v1\n" + scope + "\n";
    for (unsigned slot = 0; slot < 64; ++slot)
        text += std::to_string(psx_mod_immediate_select(slot)) + ",";
    scope = fingerprint_text(text);
    return true;
}

}  // namespace KestruneV4
