// Manifest reader: entry, package keys, targets, dependencies, conflicts and
// features. The later sections live in manifest_options.cpp,
// manifest_patches.cpp and manifest_media.cpp.
#include <set>

#include "config/config_values.h"
#include "mods/manifest_internal.h"
#include "mods/mod_helpers.h"
#include "mods/mod_manager.h"
#include "mods/semver.h"

namespace KestruneV4 {
namespace manifest {

// Returns the array of tables under key. A missing key, a value that is not an array and an
// element that is not a table all throw, so callers can read keys from the elements without
// testing them. The result refers into doc and must not outlive it. Optional sections are tested
// with contains before the call.
const toml::array& section(const toml::value& doc, const std::string& key) {
    const toml::value& v = doc.at(key);
    const toml::array& a = v.as_array();
    for (const toml::value& e : a) (void)e.as_table();
    return a;
}

// The mere presence of the key decides, so feature = [] also counts as feature style and is then
// refused by read_features for having no entries.
bool feature_style(const toml::value& doc) { return doc.contains("feature"); }

// rfind with start position 0 is a plain starts-with test. Only the lower-case scheme is compared.
bool valid_web_url(const std::string& text) { return text.rfind("https://", 0) == 0 || text.rfind("http://", 0) == 0; }

namespace {

// The zero byte keeps the two parts apart: without it, feature "ab" with id "c" and feature "a"
// with id "bc" would share the key "abc".
std::string owned_key(const std::string& feature, const std::string& id) { return feature + '\0' + id; }

// Takes in the entries appended since the last look-up, then looks the key up.
template <typename T, typename KeyOf>
const T* indexed(const std::vector<T>& list, size_t& seen, std::unordered_map<std::string, size_t>& index,
                 KeyOf key_of, const std::string& key) {
    // Positions are stored, not pointers, because the vector may move its elements as it grows. An
    // entry's key is taken once, so feature and id must be final when it is pushed. emplace keeps
    // the first entry if a key appears twice.
    for (; seen < list.size(); ++seen) index.emplace(key_of(list[seen]), seen);
    const auto it = index.find(key);
    // The pointer leads into the vector, so it must not be kept across a push_back to the same
    // list.
    return it == index.end() ? nullptr : &list[it->second];
}

// The index of the manifest being read on this thread; threads can read different manifests side
// by side. read_manifest sets and clears it. Reads must not nest on one thread, because the inner
// one would leave this null for the outer.
thread_local ManifestIndex* t_reading = nullptr;

}  // namespace

// Returns null for an unknown id. Readers use that both ways: a hit rejects a duplicate, a miss
// rejects a dangling reference.
const ModFeature* ManifestIndex::feature(const std::string& id) {
    return indexed(package_.features, features_seen_, features_, [](const ModFeature& f) { return f.id; }, id);
}

// The same id can occur in several features, so options are keyed by feature and id together.
const ModOption* ManifestIndex::option(const std::string& feature, const std::string& id) {
    return indexed(package_.options, options_seen_, options_,
                   [](const ModOption& o) { return owned_key(o.feature, o.id); }, owned_key(feature, id));
}

const ModResource* ManifestIndex::resource(const std::string& feature, const std::string& id) {
    return indexed(package_.resources, resources_seen_, resources_,
                   [](const ModResource& r) { return owned_key(r.feature, r.id); }, owned_key(feature, id));
}

// Gives the readers access to look-ups with only the package in hand. The package is compared by
// address, so a copy of it is refused as well. The index comes back mutable although the package
// is const, since a look-up first takes in newly appended entries.
ManifestIndex& index_of(const ModPackage& package) {
    // Only the manifest being read has one; anything else is a fault here.
    if (!t_reading || &t_reading->package() != &package)
        throw std::logic_error("manifest index used outside its manifest's read");
    return *t_reading;
}

// Names and texts reach the launcher's lists and the log: a control byte
// there could move the terminal's cursor or hide the text around it, and so
// could the C1 controls (U+0080..U+009F: U+009B begins a terminal command as
// ESC [ does); the direction overrides and isolates (U+202A..U+202E,
// U+2066..U+2069) show the text after them in another order than it reads.
// A description may still break its lines and hold tabs.
bool has_control_character(const std::string& text, bool line_breaks_allowed) {
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // Has to come before the range test below, which would otherwise report line breaks and
        // tabs as control characters.
        if (line_breaks_allowed && (c == '\n' || c == '\r' || c == '\t')) continue;
        if (c < 0x20 || c == 0x7F) return true;
        // Past the end the bytes read as 0, which matches none of the sequences, so text cut off
        // in mid-character is handled without reading outside the string.
        const unsigned char c1 = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        const unsigned char c2 = i + 2 < text.size() ? static_cast<unsigned char>(text[i + 2]) : 0;
        // The remaining tests match UTF-8 bytes directly: U+009B is C2 9B, U+202E is E2 80 AE and
        // U+2066 is E2 81 A6. Moving on one byte at a time is fine, because continuation bytes lie
        // in 80..BF and cannot be mistaken for C2 or E2.
        if (c == 0xC2 && c1 >= 0x80 && c1 <= 0x9F) return true;
        if (c == 0xE2 && c1 == 0x80 && c2 >= 0xAA && c2 <= 0xAE) return true;
        if (c == 0xE2 && c1 == 0x81 && c2 >= 0xA6 && c2 <= 0xA9) return true;
    }
    return false;
}

namespace {

// Reads the top-level keys and checks them. It must run before the other readers: they compare
// against out.format_version and out.id, take the channel as a default and look at out.prepare.
void read_package_keys(const toml::value& doc, const std::filesystem::path& file, ModPackage& out) {
    const int64_t raw_format = req<int64_t>(doc, "format_version");
    out.id = req<std::string>(doc, "id");
    out.version = req<std::string>(doc, "version");
    out.name = req<std::string>(doc, "name");
    out.author = opt<std::string>(doc, "author", "");
    if (doc.contains("author_link")) {
        std::set<std::string> names;
        for (const toml::value& e : section(doc, "author_link")) {
            ModAuthorLink link;
            link.name = req<std::string>(e, "name");
            link.url = req<std::string>(e, "url");
            // insert reports false for a name already in the set, so two links of one package
            // cannot share a name.
            if (link.name.empty() || !names.insert(link.name).second) fail("empty or duplicate author link name");
            if (has_control_character(link.name)) fail("author link name may not contain control characters");
            if (!valid_web_url(link.url)) fail("author link URL must use http or https");
            out.author_links.push_back(std::move(link));
        }
    }
    out.description = opt<std::string>(doc, "description", "");
    out.license = opt<std::string>(doc, "license", "");
    out.source_name = opt<std::string>(doc, "source_name", "");
    out.source_url = opt<std::string>(doc, "source_url", "");
    if (!out.source_url.empty() && !valid_web_url(out.source_url)) fail("source URL must use http or https");
    // A URL given without a name gets a generic caption.
    if (out.source_name.empty() && !out.source_url.empty()) out.source_name = "Project page";
    out.resolver = opt<std::string>(doc, "resolver", "declarative");
    out.save_compatibility = opt<std::string>(doc, "save_compatibility", "shared");
    const std::string channel = opt<std::string>(doc, "channel", "stable");
    if (!mod_channel_from_name(channel, out.channel)) fail("channel must be stable, experimental or developer");
    out.folder = file.parent_path();

    // Checked at full width before the narrowing below, where 4294967297 would otherwise turn into
    // 1 and pass for a supported version.
    if (raw_format < 1 || raw_format > 11) fail("unsupported format_version");
    out.format_version = int32_t(raw_format);
    if (!valid_mod_id(out.id)) fail("invalid package id");
    if (!parse_semver(out.version).valid) fail("invalid semantic version");
    // The version names the package's folder under installed/<id>/.
    if (!version_is_path_safe(out.version)) fail("version must be usable as a folder name ([0-9A-Za-z.-] only, no \"..\")");
    if (out.name.empty()) fail("package name is empty");
    if (has_control_character(out.name) || has_control_character(out.author))
        fail("package name and author may not contain control characters");
    if (has_control_character(out.license) || has_control_character(out.source_name))
        fail("package license and source name may not contain control characters");
    if (has_control_character(out.description, true))
        fail("package description may not contain control characters other than line breaks and tabs");
    // The id after "builtin:" names a registered resolver; anything that is
    // not an id (a path, a blank) can never name one.
    const bool builtin = out.resolver.rfind("builtin:", 0) == 0;
    const std::string builtin_id = builtin ? out.resolver.substr(8) : std::string();
    if ((out.resolver != "declarative" && !builtin) || (!builtin_id.empty() && !valid_mod_id(builtin_id)))
        fail("resolver must be declarative or builtin:<id>");
    if (out.save_compatibility != "shared" && out.save_compatibility != "isolated")
        fail("save_compatibility must be shared or isolated");
    out.prepare = fb<std::string>(doc, "prepare", "");
    // Uses out.format_version, so it has to stay below the line that sets it. read_resources later
    // accepts input_only resources only if this id is present.
    if (!out.prepare.empty() && (out.format_version < 9 || !valid_mod_id(out.prepare)))
        fail("media preparation requires format_version 9 and a valid provider id");
}

// Reads which games the package is for and how it relates to other packages. The self-reference
// checks compare with out.id, so the package keys come first.
void read_targets_and_links(const toml::value& doc, ModPackage& out) {
    if (doc.contains("target")) {
        for (const toml::value& e : section(doc, "target")) {
            ModTarget t;
            t.game_id = req<std::string>(e, "game_id");
            t.exe_sha256 = opt<std::string>(e, "exe_sha256", "");
            t.disc_sha256 = opt<std::string>(e, "disc_sha256", "");
            if (t.game_id.empty()) fail("target game_id is empty");
            out.targets.push_back(std::move(t));
        }
    }
    // Covers both a manifest without a target key and one whose target array is empty.
    if (out.targets.empty()) fail("package has no [[target]] entries");
    if (doc.contains("dependency")) {
        for (const toml::value& e : section(doc, "dependency")) {
            ModRequirement r;
            r.id = req<std::string>(e, "id");
            r.version = opt<std::string>(e, "version", "*");
            if (!valid_mod_id(r.id)) fail("invalid dependency id");
            if (r.id == out.id) fail("package depends on itself");
            out.dependencies.push_back(std::move(r));
        }
    }
    if (doc.contains("conflicts")) {
        out.conflicts = req<std::vector<std::string>>(doc, "conflicts");
        for (const std::string& id : out.conflicts) {
            if (!valid_mod_id(id)) fail("invalid conflict id");
            if (id == out.id) fail("package conflicts with itself");
        }
    }
}

// Fills out.features, which must hold the features before options, resources, constraints,
// requirements and patches are read, since those look up their owner there.
void read_features(const toml::value& doc, ModPackage& out) {
    if (!feature_style(doc)) {
        ModFeature f;
        // A manifest without [[feature]] tables gets one feature that stands for the whole package
        // and takes its name, author, description and channel. The later readers thus find a
        // feature in either style.
        f.id = "legacy";
        f.name = out.name;
        f.author = out.author;
        f.description = out.description;
        f.channel = out.channel;
        f.legacy = true;
        out.features.push_back(std::move(f));
        return;
    }
    for (const toml::value& e : section(doc, "feature")) {
        ModFeature f;
        f.id = req<std::string>(e, "id");
        f.name = req<std::string>(e, "name");
        f.author = opt<std::string>(e, "author", "");
        f.description = opt<std::string>(e, "description", "");
        f.group = opt<std::string>(e, "group", "General");
        f.default_enabled = fb<bool>(e, "default_enabled", false);
        f.hidden = fb<bool>(e, "hidden", false);
        f.quick = fb<bool>(e, "quick", false);
        // Starts from the package's channel; the channel key below overrides it for this feature
        // alone.
        f.channel = out.channel;
        if (e.contains("vsync")) {
            const std::string vsync = req<std::string>(e, "vsync");
            if (out.format_version < 11) fail("feature vsync requires format_version 11");
            // "off" is the one accepted value, so a feature can ask for vsync to be off but not
            // for it to be on.
            if (vsync != "off") fail("feature vsync must be \"off\"");
            f.vsync_off = true;
        }
        if (e.contains("channel")) {
            const std::string channel = req<std::string>(e, "channel");
            if (out.format_version < 6) fail("per-feature channel requires format_version 6");
            if (!mod_channel_from_name(channel, f.channel)) fail("channel must be stable, experimental or developer");
        }
        if (!valid_mod_id(f.id) || index_of(out).feature(f.id)) fail("invalid or duplicate feature id");
        if (f.name.empty()) fail("feature name is empty");
        if (has_control_character(f.name)) fail("feature name may not contain control characters");
        if (has_control_character(f.description, true))
            fail("feature description may not contain control characters other than line breaks and tabs");
        out.features.push_back(std::move(f));
    }
    if (out.features.empty()) fail("package has no [[feature]] entries");
}

}  // namespace
}  // namespace manifest

// Parses the file and runs the section readers over it, turning any standard exception into false
// and a message in err, which may be null. A file that does not parse leaves out untouched, but a
// later failure leaves it partly filled, so out may be used only when the result is true.
bool ModPackageManager::read_manifest(const std::filesystem::path& manifest_file, ModPackage& out, std::string* err) {
    using namespace manifest;
    try {
        const toml::value doc = cfg::parse_toml_file(manifest_file, manifest_file.string());
        out = ModPackage{};
        // Made after the reset, so that it starts with empty lists. It refers to out itself, the
        // object the readers pass to index_of.
        ManifestIndex index(out);
        struct Reading {
            explicit Reading(ManifestIndex* i) { t_reading = i; }
            ~Reading() { t_reading = nullptr; }
        } reading(&index);
        // Later steps rest on earlier ones: the package keys supply format_version and id, the
        // features own the options, and patches refer to options. Moving a reader ahead of what it
        // looks up would make valid references fail as unknown.
        read_package_keys(doc, manifest_file, out);
        read_targets_and_links(doc, out);
        read_features(doc, out);
        read_options_and_rules(doc, out);
        read_patches(doc, out);
        read_media_sections(doc, out);
        return true;
    } catch (const std::exception& e) {
        // One line for the player: the file once, the reader's first line
        // and the manifest line it points at.
        std::string what = e.what();
        const std::string named = "TOML syntax error in " + manifest_file.string() + ": ";
        // Takes the file name out of the parser's message because the next line puts it in front.
        // "TOML syntax error in a.toml: x" becomes "TOML syntax error: x" and is reported behind
        // "a.toml: ".
        if (what.rfind(named, 0) == 0) what = "TOML syntax error: " + what.substr(named.size());
        if (err) *err = manifest_file.string() + ": " + cfg::toml_error_line(what);
        return false;
    }
}

}  // namespace KestruneV4
