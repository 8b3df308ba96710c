// Manifest reader: overlays, plugins, derived discs and the last checks over
// the whole package. Files named here are resolved inside the package folder.
#include "mods/manifest_internal.h"
#include "mods/mod_helpers.h"

namespace KestruneV4::manifest {
namespace {

// Relies on features and resources being in the package already, since each overlay is checked
// against them through the index. The first broken rule throws, and the overlay being read is then
// not added.
void read_overlays(const toml::value& doc, ModPackage& out) {
    if (!doc.contains("overlay")) return;
    if (!feature_style(doc)) fail("disc overlays require explicit [[feature]] ownership");
    int64_t position = 0;
    for (const toml::value& e : section(doc, "overlay")) {
        ModOverlay o;
        o.feature = req<std::string>(e, "feature");
        if (!index_of(out).feature(o.feature)) fail("overlay references unknown feature");
        const std::string target = req<std::string>(e, "target");
        if (target == "disc_raw") o.target = ModPatchTarget::disc_raw;
        else if (target == "disc_user") o.target = ModPatchTarget::disc_user;
        else fail("overlay target must be disc_raw or disc_user");
        o.offset = req<int64_t>(e, "offset");
        if (o.offset < 0) fail("overlay offset is negative");
        // The two flags are equal when both keys are present or both are missing, so one
        // comparison refuses both cases.
        if (e.contains("file") == e.contains("resource")) fail("overlay requires exactly one file or resource");
        std::string file;
        if (e.contains("file")) {
            file = req<std::string>(e, "file");
            // The name is checked before it is joined to the package folder, so that an unsafe one
            // never becomes a path.
            if (!safe_archive_name(file)) fail("overlay file path is unsafe");
            o.file = out.folder / file;
        } else {
            if (out.format_version < 10) fail("resource overlays require format_version 10");
            o.resource = req<std::string>(e, "resource");
            const ModResource* r = index_of(out).resource(o.feature, o.resource);
            // The resource must belong to the same feature and declare its size and hash: the
            // slice is measured against that size here, without the file at hand.
            if (!r || r->input_only || r->format != "file" || r->size == 0 || !is_lower_sha256(r->sha256))
                fail("overlay requires a verified same-feature file resource");
            o.resource_offset = fb<int64_t>(e, "resource_offset", 0);
            o.size = req<int64_t>(e, "size");
            // Written as a subtraction so that large numbers cannot overflow a sum; the test of
            // the offset before it keeps the subtraction from going below zero. With a resource of
            // 100 bytes and an offset of 60, a size of 40 passes and 41 fails.
            if (o.resource_offset < 0 || o.size < 1 || uint64_t(o.resource_offset) > r->size ||
                uint64_t(o.size) > r->size - uint64_t(o.resource_offset))
                fail("overlay resource slice is out of bounds");
        }
        o.sha256 = req<std::string>(e, "sha256");
        o.expected_sha256 = opt<std::string>(e, "expected_sha256", "");
        if (!is_lower_sha256(o.sha256) || (!o.expected_sha256.empty() && !is_lower_sha256(o.expected_sha256)))
            fail("overlay hashes must be lowercase SHA-256");
        // A resource overlay brings no payload in the package, so nothing is hashed here and
        // expected_sha256 becomes mandatory. For a packaged file it stays optional.
        if (!o.resource.empty()) {
            if (o.expected_sha256.empty()) fail("resource overlay requires expected_sha256");
        } else {
            ModBytes payload;
            std::string why;
            // The file is read in full to compare its hash with the manifest, and its real length
            // becomes the overlay's size. The bytes themselves are dropped afterwards; the overlay
            // keeps the path.
            if (!read_package_file(out.folder, file, payload, &why)) fail(why);
            if (payload.empty()) fail("overlay payload is empty");
            const std::string_view view(reinterpret_cast<const char*>(payload.data()), payload.size());
            if (fingerprint_text(view) != o.sha256) fail("overlay payload checksum failed");
            o.size = int64_t(payload.size());
        }
        // Without a usable number the place in the manifest counts: the third overlay gets 2. An
        // explicit order does not shift the defaults of later entries, since position goes up for
        // each one.
        o.order = fb<int64_t>(e, "order", position);
        read_conditions(e, out, o.feature, o.when, "overlay");
        if (e.contains("when_feature")) {
            if (out.format_version < 4) fail("overlay when_feature requires format_version 4");
            const toml::value& t = e.at("when_feature");
            // Unknown keys are refused, so a misspelt condition stops the package from loading
            // instead of being ignored.
            for (const auto& [k, v] : t.as_table())
                if (k != "package" && k != "feature" && k != "enabled") fail("overlay when_feature has unknown field: " + k);
            o.has_when_feature = true;
            o.when_feature_package = req<std::string>(t, "package");
            o.when_feature_feature = req<std::string>(t, "feature");
            o.when_feature_enabled = req<bool>(t, "enabled");
            // Checks just the form of the ids. Whether such a package and feature exist is not
            // asked here, as the condition may name another package.
            if (!valid_mod_id(o.when_feature_package) || !valid_mod_id(o.when_feature_feature))
                fail("overlay when_feature references an invalid id");
        }
        out.overlays.push_back(std::move(o));
        ++position;
    }
    // Waits until the overlays are read, because the demand on the targets arises only if there is
    // at least one. A single target without an exact hash refuses the package.
    if (!out.overlays.empty())
        for (const ModTarget& t : out.targets)
            if (!is_lower_sha256(t.disc_sha256))
                fail("feature disc overlays require an exact disc_sha256 on every [[target]]");
}

// Reads the plugins in manifest order, each tied to a feature that must already be known.
void read_plugins(const toml::value& doc, ModPackage& out) {
    if (!doc.contains("plugin")) return;
    if (!feature_style(doc)) fail("plugins require explicit [[feature]] ownership");
    if (out.format_version < 5) fail("plugins require format_version 5");
    int64_t position = 0;
    for (const toml::value& e : section(doc, "plugin")) {
        ModPlugin p;
        p.feature = req<std::string>(e, "feature");
        if (!index_of(out).feature(p.feature)) fail("plugin references unknown feature");
        p.id = req<std::string>(e, "id");
        if (!valid_mod_id(p.id)) fail("invalid plugin id");
        p.order = fb<int64_t>(e, "order", position);
        // At most one of the four role flags is set, and a plugin without a netplay key has none.
        // The text "host_only" also needs format_version 11, while the other three are accepted
        // from version 5, like plugins themselves.
        const std::string role = fb<std::string>(e, "netplay", "");
        if (role == "host_only" && out.format_version < 11) fail("plugin netplay = \"host_only\" requires format_version 11");
        if (role == "local_view") p.local_view = true;
        else if (role == "input") p.input = true;
        else if (role == "host_output") p.host_output = true;
        else if (role == "host_only") p.host_only = true;
        else if (!role.empty())
            fail("plugin netplay must be \"local_view\", \"input\", \"host_output\" or \"host_only\"");
        read_conditions(e, out, p.feature, p.when, "plugin");
        out.plugins.push_back(std::move(p));
        ++position;
    }
}

// The counterpart of the two readers above: these entries are accepted in legacy packages alone,
// and their conditions are read for the made-up "legacy" feature.
void read_derived_discs(const toml::value& doc, ModPackage& out) {
    if (!doc.contains("derived_disc")) return;
    if (feature_style(doc))
        fail("derived_disc is a legacy conversion artifact and may not be used by feature-style packages");
    for (const toml::value& e : section(doc, "derived_disc")) {
        ModDerivedDisc d;
        d.kind = fb<std::string>(e, "kind", "vcdiff");
        const std::string patch = req<std::string>(e, "patch");
        d.patch_sha256 = req<std::string>(e, "patch_sha256");
        d.output_size = req<int64_t>(e, "output_size");
        d.output_sha256 = req<std::string>(e, "output_sha256");
        if (d.kind != "vcdiff") fail("derived_disc kind must be vcdiff");
        if (!safe_archive_name(patch)) fail("derived_disc patch path is unsafe");
        if (!is_lower_sha256(d.patch_sha256) || !is_lower_sha256(d.output_sha256))
            fail("derived_disc hashes must be lowercase SHA-256");
        if (d.output_size < 1) fail("derived_disc output_size must be positive");
        read_conditions(e, out, "legacy", d.when, "derived_disc");
        // The map's first condition is also copied into the single option and value fields. The
        // whole map stays in d.when, and without conditions the two fields keep their defaults.
        if (!d.when.empty()) {
            d.when_option = d.when.begin()->first;
            d.when_value = d.when.begin()->second;
        }
        d.patch = out.folder / patch;
        // A link in the package that leads elsewhere counts as missing.
        if (!package_file_exists(out.folder, patch)) fail("derived_disc patch asset is missing: " + patch);
        out.derived_discs.push_back(std::move(d));
    }
}

// Sets the feature's host_only flag from its plugins. One host_only plugin is enough to put the
// feature under the rule; a feature without any is passed over and may mix the other roles freely.
void check_host_only(ModPackage& out) {
    for (ModFeature& f : out.features) {
        bool host_only = false;
        for (const ModPlugin& p : out.plugins)
            if (p.feature == f.id && p.host_only) host_only = true;
        if (!host_only) continue;
        bool other = false;
        // Collects anything else the feature contributes: plugins of another role, patches,
        // overlays, resources and requirements. A feature with two host_only plugins passes, but
        // one patch beside them makes the package fail.
        for (const ModPlugin& p : out.plugins) other |= p.feature == f.id && !p.host_only;
        for (const ModPatch& p : out.patches) other |= p.feature == f.id;
        for (const ModOverlay& o : out.overlays) other |= o.feature == f.id;
        for (const ModResource& r : out.resources) other |= r.feature == f.id;
        for (const ModFeatureRequirement& r : out.requirements) other |= r.feature == f.id;
        if (other)
            fail("feature " + f.id + ": a netplay = \"host_only\" plugin's feature may contribute nothing but host_only plugins");
        f.host_only = true;
    }
}

}  // namespace

// check_host_only comes last because it looks at the plugins and overlays read here. Patches,
// resources and requirements must be in the package before this call, or it would miss them.
void read_media_sections(const toml::value& doc, ModPackage& out) {
    read_overlays(doc, out);
    read_plugins(doc, out);
    read_derived_discs(doc, out);
    check_host_only(out);
}

}  // namespace KestruneV4::manifest
