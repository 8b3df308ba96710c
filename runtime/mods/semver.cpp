/*
 * Parses version texts, orders them and tests them against requirements. parse_semver cuts off the
 * pre-release part and reads three numbers through read_number, reporting failure through the
 * valid flag instead of throwing. compare_semver builds on it and falls back to plain byte order
 * when either text is not a valid version. version_satisfies picks an operator from the start of
 * the requirement and leaves the ordering to compare_semver.
 */
#include "mods/semver.h"

#include <algorithm>
#include <cstring>

namespace KestruneV4 {
namespace {

// Reads digits from pos up to the next '.' (or the end); false when empty,
// not all digits, or too large for a signed 64-bit number.
bool read_number(const std::string& core, size_t& pos, int64_t& out) {
    const size_t dot = core.find('.', pos);
    const size_t end = dot == std::string::npos ? core.size() : dot;
    if (end == pos) return false;
    uint64_t v = 0;
    for (size_t i = pos; i < end; ++i) {
        const char c = core[i];
        if (c < '0' || c > '9') return false;
        const uint64_t d = uint64_t(c - '0');
        // Tests before multiplying, so v cannot overflow. For v = 922337203685477580 the digit 7
        // gives exactly INT64_MAX and passes, while 8 is refused.
        if (v > (uint64_t(INT64_MAX) - d) / 10) return false;
        v = v * 10 + d;
    }
    out = int64_t(v);
    pos = end;
    return true;
}

int compare_bytes(const std::string& a, const std::string& b) {
    const size_t n = std::min(a.size(), b.size());
    const int c = n ? std::memcmp(a.data(), b.data(), n) : 0;
    if (c != 0) return c < 0 ? -1 : 1;
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

}  // namespace

SemanticVersion parse_semver(const std::string& text) {
    SemanticVersion v;
    std::string core = text;
    const size_t dash = core.find('-');
    // The first dash splits the text, so "1.2.3-rc-1" has the pre-release "rc-1".
    if (dash != std::string::npos) {
        v.prerelease = core.substr(dash + 1);
        core.resize(dash);
    }
    size_t pos = 0;
    if (!read_number(core, pos, v.major) || pos >= core.size()) return v;
    ++pos;
    if (!read_number(core, pos, v.minor) || pos >= core.size()) return v;
    ++pos;
    if (!read_number(core, pos, v.patch)) return v;
    if (pos < core.size()) ++pos;  // one trailing '.'
    v.valid = pos == core.size();
    return v;
}

int compare_semver(const std::string& a, const std::string& b) {
    const SemanticVersion x = parse_semver(a);
    const SemanticVersion y = parse_semver(b);
    if (!x.valid || !y.valid) return compare_bytes(a, b);
    if (x.major != y.major) return x.major < y.major ? -1 : 1;
    if (x.minor != y.minor) return x.minor < y.minor ? -1 : 1;
    if (x.patch != y.patch) return x.patch < y.patch ? -1 : 1;
    const bool xp = !x.prerelease.empty(), yp = !y.prerelease.empty();
    // A pre-release comes before its release: 1.0.0-rc is less than 1.0.0.
    if (xp != yp) return xp ? -1 : 1;
    return compare_bytes(x.prerelease, y.prerelease);
}

bool version_satisfies(const std::string& version, const std::string& requirement) {
    auto starts = [&](const char* p) { return requirement.rfind(p, 0) == 0; };
    if (requirement.empty()) return true;
    // The two-character operators must be tested before ">" and "<", or ">=1.0.0" would be
    // compared with "=1.0.0".
    if (starts(">=")) return compare_semver(version, requirement.substr(2)) >= 0;
    if (starts("<=")) return compare_semver(version, requirement.substr(2)) <= 0;
    if (requirement == "*") return true;
    if (starts(">")) return compare_semver(version, requirement.substr(1)) > 0;
    if (starts("<")) return compare_semver(version, requirement.substr(1)) < 0;
    if (starts("^")) {
        const std::string operand = requirement.substr(1);
        const SemanticVersion r = parse_semver(operand);
        const SemanticVersion v = parse_semver(version);
        // "^1.2.0" accepts 1.9.3 but refuses 1.1.9 (too low) and 2.0.0 (other major).
        return r.valid && v.valid && r.major == v.major && compare_semver(version, operand) >= 0;
    }
    return version == requirement;
}

bool version_is_path_safe(const std::string& text) {
    const SemanticVersion v = parse_semver(text);
    if (!v.valid) return false;
    for (char c : v.prerelease) {
        const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '-';
        if (!ok) return false;
    }
    return text.find("..") == std::string::npos;
}

}  // namespace KestruneV4
