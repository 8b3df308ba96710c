// Constraints inside a package, requirements across packages, the feature
// setters that keep both true, and the effective selections (stored choices
// plus the features that other packages' requirements switch on).
#include <set>
#include <tuple>

#include "mods/mod_helpers.h"
#include "mods/mod_manager.h"
#include "mods/semver.h"

namespace KestruneV4 {
namespace {

bool feature_on(const ModPackage& p, const ModSelection& s, const std::string& feature_id) {
    const ModFeature* f = find_feature(p, feature_id);
    return f && stored_feature_enabled(*f, s);
}

// A constraint binds only while its owning feature exists and is on; otherwise it counts as
// satisfied. A null err is allowed and merely drops the reason.
bool runtime_constraint_satisfied(const ModPackage& p, const ModSelection& s, const ModConstraint& c, std::string* err) {
    const ModFeature* owner = find_feature(p, c.feature);
    if (!owner || !stored_feature_enabled(*owner, s)) return true;
    if (c.kind == ModConstraintKind::requires_feature) {
        const ModFeature* req = find_feature(p, c.requires_feature);
        const std::string name = req && !req->name.empty() ? req->name : c.requires_feature;
        if (!req || !stored_feature_enabled(*req, s)) {
            if (err) *err = "requires " + name + " to be enabled";
            return false;
        }
        // Without a named option, the required feature being on is enough. Otherwise its value in
        // s must equal requires_value as an exact string.
        if (c.requires_option.empty()) return true;
        if (effective_option_value(p, s, c.requires_feature, c.requires_option) == c.requires_value) return true;
        const ModOption* o = find_option(p, c.requires_feature, c.requires_option);
        const std::string label = o && !o->label.empty() ? o->label : c.requires_option;
        if (err) *err = "requires " + name + " " + label + " = " + c.requires_value;
        return false;
    }
    // The lambda makes the shared check read the values of this selection, so a candidate can be
    // tested before it is stored.
    if (c.kind == ModConstraintKind::ordered_integer)
        return constraint_satisfied(
            p, c, [&](const std::string& id) { return effective_option_value(p, s, c.feature, id); }, err);
    if (err) *err = "unsupported constraint kind";
    return false;
}

// Switches on, depth first, what the feature requires inside its own package and sets the option
// values those requirements name. The path set holds the features on the current recursion stack:
// if A requires B and B requires A, the second visit to A returns true at once and the walk ends.
// On failure s may already be partly changed, so callers pass a copy.
bool apply_feature_requirements(const ModPackage& p, ModSelection& s, const std::string& feature,
                                std::set<std::string>& path, std::string* err) {
    if (!path.insert(feature).second) return true;
    for (const ModConstraint& c : p.constraints) {
        if (c.kind != ModConstraintKind::requires_feature || c.feature != feature) continue;
        const ModFeature* req = find_feature(p, c.requires_feature);
        if (!req || req->legacy) {
            if (err) *err = feature + ": has an invalid feature requirement";
            path.erase(feature);
            return false;
        }
        ModFeatureSelection& entry = s.features[c.requires_feature];
        entry.enabled = true;
        entry.enabled_is_set = true;
        // This overwrites a value the player chose. If two constraints demand different values for
        // one option, the later one wins here, and set_feature_enabled then refuses the candidate
        // when it checks the constraints.
        if (!c.requires_option.empty()) entry.values[c.requires_option] = c.requires_value;
        if (!apply_feature_requirements(p, s, c.requires_feature, path, err)) {
            path.erase(feature);
            return false;
        }
    }
    // Erasing on the way out keeps path a stack, not a list of visited features, so a feature
    // required by two others is walked once for each.
    path.erase(feature);
    return true;
}

// Switches off features whose requirements no longer hold, repeating until a pass changes nothing.
// Suppose A requires B, B requires C, the constraints stand in that order and C is now off: the
// first pass drops B, the second drops A and the third finds nothing. Nothing here switches a
// feature on, so the passes come to an end.
void cascade_unsatisfied_feature_requirements(const ModPackage& p, ModSelection& s) {
    for (bool changed = true; changed;) {
        changed = false;
        for (const ModConstraint& c : p.constraints) {
            // Ordered integer constraints are not mended by switching features off; a candidate
            // that breaks one is refused in commit_candidate.
            if (c.kind != ModConstraintKind::requires_feature) continue;
            const ModFeature* owner = find_feature(p, c.feature);
            if (!owner || owner->legacy || !stored_feature_enabled(*owner, s)) continue;
            if (runtime_constraint_satisfied(p, s, c, nullptr)) continue;
            ModFeatureSelection& entry = s.features[c.feature];
            entry.enabled = false;
            entry.enabled_is_set = true;
            changed = true;
        }
    }
}

}  // namespace

// Stops at the first broken constraint and describes only that one. The two output strings are
// left untouched when everything holds.
bool package_constraints_satisfied(const ModPackage& p, const ModSelection& s, std::string& failed_feature,
                                   std::string& message) {
    for (const ModConstraint& c : p.constraints) {
        std::string why;
        if (!runtime_constraint_satisfied(p, s, c, &why)) {
            failed_feature = c.feature;
            message = why;
            return false;
        }
    }
    return true;
}

// Starts from a copy of the stored choices and switches on the features that enabled features need
// in other packages, so the stored choices stay as they are. Each of the three output pointers may
// be null, and results are appended without clearing what a vector already holds.
ModSelectionMap ModPackageManager::effective_selections(std::vector<ModResolution::ImplicitFeature>* implicit,
                                                        std::vector<ModResolution::Diagnostic>* diagnostics,
                                                        std::vector<std::string>* messages) const {
    ModSelectionMap result = selections;
    std::set<std::tuple<std::string, std::string, std::string, std::string>> handled;
    // Said in the names the player sees, as the Mods page says it.
    auto report = [&](const std::string& id, const ModFeatureRequirement& r, const std::string& message) {
        if (messages) messages->push_back(message);
        if (diagnostics)
            diagnostics->push_back({message, "requirement:" + r.package + "/" + r.requires_feature, id, r.feature,
                                    r.package, r.requires_feature});
    };
    // A feature switched on may bring requirements of its own in a package already visited. With
    // packages visited as a, b, c, where c needs b and b needs a, the first pass switches on b,
    // the second a, and the third changes nothing.
    for (bool changed = true; changed;) {
        changed = false;
        for (const auto& [id, versions] : packages) {
            const ModPackage* p = find_selected(packages, id, selection_or_default(result, id));
            if (!p) continue;
            for (const ModFeatureRequirement& r : p->requirements) {
                // Looked up again for each requirement because an earlier one may have replaced
                // entries in result.
                const ModSelection& mine = selection_or_default(result, id);
                if (!feature_on(*p, mine, r.feature)) continue;
                bool when_ok = true;
                for (const auto& [option, value] : r.when)
                    if (effective_option_value(*p, mine, r.feature, option) != value) when_ok = false;
                if (!when_ok) continue;
                // Marked only after the conditions match, so a requirement that does not apply yet
                // can still be taken up in a later pass. Once marked it is not repeated, which
                // keeps each message single and bounds the number of passes.
                if (!handled.insert({id, r.feature, r.package, r.requires_feature}).second) continue;
                const auto other = packages.find(r.package);
                // Some installed version, whichever comes first in the map, so that the reason can
                // be worked out even when no version is selected.
                const ModPackage* any =
                    other == packages.end() || other->second.empty() ? nullptr : &other->second.begin()->second;
                const ModPackage* q =
                    any ? find_selected(packages, r.package, selection_or_default(result, r.package)) : nullptr;
                if (std::string why = unmet_feature_requirement_reason(*p, r, q, any); !why.empty()) {
                    report(id, r, why);
                    continue;
                }
                // The dereferences of q and g rely on the check above giving a reason whenever the
                // package or the feature is absent.
                const ModFeature* g = find_feature(*q, r.requires_feature);
                if (stored_feature_enabled(*g, selection_or_default(result, r.package))) continue;
                // Edits a copy, so requirements that fail halfway leave result unchanged.
                ModSelection copy = selection_or_default(result, r.package);
                ModFeatureSelection& entry = copy.features[r.requires_feature];
                entry.enabled = true;
                entry.enabled_is_set = true;
                std::set<std::string> path;
                std::string why;
                if (!apply_feature_requirements(*q, copy, r.requires_feature, path, &why)) {
                    report(id, r, "\"" + q->name + "\" " + why);
                    continue;
                }
                result[r.package] = std::move(copy);
                changed = true;
                if (implicit) implicit->push_back({r.package, r.requires_feature, id, r.feature});
            }
        }
    }
    return result;
}

// True only for a feature the player has not switched on but another package's requirement has.
// Each call that gets past the first test works out all effective selections anew.
bool ModPackageManager::feature_implicitly_enabled(const std::string& package_id, const std::string& feature_id) const {
    if (feature_enabled(package_id, feature_id)) return false;
    std::vector<ModResolution::ImplicitFeature> implicit;
    effective_selections(&implicit, nullptr, nullptr);
    for (const auto& f : implicit)
        if (f.package_id == package_id && f.feature_id == feature_id) return true;
    return false;
}

namespace {

// Stores the candidate only when every constraint of the package holds.
bool commit_candidate(const ModPackage& p, ModSelection& stored, ModSelection& candidate, const std::string& package_id,
                      const std::string& fallback_feature, std::string* err) {
    std::string failed, message;
    if (!package_constraints_satisfied(p, candidate, failed, message)) {
        if (err) *err = package_id + "/" + (failed.empty() ? fallback_feature : failed) + ": " + message;
        return false;
    }
    // The stored selection is replaced only here, so a refused edit keeps the player's former
    // choices.
    stored = std::move(candidate);
    return true;
}

}  // namespace

bool ModPackageManager::set_feature_enabled(const std::string& package_id, const std::string& feature_id, bool enabled,
                                            std::string* err) {
    const ModPackage* p = selected_package(package_id);
    const ModFeature* f = p ? find_feature(*p, feature_id) : nullptr;
    // Legacy features are refused here; feature_enable_impl sends them to the package-wide
    // set_enabled instead.
    if (!f || f->legacy) {
        if (err) *err = "unknown package feature";
        return false;
    }
    ModSelection& stored = selections[package_id];
    ModSelection candidate = stored;
    // Requirements are switched on in the candidate first, so the constraint check at commit sees
    // the feature together with what it needs.
    if (enabled) {
        std::set<std::string> path;
        if (!apply_feature_requirements(*p, candidate, feature_id, path, err)) return false;
    }
    ModFeatureSelection& entry = candidate.features[feature_id];
    entry.enabled = enabled;
    entry.enabled_is_set = true;
    // Features that depend on this one go off with it; otherwise their broken requirements would
    // make the commit fail.
    if (!enabled) cascade_unsatisfied_feature_requirements(*p, candidate);
    return commit_candidate(*p, stored, candidate, package_id, feature_id, err);
}

bool ModPackageManager::set_feature_option(const std::string& package_id, const std::string& feature_id,
                                           const std::string& option_id, const std::string& value, std::string* err) {
    const ModPackage* p = selected_package(package_id);
    const ModFeature* f = p ? find_feature(*p, feature_id) : nullptr;
    const ModOption* o = p ? find_option(*p, feature_id, option_id) : nullptr;
    if (!f || !o || f->legacy) {
        if (err) *err = "unknown feature option";
        return false;
    }
    if (!valid_option_value(*o, value)) {
        if (err) *err = "invalid feature option value";
        return false;
    }
    ModSelection& stored = selections[package_id];
    ModSelection candidate = stored;
    candidate.features[feature_id].values[option_id] = value;
    // If feature A requires option mode of feature B to be "fast", setting mode to "slow" switches
    // A off instead of refusing the edit.
    cascade_unsatisfied_feature_requirements(*p, candidate);
    return commit_candidate(*p, stored, candidate, package_id, feature_id, err);
}

}  // namespace KestruneV4
