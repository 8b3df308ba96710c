// Option values of the committed plan as plugins read them, live changes
// from the pause menu (kept only when a plugin accepts them), the running
// plugin's resource paths, and the note that a plugin forced VSync off.
#include <cstdio>
#include <cstring>
#include <string>

#include "mods/mod_helpers.h"
#include "mods/mod_runtime.h"
#include "mods/runtime_mods.h"
#include "psx_mod_plugin.h"
#include "psx_netplay.h"

namespace KestruneV4 {
namespace {

// Answers plugins' questions about options and resources from the committed plan, with live
// changes laid over it. A live value is stored under a package, feature and option key, shown to
// the feature's callbacks, and withdrawn if none accepts it. Readers look in that live table first
// and fall back to the plan's value. Calls about the current option or resource depend on
// state().current_plugin and fail without one. Nearly all of this needs an initialized runtime and
// a plan that resolved.
bool plan_in_force(const RuntimeMods& r) { return r.initialized && r.committed.ok; }

// Copies value with its NUL; a value that is empty or does not fit is refused.
int copy_out(const std::string& value, char* out, uint32_t out_size) {
    // The extra 1 is the NUL: 15 characters fit a 16-byte buffer and 16 do not. Nothing is cut
    // short, so a path is delivered whole or not at all.
    if (value.empty() || value.size() + 1 > out_size) return 0;
    std::memcpy(out, value.c_str(), value.size() + 1);
    return 1;
}

// The separator keeps the parts apart: without it, "a" with "bc" and "ab" with "c" would share a
// key. Writers and readers must both build keys here.
std::string live_option_key(const char* package, const char* feature, const char* option) {
    std::string key = package;
    key += '\x1F';
    key += feature;
    key += '\x1F';
    key += option;
    return key;
}

bool belongs(const ModResolution::Plugin& p, const char* package, const char* feature) {
    return p.package_id == package && p.feature_id == feature;
}

}  // namespace

// Prints a hint when the running plugin's feature turns VSync off without saying so in its
// manifest.
void mod_runtime_note_vsync_forced_off() {
    RuntimeMods& r = state();
    const ModResolution::Plugin* p = r.current_plugin;
    if (!p || p->package_id.empty() || p->feature_id.empty()) return;
    const std::string name = p->package_id + "/" + p->feature_id;
    // insert() reports whether the name is new, so each feature gets past this point once, however
    // often the plugin forces VSync off.
    if (!vsync_forced_features().insert(name).second) return;
    // Stays false when the package or the feature is not found, and the message is then printed.
    bool declared = false;
    if (const ModPackage* package = r.manager.selected_package(p->package_id))
        for (const ModFeature& f : package->features)
            if (f.id == p->feature_id) declared = f.vsync_off;
    if (declared) return;
    std::printf(
        "kestrune: mod %s forces vsync off but its manifest does not declare [[feature]] vsync = \"off\"; the "
        "launcher can show that only from now on, not before the first session\n",
        name.c_str());
}

}  // namespace KestruneV4

using namespace KestruneV4;

extern "C" {

int psx_mod_register_option_changed_plugin(const char* plugin_id, int (*callback)(const char*, const char*)) {
    if (!plugin_id || !plugin_id[0] || !callback) return 0;
    // Keyed by plugin id; registering again replaces the earlier callback.
    option_changed_plugins()[plugin_id] = callback;
    return 1;
}

// One plugin of the feature with a registered callback is enough.
int psx_mod_option_live_capable(const char* package, const char* feature) {
    const RuntimeMods& r = state();
    if (!package || !feature || !plan_in_force(r)) return 0;
    for (const ModResolution::Plugin& p : r.committed.plugins)
        if (belongs(p, package, feature) && option_changed_plugins().count(p.id)) return 1;
    return 0;
}

// Every plugin of the feature must be host-only: a single other one makes the answer 0, and so
// does a feature with no plugins in the plan.
int psx_mod_option_live_host_only(const char* package, const char* feature) {
    const RuntimeMods& r = state();
    if (!package || !feature || !plan_in_force(r)) return 0;
    int answer = 0;
    for (const ModResolution::Plugin& p : r.committed.plugins) {
        if (!belongs(p, package, feature)) continue;
        if (!p.host_only) return 0;
        answer = 1;
    }
    return answer;
}

// Returns 1 when the value was accepted, 0 when it was not, and -1 when netplay forbids the change
// because the feature is not host-only.
int psx_mod_set_option_live(const char* package, const char* feature, const char* option, const char* value) {
    if (!package || !feature || !option || !value) return 0;
    RuntimeMods& r = state();
    if (!plan_in_force(r)) return 0;
    if (psx_netplay_active() && !mod_runtime_feature_host_only(package, feature)) return -1;
    if (!psx_mod_option_live_capable(package, feature)) return 0;
    const std::string key = live_option_key(package, feature, option);
    auto& live = live_option_values();
    const auto previous = live.find(key);
    const bool had_previous = previous != live.end();
    // A copy is needed because the assignment below overwrites the string that previous points to.
    const std::string previous_value = had_previous ? previous->second : std::string();
    // Stored before the callbacks run, so a plugin that reads the option from its callback already
    // sees the new value.
    live[key] = value;
    bool accepted = false;
    try {
        // The loop does not stop at the first acceptance, so each registered plugin of the feature
        // hears of the change, and one that accepts is enough to keep it.
        for (const ModResolution::Plugin& p : r.committed.plugins) {
            if (!belongs(p, package, feature)) continue;
            const auto cb = option_changed_plugins().find(p.id);
            if (cb == option_changed_plugins().end()) continue;
            // Created anew for each plugin and ended before the next callback runs.
            PluginContextScope context(&p);
            if (cb->second(option, value)) accepted = true;
        }
    } catch (...) {
        // An exception refuses the change even if an earlier plugin had accepted it.
        accepted = false;
    }
    if (accepted) return 1;
    // Puts the table back as it was. An option without an earlier live value loses its entry, so
    // that reads fall back to the plan.
    if (had_previous)
        live[key] = previous_value;
    else
        live.erase(key);
    return 0;
}

// Writes the value into out and returns 1. On 0 a usable buffer holds an empty string, and an
// empty value gives the same result as a missing one.
int psx_mod_option_value(const char* package, const char* feature, const char* option, char* out,
                         uint32_t out_size) {
    if (out && out_size) out[0] = 0;
    const RuntimeMods& r = state();
    if (!out || !package || !feature || !option || !out_size || !plan_in_force(r)) return 0;
    // Building the key and the value can throw, and an exception must not cross the C interface.
    try {
        const auto live = live_option_values().find(live_option_key(package, feature, option));
        const std::string value = live != live_option_values().end()
                                      ? live->second
                                      : r.manager.feature_option_value(r.committed, package, feature, option);
        return copy_out(value, out, out_size);
    } catch (...) {
        return 0;
    }
}

int psx_mod_current_option_value(const char* option, char* out, int out_size) {
    if (out && out_size > 0) out[0] = 0;
    const ModResolution::Plugin* p = state().current_plugin;
    // A negative size must be stopped here, since the cast below would turn it into a very large
    // one.
    if (!p || out_size <= 0) return 0;
    return psx_mod_option_value(p->package_id.c_str(), p->feature_id.c_str(), option, out, uint32_t(out_size));
}

int psx_mod_current_resource_path(const char* resource_id, char* out, uint32_t out_size) {
    if (out && out_size) out[0] = 0;
    const RuntimeMods& r = state();
    const ModResolution::Plugin* p = r.current_plugin;
    if (!resource_id || !resource_id[0] || !out || !out_size || !plan_in_force(r) || !p) return 0;
    // Package and feature must match as well as the id, so a plugin cannot fetch another feature's
    // path by using its resource id.
    for (const ModResolution::Resource& res : r.committed.resources)
        if (res.package_id == p->package_id && res.feature_id == p->feature_id && res.id == resource_id)
            return copy_out(res.path.string(), out, out_size);
    return 0;
}

int psx_mod_save_selection(void) {
    RuntimeMods& r = state();
    if (!r.initialized) return 0;
    std::string why;
    if (r.manager.save_state(&why)) return 1;
    std::fprintf(stderr, "kestrune: mods: could not save state.toml: %s\n", why.c_str());
    return 0;
}

}  // extern "C"
