// Code compiled into the program that packages name by id: built-in
// resolvers ("builtin:<id>"), media preparers ("prepare") and the ids of
// trusted plugins. Each registry is process-wide and has no lock: register
// before plans are resolved.
#pragma once
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "mods/mod_package.h"
#include "mods/mod_resolution.h"
#include "mods/mod_selection.h"
#include "psx_cpu_state.h"

namespace KestruneV4 {

struct ModBuiltinResolverContext {
    const std::map<std::string, const ModPackage*>* packages = nullptr;
    const ModSelectionMap* selections = nullptr;
};

using ModBuiltinResolver = std::function<bool(const ModPackage&, const ModSelection&, const ModBuiltinResolverContext&,
                                              std::vector<ModResolution::Write>&, std::vector<std::string>&)>;

using ModProgress = std::function<bool(float fraction, const std::string& status)>;

struct ModPrepareContext {
    const ModPackage& package;
    std::string feature_id;
    std::filesystem::path disc_image;
    std::filesystem::path imports_folder;
    std::filesystem::path game_folder;
    std::map<std::string, std::filesystem::path> inputs;
    ModProgress progress;
};

using ModPrepareCallback = std::function<bool(const ModPrepareContext&, std::map<std::string, std::filesystem::path>&,
                                              std::string&)>;

struct MediaPreparer {
    ModPrepareCallback primary;
    ModPrepareCallback secondary;
};

bool mod_register_media_preparer(const std::string& id, ModPrepareCallback primary, ModPrepareCallback secondary);
const MediaPreparer* mod_find_media_preparer(const std::string& id);

bool mod_register_builtin_resolver(const std::string& id, ModBuiltinResolver resolver);
const ModBuiltinResolver* mod_find_builtin_resolver(const std::string& id);

// Plugins compiled into the program register their callbacks and guest-code
// hooks here under a plugin id, from global constructors or at least before
// the first plan is resolved. The registry only stores and hands out: the
// mod runtime decides which plugins are active and calls them.
struct ModFunctionEntryHook {
    uint32_t address = 0;
    void (*entry)(CPUState*, unsigned) = nullptr;
    int (*filter)(CPUState*, unsigned) = nullptr;
};

struct ModInstructionHook {
    uint32_t address = 0;
    uint32_t expected_word = 0;
    void (*instruction)(CPUState*, unsigned) = nullptr;
    unsigned (*memory)(const CPUState*, unsigned, unsigned, unsigned) = nullptr;
};

bool mod_register_activation_plugin(const std::string& id, void (*callback)());
bool mod_register_session_reset_plugin(const std::string& id, void (*callback)());
bool mod_register_vblank_plugin(const std::string& id, void (*callback)());
bool mod_register_pcm_plugin(const std::string& id, void (*callback)(short*, unsigned));
bool mod_register_savestate_plugin(const std::string& id, void (*callback)());
bool mod_register_function_entry_plugin(const std::string& id, unsigned address, void (*entry)(CPUState*, unsigned));
bool mod_register_function_filter_plugin(const std::string& id, unsigned address, int (*filter)(CPUState*, unsigned));
bool mod_register_guest_function_plugin(const std::string& id, unsigned address, void (*entry)(CPUState*, unsigned));
bool mod_register_instruction_plugin(const std::string& id, unsigned address, unsigned expected_word,
                                     void (*callback)(CPUState*, unsigned));
bool mod_register_memory_address_plugin(const std::string& id, unsigned address, unsigned expected_word,
                                        unsigned (*callback)(const CPUState*, unsigned, unsigned, unsigned));
bool mod_register_function_override_marker(const std::string& id);

bool mod_plugin_registered(const std::string& id);
std::vector<std::string> mod_registered_plugin_ids();
void (*mod_pcm_callback(const std::string& id))(short*, unsigned);
std::vector<ModFunctionEntryHook> mod_function_entry_hooks(const std::string& id);
std::vector<ModFunctionEntryHook> mod_guest_functions(const std::string& id);
std::vector<ModInstructionHook> mod_instruction_hooks(const std::string& id);
void mod_invoke_activation_plugin(const std::string& id);
void mod_invoke_vblank_plugin(const std::string& id);
void mod_invoke_savestate_plugin(const std::string& id);
void mod_reset_plugin_sessions();
void mod_clear_plugins_for_tests();

// The plugin ids that manifests under the roots declare, against the ids the
// program registers (--audit-mod-plugins).
struct ModPluginAudit {
    std::vector<std::string> undeclared;
    std::vector<std::string> declared;
    std::vector<std::string> errors;
    unsigned manifests = 0;
};
ModPluginAudit mod_audit_registered_plugins(const std::vector<std::filesystem::path>& roots);

}  // namespace KestruneV4
