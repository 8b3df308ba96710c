// Small rules shared by the manifest reader, the catalog, the selections,
// resolution and archive install. None keeps state or throws for bad input.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "mods/mod_package.h"

namespace KestruneV4 {

// Whole files read by the package manager (archives, overlay payloads) stop here.
inline constexpr uint64_t kModFileLimit = 268435456;

// A whole-package mod: exactly one feature, the legacy one.
bool is_legacy_package(const ModPackage& package);
bool is_folder_format(const std::string& format);
// Whether a path exists as the kind a resource expects (links followed).
bool path_has_kind(const std::filesystem::path& path, bool folder);

const ModFeature* find_feature(const ModPackage& package, const std::string& feature_id);
const ModOption* find_option(const ModPackage& package, const std::string& feature_id, const std::string& option_id);
const ModResource* find_resource(const ModPackage& package, const std::string& feature_id,
                                 const std::string& resource_id);

bool valid_option_value(const ModOption& option, const std::string& value);
bool parse_canonical_int64(const std::string& text, int64_t& out);
bool constraint_satisfied(const ModPackage& package, const ModConstraint& constraint,
                          const std::function<std::string(const std::string&)>& value_of, std::string* err);
std::string hex_bytes(const ModBytes& bytes);

// 1..96 bytes of a-z 0-9 '-' '.' '_', not starting or ending with '.'.
bool valid_mod_id(std::string_view text);
// Exactly 64 characters 0-9 a-f.
bool is_lower_sha256(std::string_view text);

bool safe_archive_name(std::string_view name);
bool read_file(const std::filesystem::path& path, ModBytes& bytes, std::string* err);
// Reads a file named relative to a package folder. The name must stay inside
// the folder once links are resolved, and its last component is opened
// without following a link, so a link cannot lead out of the package.
bool read_package_file(const std::filesystem::path& folder, const std::string& relative, ModBytes& bytes,
                       std::string* err);
// Whether folder/relative names a regular file inside the folder (links that
// lead out of the folder are refused).
bool package_file_exists(const std::filesystem::path& folder, const std::string& relative);
std::string fingerprint_text(std::string_view bytes);

}  // namespace KestruneV4
