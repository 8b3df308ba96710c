// The running plan's plugins: the plugin context every callback runs under,
// activation after a commit, the VBlank and sound services, and the option
// values and resource paths plugins read.
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "hd_textures/gpu_hd_textures_api.h"
#include "mods/launch_timing.h"
#include "mods/mod_helpers.h"
#include "mods/mod_runtime.h"
#include "mods/runtime_mods.h"
#include "psx_frame_count.h"
#include "psx_mod_plugin.h"
#include "psx_spu.h"

namespace KestruneV4 {
namespace {

struct ActivePcmHook {
    void (*callback)(short*, unsigned);
    const ModResolution::Plugin* plugin;
};
std::vector<ActivePcmHook> pcm_hooks;
std::string s_activation_error;

std::map<std::string, void (*)()>& option_changed_plugins() {
    static std::map<std::string, void (*)()> m;
    return m;
}

void mix_pcm(int16_t* block, uint32_t frames) {
    for (const ActivePcmHook& h : pcm_hooks) {
        PluginContextScope scope(h.plugin);
        h.callback(block, frames);
    }
}

bool copy_out(const std::string& value, char* dst, unsigned dst_len) {
    if (value.empty() || value.size() + 1 > dst_len) return false;
    std::memcpy(dst, value.c_str(), value.size() + 1);
    return true;
}

std::string live_key(const std::string& package, const std::string& feature, const std::string& option) {
    return package + "/" + feature + "/" + option;
}

}  // namespace

PluginContextScope::PluginContextScope(const ModResolution::Plugin* plugin, CPUState* cpu) {
    RuntimeMods& r = state();
    saved_plugin = r.plugin_context;
    saved_cpu = r.plugin_cpu;
    saved_finish = r.finish_requested;
    r.plugin_context = plugin;
    r.plugin_cpu = cpu;
    r.finish_requested = 0;
}

PluginContextScope::~PluginContextScope() {
    RuntimeMods& r = state();
    r.plugin_context = saved_plugin;
    r.plugin_cpu = saved_cpu;
    r.finish_requested = saved_finish;
}

void mod_runtime_activate_plugins() {
    HostLaunchTimingScope scope(HOST_LAUNCH_PLUGIN_ACTIVATION);
    RuntimeMods& r = state();
    s_activation_error.clear();
    mod_reset_plugin_sessions();
    pcm_hooks.clear();
    spu_set_pcm_overlay(nullptr);
    if (!r.initialized || !r.plan.ok) {
        scope.set_ok(true);
        return;
    }
    r.activating = true;
    for (const ModResolution::Plugin& p : r.plan.plugins) {
        HostLaunchTimingScope callback(HOST_LAUNCH_PLUGIN_CALLBACK, p.package_id.c_str(), p.feature_id.c_str());
        {
            PluginContextScope context(&p);
            mod_invoke_activation_plugin(p.id);
        }
        if (auto pcm = mod_pcm_callback(p.id)) pcm_hooks.push_back(ActivePcmHook{pcm, &p});
        callback.set_ok(true);
    }
    r.activating = false;
    if (!pcm_hooks.empty()) spu_set_pcm_overlay(mix_pcm);
    scope.set_ok(true);
}

std::string mod_runtime_activation_error() { return s_activation_error; }

void mod_runtime_note_vsync_forced_off() {
    const ModResolution::Plugin* p = state().plugin_context;
    if (p) vsync_forced_features().insert(p->package_id + "/" + p->feature_id);
}

}  // namespace KestruneV4

using namespace KestruneV4;

extern "C" void mod_runtime_on_vblank(void) {
    RuntimeMods& r = state();
    if (!r.initialized || !r.plan.ok || r.netplay_view_commit) return;
    for (const ModResolution::Plugin& p : r.plan.plugins) {
        PluginContextScope context(&p);
        mod_invoke_vblank_plugin(p.id);
    }
}

extern "C" int psx_mod_register_option_changed_plugin(const char* id, void (*callback)(void)) {
    if (!id || !id[0] || !callback) return 0;
    option_changed_plugins()[id] = callback;
    return 1;
}

extern "C" int psx_mod_option_value(const char* package_id, const char* feature_id, const char* option_id, char* dst,
                                    unsigned dst_len) {
    if (dst && dst_len) dst[0] = 0;
    RuntimeMods& r = state();
    if (!package_id || !feature_id || !option_id || !dst || !dst_len || !r.plan_installed || !r.plan.ok) return 0;
    const auto live = live_option_values().find(live_key(package_id, feature_id, option_id));
    const std::string value = live != live_option_values().end()
                                  ? live->second
                                  : r.manager.feature_option_value(r.plan, package_id, feature_id, option_id);
    return copy_out(value, dst, dst_len) ? 1 : 0;
}

extern "C" int psx_mod_current_option_value(const char* option_id, char* dst, unsigned dst_len) {
    if (dst && dst_len) dst[0] = 0;
    const ModResolution::Plugin* p = state().plugin_context;
    if (!p) return 0;
    return psx_mod_option_value(p->package_id.c_str(), p->feature_id.c_str(), option_id, dst, dst_len);
}

extern "C" int psx_mod_current_resource_path(const char* resource_id, char* dst, unsigned dst_len) {
    if (dst && dst_len) dst[0] = 0;
    RuntimeMods& r = state();
    const ModResolution::Plugin* p = r.plugin_context;
    if (!p || !resource_id || !dst || !dst_len || !r.plan.ok) return 0;
    for (const ModResolution::Resource& res : r.plan.resources)
        if (res.package_id == p->package_id && res.feature_id == p->feature_id && res.id == resource_id)
            return copy_out(res.path.string(), dst, dst_len) ? 1 : 0;
    return 0;
}

namespace {
struct Counter {
    uint64_t count = 0;
    uint64_t vblank = 0;
};
std::map<std::string, Counter> s_counters;
uint64_t s_counter_overflow = 0;
}  // namespace

extern "C" uint64_t psx_mod_counter_add(const char* name, uint64_t amount) {
    if (!name) return 0;
    auto it = s_counters.find(name);
    if (it == s_counters.end()) {
        if (s_counters.size() >= 128) return s_counter_overflow += amount;
        it = s_counters.emplace(name, Counter{}).first;
    }
    it->second.count += amount;
    it->second.vblank = s_frame_count;
    return it->second.count;
}

extern "C" unsigned psx_mod_counters_snapshot(const char** names, uint64_t* counts, uint64_t* last_frames,
                                              unsigned max, uint64_t* overflow) {
    unsigned i = 0;
    for (const auto& [name, c] : s_counters) {
        if (i >= max) break;
        if (names) names[i] = name.c_str();
        if (counts) counts[i] = c.count;
        if (last_frames) last_frames[i] = c.vblank;
        ++i;
    }
    if (overflow) *overflow = s_counter_overflow;
    return unsigned(s_counters.size());
}

extern "C" int psx_mod_set_hd_texture_pack(const char* resource_id, int replacements, int dump) {
    char path[4096];
    if (!psx_mod_current_resource_path(resource_id, path, sizeof path)) {
        std::fprintf(stderr, "kestrune: HD textures require a selected pack folder\n");
        return 0;
    }
    char why[512] = "";
    if (!gpu_hd_textures_configure(path, replacements, dump, why, sizeof why)) {
        std::fprintf(stderr, "kestrune: HD textures: %s\n", why);
        return 0;
    }
    std::printf("kestrune: HD textures: %s (replacements %s, dumping %s)\n", path, replacements ? "on" : "off",
                dump ? "on" : "off");
    return 1;
}
