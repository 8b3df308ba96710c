// The launcher's mod provider: a table of plain C callbacks over the package
// manager and the runtime record. Getters fill fixed-size records (texts cut
// to fit); editing slots refresh the diagnostics. 1 success, 0 failure with
// the reason behind the error slot.
#include <cstdio>
#include <cstring>
#include <system_error>

#include "hd_textures/gpu_hd_textures_api.h"
#include "mods/feature_edits.h"
#include "mods/launch_timing.h"
#include "mods/mod_helpers.h"
#include "mods/mod_runtime.h"
#include "mods/runtime_mods.h"
#include "psx_launcher_records.h"
#include "psx_mod_plugin.h"

namespace KestruneV4 {
namespace {

// The field's size comes from its array type, so the cut fits whichever record member is passed.
// One byte is kept for the terminator: with N = 8, a text of 12 bytes is cut to 7 and dst[7]
// becomes 0, while a text of 3 bytes ends at dst[3].
template <size_t N>
void put(char (&dst)[N], const std::string& text) {
    const size_t n = text.size() < N - 1 ? text.size() : N - 1;
    std::memcpy(dst, text.data(), n);
    dst[n] = 0;
}

// Zeroes the whole record, so that a field the getter does not set reads as 0 or as an empty text
// instead of what the caller left there. It writes raw bytes, so T must be a plain C record, and
// out must not be null: the getters test it first.
template <typename T>
T* cleared(T* out) {
    std::memset(out, 0, sizeof *out);
    return out;
}

ModPackageManager& manager() { return state().manager; }

// A null name gives null, so the callbacks can pass the launcher's pointer straight in and test
// just the result.
const ModPackage* selected(const char* package) { return package ? manager().selected_package(package) : nullptr; }

// Implicitly enabled features count as use here, whereas the enabled flag in provider_package_get
// asks feature_enabled alone.
bool in_use(const ModPackage& p) {
    for (const ModFeature& f : p.features)
        if (manager().feature_enabled(p.id, f.id) || manager().feature_implicitly_enabled(p.id, f.id)) return true;
    return false;
}

// The package's options of one feature, or all of them (feature null).
std::vector<const ModOption*> options_of(const ModPackage& p, const char* feature) {
    // The result points into p.options and keeps the package's order. It must not outlive the
    // package, and an index into it counts within the filtered list, not within p.options.
    std::vector<const ModOption*> out;
    for (const ModOption& o : p.options)
        if (!feature || o.feature == feature) out.push_back(&o);
    return out;
}

// Returns how many links were written, which the callers store as the record's link count. Links
// beyond the eighth are dropped: a package with ten authors shows the first eight and reports 8.
template <typename Links>
int put_links(Links& out, const std::vector<ModAuthorLink>& links) {
    int n = 0;
    for (const ModAuthorLink& l : links) {
        if (n == 8) break;
        put(out[n].name, l.name);
        put(out[n].url, l.url);
        ++n;
    }
    return n;
}

// The value is passed in because the two callers get it in different ways: provider_option_get
// works out the effective value from the selection, provider_feature_option_get asks the manager
// for the feature's value. The record must be cleared by the caller.
void put_option(RecompLauncherCModOption* out, const ModPackage& p, const ModOption& o, const std::string& value) {
    put(out->id, o.id);
    put(out->label, o.label);
    put(out->description, o.description);
    put(out->group, o.group);
    put(out->value, value);
    put(out->default_value, o.default_value);
    out->type = int32_t(o.type);
    out->min = o.min;
    out->max = o.max;
    out->step = o.step;
    out->choice_count = int32_t(o.choices.size());
    // The disabling option's effective value: for a feature package that is
    // the feature's value, which the player changes through the feature rows.
    out->disabled = option_is_disabled(p, o) ? 1 : 0;
}

// A null option and an index past the last choice both end in 0, so callers may hand over a failed
// look-up as it is. A negative index has to be refused before the call.
int put_choice(RecompLauncherCModChoice* out, const ModOption* o, int index) {
    if (!o || size_t(index) >= o->choices.size()) return 0;
    put(out->value, o->choices[size_t(index)].value);
    put(out->label, o->choices[size_t(index)].label);
    return 1;
}

// Common ending of the editing callbacks. A failure keeps the reason for provider_error and leaves
// the diagnostics alone; a success resolves again, so the next diagnostic queries answer for the
// new selection, and clears the old reason.
int edited(bool ok, const std::string& why) {
    RuntimeMods& r = state();
    if (!ok) {
        r.last_error = why;
        return 0;
    }
    refresh_last_resolution();
    r.last_error.clear();
    return 1;
}

// A diagnostic names two sides, and either one makes it concern the feature, so a conflict between
// two features is listed under both. Package and feature must match on the same side. Both names
// must be non-null, because they are compared with std::string.
bool concerns(const ModResolution::Diagnostic& d, const char* package, const char* feature) {
    return (d.package_id == package && d.feature_id == feature) ||
           (d.related_package_id == package && d.related_feature_id == feature);
}

// Hidden resources are left out before anything is counted, so the launcher's index runs over the
// visible ones. The count and the getter both use this list and therefore agree.
std::vector<const ModResource*> visible_resources(const ModPackage& p, const char* feature) {
    std::vector<const ModResource*> out;
    for (const ModResource& r : p.resources)
        if (r.feature == feature && !r.hidden) out.push_back(&r);
    return out;
}

// Installing rescans the catalog and removing drops a version: the plans
// point into the catalog, so their packages are found again by id and
// version afterwards (null when gone).
class CatalogChange {
public:
    // The ids and versions are copied as strings now, while the plans' pointers still lead to live
    // packages; after the change they could no longer be read through those pointers.
    CatalogChange() {
        for (const ModResolution* plan : plans())
            for (const ModPackage* p : plan->packages) keys.emplace_back(p ? p->id : "", p ? p->version : "");
    }
    // Runs at the end of the enclosing block, on success and on failure alike. The block in
    // provider_install and provider_remove therefore has to close before edited() resolves again,
    // or the plans would still hold stale pointers then.
    ~CatalogChange() {
        size_t k = 0;
        for (ModResolution* plan : plans())
            for (const ModPackage*& p : plan->packages) {
                // The keys are consumed in the order the constructor stored them: all of the
                // committed plan, then all of the preview. With 2 and 3 packages, keys 0 and 1
                // belong to the first plan and 2 to 4 to the second. The plans' package lists must
                // not change in length while this object lives.
                const auto& [id, version] = keys[k++];
                // Null is set first, so a package whose id or version is no longer in the catalog
                // ends as null rather than as a dangling pointer.
                p = nullptr;
                if (const auto it = manager().catalog().find(id); it != manager().catalog().end())
                    if (const auto v = it->second.find(version); v != it->second.end()) p = &v->second;
            }
    }
    CatalogChange(const CatalogChange&) = delete;
    CatalogChange& operator=(const CatalogChange&) = delete;

private:
    // Constructor and destructor both walk this list, so its order is what ties a key to its slot.
    static std::vector<ModResolution*> plans() { return {&state().committed, &state().preview}; }
    std::vector<std::pair<std::string, std::string>> keys;
};

// Counts package ids, not versions: the catalog maps an id to its versions, and an id with three
// of them is one row.
int provider_package_count(void*) { return int(manager().catalog().size()); }

int provider_package_get(void*, int index, RecompLauncherCModPackage* out) {
    if (!out || index < 0 || size_t(index) >= manager().catalog().size()) return 0;
    // The index is a position in the catalog's iteration order, and the row shows the selected
    // version of that id. If no version is selected the call fails, although the index is in
    // range.
    const ModPackage* p = selected(std::next(manager().catalog().begin(), index)->first.c_str());
    if (!p) return 0;
    cleared(out);
    put(out->id, p->id);
    put(out->version, p->version);
    put(out->name, p->name);
    put(out->author, p->author);
    out->author_link_count = put_links(out->author_links, p->author_links);
    put(out->description, p->description);
    put(out->license, p->license);
    put(out->source_name, p->source_name);
    put(out->source_url, p->source_url);
    // The package counts as enabled as soon as one of its features is. The |= relies on the zero
    // left by cleared().
    for (const ModFeature& f : p->features) out->enabled |= manager().feature_enabled(p->id, f.id) ? 1 : 0;
    out->option_count = int32_t(p->options.size());
    // An empty text means the package can be used here, so the warning and its flag come from the
    // same string.
    const std::string unusable = package_unusable_here(*p);
    put(out->warning, unusable);
    out->has_warning = unusable.empty() ? 0 : 1;
    // An installed package can always be removed from the launcher: one in
    // use gets its features switched off first (provider_remove).
    out->removable = p->origin == ModPackageOrigin::installed ? 1 : 0;
    return 1;
}

int provider_option_get(void*, const char* package, int index, RecompLauncherCModOption* out) {
    const ModPackage* p = selected(package);
    if (!p || !out || index < 0 || size_t(index) >= p->options.size()) return 0;
    const ModOption& o = p->options[size_t(index)];
    cleared(out);
    // Reads the value from the stored selection, or from the package's default selection if there
    // is none, for the feature that owns the option.
    put_option(out, *p, o,
               effective_option_value(*p, selection_or_default(manager().selections, p->id), o.feature, o.id));
    return 1;
}

int provider_choice_get(void*, const char* package, const char* option, int index, RecompLauncherCModChoice* out) {
    const ModPackage* p = selected(package);
    if (!p || !option || !out || index < 0) return 0;
    const ModOption* o = nullptr;
    // The first option with this id wins, whichever feature it belongs to.
    // provider_feature_choice_get is the call that also takes the feature into account.
    for (const ModOption& candidate : p->options)
        if (candidate.id == option) {
            o = &candidate;
            break;
        }
    // The record is cleared even when the option was not found, so a failed call leaves zeroes
    // behind, not old texts.
    return put_choice(cleared(out), o, index);
}

int provider_version_count(void*, const char* package) {
    if (!package) return 0;
    const auto it = manager().catalog().find(package);
    return it == manager().catalog().end() ? 0 : int(it->second.size());
}

int provider_version_get(void*, const char* package, int index, RecompLauncherCModVersion* out) {
    if (!package || !out || index < 0) return 0;
    const auto it = manager().catalog().find(package);
    if (it == manager().catalog().end() || size_t(index) >= it->second.size()) return 0;
    // Versions are listed in the order of the catalog's inner map; std::next walks to the entry,
    // which the range test above has shown to exist.
    const ModPackage& v = std::next(it->second.begin(), index)->second;
    const ModPackage* chosen = selected(package);
    cleared(out);
    put(out->version, v.version);
    out->selected = chosen && chosen->version == v.version ? 1 : 0;
    // The selected version is not offered for removal while one of its features is in use;
    // otherwise the origin decides. The flag selected is 1 only if chosen is non-null, which is
    // why chosen may be dereferenced here.
    out->removable = out->selected && in_use(*chosen) ? 0 : v.origin == ModPackageOrigin::installed ? 1 : 0;
    return 1;
}

int provider_install(void*, const char* archive) {
    if (!archive) return 0;
    std::string id, version, why;
    bool ok;
    {
        CatalogChange change;
        // Each step needs the one before: the archive is unpacked, the scan brings it into the
        // catalog, and only then can its version be selected. The chain stops at the first
        // failure, so why holds that step's reason.
        ok = manager().install_archive(std::filesystem::u8path(archive), &id, &version, &why) && manager().scan(&why) &&
             manager().select_version(id, version, &why);
    }
    return edited(ok, why);
}

int provider_remove(void*, const char* package, const char* version) {
    if (!package || !version) return 0;
    std::string why;
    bool ok;
    {
        CatalogChange change;
        // The version in use has its features switched off first, and on
        // again when the removal is refused after all (another package
        // needs it).
        std::vector<std::string> switched_off;
        // Features are switched off just for the selected, installed version. For another version
        // the list stays empty and the removal is tried directly.
        if (const ModPackage* p = selected(package);
            p && p->version == version && p->origin == ModPackageOrigin::installed)
            for (const ModFeature& f : p->features) {
                std::string ignored;
                if (manager().feature_enabled(p->id, f.id) && manager().set_feature_enabled(p->id, f.id, false, &ignored))
                    switched_off.push_back(f.id);
            }
        ok = manager().remove_version(package, version, &why);
        // Only features this call really switched off are turned on again, so one that was off
        // before stays off. The ids were copied as strings, and a failure to restore does not
        // replace the reason in why.
        if (!ok)
            for (const std::string& f : switched_off) {
                std::string ignored;
                manager().set_feature_enabled(package, f, true, &ignored);
            }
    }
    // The removal itself is done; choices that could not be dropped from the
    // file are said, and dropped again by the next save.
    if (std::string stale; ok && !manager().forget_package(package, &stale))
        std::fprintf(stderr, "kestrune: mods: could not save state.toml: %s\n", stale.c_str());
    return edited(ok, why);
}

int provider_enable(void*, const char* package, int enabled) {
    if (!package) return 0;
    std::string why;
    // The usability check applies to switching on alone; a package that cannot run here can still
    // be switched off.
    if (const ModPackage* p = selected(package); p && enabled) {
        why = package_unusable_here(*p);
        if (!why.empty()) return edited(false, why);
    }
    // edited() takes why by reference and reads it in its body, after set_enabled has run, so the
    // text arrives whichever argument is evaluated first. The other calls of this form depend on
    // the same thing.
    return edited(manager().set_enabled(package, enabled != 0, &why), why);
}

int provider_select(void*, const char* package, const char* version) {
    if (!package || !version) return 0;
    std::string why;
    return edited(manager().select_version(package, version, &why), why);
}

int provider_set_option(void*, const char* package, const char* option, const char* value) {
    if (!package || !option || !value) return 0;
    std::string why;
    return edited(manager().set_option(package, option, value, &why), why);
}

// Shared ending of both commits. Unlike edited() it does not refresh the diagnostics. The timing
// scope is marked as successful on the good path alone, so a failed commit returns without that
// mark.
int finish_commit(bool ok, const std::string& why, HostLaunchTimingScope& scope) {
    RuntimeMods& r = state();
    if (!ok) {
        r.last_error = why;
        return 0;
    }
    r.last_error.clear();
    scope.set_ok(true);
    return 1;
}

int provider_commit(void*, const char* disc) {
    // Created first so that the measured time covers the whole preparation; finish_commit gets it
    // by reference, before it is destroyed on return.
    HostLaunchTimingScope scope(HOST_LAUNCH_PROVIDER_COMMIT);
    std::string why;
    const bool ok =
        mod_runtime_prepare_for_launcher(std::filesystem::u8path(disc ? disc : ""), &why, ModPrepareProgress());
    return finish_commit(ok, why, scope);
}

// The pointer leads into the string itself. The next callback that sets or clears the error may
// invalidate it, so a caller that wants to keep the text must copy it.
const char* provider_error(void*) { return state().last_error.c_str(); }

// Sums the features of the selected versions. Ids without a selected version add nothing, and
// provider_feature_get skips the same ids, so indexes from 0 to this count less one all lead to a
// feature.
int provider_feature_count(void*) {
    int n = 0;
    for (const auto& [id, versions] : manager().catalog())
        if (const ModPackage* p = manager().selected_package(id)) n += int(p->features.size());
    return n;
}

int provider_feature_get(void*, int index, RecompLauncherCModFeature* out) {
    if (!out || index < 0) return 0;
    for (const auto& [id, versions] : manager().catalog()) {
        const ModPackage* p = manager().selected_package(id);
        if (!p) continue;
        // Turns the flat index into one within a package. With packages of 3 and 4 features, index
        // 5 passes the first, becomes 2 and picks the third feature of the second.
        if (size_t(index) >= p->features.size()) {
            index -= int(p->features.size());
            continue;
        }
        const ModFeature& f = p->features[size_t(index)];
        cleared(out);
        put(out->id, f.id);
        put(out->package_id, p->id);
        put(out->version, p->version);
        put(out->package_name, p->name);
        put(out->name, f.name);
        put(out->author, f.author.empty() ? p->author : f.author);
        out->author_link_count = put_links(out->author_links, p->author_links);
        put(out->description, f.description);
        put(out->source_name, p->source_name);
        put(out->source_url, p->source_url);
        put(out->group, f.group);
        // A feature this program cannot switch on says why before anything
        // else, from the start.
        const std::string unusable = feature_unusable_here(*p, f.id);
        if (!unusable.empty()) {
            put(out->diagnostic, unusable);
            out->has_diagnostic = 1;
        }
        // The first matching diagnostic is shown, and none if the record already holds the reason
        // the feature is unusable. The full list is reached through provider_diagnostic_get.
        for (const ModResolution::Diagnostic& d : state().preview.diagnostics)
            if (!out->has_diagnostic && concerns(d, p->id.c_str(), f.id.c_str())) {
                put(out->diagnostic, d.message);
                out->has_diagnostic = 1;
                break;
            }
        out->enabled = manager().feature_enabled(p->id, f.id) ? 1 : 0;
        out->option_count = int32_t(options_of(*p, f.id.c_str()).size());
        out->hidden = f.hidden ? 1 : 0;
        // A channel number of 3 or more is not passed on; the field then keeps the 0 from
        // cleared().
        if (int(f.channel) < 3) out->channel = int32_t(f.channel);
        out->quick_visible = manager().quick_visible(p->id, f.id) ? 1 : 0;
        // Two sources lead to this flag: the feature's own manifest setting, or an entry
        // "package/feature" in the forced set.
        out->vsync_off = f.vsync_off || vsync_forced_features().count(p->id + "/" + f.id) ? 1 : 0;
        return 1;
    }
    return 0;
}

int provider_feature_option_get(void*, const char* package, const char* feature, int index,
                                RecompLauncherCModOption* out) {
    const ModPackage* p = selected(package);
    if (!p || !feature || !out || index < 0) return 0;
    const std::vector<const ModOption*> options = options_of(*p, feature);
    if (size_t(index) >= options.size()) return 0;
    const ModOption& o = *options[size_t(index)];
    cleared(out);
    put_option(out, *p, o, manager().feature_option_value(p->id, feature, o.id));
    return 1;
}

int provider_feature_choice_get(void*, const char* package, const char* feature, const char* option, int index,
                                RecompLauncherCModChoice* out) {
    const ModPackage* p = selected(package);
    if (!p || !feature || !option || !out || index < 0) return 0;
    return put_choice(cleared(out), find_option(*p, feature, option), index);
}

int provider_feature_enable(void*, const char* package, const char* feature, int enabled) {
    return feature_enable_impl(package, feature, enabled);
}

int provider_feature_set_option(void*, const char* package, const char* feature, const char* option,
                                const char* value) {
    return feature_set_option_impl(package, feature, option, value);
}

int provider_diagnostic_count(void*, const char* package, const char* feature) {
    if (!package || !feature) return 0;
    int n = 0;
    for (const ModResolution::Diagnostic& d : state().preview.diagnostics) n += concerns(d, package, feature);
    return n;
}

int provider_diagnostic_get(void*, const char* package, const char* feature, int index,
                            RecompLauncherCModDiagnostic* out) {
    if (!package || !feature || !out || index < 0) return 0;
    for (const ModResolution::Diagnostic& d : state().preview.diagnostics) {
        // The index goes down only on diagnostics that concern the feature, because the || skips
        // the decrement for others. For index 1 the first match lowers it to 0 and is passed over,
        // and the second is returned.
        if (!concerns(d, package, feature) || index-- > 0) continue;
        cleared(out);
        out->severity = 2;
        put(out->key, d.key);
        put(out->message, d.message);
        // The related side is the other one as seen from the asking feature. If a diagnostic names
        // A/x with B/y as related, a query for A/x returns B/y and a query for B/y returns A/x.
        const bool own = d.package_id == package && d.feature_id == feature;
        put(out->related_package_id, own ? d.related_package_id : d.package_id);
        put(out->related_feature_id, own ? d.related_feature_id : d.feature_id);
        return 1;
    }
    return 0;
}

int provider_commit_netplay(void*, const char* disc) {
    HostLaunchTimingScope scope(HOST_LAUNCH_PROVIDER_NETPLAY_COMMIT);
    const std::filesystem::path path = std::filesystem::u8path(disc ? disc : "");
    std::string why;
    // Stays true in the last branch, where the mods are cleared and the session goes on without
    // them: finish_commit then reports success and ignores any text in why. The netplay profile is
    // asked first and so takes precedence over content negotiation.
    bool ok = true;
    if (psx_mod_netplay_profile()) ok = mod_runtime_commit_netplay(path, &why);
    else if (mod_runtime_netplay_content_negotiation()) ok = mod_runtime_commit_for_netplay(path, &why);
    else mod_runtime_clear_for_netplay(&why);  // a vanilla session either way
    return finish_commit(ok, why, scope);
}

int provider_feature_resource_count(void*, const char* package, const char* feature) {
    const ModPackage* p = selected(package);
    return p && feature ? int(visible_resources(*p, feature).size()) : 0;
}

int provider_feature_resource_get(void*, const char* package, const char* feature, int index,
                                  RecompLauncherCModResource* out) {
    const ModPackage* p = selected(package);
    if (!p || !feature || !out || index < 0) return 0;
    const std::vector<const ModResource*> list = visible_resources(*p, feature);
    if (size_t(index) >= list.size()) return 0;
    const ModResource& res = *list[size_t(index)];
    cleared(out);
    put(out->id, res.id);
    put(out->label, res.label);
    put(out->description, res.description);
    put(out->file_patterns, res.file_patterns);
    put(out->file_description, res.file_description);
    put(out->format, res.format);
    out->required = res.required ? 1 : 0;
    const std::string path = manager().feature_resource_path(p->id, feature, res.id).string();
    put(out->path, path);
    // A texture pack is judged by its own check, which also supplies the status text. Other
    // resources get by with the simpler test below.
    if (!res.texture_game_id.empty()) {
        std::string message;
        out->valid = texture_pack_status(path, res.texture_game_id, false, message) ? 1 : 0;
        put(out->status, message);
        return 1;
    }
    // The path must exist as the kind the format asks for, a folder or a file. An empty path reads
    // as not selected, a non-empty one that fails the test as missing.
    out->valid = !path.empty() && path_has_kind(path, is_folder_format(res.format)) ? 1 : 0;
    put(out->status, path.empty() ? "Not selected" : out->valid ? "Selected" : "Selected path is missing");
    return 1;
}

int provider_feature_resource_set_path(void*, const char* package, const char* feature, const char* resource,
                                       const char* path) {
    const ModPackage* p = selected(package);
    if (!package || !feature || !resource || !path) return 0;
    const ModResource* res = p ? find_resource(*p, feature, resource) : nullptr;
    std::string why;
    std::string chosen = path;
    // An empty path skips the texture check and goes on to the manager as it is. So does a
    // resource that was not found, which leaves the answer to set_feature_resource_path.
    if (res && !res->texture_game_id.empty() && path[0]) {
        forget_texture_install_status();
        // The pack is checked unless the feature's "replacements" option is "false"; with that
        // value the path is stored unchecked.
        if (manager().feature_option_value(p->id, feature, "replacements") != "false") {
            char root[4096];
            char message[1024];
            if (!gpu_hd_textures_validate_install(path, res->texture_game_id.c_str(), root, sizeof root, message,
                                                  sizeof message))
                return edited(false, message);
            chosen = root;  // the pack folder the check accepted
        }
    }
    return edited(
        manager().set_feature_resource_path(package, feature, resource, std::filesystem::u8path(chosen), &why), why);
}

// Does not go through edited(): a success neither resolves again nor clears the last error.
int provider_feature_set_quick(void*, const char* package, const char* feature, int quick) {
    if (!package || !feature) return 0;
    std::string why;
    if (manager().set_quick_visible(package, feature, quick != 0, &why)) return 1;
    state().last_error = why;
    return 0;
}

// Filled by position, so the entries must stay in the order in which the record declares its
// members; a null marks a callback that is not offered. The table is not const because the two
// functions below write to it.
RecompLauncherCModProvider provider = {
    nullptr,
    provider_package_count,
    provider_package_get,
    provider_option_get,
    provider_choice_get,
    provider_version_count,
    provider_version_get,
    provider_install,
    provider_remove,
    provider_enable,
    provider_select,
    provider_set_option,
    provider_commit,
    provider_error,
    provider_feature_count,
    provider_feature_get,
    provider_feature_option_get,
    provider_feature_choice_get,
    provider_feature_enable,
    provider_feature_set_option,
    provider_diagnostic_count,
    provider_diagnostic_get,
    nullptr,
    nullptr,
    provider_commit_netplay,
    provider_feature_resource_count,
    provider_feature_resource_get,
    provider_feature_resource_set_path,
    nullptr,
    nullptr,
    0,
    0,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace

const RecompLauncherCModProvider* mod_runtime_launcher_provider() {
    // Set here by name, so the callback is in place before anyone gets the pointer from this
    // function. Repeated calls write the same value and return the same table.
    provider.feature_set_quick = provider_feature_set_quick;
    return &provider;
}

// Writes to the shared table, so a launcher that already holds the pointer sees the change too.
void mod_runtime_set_hide_hidden_features(bool hide) { provider.hide_hidden_features = hide ? 1 : 0; }

}  // namespace KestruneV4
