// Manifest reader: options, resources, constraints, requirements and the
// condition tables they share with patches, overlays and plugins.
#include <set>

#include "mods/manifest_internal.h"
#include "mods/mod_helpers.h"

namespace KestruneV4::manifest {

// Collects the option values an entry depends on into conditions, from the when_option/when_value
// pair and from the when table, then checks the merged result. Ids are looked up among the options
// of the given feature, so the options must already be in package and the look-up must happen
// during a manifest read, since index_of throws outside one. Pairs already in conditions at the
// call are merged and checked as well. An entry with neither spelling adds nothing.
void read_conditions(const toml::value& table, const ModPackage& package, const std::string& feature,
                     ModConditionMap& conditions, const std::string& name) {
    const std::string when_option = opt<std::string>(table, "when_option", "");
    const std::string when_value = opt<std::string>(table, "when_value", "");
    // An empty string counts as absent, so when_option = "hud" with when_value = "" is refused
    // just like a missing when_value.
    if (when_option.empty() != when_value.empty()) fail(name + " condition requires both when_option and when_value");
    if (!when_option.empty()) conditions[when_option] = when_value;
    if (table.contains("when")) {
        const auto when = toml::find<std::map<std::string, std::string>>(table, "when");
        for (const auto& [k, v] : when) {
            const auto it = conditions.find(k);
            // Naming an option twice is accepted while the values agree. With when_option "hud"
            // and when_value "wide", a when table holding hud = "wide" passes, but hud = "off"
            // fails here instead of silently replacing the first value.
            if (it != conditions.end() && it->second != v) fail(name + " has conflicting conditions for " + k);
            conditions[k] = v;
        }
    }
    for (const auto& [k, v] : conditions) {
        const ModOption* o = index_of(package).option(feature, k);
        // The next line dereferences o, so this code relies on fail not returning.
        if (!o) fail(name + " references unknown option");
        if (!valid_option_value(*o, v)) fail(name + " condition has invalid option value");
    }
}

namespace {

// Appends the [[option]] entries to out.options in file order. An option is complete before it is
// pushed, because the manifest index takes its key once and would not notice a later change of
// feature or id. The features must be read first; constraints, conditions and patches look up what
// is stored here.
void read_options(const toml::value& doc, ModPackage& out, bool fs) {
    if (!doc.contains("option")) return;
    for (const toml::value& e : section(doc, "option")) {
        ModOption o;
        o.feature = owning_feature(e, fs);
        o.id = req<std::string>(e, "id");
        o.label = req<std::string>(e, "label");
        o.description = opt<std::string>(e, "description", "");
        o.group = opt<std::string>(e, "group", "General");
        o.disabled_by = opt<std::string>(e, "disabled_by", "");
        const std::string type = req<std::string>(e, "type");
        if (!index_of(out).feature(o.feature)) fail("option references unknown feature");
        if (has_control_character(o.label)) fail("option label may not contain control characters");
        if (has_control_character(o.description, true))
            fail("option description may not contain control characters other than line breaks and tabs");
        // The option being read is not in the list yet, so a hit means an earlier entry with the
        // same feature and id. The same id under another feature is allowed.
        if (!valid_mod_id(o.id) || index_of(out).option(o.feature, o.id)) fail("invalid or duplicate option id");
        if (type == "choice") {
            o.type = ModOptionType::choice;
            o.default_value = req<std::string>(e, "default");
            for (const toml::value& c : section(e, "choice")) {
                ModChoice ch;
                ch.value = req<std::string>(c, "value");
                ch.label = req<std::string>(c, "label");
                if (has_control_character(ch.label)) fail("choice label may not contain control characters");
                o.choices.push_back(std::move(ch));
            }
            // Has to follow the loop above, because the default is judged against the choices
            // collected in o.
            if (!valid_option_value(o, o.default_value)) fail("choice default is not declared");
        } else if (type == "boolean") {
            o.type = ModOptionType::boolean;
            o.default_value = fb<std::string>(e, "default", "false");
            if (o.default_value != "true" && o.default_value != "false") fail("boolean default must be true or false");
        } else if (type == "integer") {
            o.type = ModOptionType::integer;
            o.min = req<int64_t>(e, "min");
            o.max = req<int64_t>(e, "max");
            o.step = fb<int64_t>(e, "step", 1);
            const int64_t def = req<int64_t>(e, "default");
            // The tests are ordered: step >= 1 comes before the remainder, so there is no division
            // by zero. Subtracting as unsigned keeps a very wide min..max range from overflowing a
            // signed value. With min -10 and step 5, a default of 5 gives 15 % 5 = 0 and passes,
            // while 7 gives 17 % 5 = 2 and fails.
            const bool ok = o.max >= o.min && o.step >= 1 && def >= o.min && def <= o.max &&
                            (uint64_t(def) - uint64_t(o.min)) % uint64_t(o.step) == 0;
            if (!ok) fail("invalid integer bounds/default");
            // Defaults are kept as text for the three option types, so the integer is written back
            // in decimal.
            o.default_value = std::to_string(def);
        } else {
            fail("unknown option type");
        }
        out.options.push_back(std::move(o));
    }
    // A second pass, so that disabled_by may name an option declared further down in the manifest.
    for (const ModOption& o : out.options) {
        if (o.disabled_by.empty()) continue;
        if (o.disabled_by == o.id) fail("option disabled_by references itself");
        const ModOption* d = index_of(out).option(o.feature, o.disabled_by);
        if (!d || d->type != ModOptionType::boolean)
            fail("option disabled_by must name a boolean option in the same feature");
    }
}

bool known_format(const std::string& f) {
    return f == "file" || f == "folder" || f == "directory" || f == "psx-disc" || f == "n64-rom";
}

// Appends the [[resource]] entries. What an entry uses decides the format_version it needs: 5 for
// a plain resource, 8 for verified media, 9 for source bindings. It reads out.format_version and
// out.prepare, so the package keys must be in place, and the features too.
void read_resources(const toml::value& doc, ModPackage& out, bool fs) {
    if (!doc.contains("resource")) return;
    if (out.format_version < 5) fail("resources require format_version 5");
    for (const toml::value& e : section(doc, "resource")) {
        ModResource r;
        r.feature = owning_feature(e, fs);
        r.id = req<std::string>(e, "id");
        r.label = req<std::string>(e, "label");
        r.description = fb<std::string>(e, "description", "");
        r.file_patterns = fb<std::string>(e, "file_patterns", "");
        r.file_description = fb<std::string>(e, "file_description", "");
        r.texture_game_id = fb<std::string>(e, "texture_game_id", "");
        r.format = fb<std::string>(e, "format", "file");
        r.required = fb<bool>(e, "required", false);
        // One sign of verified media is enough to make both size and sha256 required. A "file"
        // entry that gives a sha256 but no size is therefore refused, and so is a "psx-disc" entry
        // with neither.
        const bool verified = e.contains("size") || e.contains("sha256") || r.format == "psx-disc" || r.format == "n64-rom";
        if (verified) {
            if (out.format_version < 8) fail("verified media requires format_version 8");
            const int64_t size = req<int64_t>(e, "size");
            r.sha256 = req<std::string>(e, "sha256");
            // The size is tested while still signed, so a negative number is caught before the
            // conversion to uint64_t below. The upper limit is 536870912 bytes (512 MiB), which is
            // itself accepted. Folders cannot be verified media.
            if (size < 1 || size > 0x20000000 || !is_lower_sha256(r.sha256) ||
                (r.format != "psx-disc" && r.format != "n64-rom" && r.format != "file"))
                fail("invalid verified media identity or format");
            r.size = uint64_t(size);
        }
        r.shared_source = fb<std::string>(e, "shared_source", "");
        r.input_only = fb<bool>(e, "input_only", false);
        r.hidden = fb<bool>(e, "hidden", false);
        r.default_path = fb<std::string>(e, "default", "");
        // A default path excludes the other ways of supplying a resource: it cannot be combined
        // with a sha256, input_only or shared_source, and it is limited to plain files and
        // folders. The sha256 test works because that field is filled only for verified entries.
        if (!r.default_path.empty() &&
            (!safe_archive_name(r.default_path) || !r.sha256.empty() || r.input_only || !r.shared_source.empty() ||
             (r.format != "file" && r.format != "folder" && r.format != "directory")))
            fail("resource default must be a safe package-relative file or folder");
        if ((r.input_only || r.hidden || !r.shared_source.empty()) && out.format_version < 9)
            fail("source bindings require format_version 9");
        if (!r.shared_source.empty() && (!r.input_only || !valid_mod_id(r.shared_source)))
            fail("shared_source requires an input resource and valid id");
        // Together with the check above this forms a chain: shared_source needs input_only, and
        // input_only needs the package's prepare id, which read_package_keys has already read and
        // checked.
        if (r.input_only && out.prepare.empty()) fail("source inputs require a trusted preparer");
        if (!index_of(out).feature(r.feature)) fail("resource references unknown feature");
        if (!valid_mod_id(r.id) || index_of(out).resource(r.feature, r.id)) fail("invalid or duplicate resource id");
        if (r.label.empty()) fail("resource label is empty");
        if (has_control_character(r.label) || has_control_character(r.description, true) ||
            has_control_character(r.file_description))
            fail("resource label and descriptions may not contain control characters");
        // An unknown format on an entry with a size or sha256 has already failed at the verified
        // media check; this catches it on the remaining entries.
        if (!known_format(r.format)) fail("unsupported resource format");
        out.resources.push_back(std::move(r));
    }
}

// Appends the [[constraint]] entries, which either tie one feature to another or order several
// integer options. It runs after read_options because both kinds can look options up.
void read_constraints(const toml::value& doc, ModPackage& out) {
    if (!doc.contains("constraint")) return;
    if (out.format_version < 3) fail("constraints require format_version 3");
    for (const toml::value& e : section(doc, "constraint")) {
        ModConstraint c;
        // The feature is a required key here, not derived through owning_feature, so a manifest
        // without [[feature]] tables has to write "legacy", the id read_features gives its single
        // feature.
        c.feature = req<std::string>(e, "feature");
        const std::string kind = req<std::string>(e, "kind");
        if (!index_of(out).feature(c.feature)) fail("constraint references unknown feature");
        if (kind == "requires_feature") {
            c.kind = ModConstraintKind::requires_feature;
            if (out.format_version < 4) fail("requires_feature constraints require format_version 4");
            c.requires_feature = req<std::string>(e, "requires_feature");
            if (!index_of(out).feature(c.requires_feature)) fail("requires_feature references unknown feature");
            c.requires_option = fb<std::string>(e, "requires_option", "");
            c.requires_value = fb<std::string>(e, "requires_value", "");
            if (c.requires_option.empty() != c.requires_value.empty())
                fail("requires_feature option constraint requires both requires_option and requires_value");
            if (!c.requires_option.empty()) {
                // The option belongs to the required feature, not to the feature that owns the
                // constraint.
                const ModOption* o = index_of(out).option(c.requires_feature, c.requires_option);
                if (!o) fail("requires_feature references unknown option");
                if (!valid_option_value(*o, c.requires_value)) fail("requires_feature references invalid option value");
            }
        } else if (kind == "ordered_integer") {
            c.kind = ModConstraintKind::ordered_integer;
            const std::string direction = req<std::string>(e, "direction");
            c.options = req<std::vector<std::string>>(e, "options");
            if (direction == "nondecreasing") c.direction = ModOrderDirection::nondecreasing;
            else if (direction == "nonincreasing") c.direction = ModOrderDirection::nonincreasing;
            else fail("ordered_integer direction must be nondecreasing or nonincreasing");
            if (c.options.size() < 2) fail("ordered_integer requires at least two options");
            std::set<std::string> seen;
            for (const std::string& id : c.options) {
                const ModOption* o = index_of(out).option(c.feature, id);
                // Options of other features are not found by this look-up, so an ordering stays
                // within c.feature.
                if (!o || o->type != ModOptionType::integer) fail("ordered_integer must reference same-feature integer options");
                if (!seen.insert(id).second) fail("ordered_integer contains a duplicate option");
            }
            std::string why;
            // Presents the declared defaults as if they were the current settings, so a package
            // whose own defaults break the ordering is refused at load. The loop above has already
            // proved that the ids exist.
            const auto defaults = [&](const std::string& id) {
                const ModOption* o = index_of(out).option(c.feature, id);
                return o ? o->default_value : std::string();
            };
            if (!constraint_satisfied(out, c, defaults, &why)) fail("constraint defaults are invalid: " + why);
        } else {
            fail("unknown constraint kind");
        }
        out.constraints.push_back(std::move(c));
    }
}

// Appends the [[requirement]] entries, by which a feature asks for a feature of another package.
// Only ids and form are checked, since the other package is not at hand while this manifest is
// read.
void read_requirements(const toml::value& doc, ModPackage& out, bool fs) {
    if (!doc.contains("requirement")) return;
    if (!fs) fail("requirements require explicit [[feature]] ownership");
    if (out.format_version < 7) fail("requirements require format_version 7");
    static const std::set<std::string> allowed = {"feature", "package", "requires_feature", "version",
                                                  "when_option", "when_value", "when"};
    for (const toml::value& e : section(doc, "requirement")) {
        // Unknown keys are errors, so a misspelt when_option cannot turn a conditional requirement
        // into an unconditional one.
        for (const auto& [k, v] : e.as_table())
            if (!allowed.count(k)) fail("requirement has unknown field: " + k);
        ModFeatureRequirement r;
        r.feature = req<std::string>(e, "feature");
        if (!index_of(out).feature(r.feature)) fail("requirement references unknown feature");
        r.package = req<std::string>(e, "package");
        r.requires_feature = req<std::string>(e, "requires_feature");
        r.version = fb<std::string>(e, "version", "*");
        if (!valid_mod_id(r.package) || !valid_mod_id(r.requires_feature)) fail("requirement references an invalid id");
        if (r.package == out.id) fail("requirement names its own package; use a requires_feature [[constraint]] instead");
        if (r.version.empty()) fail("requirement version is empty");
        // The conditions refer to options of the feature that has the requirement, not to options
        // of the required package.
        read_conditions(e, out, r.feature, r.when, "requirement");
        out.requirements.push_back(std::move(r));
    }
}

}  // namespace

// The order matters: constraints and requirement conditions look up options, so read_options goes
// first. The features must already be in out. Whether the manifest has [[feature]] tables is
// worked out once and handed to the readers that need it.
void read_options_and_rules(const toml::value& doc, ModPackage& out) {
    const bool fs = feature_style(doc);
    read_options(doc, out, fs);
    read_resources(doc, out, fs);
    read_constraints(doc, out);
    read_requirements(doc, out, fs);
}

}  // namespace KestruneV4::manifest
