// The player's choice for one package and for one of its features.
#pragma once
#include <map>
#include <string>

namespace KestruneV4 {

struct ModFeatureSelection {
    bool enabled = false;
    bool enabled_is_set = false;  // false: the manifest's default_enabled applies
    std::map<std::string, std::string> values;
    std::map<std::string, std::string> resources;  // resource id -> UTF-8 path
};

struct ModSelection {
    bool enabled = false;     // legacy packages only
    std::string version;      // empty: the highest installed version
    std::map<std::string, std::string> values;  // legacy package options
    std::map<std::string, ModFeatureSelection> features;
};

using ModSelectionMap = std::map<std::string, ModSelection>;

}  // namespace KestruneV4
