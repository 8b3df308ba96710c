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
void mod_clear_builtin_resolvers_for_tests();

// Plugin presence as resolution sees it. The plugin runtime registers its
// callbacks under these ids.
bool mod_register_activation_plugin(const std::string& id, void (*callback)());
bool mod_plugin_registered(const std::string& id);
void mod_clear_plugins_for_tests();

}  // namespace KestruneV4
