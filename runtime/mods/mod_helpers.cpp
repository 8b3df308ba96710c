/*
 * Decides whether texts, values and file names from mod packages are acceptable, and finds and
 * reads what they refer to. The lookups return pointers into the package passed in, valid while
 * its vectors stay unchanged. Option values and ordering constraints share one strict integer
 * parser, so a number accepted in one place has the same spelling in the other. Package files go
 * through a lexical name check, then a containment check with links resolved, and only then a
 * size-limited open.
 */
#include "mods/mod_helpers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <vector>

#include "platform/regular_file.h"
#include "psx_checksum.h"

namespace KestruneV4 {

// The inverse of mod_channel_from_name for the three named channels; a value outside them reads as
// "stable".
const char* mod_channel_name(ModChannel channel) {
    switch (channel) {
    case ModChannel::experimental: return "experimental";
    case ModChannel::developer: return "developer";
    default: return "stable";
    }
}

// The match is exact and case-sensitive, and out keeps its old value when the text is unknown.
bool mod_channel_from_name(const std::string& text, ModChannel& out) {
    if (text == "stable") out = ModChannel::stable;
    else if (text == "experimental") out = ModChannel::experimental;
    else if (text == "developer") out = ModChannel::developer;
    else return false;
    return true;
}

bool is_legacy_package(const ModPackage& p) { return p.features.size() == 1 && p.features[0].legacy; }

bool is_folder_format(const std::string& format) { return format == "folder" || format == "directory"; }

// A missing path, or one whose status cannot be read, is false for both kinds.
bool path_has_kind(const std::filesystem::path& path, bool folder) {
    std::error_code ec;
    const std::filesystem::file_status st = std::filesystem::status(path, ec);
    if (ec) return false;
    return folder ? std::filesystem::is_directory(st) : std::filesystem::is_regular_file(st);
}

const ModFeature* find_feature(const ModPackage& package, const std::string& feature_id) {
    for (const ModFeature& f : package.features)
        if (f.id == feature_id) return &f;
    return nullptr;
}

// Both ids have to match, so two features may each own an option with the same id.
const ModOption* find_option(const ModPackage& package, const std::string& feature_id, const std::string& option_id) {
    for (const ModOption& o : package.options)
        if (o.feature == feature_id && o.id == option_id) return &o;
    return nullptr;
}

const ModResource* find_resource(const ModPackage& package, const std::string& feature_id,
                                 const std::string& resource_id) {
    for (const ModResource& r : package.resources)
        if (r.feature == feature_id && r.id == resource_id) return &r;
    return nullptr;
}

// Accepts a number only in the one spelling to_chars would give it, so equal numbers are also
// equal strings. Empty text, trailing characters and values beyond 64 bits fail in from_chars; out
// is written only on success.
bool parse_canonical_int64(const std::string& text, int64_t& out) {
    int64_t v = 0;
    const char* end = text.data() + text.size();
    const auto r = std::from_chars(text.data(), end, v, 10);
    if (r.ec != std::errc() || r.ptr != end) return false;
    char buf[32];
    const auto w = std::to_chars(buf, buf + sizeof buf, v);
    // Catches what from_chars tolerates: "007" parses as 7 but prints as "7", and "-0" prints as
    // "0", so both are refused.
    if (std::string_view(buf, size_t(w.ptr - buf)) != text) return false;
    out = v;
    return true;
}

bool valid_option_value(const ModOption& option, const std::string& value) {
    switch (option.type) {
    case ModOptionType::choice:
        for (const ModChoice& c : option.choices)
            if (c.value == value) return true;
        return false;
    case ModOptionType::boolean: return value == "true" || value == "false";
    case ModOptionType::integer: {
        int64_t v = 0;
        if (!parse_canonical_int64(value, v)) return false;
        // The step test has to come before the modulo below, which would otherwise divide by zero.
        if (v < option.min || v > option.max || option.step <= 0) return false;
        // Unsigned subtraction, because the span from min to v can exceed the signed range. With
        // min 5 and step 10, the value 25 gives 20 and passes, while 30 gives 25, leaves 5 and
        // fails.
        const uint64_t diff = uint64_t(v) - uint64_t(option.min);
        return diff % uint64_t(option.step) == 0;
    }
    }
    return false;
}

// Compares neighbours only, which is enough because the ordering is transitive. A constraint of an
// unknown kind counts as unsatisfied and leaves err untouched.
bool constraint_satisfied(const ModPackage& package, const ModConstraint& constraint,
                          const std::function<std::string(const std::string&)>& value_of, std::string* err) {
    if (constraint.kind != ModConstraintKind::ordered_integer) return false;
    const auto& ids = constraint.options;
    // With fewer than two options there is nothing to order, and the values are not even parsed.
    if (ids.size() < 2) return true;
    auto label = [&](const std::string& id) {
        const ModOption* o = find_option(package, constraint.feature, id);
        return o ? o->label : id;
    };
    for (size_t i = 1; i < ids.size(); ++i) {
        int64_t a = 0, b = 0;
        if (!parse_canonical_int64(value_of(ids[i - 1]), a) || !parse_canonical_int64(value_of(ids[i]), b)) {
            if (err) *err = "constraint references a non-integer value";
            return false;
        }
        const bool up = constraint.direction == ModOrderDirection::nondecreasing;
        // Equal neighbours pass in both directions. For nondecreasing values 2, 5, 4 the pair 2, 5
        // passes and the pair 5, 4 fails, so the message names the last two options.
        if (up ? a > b : a < b) {
            if (err)
                *err = label(ids[i - 1]) +
                       (up ? " must be less than or equal to " : " must be greater than or equal to ") +
                       label(ids[i]);
            return false;
        }
    }
    return true;
}

// High nibble first, in lower case: the byte 0x0A becomes "0a".
std::string hex_bytes(const ModBytes& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    s.reserve(bytes.size() * 2);
    for (uint8_t b : bytes) {
        s.push_back(digits[b >> 4]);
        s.push_back(digits[b & 15]);
    }
    return s;
}

// Refusing a dot at either end also rules out "." and "..", and no separator is allowed, so an
// accepted id is a single path component.
bool valid_mod_id(std::string_view text) {
    if (text.empty() || text.size() > 96 || text.front() == '.' || text.back() == '.') return false;
    for (char c : text) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
        if (!ok) return false;
    }
    return true;
}

bool is_lower_sha256(std::string_view text) {
    if (text.size() != 64) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// Judges the name by its text alone, without touching the disk; links are the business of beneath.
// Rooted names and drive letters fail first, then the name is normalised and must end in a real
// component. "a/../b" reduces to "b" and passes, "a/../../b" keeps a ".." and fails, and "a/"
// fails for its trailing separator.
bool safe_archive_name(std::string_view s) {
    if (s.empty() || s.size() > 512) return false;
    if (s[0] == '/' || s[0] == '\\') return false;
    if (s.size() >= 2 && s[1] == ':' && ((s[0] >= 'a' && s[0] <= 'z') || (s[0] >= 'A' && s[0] <= 'Z'))) return false;
    // Lexical normalisation: '/' and '\' separate, "." drops, "name/.." cancels.
    std::vector<std::string_view> parts;
    bool trailing_empty = false;
    size_t i = 0;
    // The bound includes s.size() so that a name ending in a separator yields one last empty
    // element, which sets trailing_empty.
    while (i <= s.size()) {
        size_t j = i;
        while (j < s.size() && s[j] != '/' && s[j] != '\\') ++j;
        const std::string_view elem = s.substr(i, j - i);
        const bool last = j >= s.size();
        if (elem.empty()) {
            if (last) trailing_empty = true;  // a separator at the very end
        } else if (elem == ".") {
            if (last) trailing_empty = true;
        } else if (elem == "..") {
            // A ".." with nothing left to cancel is kept for the final scan to find; dropping it
            // would turn "../x" into "x".
            if (!parts.empty() && parts.back() != "..") parts.pop_back();
            else parts.push_back(elem);
            trailing_empty = false;
        } else {
            parts.push_back(elem);
            trailing_empty = false;
        }
        if (last) break;
        i = j + 1;
        while (i < s.size() && (s[i] == '/' || s[i] == '\\')) ++i;  // a run of separators counts once
    }
    if (parts.empty()) return false;  // normalises to "."
    if (trailing_empty) return false;
    for (std::string_view p : parts)
        if (p == "..") return false;
    return true;
}

bool read_file(const std::filesystem::path& path, ModBytes& bytes, std::string* err) {
    const psx::OpenedFile f = psx::open_file(path, kModFileLimit);
    if (f.status == psx::OpenedFile::TooLarge) {
        if (err) *err = "archive is too large";
        return false;
    }
    if (!f) {
        if (err) *err = "cannot open " + path.string();
        return false;
    }
    const psx::FileHandle& fd = f.fd;
    const uint64_t size = f.size;
    bytes.resize(size);
    if (size) {
        const int64_t got = psx::read_at(fd.get(), bytes.data(), size, 0);
        if (got != int64_t(size)) {
            // After a short read the buffer is cut to the bytes that arrived, so no zero filling
            // passes for content.
            bytes.resize(got > 0 ? size_t(got) : 0);
            if (err) *err = "cannot read " + path.string();
            return false;
        }
    }
    return true;
}

namespace {

// folder/relative when it stays inside the canonical folder once every link
// but the last component is resolved; empty otherwise.
std::filesystem::path beneath(const std::filesystem::path& folder, const std::string& relative) {
    if (!safe_archive_name(relative)) return {};
    std::error_code ec;
    const std::filesystem::path base = std::filesystem::canonical(folder, ec);
    if (ec) return {};
    // Normalising first removes the ".." steps from the text, before any link is resolved.
    const std::filesystem::path candidate = (folder / relative).lexically_normal();
    // Only the parent is resolved. The last name is joined back unresolved, so the callers can
    // still see and refuse a link there. Components that do not exist yet are tolerated.
    const std::filesystem::path parent = std::filesystem::weakly_canonical(candidate.parent_path(), ec);
    if (ec) return {};
    const std::filesystem::path rel = parent.lexically_relative(base);
    // With base /m/p, a parent of /m/p/sub gives "sub" and the folder itself gives ".", both
    // accepted. A link leading to /m/q gives "../q", whose first component refuses it.
    if (rel.empty() || rel.is_absolute() || (!rel.empty() && *rel.begin() == "..")) return {};
    return parent / candidate.filename();
}

}  // namespace

bool read_package_file(const std::filesystem::path& folder, const std::string& relative, ModBytes& bytes,
                       std::string* err) {
    const std::filesystem::path p = beneath(folder, relative);
    if (p.empty()) {
        if (err) *err = "cannot open " + (folder / relative).string();
        return false;
    }
    // A link in the last component is refused.
    const psx::OpenedFile f = psx::open_file(p, kModFileLimit, psx::Links::Refuse);
    if (f.status == psx::OpenedFile::TooLarge) {
        if (err) *err = "archive is too large";
        return false;
    }
    if (!f) {
        if (err) *err = "cannot open " + (folder / relative).string();
        return false;
    }
    bytes.resize(size_t(f.size));
    // The buffer already has its full size here, so after a failed read its content must not be
    // used.
    if (f.size && psx::read_at(f.fd.get(), bytes.data(), f.size, 0) != int64_t(f.size)) {
        if (err) *err = "cannot read " + (folder / relative).string();
        return false;
    }
    return true;
}

// Uses lstat so that a link in the last component counts as absent, in line with
// read_package_file, which would refuse to open it.
bool package_file_exists(const std::filesystem::path& folder, const std::string& relative) {
    const std::filesystem::path p = beneath(folder, relative);
    if (p.empty()) return false;
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string fingerprint_text(std::string_view bytes) {
    uint8_t digest[32];
    psx_sha256_compute(bytes.data(), bytes.size(), digest);
    // 64 digits plus room for a terminator, which the returned string leaves out.
    char hex[65];
    psx_sha256_hex(digest, hex);
    return std::string(hex, 64);
}

}  // namespace KestruneV4
