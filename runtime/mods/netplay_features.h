// The feature list text of a netplay mod plan: "feature[=option~value+...]"
// tokens separated by ",", the empty text meaning every feature.
#pragma once
#include <string>
#include <vector>

#include "mods/mod_manager.h"

namespace KestruneV4 {

// Splits at sep; a separator at the very end ends the list.
std::vector<std::string> feat_split(const std::string& text, char sep);
void feat_token_split(const std::string& token, std::string& feature, std::string& options);
bool feat_csv_wants(const std::string& text, const std::string& feature_id);
bool feat_csv_apply_options(ModPackageManager& manager, const std::string& package_id, const std::string& feature_id,
                            const std::string& text, std::string* err);

}  // namespace KestruneV4
