// The running plan's plugins: the plugin context every callback runs under,
// activation at the start of a session (overrides armed, media appended,
// hook tables built), and the per-frame services: VBlank, mixed audio and
// disc-change requests.
#include <algorithm>
#include <cstdio>
#include <string>

#include "exec/fntrace.h"
#include "gpu/gpu_services.h"
#include "exec/func_override.h"
#include "hd_textures/gpu_hd_textures_api.h"
#include "mods/launch_timing.h"
#include "mods/mod_registry.h"
#include "mods/mod_runtime.h"
#include "mods/runtime_mods.h"
#include "psx_motion.h"
#include "psx_bus.h"
#include "psx_dispatch.h"
#include "psx_interp.h"
#include "psx_netplay.h"
#include "psx_patch_sites.h"
#include "psx_spu.h"
#include "psx_ws.h"

namespace KestruneV4 {
namespace {

// Only arm_overrides fills this text. It is cleared at the start of each activation, so a message
// left here belongs to the latest attempt.
std::string s_override_activation_error;

// The hooks run in plan order on one shared buffer, so a later plugin works on what an earlier one
// left in samples.
void mix_plugin_pcm(int16_t* samples, uint32_t frames) {
    for (const ActivePCMHook& h : pcm_hooks) {
        PluginContextScope scope(h.plugin);
        h.callback(samples, frames);
    }
}

// The plugin argument is the owner pointer that arm_overrides registered. It points into
// r.committed.plugins, so that vector must not be replaced or resized while overrides are armed.
int invoke_package_override(CPUState* cpu, FuncOverrideFn fn, void* plugin) {
    PluginContextScope scope(static_cast<const ModResolution::Plugin*>(plugin), cpu);
    return fn(cpu);
}

void disarm_overrides() {
    func_override_reset_package_armed();
    for (FunctionOverridePlugin& o : function_override_plugins()) o.armed = false;
}

// False (with the error texts set) when an override of a listed plugin
// cannot be armed.
bool arm_overrides(RuntimeMods& r) {
    for (FunctionOverridePlugin& o : function_override_plugins()) {
        const ModResolution::Plugin* owner = nullptr;
        for (const ModResolution::Plugin& p : r.committed.plugins)
            if (p.id == o.plugin_id) {
                owner = &p;
                break;
            }
        // An override whose plugin is not in the plan is skipped and does not count as a failure.
        if (!owner) continue;
        // The nonzero start value matters under own_view_plan: registration is skipped there, so
        // an override of a listed plugin takes the failure path below.
        int error = 2;
        if (!r.own_view_plan)
            error = func_override_add_package_scoped(o.name.c_str(), o.guest_address, o.fn,
                                                     o.arg_count ? o.args : nullptr, o.arg_count, o.extra,
                                                     invoke_package_override, const_cast<ModResolution::Plugin*>(owner));
        if (error == 0) {
            o.armed = true;
            continue;
        }
        s_override_activation_error =
            "Cannot arm function override " + o.name + " (registration error " + std::to_string(error) + ")";
        // One failure undoes the whole step. Overrides armed earlier in the loop are disarmed too,
        // and clearing committed.ok also keeps the VBlank and disc services from calling plugins.
        r.last_error = s_override_activation_error;
        r.committed.ok = false;
        disarm_overrides();
        clear_function_entry_hooks();
        return false;
    }
    return true;
}

void build_function_entry_hooks(RuntimeMods& r) {
    auto by_address = [](const auto& a, const auto& b) { return a.address < b.address; };
    std::vector<ActiveFunctionEntryHook>& entries = active_function_entry_hooks();
    std::vector<ActiveFunctionEntryHook>& guests = active_guest_functions();
    std::vector<ActiveInstructionHook>& insns = active_instruction_hooks();
    for (const ModResolution::Plugin& p : r.committed.plugins) {
        // Entry hooks are keyed by physical address: 0x80012340 and 0xA0012340 both become
        // 0x00012340. Guest functions and instruction hooks below keep the address as registered.
        for (const ModFunctionEntryHook& h : mod_function_entry_hooks(p.id))
            entries.push_back(ActiveFunctionEntryHook{h.address & 0x1FFFFFFFu, h.entry, h.filter, &p});
        for (const ModFunctionEntryHook& h : mod_guest_functions(p.id))
            guests.push_back(ActiveFunctionEntryHook{h.address, h.entry, nullptr, &p});
        for (const ModInstructionHook& h : mod_instruction_hooks(p.id))
            insns.push_back(ActiveInstructionHook{h.address, h.expected_word, h.instruction, &p, h.memory});
    }
    // A stable sort leaves hooks at the same address in plan order, then in registration order.
    // The guest table uses a plain sort, so equal addresses there have no promised order.
    std::stable_sort(entries.begin(), entries.end(), by_address);
    update_function_entry_count();
    std::sort(guests.begin(), guests.end(), by_address);
    g_psx_mod_guest_functions = int(guests.size());
    std::stable_sort(insns.begin(), insns.end(), by_address);
    g_psx_mod_instruction_hooks = int(insns.size());
    for (const ModResolution::Plugin& p : r.committed.plugins)
        if (auto pcm = mod_pcm_callback(p.id)) pcm_hooks.push_back(ActivePCMHook{pcm, &p});
    // The SPU overlay is set only when at least one plugin supplied a PCM callback.
    if (!pcm_hooks.empty()) spu_set_pcm_overlay(mix_plugin_pcm);
}

}  // namespace

// Saves the outer context before replacing it, so scopes can nest: a callback entered from within
// another gets its own plugin and CPU. finish_requested starts false, so a request made by the
// outer callback is not taken for one of the inner.
PluginContextScope::PluginContextScope(const ModResolution::Plugin* plugin, CPUState* cpu) {
    RuntimeMods& r = state();
    saved_plugin = r.current_plugin;
    saved_cpu = r.current_cpu;
    saved_finish = r.finish_requested;
    r.current_plugin = plugin;
    r.current_cpu = cpu;
    r.finish_requested = false;
}

// Puts back the outer finish_requested as well, so a request made inside this scope has to be read
// before the scope ends.
PluginContextScope::~PluginContextScope() {
    RuntimeMods& r = state();
    r.current_plugin = saved_plugin;
    r.current_cpu = saved_cpu;
    r.finish_requested = saved_finish;
}

void mod_runtime_activate_plugins() {
    HostLaunchTimingScope scope(HOST_LAUNCH_PLUGIN_ACTIVATION);
    RuntimeMods& r = state();
    mod_reset_plugin_sessions();
    s_override_activation_error.clear();
    // From here to the plan check, whatever the last session set is undone. This runs even when
    // there is no usable plan, so that nothing of an earlier plan carries over.
    disarm_overrides();
    g_disc_request_provider = nullptr;
    g_disc_request_owner = nullptr;
    psx_projection_reset_session();
    gpu_ws_set_native_scene_predicate(nullptr);
    psx_ram_reset_size_request();
    gpu_hd_textures_shutdown();
    // Having no valid plan to activate is a normal outcome, so the timing is marked as succeeded.
    if (!r.initialized || !r.committed.ok) {
        scope.set_ok(true);
        return;
    }
    r.disc_extents.clear();
    r.audio_tracks.clear();
    r.stock_sector_count = 0;
    // Arming comes before any activation callback, so a plan whose overrides cannot all be armed
    // runs none of its plugins.
    if (!arm_overrides(r)) return;
    func_override_install();
    // The flag is set only around the activation callbacks, which marks the time in which media is
    // appended.
    r.appending_media = true;
    psx_mod_immediate_begin_activation();
    for (const ModResolution::Plugin& p : r.committed.plugins) {
        HostLaunchTimingScope callback(HOST_LAUNCH_PLUGIN_CALLBACK, p.package_id.c_str(), p.feature_id.c_str());
        PluginContextScope context(&p);
        mod_invoke_activation_plugin(p.id);
        callback.set_ok(true);
    }
    psx_mod_immediate_end_activation();
    r.appending_media = false;
    clear_function_entry_hooks();
    // The plan is checked again because plugin callbacks have run since the first check. The
    // tables store pointers to the plan's plugins, so they hold only as long as that plan does.
    if (r.initialized && r.committed.ok) build_function_entry_hooks(r);
    scope.set_ok(true);
}

std::string mod_runtime_activation_error() { return s_override_activation_error; }

}  // namespace KestruneV4

using namespace KestruneV4;

namespace {
// The GPU's VBlank tick reaches the runtime from the start, so that VBlanks
// are counted before initialisation too.
[[maybe_unused]] const bool s_vblank_service_installed = (g_psx_mod_vblank = mod_runtime_on_vblank, true);
}  // namespace

extern "C" void mod_runtime_on_vblank(void) {
    ++g_mod_vblanks;
    RuntimeMods& r = state();
    // A plan with own_view_plan set gets its VBlanks counted above, but its plugins are not
    // called.
    if (!r.initialized || !r.committed.ok || r.own_view_plan) return;
    for (const ModResolution::Plugin& p : r.committed.plugins) {
        PluginContextScope context(&p);
        mod_invoke_vblank_plugin(p.id);
    }
}

extern "C" int mod_runtime_disc_request(int* out_disc) {
    if (!out_disc) return 0;
    *out_disc = 0;
    RuntimeMods& r = state();
    // Until the game has started, and throughout netplay, the answer is 0 with *out_disc at 0, and
    // the provider is not asked.
    if (!g_disc_request_provider || !r.initialized || !r.committed.ok || r.own_view_plan || psx_netplay_active() ||
        !fntrace_is_game_started())
        return 0;
    // The provider runs under the plugin recorded as its owner, and its result goes back to the
    // caller unchanged.
    PluginContextScope context(g_disc_request_owner);
    return g_disc_request_provider(out_disc);
}

extern "C" int psx_mod_game_started(void) { return fntrace_is_game_started() ? 1 : 0; }
