// Commits: the disc measured, resources prepared, the selections resolved
// into a plan, and the plan installed after its disc-side checks.
#include <cstdio>
#include <set>
#include <cstdlib>

#include "mods/feature_edits.h"
#include "mods/launch_timing.h"
#include "mods/mod_runtime.h"
#include "mods/runtime_mods.h"
#include "platform/notice_text.h"

namespace fs = std::filesystem;

namespace KestruneV4 {
namespace {

// Turns the player's selections into the running plan: a commit measures the disc, prepares
// resources, resolves, and hands the result to install_plan. The stages share the record behind
// state(), whose last_error holds the message that fail copies to the caller. A launcher commit
// runs the same path with a progress callback parked in a thread-local pointer, and that callback
// can cancel between stages. Installation runs its checks before it replaces the committed plan,
// so that order has to stay.
const psx::Notice kModChoicesUnsaved("mod_choices_unsaved", {"Folder"});

// Spares the commit functions a progress parameter. It points at the caller's object, so it is
// valid only while mod_runtime_prepare_for_launcher runs; on other threads it stays null.
thread_local const ModPrepareProgress* active_prepare_progress = nullptr;

// With no callback the work goes on. A callback that returns false cancels, and the caller must
// then return without installing.
bool preparation_continues(float fraction, const char* text, std::string* err) {
    const ModPrepareProgress* p = active_prepare_progress;
    if (!p || !*p) return true;
    if ((*p)(fraction, text)) return true;
    if (err) *err = "Preparation canceled.";
    return false;
}

// Returns false so that callers can write "return fail(r, err)"; last_error has to be set before
// the call.
bool fail(RuntimeMods& r, std::string* err) {
    if (err) *err = r.last_error;
    return false;
}

// An unset or empty LOCALAPPDATA falls back to the temporary folder. The path is only composed
// here, not created.
fs::path imports_folder() {
    const char* local = std::getenv("LOCALAPPDATA");
    std::error_code ec;
    const fs::path base = local && local[0] ? fs::path(local) : fs::temp_directory_path(ec);
    return base / "kestrune" / "imports";
}

}  // namespace

// Works in two halves. Up to the save a refusal leaves the committed plan as it was, though
// preview and last_error have changed; from the reset of the disc-request provider on, nothing
// returns false.
bool install_plan(ModResolution plan, bool persist, bool verify_for_netplay, std::string* err) {
    RuntimeMods& r = state();
    // Set before the checks, so a refused plan and its diagnostics can still be looked at.
    r.preview = plan;
    for (const ModResolution::ImplicitFeature& f : plan.implicit_features)
        std::printf("kestrune: mod feature %s/%s activated implicitly (required by %s/%s)\n", f.package_id.c_str(),
                    f.feature_id.c_str(), f.required_by_package_id.c_str(), f.required_by_feature_id.c_str());
    if (!plan.ok) {
        r.last_error.clear();
        // Joins the errors with line breaks and none at the end: "a" and "b" become "a\nb".
        for (size_t i = 0; i < plan.errors.size(); ++i) r.last_error += (i ? "\n" : "") + plan.errors[i];
        return fail(r, err);
    }
    if (verify_for_netplay &&
        (!netplay_resources_verified(plan.resources, &r.last_error) || !mod_runtime_verify_session_plan_fp(&r.last_error)))
        return fail(r, err);
    {
        HostLaunchTimingScope scope(HOST_LAUNCH_OVERLAY_VERIFY);
        if (!verify_stock_overlays(r, plan)) return fail(r, err);
        scope.set_ok(true);
    }
    fs::path derived;
    {
        HostLaunchTimingScope scope(HOST_LAUNCH_DERIVED_DISC);
        if (!derived_disc_for_plan(r, plan, derived)) return fail(r, err);
        scope.set_ok(true);
    }
    if (!preparation_continues(1.0f, "Content ready", &r.last_error)) return fail(r, err);
    // Saving comes after the checks that can refuse the plan, so choices that failed here are not
    // written by this call.
    if (persist) {
        HostLaunchTimingScope scope(HOST_LAUNCH_SAVE_STATE);
        // A mods folder the player cannot write (a read-only install) keeps
        // the choices it holds: the plan runs all the same, and the player is
        // told that what changes is not kept.
        std::string why;
        const bool saved = r.manager.save_state(&why);
        if (!saved) {
            const psx::NoticeText text =
                psx::notice_text(kModChoicesUnsaved,
                                 r.manager.selections.empty() ? "Mod choices cannot be saved; changes are not kept"
                                                              : "Mod choices cannot be saved; the chosen mods run, "
                                                                "changes are not kept",
                                 {r.manager.mods_root().string()});
            // Said once a run: the launcher's commit and the session's meet it alike.
            static std::set<std::string> said;
            // The reason is part of the key, so the same notice with a different cause is printed
            // again.
            if (said.insert(text.str() + why).second)
                std::fprintf(stderr, "kestrune: %s (%s)\n", text.c_str(), why.c_str());
            if (g_notice_hook) g_notice_hook(text);
        }
        scope.set_ok(saved);
    }
    // Hooks, extents and tracks belong to the outgoing plan and must be gone before the new index
    // is built, or the two plans would mix.
    g_disc_request_provider = nullptr;
    g_disc_request_owner = nullptr;
    clear_function_entry_hooks();
    r.disc_extents.clear();
    r.audio_tracks.clear();
    r.stock_sector_count = 0;
    // The parameter is moved from here on; later steps must read r.committed.
    r.committed = std::move(plan);
    r.plan_installed = true;
    reset_live_option_overrides();
    {
        HostLaunchTimingScope scope(HOST_LAUNCH_BUILD_DISC_INDEX);
        build_disc_index(r);
        scope.set_ok(true);
    }
    r.effective_disc_path = derived;
    r.main_plan_done = false;
    // A new plan gets a fresh chance at its disc guards.
    r.disc_plan_rejected = false;
    // Cleared before the texture check below, whose message may therefore remain although the
    // installation returns true.
    r.last_error.clear();
    mod_runtime_arm_trigger();
    // Texture packs are re-scanned at every installation; a pack that is not
    // usable is reported, the plan stays (the plugin then runs without it).
    for (const ModResolution::Plugin& p : r.committed.plugins) {
        if (p.id != "psx.hd-textures") continue;
        const ModPackage* package = r.manager.selected_package(p.package_id);
        std::string why;
        if (package && !texture_install_check(*package, p.feature_id, why, true)) r.last_error = why;
    }
    return true;
}

bool mod_runtime_prepare_resources(const fs::path& disc, std::string* err) {
    HostLaunchTimingScope scope(HOST_LAUNCH_PREPARE_RESOURCES);
    RuntimeMods& r = state();
    if (!r.initialized) {
        scope.set_ok(true);
        return true;
    }
    // An empty digest marks a disc whose measurement failed or never ran, so it is measured again
    // even if the path is unchanged. Path and digest are stored together after success, so they
    // keep describing the same disc.
    if (!disc.empty() && (disc != r.disc_path || r.disc_sha256.empty())) {
        std::string digest;
        if (!measured_disc_digest(disc, digest, &r.last_error)) return fail(r, err);
        r.disc_path = disc;
        r.disc_sha256 = digest;
    }
    ModProgress progress;
    // Captures the pointer, not the callback, so the wrapper must not be kept beyond this call.
    if (const ModPrepareProgress* p = active_prepare_progress; p && *p)
        progress = [p](float f, const std::string& text) { return (*p)(f, text.c_str()); };
    if (!r.manager.prepare_resources(r.game_id, disc, imports_folder(), &r.last_error, false, progress))
        return fail(r, err);
    scope.set_ok(true);
    return true;
}

bool mod_runtime_commit(const fs::path& disc, std::string* err, bool local) {
    HostLaunchTimingScope scope(HOST_LAUNCH_COMMIT);
    RuntimeMods& r = state();
    r.own_view_plan = false;
    if (!r.initialized) {
        scope.set_ok(true);
        return true;
    }
    if (!preparation_continues(-1.0f, "Checking selected content", err)) return false;
    // A local commit of the same path reuses the stored digest; otherwise the disc is read again.
    // A failure is left silent here because the empty digest makes mod_runtime_prepare_resources
    // measure once more and report the error.
    if (!local || disc != r.disc_path) {
        std::string digest;
        if (!measured_disc_digest(disc, digest, nullptr)) digest.clear();
        r.disc_path = disc;
        r.disc_sha256 = digest;
    }
    if (!mod_runtime_prepare_resources(disc, err)) return false;
    ModResolution plan;
    {
        HostLaunchTimingScope resolve(HOST_LAUNCH_RESOLVE);
        plan = r.manager.resolve(r.game_id, r.exe_sha256, r.disc_sha256, false);
        resolve.set_ok(plan.ok);
    }
    // A local commit saves the choices and skips the netplay checks; a non-local one does the
    // reverse.
    const bool ok = install_plan(std::move(plan), local, !local, err);
    scope.set_ok(ok);
    return ok;
}

bool mod_runtime_prepare_for_launcher(const fs::path& disc, std::string* err, const ModPrepareProgress& progress) {
    // Puts the previous callback back on every way out, exceptions included, so no pointer to a
    // finished call's progress object remains.
    struct Restore {
        const ModPrepareProgress* saved;
        ~Restore() { active_prepare_progress = saved; }
    } restore{active_prepare_progress};
    active_prepare_progress = &progress;
    return mod_runtime_commit(disc, err, true);
}

}  // namespace KestruneV4
