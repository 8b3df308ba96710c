// The last checks of a plan (one derived disc, unique plugins, well-formed
// writes, agreeing guards and bytes, agreeing overlays) and its identity.
#include <map>
#include <optional>

#include "mods/mod_helpers.h"
#include "mods/mod_manager.h"
#include "mods/plan_internal.h"

namespace KestruneV4 {
namespace {

// Decides whether a resolved plan can be installed and gives it its identity. finish_plan takes
// plugins, writes and overlays in turn, drops exact repeats, and records a collision where two
// providers disagree. Writes are settled before overlays because each overlay is compared with the
// accepted writes. A plan without errors gets a fingerprint over its text form; otherwise its
// content lists are emptied.
std::string hex(uint64_t v) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "%llx", static_cast<unsigned long long>(v));
    return buf;
}

const char* target_name(ModPatchTarget t) {
    return t == ModPatchTarget::main_exe ? "main_exe" : t == ModPatchTarget::disc_raw ? "disc_raw" : "disc_user";
}

// n is the newcomer and e the entry accepted before it. The text reads like "b/hud collides at
// plugin:x with a/core". It goes into both lists: diagnostics carry the parts, and a non-empty
// errors list makes finish_plan reject the plan.
template <typename N, typename E>
void collision(ModResolution& plan, const N& n, const E& e, const std::string& key, const char* link) {
    const std::string message =
        n.package_id + "/" + n.feature_id + link + key + " with " + e.package_id + "/" + e.feature_id;
    plan.diagnostics.push_back({message, key, n.package_id, n.feature_id, e.package_id, e.feature_id});
    plan.errors.push_back(message);
}

// Owned bytes of a write as (start, bytes) runs, in the order they are scanned.
std::vector<std::pair<uint64_t, const ModBytes*>> owned_runs(const ModResolution::Write& w) {
    std::vector<std::pair<uint64_t, const ModBytes*>> runs;
    // A write without fields owns its whole replacement, a sparse one just its fields. The runs
    // point into w, so w must outlive them.
    if (w.fields.empty()) runs.emplace_back(w.address, &w.replace);
    for (const auto& f : w.fields) runs.emplace_back(w.address + f.offset, &f.bytes);
    return runs;
}

// The later byte comparisons index expected directly and rely on these rules. Fields must ascend
// without overlap and stay inside the guard: with four guard bytes, fields at 0 (two bytes) and 2
// (one byte) pass, while a second field at 1 fails because 1 < 2.
bool well_formed(const ModResolution::Write& w) {
    if (w.expected.empty()) return false;
    if (w.fields.empty()) return w.replace.size() == w.expected.size();
    if (!w.replace.empty()) return false;
    uint64_t end = 0;
    for (const auto& f : w.fields) {
        if (f.bytes.empty() || f.offset < end) return false;
        end = f.offset + f.bytes.size();
        if (end > w.expected.size()) return false;
    }
    return true;
}

// Leaves package and feature out of the comparison, so two packages may carry the same write.
bool same_write(const ModResolution::Write& a, const ModResolution::Write& b) {
    if (a.address != b.address || a.expected != b.expected || a.replace != b.replace || a.fields.size() != b.fields.size())
        return false;
    for (size_t i = 0; i < a.fields.size(); ++i)
        if (a.fields[i].offset != b.fields[i].offset || a.fields[i].bytes != b.fields[i].bytes) return false;
    return true;
}

// The address must lie within the guard of w; callers stay in range by using overlaps or owned
// bytes.
uint8_t guard_at(const ModResolution::Write& w, uint64_t address) { return w.expected[address - w.address]; }

// The first address where two writes disagree on guard or owned bytes.
std::optional<std::pair<uint64_t, const char*>> write_conflict(const ModResolution::Write& e, const ModResolution::Write& n) {
    const uint64_t lo = std::max(e.address, n.address);
    const uint64_t hi = std::min(e.address + e.expected.size(), n.address + n.expected.size());
    // Guards state the bytes expected before patching, so two writes must agree wherever their
    // ranges overlap. Four bytes at 100 and four at 102 are compared at 102 and 103; ranges that
    // do not meet give lo >= hi and skip the loop.
    for (uint64_t a = lo; a < hi; ++a)
        if (guard_at(e, a) != guard_at(n, a)) return std::make_pair(a, " has an incompatible guard at ");
    // With the guards in agreement, only bytes owned by both writes can clash. Two sparse writes
    // may therefore share a range as long as they change different bytes or set the same values.
    for (const auto& [es, eb] : owned_runs(e))
        for (const auto& [ns, nb] : owned_runs(n)) {
            const uint64_t l = std::max(es, ns), h = std::min(es + eb->size(), ns + nb->size());
            for (uint64_t a = l; a < h; ++a)
                if ((*eb)[a - es] != (*nb)[a - ns] || guard_at(e, a) != guard_at(n, a))
                    return std::make_pair(a, " collides at ");
        }
    return std::nullopt;
}

// Writes the plan out as lines to be hashed. The order of the lists is part of the text, so the
// same content in another order gives another fingerprint.
void identity_text(const ModResolution& plan, const std::string& disc_sha256, const ModSelectionMap& effective,
                   std::string& text) {
    text = "source_disc=" + disc_sha256 + "\n";
    for (const ModPackage* p : plan.packages) {
        bool shared = false;
        for (const ModFeature& f : p->features) shared |= !f.host_only;
        // A package whose features are all host-only leaves no line here, so choosing it does not
        // change the identity through this section.
        if (!shared) continue;
        const ModSelection& s = selection_or_default(effective, p->id);
        text += p->id + "@" + p->version + "\n";
        for (const ModFeature& f : p->features) {
            if (f.host_only) continue;
            // Disabled features are listed too, together with their options, so changing an option
            // of a disabled feature also changes the identity.
            text += "feature:" + f.id + "=" + (stored_feature_enabled(f, s) ? "enabled" : "disabled") + "\n";
            for (const ModOption& o : p->options) {
                if (o.feature != f.id) continue;
                text += "feature:" + f.id + ":" + o.id + "=" + effective_option_value(*p, s, f.id, o.id) + "\n";
            }
        }
    }
    for (const auto& w : plan.writes) {
        if (w.fields.empty()) {
            text += std::string(target_name(w.target)) + "@" + hex(w.address) + ":" + hex_bytes(w.expected) + ">" +
                    hex_bytes(w.replace) + ":" + w.package_id + ":" + w.feature_id + "\n";
        } else {
            text += std::string("sparse_") + target_name(w.target) + "@" + hex(w.address) + ":guard=" +
                    hex_bytes(w.expected) + ":owned=";
            for (const auto& f : w.fields) text += hex(f.offset) + "=" + hex_bytes(f.bytes) + ",";
            text += ":" + w.package_id + ":" + w.feature_id + "\n";
        }
    }
    for (const auto& o : plan.overlays)
        text += std::string(o.target == ModPatchTarget::disc_raw ? "disc_raw_overlay" : "disc_user_overlay") + "@" +
                hex(o.offset) + ":" + o.sha256 + ":" + o.expected_sha256 + ":" + o.package_id + ":" + o.feature_id + "\n";
    for (const auto& d : plan.derived_discs)
        text += "derived_disc:" + d.kind + ":" + d.patch_sha256 + ":" + std::to_string(d.output_size) + ":" +
                d.output_sha256 + ":" + d.package_id + "\n";
    for (const auto& g : plan.plugins)
        if (!g.host_only) text += "plugin:" + g.id + ":" + g.package_id + ":" + g.feature_id + "\n";
    for (const auto& r : plan.resources) {
        text += "resource:" + r.package_id + ":" + r.feature_id + ":" + r.id + "=";
        // A resource held in memory is identified by format, size and digest; one without bytes is
        // identified by its path text.
        text += r.bytes ? r.format + ":" + std::to_string(r.bytes->size()) + ":" + r.sha256 : r.path.string();
        text += "\n";
    }
}

}  // namespace

// Names a single byte as a half-open range: address 0x1f in the executable gives
// "main_exe:0x1f-0x20".
std::string byte_resource(ModPatchTarget target, uint64_t address) {
    return std::string(target_name(target)) + ":0x" + hex(address) + "-0x" + hex(address + 1);
}

// Errors the resolver already put into the plan count as well, so a plan can arrive here rejected
// and still have its collisions collected.
void finish_plan(ModResolution& plan, const std::string& disc_sha256, const ModSelectionMap& effective) {
    if (plan.derived_discs.size() > 1) {
        std::string ids;
        for (const auto& d : plan.derived_discs) ids += (ids.empty() ? "" : ", ") + d.package_id;
        plan.errors.push_back("more than one derived-disc provider is active: " + ids);
    }
    // The first provider of a plugin id is kept. The same id from the same package and feature is
    // dropped silently, and from another it is a collision.
    std::vector<ModResolution::Plugin> plugins;
    for (auto& n : plan.plugins) {
        const ModResolution::Plugin* e = nullptr;
        for (const auto& a : plugins)
            if (a.id == n.id) {
                e = &a;
                break;
            }
        if (!e) plugins.push_back(n);
        else if (e->package_id != n.package_id || e->feature_id != n.feature_id)
            collision(plan, n, *e, "plugin:" + n.id, " collides at ");
    }
    plan.plugins = std::move(plugins);

    std::vector<ModResolution::Write> writes;
    for (auto& n : plan.writes) {
        if (!well_formed(n)) {
            plan.errors.push_back(n.package_id + "/" + n.feature_id + ": resolver emitted invalid write");
            continue;
        }
        bool keep = true;
        // Compares with accepted writes only, so a rejected write causes no further errors.
        // Addresses are comparable only within one target.
        for (const auto& e : writes) {
            if (e.target != n.target) continue;
            if (same_write(e, n)) {
                keep = false;
                break;
            }
            if (const auto c = write_conflict(e, n)) {
                collision(plan, n, e, byte_resource(n.target, c->first), c->second);
                keep = false;
                break;
            }
        }
        if (keep) writes.push_back(std::move(n));
    }
    plan.writes = std::move(writes);

    std::vector<ModResolution::Overlay> overlays;
    for (auto& n : plan.overlays) {
        bool keep = true;
        const uint64_t n_end = n.offset + n.payload.size();
        for (const auto& e : plan.writes) {
            // Once the overlay is rejected the remaining writes are skipped, which limits it to
            // one reported collision.
            if (e.target != n.target || !keep) continue;
            // Only the bytes a write owns are compared with the overlay, not its guard. An overlap
            // passes when the bytes are equal, and both entries then stay in the plan.
            for (const auto& [start, bytes] : owned_runs(e)) {
                const uint64_t l = std::max(start, n.offset), h = std::min(start + bytes->size(), n_end);
                for (uint64_t a = l; a < h && keep; ++a)
                    if ((*bytes)[a - start] != n.payload[a - n.offset]) {
                        collision(plan, n, e, byte_resource(n.target, a), " collides at ");
                        keep = false;
                    }
                if (!keep) break;
            }
        }
        for (const auto& e : overlays) {
            if (!keep) break;
            if (e.target != n.target) continue;
            const uint64_t l = std::max(e.offset, n.offset), h = std::min(e.offset + e.payload.size(), n_end);
            if (l >= h) continue;
            // An exact repeat is dropped. Overlays that merely overlap are both kept when the
            // shared bytes agree: payloads of 8 bytes at 0 and at 4 are compared at 4 to 7.
            if (e.offset == n.offset && e.payload == n.payload && e.expected_sha256 == n.expected_sha256) {
                keep = false;
                break;
            }
            for (uint64_t a = l; a < h && keep; ++a)
                if (e.payload[a - e.offset] != n.payload[a - n.offset]) {
                    collision(plan, n, e, byte_resource(n.target, a), " collides at ");
                    keep = false;
                }
        }
        if (keep) overlays.push_back(std::move(n));
    }
    plan.overlays = std::move(overlays);

    // The identity is taken from the filtered lists, so dropped repeats do not affect it. This is
    // where the plan becomes ok and receives the selections it was resolved from.
    if (plan.errors.empty()) {
        std::string text;
        identity_text(plan, disc_sha256, effective, text);
        plan.fingerprint = fingerprint_text(text);
        plan.selections = effective;
        plan.ok = true;
    } else {
        // Empties the content so that no part of a rejected plan can be used; errors and
        // diagnostics stay to explain the rejection.
        plan.packages.clear();
        plan.writes.clear();
        plan.overlays.clear();
        plan.derived_discs.clear();
        plan.plugins.clear();
        plan.resources.clear();
    }
}

}  // namespace KestruneV4
