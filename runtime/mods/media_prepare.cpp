// Running the media preparers of the enabled features before a launch: the
// player's inputs in, declared and verifiable outputs back into the
// selections, all or nothing.
#include <stdexcept>

#include "mods/mod_helpers.h"
#include "mods/mod_manager.h"

namespace fs = std::filesystem;

namespace KestruneV4 {

// Works on a copy of selections and moves it back only at the very end, so any throw on the way
// leaves the stored choices as they were. Each failure below is thrown as an exception, and the
// catch turns it into err and a false return. Nothing here writes the state file.
bool ModPackageManager::prepare_resources(const std::string& game_id, const fs::path& disc_image,
                                          const fs::path& imports_folder, std::string* err, bool secondary,
                                          const ModProgress& progress) {
    try {
        // The effective map only decides which features run. Results go into a copy of the stored
        // map, so whatever else effective_selections worked out is not written back.
        const ModSelectionMap effective = effective_selections(nullptr, nullptr, nullptr);
        ModSelectionMap working = selections;
        for (const auto& [id, versions] : packages) {
            const ModPackage* p = selected_package(id);
            if (!p || p->prepare.empty()) continue;
            bool targeted = false;
            for (const ModTarget& t : p->targets) targeted |= t.game_id == game_id || t.game_id == "*";
            if (!targeted) continue;
            const ModSelection& s = selection_or_default(effective, id);
            for (const ModFeature& f : p->features) {
                if (!stored_feature_enabled(f, s)) continue;
                const MediaPreparer* preparer = mod_find_media_preparer(p->prepare);
                if (!preparer) throw std::runtime_error(p->name + ": media preparer is not installed");
                // A progress callback that returns false cancels the whole run, including the
                // outputs of features already prepared.
                if (progress && !progress(-1.0f, "Preparing " + f.name)) throw std::runtime_error("Preparation canceled.");
                ModPrepareContext context{*p, f.id, disc_image, imports_folder, root.parent_path(), {}, progress};
                for (const ModResource& r : p->resources) {
                    if (r.feature != f.id || !r.input_only) continue;
                    const fs::path path = feature_resource_path(id, f.id, r.id);
                    // An unset optional input is still handed over, as an empty path under its id;
                    // only a required one stops the run.
                    if (path.empty() && r.required) throw std::runtime_error(p->name + ": select " + r.label);
                    context.inputs[r.id] = path;
                }
                // Registration insists on a primary callback but accepts an empty secondary one,
                // hence the test before the call.
                const ModPrepareCallback& callback = secondary ? preparer->secondary : preparer->primary;
                std::map<std::string, fs::path> outputs;
                std::string why;
                if (!callback || !callback(context, outputs, why)) throw std::runtime_error(p->name + ": " + why);
                for (const auto& [rid, path] : outputs) {
                    const ModResource* r = find_resource(*p, f.id, rid);
                    // An output must belong to this feature, not be an input, and carry a declared
                    // hash.
                    if (!r || r->input_only || r->sha256.empty())
                        throw std::runtime_error("preparer returned an undeclared or unverified output");
                    // The subscripts create the package and feature entries when the player had
                    // none stored.
                    working[id].features[f.id].resources[rid] = path.string();
                }
                // An optional output may be left out; a required one may not.
                for (const ModResource& r : p->resources)
                    if (r.feature == f.id && r.required && !r.input_only && !outputs.count(r.id))
                        throw std::runtime_error(p->name + ": preparer omitted " + r.label);
            }
        }
        if (progress && !progress(-1.0f, "Verifying prepared content")) throw std::runtime_error("Preparation canceled.");
        selections = std::move(working);
        return true;
    } catch (const std::exception& e) {
        if (err) *err = e.what();
        return false;
    }
}

}  // namespace KestruneV4
