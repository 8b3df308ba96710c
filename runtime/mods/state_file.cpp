// state.toml in the mods root: the player's choices between runs. Written by
// our own line writer (every key quoted, every control character escaped)
// through a temporary file, fsync and rename; read with toml11.
#include <system_error>

#include "config/config_values.h"
#include "mods/mod_helpers.h"
#include "mods/mod_manager.h"
#include "platform/atomic_file.h"
#include "platform/move_aside.h"
#include "platform/start_file.h"

namespace fs = std::filesystem;

namespace KestruneV4 {

// Gives a TOML basic string, used for keys and values alike. The loop variable is unsigned so that
// bytes from 0x80 up, as in UTF-8 text, are copied unchanged; as negative values of a signed char
// they would pass the test for control characters.
std::string quote_toml(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        default:
            if (c < 0x20 || c == 0x7F) {
                // A raw control character is not valid TOML; the escape is.
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04X", c);
                out += buf;
            } else {
                out.push_back(char(c));
            }
        }
    }
    out += '"';
    return out;
}

namespace {

const char* word(bool b) { return b ? "true" : "false"; }

// Builds the whole file as text without touching the disk, so save_state can compare it with what
// is stored. Empty sections are left out, and an empty manager gives just the format line.
std::string render_state(const ModPackageManager& m) {
    std::string s = "format_version = 2\n";
    if (!m.quick_visibility.empty()) {
        s += "\n[quick_mods]\n";
        for (const auto& [k, v] : m.quick_visibility) s += quote_toml(k) + " = " + word(v) + "\n";
    }
    if (!m.source_bindings.empty()) {
        s += "\n[sources]\n";
        for (const auto& [k, v] : m.source_bindings) s += quote_toml(k) + " = " + quote_toml(v.string()) + "\n";
    }
    for (const auto& [id, sel] : m.selections) {
        s += "\n[[package]]\nid = " + quote_toml(id) + "\n";
        // Plain keys such as version and enabled must come before the [package.values] header,
        // since TOML assigns the keys after a header to that table.
        if (!sel.version.empty()) s += "version = " + quote_toml(sel.version) + "\n";
        // The package is looked up because the choices alone do not show its style. The switch and
        // the direct values are written for a package whose single feature is legacy.
        const ModPackage* p = find_selected(m.packages, id, sel);
        if (p && p->features.size() == 1 && p->features[0].legacy) {
            s += std::string("enabled = ") + word(sel.enabled) + "\n";
            if (!sel.values.empty()) {
                s += "[package.values]\n";
                for (const auto& [k, v] : sel.values) s += quote_toml(k) + " = " + quote_toml(v) + "\n";
            }
        }
    }
    // Features go into their own array of tables and carry package_id, which is how load_state
    // puts them back under the right selection.
    for (const auto& [id, sel] : m.selections) {
        const ModPackage* p = find_selected(m.packages, id, sel);
        for (const auto& [fid, fsel] : sel.features) {
            bool enabled = fsel.enabled;
            // load_state demands an enabled key in each feature table, so a feature without an
            // explicit choice is written with the default its package declares.
            if (!fsel.enabled_is_set && p)
                if (const ModFeature* f = find_feature(*p, fid)) enabled = f->default_enabled;
            s += "\n[[feature]]\npackage_id = " + quote_toml(id) + "\nid = " + quote_toml(fid) + "\nenabled = " +
                 word(enabled) + "\n";
            if (!fsel.values.empty()) {
                s += "[feature.values]\n";
                for (const auto& [k, v] : fsel.values) s += quote_toml(k) + " = " + quote_toml(v) + "\n";
            }
            if (!fsel.resources.empty()) {
                s += "[feature.resources]\n";
                for (const auto& [k, v] : fsel.resources) s += quote_toml(k) + " = " + quote_toml(v) + "\n";
            }
        }
    }
    return s;
}

// Options are held as text, so a boolean or integer is turned into its text form: true becomes
// "true" and 5 becomes "5". Other kinds, such as floats and arrays, throw with the caller's
// message, which load_state reports.
std::map<std::string, std::string> scalar_values(const toml::value& t, const char* why) {
    std::map<std::string, std::string> out;
    for (const auto& [k, v] : t.as_table()) {
        if (v.is_boolean()) out[k] = v.as_boolean() ? "true" : "false";
        else if (v.is_integer()) out[k] = std::to_string(v.as_integer());
        else if (v.is_string()) out[k] = v.as_string().str;
        else throw std::runtime_error(why);
    }
    return out;
}

}  // namespace

bool ModPackageManager::save_state(std::string* err) const {
    const fs::path file = root / "state.toml";
    const std::string text = render_state(*this);
    // A file that already says this is not written again, and no choice at all
    // needs no file: an install without mods never needs its mods folder
    // writable, or even present.
    // Nothing is written over what stands at the name and cannot be read
    // (a folder, a FIFO, a file without read permission): its choices are
    // unknown, so they are not replaced.
    const psx::StartFile old = psx::read_start_file(file, cfg::kMaxTomlFileBytes);
    if (old ? old.text == text : old.status == psx::StartFile::Missing && text == render_state(ModPackageManager{}))
        return true;
    if (old.status == psx::StartFile::Refused || old.status == psx::StartFile::TooLarge) {
        // The message prefers to say what stands at the name. If not_a_file has nothing to say,
        // the reader's own reason is used.
        const std::string kind = psx::not_a_file(file);
        if (err) *err = "cannot write " + file.string() + ": " + (kind.empty() ? old.why : "it is " + kind) +
                        " (mods need a writable mods folder)";
        return false;
    }
    std::error_code ec;
    // Comes after the comparison above, so the folder is created just when there is something to
    // write.
    fs::create_directories(root, ec);
    if (ec) {
        if (err) *err = "cannot create mods directory " + root.string() + ": " + ec.message() + " (mods need a writable mods folder)";
        return false;
    }
    // Several instances may start at once and each publishes the state: the
    // temporary file must be this process's own, or one rename steals
    // another's file and the loser fails.
    std::string why;
    if (!psx::atomic_write_file(file, text, &why)) {
        if (err) *err = "cannot write " + file.string() + ": " + why + " (mods need a writable mods folder)";
        return false;
    }
    return true;
}

// Replaces the choices in memory with those of the file. The maps are cleared first, so a missing
// file means no choices and counts as success. Problems found while parsing are thrown and turned
// into a false result at the end.
bool ModPackageManager::load_state(std::string* err, StateFailure* failure) {
    selections.clear();
    quick_visibility.clear();
    source_bindings.clear();
    const fs::path file = root / "state.toml";
    std::error_code ec;
    if (!fs::exists(file, ec)) return true;
    try {
        const toml::value doc = cfg::parse_toml_file(file, file.string());
        const int64_t format = toml::find<int64_t>(doc, "format_version");
        // Recorded before the throw below, so the caller can tell a file with a newer format from
        // a damaged one.
        if (format > 2 && failure) failure->newer_format = format;
        if (format != 1 && format != 2) throw std::runtime_error("unsupported state format_version");
        // An entry that is not a boolean is skipped here, whereas a bad source binding below fails
        // the load.
        if (doc.contains("quick_mods"))
            for (const auto& [k, v] : toml::find(doc, "quick_mods").as_table())
                if (v.is_boolean()) quick_visibility[k] = v.as_boolean();
        if (doc.contains("sources"))
            for (const auto& [k, v] : toml::find(doc, "sources").as_table()) {
                if (!valid_mod_id(k) || !v.is_string()) throw std::runtime_error("invalid shared source binding");
                source_bindings[k] = fs::path(v.as_string().str);
            }
        if (doc.contains("package"))
            for (const toml::value& e : toml::find(doc, "package").as_array()) {
                const std::string id = toml::find<std::string>(e, "id");
                if (!valid_mod_id(id)) throw std::runtime_error("invalid state package id");
                ModSelection s;
                s.enabled = toml::find_or<bool>(e, "enabled", false);
                s.version = toml::find_or<std::string>(e, "version", "");
                if (e.contains("values"))
                    s.values = scalar_values(toml::find(e, "values"), "state option values must be scalar");
                // Assigns the whole selection, so a repeated id keeps the last entry. This loop
                // has to run before the feature loop, or the assignment would wipe the features
                // already attached.
                selections[id] = std::move(s);
            }
        // Feature tables are read from format 2 alone; a format 1 file supplies packages, and its
        // feature tables are ignored.
        if (format == 2 && doc.contains("feature"))
            for (const toml::value& e : toml::find(doc, "feature").as_array()) {
                const std::string package_id = toml::find<std::string>(e, "package_id");
                const std::string id = toml::find<std::string>(e, "id");
                if (!valid_mod_id(package_id) || !valid_mod_id(id))
                    throw std::runtime_error("invalid state feature identity");
                ModFeatureSelection f;
                f.enabled = toml::find<bool>(e, "enabled");
                // Marks the value as an explicit choice, so stored_feature_enabled uses it instead
                // of the package default.
                f.enabled_is_set = true;
                if (e.contains("values"))
                    f.values = scalar_values(toml::find(e, "values"), "state feature option values must be scalar");
                if (e.contains("resources"))
                    for (const auto& [k, v] : toml::find(e, "resources").as_table()) {
                        if (!valid_mod_id(k)) throw std::runtime_error("invalid state feature resource id");
                        if (!v.is_string()) throw std::runtime_error("state feature resource paths must be strings");
                        f.resources[k] = v.as_string().str;
                    }
                // Creates the selection when the file has no package table for this id. It then
                // has no version and a legacy switch that is off.
                selections[package_id].features[id] = std::move(f);
            }
        return true;
    } catch (const cfg::TomlFileUnreadable& e) {
        // Handled apart from the general case so that the caller learns through failure whether
        // the file was refused or too large, and why. Other errors supply just the message.
        if (failure) {
            failure->unreadable = e.status == psx::StartFile::Refused;
            failure->too_large = e.status == psx::StartFile::TooLarge;
            failure->why = e.why;
        }
        if (err) *err = file.string() + ": " + e.what();
        return false;
    } catch (const std::exception& e) {
        if (err) *err = file.string() + ": " + e.what();
        return false;
    }
}

// A stored choice wins over the feature's own quick flag. It is found even when the feature is not
// in the selected package; without one, an unknown feature is not visible.
bool ModPackageManager::quick_visible(const std::string& package_id, const std::string& feature_id) const {
    const auto it = quick_visibility.find(package_id + "/" + feature_id);
    if (it != quick_visibility.end()) return it->second;
    const ModFeature* f = selected_feature(package_id, feature_id);
    return f && f->quick;
}

bool ModPackageManager::set_quick_visible(const std::string& package_id, const std::string& feature_id, bool visible,
                                          std::string* err) {
    if (!selected_feature(package_id, feature_id)) {
        if (err) *err = "unknown feature: " + package_id + "/" + feature_id;
        return false;
    }
    // save_state renders the members, so the change has to be made before saving and undone if
    // that fails. Restoring the whole map also removes a key that did not exist before.
    const auto saved = quick_visibility;
    quick_visibility[package_id + "/" + feature_id] = visible;
    if (!save_state(err)) {
        quick_visibility = saved;
        return false;
    }
    return true;
}

}  // namespace KestruneV4
