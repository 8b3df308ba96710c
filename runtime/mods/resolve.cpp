// The player's selections into the plan of one game image: eligibility,
// package checks, dependency order, then every package's contributions and
// the final checks.
#include <algorithm>
#include <functional>

#include "mods/donor_media.h"
#include "mods/mod_helpers.h"
#include "mods/mod_manager.h"
#include "mods/plan_internal.h"
#include "mods/semver.h"

namespace fs = std::filesystem;

namespace KestruneV4 {
namespace {

// A feature name the package does not declare counts as off.
bool feature_is_on(const ModPackage& p, const ModSelection& s, const std::string& feature) {
    const ModFeature* f = find_feature(p, feature);
    return f && stored_feature_enabled(*f, s);
}

// One matching target is enough. Game id "*" and an empty digest match anything, while a package
// that lists no targets matches no game.
bool targets(const ModPackage& p, const std::string& game, const std::string& exe, const std::string& disc) {
    for (const ModTarget& t : p.targets)
        if ((t.game_id == "*" || t.game_id == game) && (t.exe_sha256.empty() || t.exe_sha256 == exe) &&
            (t.disc_sha256.empty() || t.disc_sha256 == disc))
            return true;
    return false;
}

// Verified resources of the package being assembled, loaded once each.
struct ResourceCache {
    // The key leaves out the package because resolve makes a new cache for each one.
    std::map<std::pair<std::string, std::string>, std::shared_ptr<const ModBytes>> loaded;
    // Overlays and plan resources that use the same resource share one loaded buffer. A failed
    // load is not remembered, so the next user tries again and gets its own reason in `why`.
    std::shared_ptr<const ModBytes> load(const ModPackage& p, const ModSelection& s, const ModResource& r, std::string& why) {
        const auto key = std::make_pair(r.feature, r.id);
        const auto it = loaded.find(key);
        if (it != loaded.end()) return it->second;
        std::shared_ptr<const ModBytes> bytes;
        const fs::path path = effective_resource_path(p, s, r.feature, r.id, fs::path());
        if (!load_mod_media(path, r.format, r.size, r.sha256, bytes, &why)) return nullptr;
        loaded[key] = bytes;
        return bytes;
    }
};

template <typename T>
std::vector<const T*> by_order(const std::vector<const T*>& in) {
    std::vector<const T*> out = in;
    // The sort is stable, so entries of equal order keep the package's own sequence: orders 5, 1,
    // 5 become 1, then the first 5, then the second.
    std::stable_sort(out.begin(), out.end(), [](const T* a, const T* b) { return a->order < b->order; });
    return out;
}

}  // namespace

// Problems are collected in plan.errors rather than thrown, so one call can report several. A
// returned plan may hold contributions and errors together, so callers must look at the errors
// first.
ModResolution ModPackageManager::resolve(const std::string& game_id, const std::string& exe_sha256,
                                         const std::string& disc_sha256, bool defer) const {
    ModResolution plan;
    // All later lookups use this map of effective selections. The call may already add errors,
    // which stop the plan at the check after the dependency walk.
    const ModSelectionMap e = effective_selections(&plan.implicit_features, &plan.diagnostics, &plan.errors);
    std::map<std::string, const ModPackage*> resolved;
    for (const auto& [id, versions] : packages) {
        const ModSelection& s = selection_or_default(e, id);
        const ModPackage* v = find_selected(packages, id, s);
        if (!v) {
            // Only an id with a selection entry is reported. A package nobody selected is skipped
            // without a message.
            if (e.count(id)) plan.errors.push_back("selected package/version is not installed: " + id);
            continue;
        }
        // Tested before the target, so a package made for another game is an error only when it is
        // switched on.
        if (!package_feature_on(*v, s)) continue;
        if (targets(*v, game_id, exe_sha256, disc_sha256)) resolved[id] = v;
        else plan.errors.push_back("package does not target this game/image: " + id);
    }
    for (const auto& [id, p] : resolved) {
        const ModSelection& s = selection_or_default(e, id);
        for (const ModRequirement& d : p->dependencies) {
            const ModSelection& ds = selection_or_default(e, d.id);
            const ModPackage* dep = find_selected(packages, d.id, ds);
            // The dependency is looked up among all installed packages, not just the resolved
            // ones, so the reason is worked out from both its version and whether it is on.
            const std::string why = unmet_dependency_reason(*p, d, dep, dep && package_feature_on(*dep, ds));
            if (!why.empty()) plan.errors.push_back(why);
        }
        for (const std::string& c : p->conflicts)
            if (resolved.count(c)) plan.errors.push_back(id + " conflicts with " + c);
        std::string failed, message;
        if (!package_constraints_satisfied(*p, s, failed, message)) plan.errors.push_back(id + "/" + failed + ": " + message);
        // Without a selection entry there are no stored values to check.
        if (e.count(id))
            for (const ModOption& o : p->options) {
                const ModFeature* f = find_feature(*p, o.feature);
                if (!f || !stored_feature_enabled(*f, s)) continue;
                const std::map<std::string, std::string>* stored = nullptr;
                // A legacy feature keeps its values on the package's selection, other features on
                // their own. A null pointer means that nothing was stored for the feature.
                if (f->legacy) stored = &s.values;
                else if (const ModFeatureSelection* fs = find_feature_selection(*p, s, o.feature)) stored = &fs->values;
                if (!stored) continue;
                const auto v = stored->find(o.id);
                // An option without a stored value is accepted; only a stored value can be
                // invalid.
                if (v != stored->end() && !valid_option_value(o, v->second))
                    plan.errors.push_back(id + "/" + o.feature + ": invalid value for " + o.id);
            }
        // The prefix test and substr(8) go together: "builtin:abc" is looked up as "abc". Checking
        // here reports a missing resolver before anything is assembled.
        if (p->resolver.rfind("builtin:", 0) == 0 && !mod_find_builtin_resolver(p->resolver.substr(8)))
            plan.errors.push_back(id + ": built-in resolver is unavailable: " + p->resolver.substr(8));
    }
    enum class Visit { in_progress, done };
    std::map<std::string, Visit> visits;
    // A depth-first walk that appends a package only after its dependencies: if A needs B, the
    // plan lists B and then A, whichever is visited first.
    std::function<void(const std::string&)> visit = [&](const std::string& id) {
        const auto it = visits.find(id);
        if (it != visits.end()) {
            // Meeting a package still in progress means the path has come back to it, which is a
            // cycle. One already done is just a shared dependency and needs no second entry.
            if (it->second == Visit::in_progress) plan.errors.push_back("dependency cycle includes " + id);
            return;
        }
        visits[id] = Visit::in_progress;
        std::vector<std::string> deps;
        // Dependencies outside the resolved set are left out, because resolved.at would throw on
        // them in the recursive call.
        for (const ModRequirement& d : resolved.at(id)->dependencies)
            if (resolved.count(d.id)) deps.push_back(d.id);
        // Sorting makes the load order independent of how a package lists its dependencies. The
        // outer loop also goes by id, so equal inputs give equal plans.
        std::sort(deps.begin(), deps.end());
        for (const std::string& d : deps) visit(d);
        visits[id] = Visit::done;
        plan.packages.push_back(resolved.at(id));
    };
    for (const auto& [id, p] : resolved) visit(id);
    // Nothing is assembled from a faulty set of packages. The list is cleared so that a failed
    // plan names none of them.
    if (!plan.errors.empty()) {
        plan.packages.clear();
        return plan;
    }

    // Holds pointers to locals of this call, so they are valid only until resolve returns.
    const ModBuiltinResolverContext context{&resolved, &e};
    for (const ModPackage* pp : plan.packages) {
        const ModPackage& p = *pp;
        const ModSelection& s = selection_or_default(e, p.id);
        ResourceCache cache;
        // A deferred package leaves out its resources and the overlays cut from them. Its writes,
        // file overlays and plugins still enter the plan.
        const bool deferred = defer && !p.prepare.empty();
        if (p.resolver == "declarative") {
            // Derived discs are taken only from a package whose first feature is legacy and whose
            // selection is enabled.
            if (!p.features.empty() && p.features[0].legacy && s.enabled)
                for (const ModDerivedDisc& d : p.derived_discs)
                    if (conditions_match(p, s, "legacy", d.when))
                        plan.derived_discs.push_back(
                            {d.kind, d.patch, d.patch_sha256, d.output_size, d.output_sha256, p.id});
            assemble_patch_writes(p, s, plan);
        } else if (const ModBuiltinResolver* r = mod_find_builtin_resolver(p.resolver.substr(8))) {
            // The general message is added only while the error list is empty, so it does not
            // follow more specific ones.
            if (!(*r)(p, s, context, plan.writes, plan.errors) && plan.errors.empty())
                plan.errors.push_back(p.id + ": built-in resolver failed");
        }
        // Overlays.
        std::vector<const ModOverlay*> overlays;
        for (const ModOverlay& o : p.overlays) {
            if (deferred && !o.resource.empty()) continue;
            if (!feature_is_on(p, s, o.feature) || !conditions_match(p, s, o.feature, o.when)) continue;
            if (o.has_when_feature) {
                const auto other = resolved.find(o.when_feature_package);
                // A package that is not resolved counts as having the feature off. An overlay that
                // asks for the feature to be off therefore still applies when the other package is
                // absent.
                const bool on = other != resolved.end() &&
                                feature_is_on(*other->second, selection_or_default(e, other->first), o.when_feature_feature);
                if (on != o.when_feature_enabled) continue;
            }
            overlays.push_back(&o);
        }
        for (const ModOverlay* o : by_order(overlays)) {
            ModBytes payload;
            std::string why;
            bool ok;
            if (!o->resource.empty()) {
                const ModResource* r = find_resource(p, o->feature, o->resource);
                const auto bytes = r ? cache.load(p, s, *r, why) : nullptr;
                // The sum is made in 64 bits so that a large offset cannot wrap past the check.
                // Offset 4096 with size 2048 needs a resource of at least 6144 bytes.
                ok = bytes && uint64_t(o->resource_offset) + uint64_t(o->size) <= bytes->size();
                if (ok) payload.assign(bytes->begin() + o->resource_offset, bytes->begin() + o->resource_offset + o->size);
                else if (why.empty()) why = "overlay resource is unavailable or out of bounds";
            } else {
                // The overlay's path is made relative to the package folder, since
                // read_package_file takes the folder and the path inside it separately.
                ok = read_package_file(p.folder, o->file.lexically_relative(p.folder).string(), payload, &why);
            }
            if (!ok) {
                plan.errors.push_back(p.id + "/" + o->feature + ": " + why);
                continue;
            }
            const std::string_view view(reinterpret_cast<const char*>(payload.data()), payload.size());
            const std::string sha = fingerprint_text(view);
            // Both sources go through the same check. For an overlay cut from a resource, size and
            // digest describe the slice, not the whole resource.
            if (int64_t(payload.size()) != o->size || sha != o->sha256) {
                plan.errors.push_back(p.id + "/" + o->feature + ": overlay payload changed after installation");
                continue;
            }
            // The payload is moved into the plan, so neither it nor `view` may be used after this.
            // The digest was computed beforehand for that reason.
            plan.overlays.push_back({o->target, uint64_t(o->offset), std::move(payload), sha, o->expected_sha256, p.id,
                                     o->feature});
        }
        // Plugins.
        std::vector<const ModPlugin*> plugins;
        for (const ModPlugin& g : p.plugins)
            if (feature_is_on(p, s, g.feature) && conditions_match(p, s, g.feature, g.when)) plugins.push_back(&g);
        for (const ModPlugin* g : by_order(plugins)) {
            // A plugin id must already be registered in this process; an unknown one is an error
            // rather than being dropped quietly.
            if (mod_plugin_registered(g->id))
                plan.plugins.push_back({g->id, p.id, g->feature, g->local_view, g->input, g->host_output, g->host_only});
            else
                plan.errors.push_back(p.id + "/" + g->feature + ": trusted plugin is unavailable: " + g->id);
        }
        // Resources.
        if (deferred) continue;
        for (const ModResource& r : p.resources) {
            // Resources marked input_only never reach the plan's resource list, though an overlay
            // may still load one through the cache.
            if (r.input_only || !feature_is_on(p, s, r.feature)) continue;
            const fs::path path = effective_resource_path(p, s, r.feature, r.id, generated_resource_default(p.id, r.feature, r.id));
            // An empty path means neither the selection nor the generated default gave a file.
            // That is an error for a required resource, and an optional one is left out.
            if (path.empty()) {
                if (r.required) plan.errors.push_back(p.id + "/" + r.feature + ": required resource not selected: " + r.id);
                continue;
            }
            ModResolution::Resource res{p.id, r.feature, r.id, path, r.format, r.sha256, nullptr};
            // Only a resource with a digest is loaded and verified here. Without one, bytes stays
            // null and the plan carries just the path, so users of the plan must handle both.
            if (!r.sha256.empty()) {
                std::string why;
                res.bytes = cache.load(p, s, r, why);
                if (!res.bytes) {
                    plan.errors.push_back(p.id + "/" + r.feature + ": " + r.id + ": " + why);
                    continue;
                }
            }
            plan.resources.push_back(std::move(res));
        }
    }
    // Runs last because the final checks need the contributions of all packages. It runs even when
    // assembling them added errors.
    finish_plan(plan, disc_sha256, e);
    return plan;
}

}  // namespace KestruneV4
