// Shared pieces of the manifest reader: the TOML access rules and the
// section readers, each of which throws ManifestError with its message.
#pragma once
#include <stdexcept>
#include <string>
#include <toml.hpp>
#include <unordered_map>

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
// A byte below 0x20 or 0x7F; with line_breaks_allowed, line feed, carriage
// return and tab are let through.
bool has_control_character(const std::string& text, bool line_breaks_allowed = false);

// Look-ups by id in the package being read. A manifest may list thousands
// of features and options, each entry naming its owner: a scan of the lists
// per entry made reading quadratic. The lists only grow while a manifest is
// read, so the index takes in what was appended since the last look-up;
// like the scans, it finds the first entry of an id.
class ManifestIndex {
public:
    explicit ManifestIndex(const ModPackage& package) : package_(package) {}
    const ModFeature* feature(const std::string& id);
    const ModOption* option(const std::string& feature, const std::string& id);
    const ModResource* resource(const std::string& feature, const std::string& id);
    const ModPackage& package() const { return package_; }

private:
    const ModPackage& package_;
    std::unordered_map<std::string, size_t> features_, options_, resources_;
    size_t features_seen_ = 0, options_seen_ = 0, resources_seen_ = 0;
};

// The index of the package whose manifest this thread reads (set for the
// length of ModPackageManager::read_manifest).
ManifestIndex& index_of(const ModPackage& package);

void read_conditions(const toml::value& table, const ModPackage& package, const std::string& feature,
                     ModConditionMap& conditions, const std::string& name);

void read_options_and_rules(const toml::value& doc, ModPackage& out);
void read_patches(const toml::value& doc, ModPackage& out);
void read_media_sections(const toml::value& doc, ModPackage& out);

}  // namespace KestruneV4::manifest
