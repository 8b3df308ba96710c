// Package version texts: MAJOR.MINOR.PATCH with an optional pre-release part.
#pragma once
#include <cstdint>
#include <string>

namespace KestruneV4 {

struct SemanticVersion {
    int64_t major = 0;
    int64_t minor = 0;
    int64_t patch = 0;
    std::string prerelease;
    bool valid = false;
};

SemanticVersion parse_semver(const std::string& text);
int compare_semver(const std::string& a, const std::string& b);
bool version_satisfies(const std::string& version, const std::string& requirement);
// A version that may name a folder: valid, with a pre-release of only
// [0-9A-Za-z.-] and no "..".
bool version_is_path_safe(const std::string& text);

}  // namespace KestruneV4
