// Shared pieces of the manifest reader: the TOML access rules and the
// section readers, each of which throws ManifestError with its message.
#pragma once
#include <stdexcept>
#include <string>
#include <toml.hpp>

#include "mods/mod_package.h"

namespace KestruneV4::manifest {

struct ManifestError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

[[noreturn]] inline void fail(const std::string& message) { throw ManifestError(message); }

// "req": toml11's own error for a missing key or another type.
template <typename T>
T req(const toml::value& t, const std::string& key) {
    return toml::find<T>(t, key);
}
// "opt": absent gives the default, another type is toml11's error.
template <typename T>
T opt(const toml::value& t, const std::string& key, T fallback) {
    return t.contains(key) ? toml::find<T>(t, key) : fallback;
}
// "fb": absent or another type gives the fallback.
template <typename T>
T fb(const toml::value& t, const std::string& key, T fallback) {
    if (!t.contains(key)) return fallback;
    const toml::value& v = t.at(key);
    try {
        return toml::get<T>(v);
    } catch (const std::exception&) {
        return fallback;
    }
}
// Elements of a present array-of-tables section (each must be a table).
const toml::array& section(const toml::value& doc, const std::string& key);

bool feature_style(const toml::value& doc);
// The feature an option, resource or patch belongs to: its "feature" key in
// a feature-style package, the made-up "legacy" feature otherwise.
inline std::string owning_feature(const toml::value& e, bool feature_style_package) {
    return feature_style_package ? req<std::string>(e, "feature") : std::string("legacy");
}
bool valid_web_url(const std::string& text);

void read_conditions(const toml::value& table, const ModPackage& package, const std::string& feature,
                     ModConditionMap& conditions, const std::string& name);

void read_options_and_rules(const toml::value& doc, ModPackage& out);
void read_patches(const toml::value& doc, ModPackage& out);
void read_media_sections(const toml::value& doc, ModPackage& out);

}  // namespace KestruneV4::manifest
