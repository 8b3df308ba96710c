// Long set-up actions (generate, rebuild, toolchain, FMV optimisation, BIOS
// preparation) run one at a time on a background thread; the window polls
// every frame and turns the finished job's result into model state.
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "launcher/launcher_model.h"

namespace {

// How the code generation host's answer begins when it refuses the disc.
const char* const kRefusedDisc = "Disc verification failed";

// kPrepDisc has no case in prep_thread_main: it runs through the default branch, as would any
// value not listed there.
enum LauncherPrepJob { kPrepDisc = 0, kRebuild = 1, kToolchain = 2, kPgo = 3, kBiosPrepare = 5 };

// The one record passed between window and worker. The inputs and hooks are filled in before the
// thread exists and stay unchanged while it runs, so the worker reads them without the lock;
// progress and results are written under g_prep_lock. start_job clears it with memset, so members
// must stay plain data: a std::string here would be corrupted.
struct PrepJobRecord {
    // The model that waits for the result. Null means the result has been collected or the thread
    // never started.
    LauncherModel* model;
    char input_path[512];
    char result_path[512];
    char message[kLauncherMessageBytes];
    char progress_text[kLauncherMessageBytes];
    char toolchain_zip[512];
    // Negative means no fraction is known; the poll then leaves the model's value alone.
    float progress;
    int32_t kind;
    int32_t toolchain_mode;
    int32_t ok;
    // Set under the same lock as the results, so a poll that sees it also sees the complete path,
    // message and ok.
    int32_t done;
    int32_t progress_new;
    // The hooks, read from the model once when the job starts.
    RecompLauncherJobHook generate, rebuild, pgo;
    RecompLauncherPrepareDiscFn prepare_disc;
    RecompLauncherBiosPrepareFn bios_prepare;
    int (*toolchain_ensure)(int, const char*, char*, size_t, RecompLauncherProgressFn, void*);
};

PrepJobRecord g_prep_job;
// Not recursive, and prep_progress_cb takes it, so no hook may be called while it is held.
std::mutex g_prep_lock;

// Null and empty host texts both give the fallback. The returned pointer is one of the two
// arguments, not a copy.
const char* text_or(const char* host, const char* fallback) { return host && *host ? host : fallback; }

// Runs on the worker thread. The hooks write into local buffers, which are copied to the record in
// one locked step at the end, so the poll cannot see half a message. A hook must not let an
// exception out, since that would end the whole process.
int prep_thread_main(PrepJobRecord* job) {
    char result[512] = {0}, message[kLauncherMessageBytes] = {0};
    int ok = 0;
    // Leaves ok at 0, so an absent hook reaches the poll as an ordinary failed job with this text
    // as its message.
    auto missing = [&](const char* text) { lm_copy(message, sizeof message, text); };
    switch (job->kind) {
        case kRebuild:
        case kPgo: {
            RecompLauncherJobHook hook = job->kind == kRebuild ? job->rebuild : job->pgo;
            if (hook)
                ok = hook(job->input_path, result, sizeof result, message, sizeof message, prep_progress_cb, job) != 0;
            else
                missing(job->kind == kRebuild ? "No rebuild callback." : "No PGO optimize callback.");
            break;
        }
        case kToolchain:
            if (job->toolchain_ensure) {
                // An empty zip path is passed as null, which tells the hook that no pack was
                // chosen.
                ok = job->toolchain_ensure(job->toolchain_mode, job->toolchain_zip[0] ? job->toolchain_zip : nullptr,
                                           message, sizeof message, prep_progress_cb, job) != 0;
                // This hook has no result path to fill, so a fixed word stands in; the poll
                // decides toolchain and BIOS jobs by ok alone.
                if (ok) lm_copy(result, sizeof result, "ok");
            } else {
                missing("No toolchain ensure callback.");
            }
            break;
        case kBiosPrepare:
            if (job->bios_prepare) {
                ok = job->bios_prepare(job->input_path, message, sizeof message, prep_progress_cb, job) != 0;
                if (ok) lm_copy(result, sizeof result, "ok");
            } else {
                missing("No BIOS prepare callback.");
            }
            break;
        default:
            // The generate hook wins when both are set. prepare_disc takes no progress callback,
            // so during such a job the model's progress stays at -1.
            if (job->generate)
                ok = job->generate(job->input_path, result, sizeof result, message, sizeof message, prep_progress_cb,
                                   job) != 0;
            else if (job->prepare_disc)
                ok = job->prepare_disc(job->input_path, result, sizeof result, message, sizeof message) != 0;
            else
                missing("No prepare callback.");
            break;
    }
    std::lock_guard<std::mutex> lock(g_prep_lock);
    lm_copy(job->result_path, sizeof job->result_path, result);
    lm_copy(job->message, sizeof job->message, message);
    job->ok = ok;
    job->done = 1;
    return 0;
}

// Fills the record, marks the model busy and starts the worker. It takes g_prep_lock itself, so
// the caller must not hold it. While a job runs, the call does nothing.
void start_job(LauncherModel* m, int kind, const char* input, const char* title, const char* status) {
    if (m->job_running) return;
    {
        std::lock_guard<std::mutex> lock(g_prep_lock);
        // launcher_model_start_ensure_toolchain stores the mode and zip before it calls here, so
        // both are carried across the memset that wipes everything else.
        const int mode = g_prep_job.toolchain_mode;
        char zip[512];
        lm_copy(zip, sizeof zip, g_prep_job.toolchain_zip);
        std::memset(&g_prep_job, 0, sizeof g_prep_job);
        g_prep_job.toolchain_mode = mode;
        lm_copy(g_prep_job.toolchain_zip, sizeof g_prep_job.toolchain_zip, zip);
        g_prep_job.model = m;
        g_prep_job.progress = -1;
        g_prep_job.kind = kind;
        lm_copy(g_prep_job.input_path, sizeof g_prep_job.input_path, input);
        g_prep_job.generate = m->generate_hook;
        g_prep_job.rebuild = m->rebuild_hook;
        g_prep_job.pgo = m->pgo_hook;
        g_prep_job.prepare_disc = m->prepare_disc_hook;
        g_prep_job.bios_prepare = m->bios_prepare_hook;
        g_prep_job.toolchain_ensure = m->toolchain_ensure_hook;
    }
    m->job_running = true;
    m->job_spinner = 0;
    m->job_progress = -1;
    m->job_error[0] = 0;
    lm_copy(m->job_title, sizeof m->job_title, title);
    lm_copy(m->job_status, sizeof m->job_status, status);
    try {
        // Detached because nothing joins it; the pointer stays valid since the record is a global.
        // The constructor throws when the system cannot create a thread, and the handler below
        // then frees the model for another try.
        std::thread(prep_thread_main, &g_prep_job).detach();
    } catch (...) {
        m->job_running = false;
        lm_copy(m->job_error, sizeof m->job_error, "Failed to start prepare thread.");
        m->job_status[0] = 0;
        std::lock_guard<std::mutex> lock(g_prep_lock);
        g_prep_job.model = nullptr;
    }
}

// Brings the player back to the wizard at step 1 when a job interrupted setup or setup is still
// required. The resume flag is used up by one call.
void wizard_tail(LauncherModel* m) {
    if (m->setup_resume_after_job || m->setup_required) {
        m->setup_open = true;
        m->setup_step = 1;
    }
    m->setup_resume_after_job = false;
}

}  // namespace

// Called by hooks on the worker thread; it only stores values for the next poll. Reports between
// two polls merge: (0.3, "Reading") followed by (0.4, "") shows 0.4 with "Reading", because empty
// text keeps the earlier one.
void prep_progress_cb(void* user, float fraction, const char* text) {
    if (!user) return;
    PrepJobRecord* job = static_cast<PrepJobRecord*>(user);
    std::lock_guard<std::mutex> lock(g_prep_lock);
    job->progress = fraction;
    if (text && *text) lm_copy(job->progress_text, sizeof job->progress_text, text);
    job->progress_new = 1;
}

void launcher_model_start_prepare_disc(LauncherModel* m, const char* disc_path) {
    if (!m || m->job_running || !disc_path || !*disc_path || !(m->generate_hook || m->prepare_disc_hook)) return;
    // Copied first because disc_path may point into the model, which launcher_model_set_rom
    // changes.
    const std::string path = disc_path;
    // Has to come before the disc is switched: if the job fails, the poll calls
    // lm_restore_setup_sidecars to go back.
    lm_keep_setup_sidecars(m);
    if (!m->rom_path[0] || std::strcmp(m->rom_path, path.c_str()) != 0) launcher_model_set_rom(m, path.c_str());
    lm_persist_setup_sidecars(m);
    start_job(m, kPrepDisc, path.c_str(), "", text_or(m->generate_job_text, "Preparing disc image\xE2\x80\xA6"));
}

// Also called by the poll to chain a build after a disc job. It needs g_prep_lock free and
// job_running already false, or start_job would deadlock or return without starting.
void launcher_model_begin_rebuild_locked(LauncherModel* m) {
    if (!m) return;
    const std::string path = m->rom_path;
    start_job(m, kRebuild, path.c_str(), "", text_or(m->rebuild_job_text, "Building game\xE2\x80\xA6"));
}

void launcher_model_request_pgo_optimize(LauncherModel* m) {
    if (m && !m->job_running && m->pgo_hook) m->pgo_confirm_open = true;
}

void launcher_model_pgo_confirm_cancel(LauncherModel* m) {
    if (m) m->pgo_confirm_open = false;
}

void launcher_model_pgo_confirm_accept(LauncherModel* m) {
    // Checked again, although the request checked it too, because the state can change while the
    // question is open.
    if (!m || m->job_running || !m->pgo_hook) return;
    m->pgo_confirm_open = false;
    if (!m->rom_path[0]) {
        lm_copy(m->job_error, sizeof m->job_error, "Select a disc image before optimizing FMV.");
        return;
    }
    const std::string path = m->rom_path;
    start_job(m, kPgo, path.c_str(), "Optimize FMV Playback",
              text_or(m->pgo_job_text,
                      "Optimizing FMV (instrument \xE2\x86\x92 train \xE2\x86\x92 rebuild)\xE2\x80\xA6"));
}

// Settles the build-tools step in one of three ways: keep what is there and move on at once, stop
// with an error, or start a job.
void launcher_model_start_ensure_toolchain(LauncherModel* m) {
    if (!m || m->job_running) return;
    if (!m->toolchain_step) {
        m->toolchain_ready = true;
        m->setup_step = 1;
        return;
    }
    // keep means no job is needed; update picks an update over a plain install. With an update on
    // offer, tools not marked ready and the update skipped, a ready hook that answers no leaves
    // both false, and a plain install follows.
    bool keep = false, update = false;
    if (m->toolchain_update_available) {
        if (m->toolchain_ready) {
            keep = m->toolchain_update_skipped;
            update = !keep;
        } else {
            const bool ready = m->toolchain_ready_hook && m->toolchain_ready_hook();
            keep = ready && m->toolchain_update_skipped;
            update = !keep && !m->toolchain_update_skipped;
        }
    } else if (m->toolchain_ready) {
        keep = true;
    } else {
        keep = m->toolchain_ready_hook && m->toolchain_ready_hook();
    }
    if (keep) {
        m->toolchain_ready = true;
        m->setup_step = 1;
        m->job_error[0] = 0;
        lm_copy(m->job_status, sizeof m->job_status, "Using the build tools installed on this system.");
        return;
    }
    // Tested only after the keep case, so tools already present are accepted even without an
    // install hook.
    if (!m->toolchain_ensure_hook) {
        lm_copy(m->job_error, sizeof m->job_error, "Toolchain install is not available in this build.");
        return;
    }
    const bool ready_kept = m->toolchain_ready && (m->toolchain_update_skipped || !m->toolchain_update_available);
    if (!ready_kept && !m->toolchain_download_allowed && !m->toolchain_zip_path[0]) {
        lm_copy(m->job_error, sizeof m->job_error,
                "Choose a build-tools pack (.zip), or use the build tools installed on this system.");
        return;
    }
    {
        std::lock_guard<std::mutex> lock(g_prep_lock);
        // With downloads off the mode is 0 and the pack is used, even when update is true. With
        // downloads on it is 2 for an update and 1 otherwise, and the zip is blanked so that an
        // earlier choice of pack has no effect.
        g_prep_job.toolchain_mode = !m->toolchain_download_allowed ? 0 : update ? 2 : 1;
        lm_copy(g_prep_job.toolchain_zip, sizeof g_prep_job.toolchain_zip,
                !m->toolchain_download_allowed ? m->toolchain_zip_path : "");
    }
    const char* title = update ? "Updating build tools\xE2\x80\xA6" : "Installing build tools\xE2\x80\xA6";
    // Nothing is downloaded: without a zip the job checks the compiler and
    // cmake this system already has.
    const char* status = !m->toolchain_download_allowed ? "Installing the build-tools pack\xE2\x80\xA6"
                         : update ? "Checking the installed build tools\xE2\x80\xA6"
                                  : "Checking this system's C++ compiler and cmake\xE2\x80\xA6";
    start_job(m, kToolchain, "", title, status);
}

// Allowed only when ready tools exist to fall back on. The flag makes
// launcher_model_start_ensure_toolchain keep them from then on, until a successful install clears
// it.
void launcher_model_skip_toolchain_update(LauncherModel* m) {
    if (!m || !m->toolchain_step || !m->toolchain_ready || !m->toolchain_update_available) return;
    m->toolchain_update_skipped = true;
    m->setup_step = 1;
    m->job_error[0] = 0;
    lm_copy(m->job_status, sizeof m->job_status,
            "Keeping the installed build tools \xE2\x80\x94 continue with BIOS and disc.");
}

// True when the tools are settled or when an install could be started. Ready tools with an
// unskipped update, downloads off and no pack give false.
bool launcher_model_can_advance_toolchain(const LauncherModel* m) {
    if (!m) return false;
    if (!m->toolchain_step) return true;
    if (m->job_running) return false;
    if (m->toolchain_ready && (!m->toolchain_update_available || m->toolchain_update_skipped)) return true;
    return m->toolchain_download_allowed || m->toolchain_zip_path[0];
}

void launcher_model_begin_bios_prepare(LauncherModel* m) {
    if (!m || m->job_running || !m->bios_prepare_hook || !m->settings.bios_path[0]) return;
    const std::string path = m->settings.bios_path;
    start_job(m, kBiosPrepare, path.c_str(), text_or(m->bios_prepare_title, "Prepare this BIOS"),
              text_or(m->bios_prepare_job_text, "Compiling your BIOS for this build\xE2\x80\xA6"));
}

// Called from the window's thread, and the only place where a finished job changes the model. It
// copies the record out under the lock, then does the rest unlocked, because a chained build takes
// the same lock again in start_job.
void launcher_model_poll_prepare_disc(LauncherModel* m) {
    if (!m || !m->job_running) return;
    // Goes from 0 to 1 in about fifty calls, then starts over, so its speed follows the frame
    // rate.
    m->job_spinner += 0.02f;
    if (m->job_spinner > 1.0f) m->job_spinner = 0;
    int kind, ok;
    char result[512], message[kLauncherMessageBytes];
    {
        std::lock_guard<std::mutex> lock(g_prep_lock);
        // A record that belongs to another model, or to none, is left untouched.
        if (g_prep_job.model != m) return;
        if (g_prep_job.progress_new) {
            if (g_prep_job.progress >= 0) m->job_progress = g_prep_job.progress;
            if (g_prep_job.progress_text[0]) lm_copy(m->job_status, sizeof m->job_status, g_prep_job.progress_text);
            g_prep_job.progress_new = 0;
        }
        if (!g_prep_job.done) return;
        kind = g_prep_job.kind;
        ok = g_prep_job.ok;
        lm_copy(result, sizeof result, g_prep_job.result_path);
        lm_copy(message, sizeof message, g_prep_job.message);
        // Marks the result as collected, so it is handled once.
        g_prep_job.model = nullptr;
    }
    // Must come before the result is handled: start_job refuses while this is set, and the build
    // chained below would never start.
    m->job_running = false;
    m->job_progress = -1;
    // Shared ending for failed BIOS, build and disc jobs: it drops the uncommitted BIOS choice,
    // prefers the hook's own message to the fallback, and may reopen the wizard.
    auto fail = [&](const char* fallback) {
        lm_bios_revert_uncommitted(m);
        m->job_status[0] = 0;
        lm_copy(m->job_error, sizeof m->job_error, message[0] ? message : fallback);
        std::fprintf(stderr, "[launcher] %s\n", m->job_error);  // what the player reads, in the log too
        wizard_tail(m);
    };
    if (kind == kToolchain) {
        m->job_title[0] = 0;
        if (ok) {
            m->toolchain_ready = true;
            m->toolchain_update_available = m->toolchain_update_skipped = false;
            m->setup_step = 1;
            m->job_error[0] = 0;
            lm_copy(m->job_status, sizeof m->job_status,
                    "Build tools ready \xE2\x80\x94 continue with BIOS and disc.");
        } else {
            // The step and the ready flag stay as they were, so the player can pick another pack
            // and try again from the same place.
            m->job_status[0] = 0;
            lm_copy(m->job_error, sizeof m->job_error, message[0] ? message : "Toolchain install failed.");
        }
        return;
    }
    if (kind == kBiosPrepare) {
        m->job_title[0] = 0;
        if (ok) {
            lm_bios_commit_uncommitted(m);
            launcher_model_refresh_bios_status(m);
            m->job_error[0] = 0;
            lm_copy(m->job_status, sizeof m->job_status, text_or(m->bios_prepare_done_text, "BIOS ready."));
            wizard_tail(m);
        } else {
            fail("BIOS prepare failed.");
        }
        return;
    }
    if (kind == kRebuild || kind == kPgo) {
        const bool pgo = kind == kPgo;
        // Success needs a path as well: ok with an empty result is treated as a failure, since
        // there would be nothing to relaunch.
        if (ok && result[0]) {
            lm_copy(m->relaunch_path, sizeof m->relaunch_path, result);
            lm_bios_commit_uncommitted(m);
            m->setup_resume_after_job = false;
            lm_persist_setup_sidecars(m);
            m->codegen_done = true;
            lm_copy(m->job_status, sizeof m->job_status,
                    pgo ? text_or(m->pgo_done_text, "FMV optimize complete.")
                        : text_or(m->rebuild_done_text, "Build complete."));
            m->job_error[0] = 0;
            // The restarting text replaces the done text set just above.
            if (m->restart_after_build) {
                lm_copy(m->job_status, sizeof m->job_status,
                        pgo ? "FMV optimize complete \xE2\x80\x94 restarting\xE2\x80\xA6"
                            : "Build complete \xE2\x80\x94 restarting\xE2\x80\xA6");
                m->launch_request = 3;
            }
        } else {
            fail(pgo ? "FMV optimize failed." : "Rebuild failed.");
        }
        return;
    }
    if (ok && result[0]) {
        // Done before the chained build, which takes its input from rom_path.
        launcher_model_set_rom(m, result);
        m->job_error[0] = 0;
        if (m->rebuild_after_generate && m->rebuild_hook) {
            lm_copy(m->job_status, sizeof m->job_status,
                    text_or(m->generate_done_text, "Sources ready \xE2\x80\x94 starting build\xE2\x80\xA6"));
            // Returns without committing the BIOS choice or clearing the resume flag; the build's
            // own result settles both.
            launcher_model_begin_rebuild_locked(m);
            return;
        }
        lm_bios_commit_uncommitted(m);
        m->setup_resume_after_job = false;
        m->codegen_done = true;
        lm_copy(m->job_status, sizeof m->job_status, text_or(m->generate_done_text, "Disc ready."));
    } else {
        // The generator's refusal of the disc outweighs the quick serial check:
        // the disc is not accepted, and the wizard says so once.
        if (std::strncmp(message, kRefusedDisc, std::strlen(kRefusedDisc)) == 0) {
            // Reached when the message begins with kRefusedDisc, letter for letter. Anything may
            // follow, so "Disc verification failed: track 2" counts, but "disc verification
            // failed" does not.
            m->disc_code_refused = true;
            m->disc_verdict = 3;
        }
        fail("Disc prepare failed.");
        // Undoes the sidecar change made when the disc job started; only a failed disc job gets
        // here.
        lm_restore_setup_sidecars(m);
    }
}
