#include "mods/mod_registry.h"

#include "mods/mod_helpers.h"

namespace KestruneV4 {
namespace {

std::map<std::string, MediaPreparer>& preparers() {
    static std::map<std::string, MediaPreparer> m;
    return m;
}

std::map<std::string, ModBuiltinResolver>& resolvers() {
    static std::map<std::string, ModBuiltinResolver> m;
    return m;
}

std::map<std::string, void (*)()>& activation_plugins() {
    static std::map<std::string, void (*)()> m;
    return m;
}

}  // namespace

bool mod_register_media_preparer(const std::string& id, ModPrepareCallback primary, ModPrepareCallback secondary) {
    if (!valid_mod_id(id) || !primary || preparers().count(id)) return false;
    preparers()[id] = MediaPreparer{std::move(primary), std::move(secondary)};
    return true;
}

const MediaPreparer* mod_find_media_preparer(const std::string& id) {
    const auto it = preparers().find(id);
    return it == preparers().end() ? nullptr : &it->second;
}

bool mod_register_builtin_resolver(const std::string& id, ModBuiltinResolver resolver) {
    if (!valid_mod_id(id) || !resolver || resolvers().count(id)) return false;
    resolvers()[id] = std::move(resolver);
    return true;
}

const ModBuiltinResolver* mod_find_builtin_resolver(const std::string& id) {
    const auto it = resolvers().find(id);
    return it == resolvers().end() ? nullptr : &it->second;
}

void mod_clear_builtin_resolvers_for_tests() { resolvers().clear(); }

bool mod_register_activation_plugin(const std::string& id, void (*callback)()) {
    if (!valid_mod_id(id) || !callback || activation_plugins().count(id)) return false;
    activation_plugins()[id] = callback;
    return true;
}

bool mod_plugin_registered(const std::string& id) { return activation_plugins().count(id) != 0; }

void mod_clear_plugins_for_tests() { activation_plugins().clear(); }

}  // namespace KestruneV4
