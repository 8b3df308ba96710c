// The BIOS choice, the set-up wizard's gates, the Play and Mods gates, and
// the path files that remember the chosen disc and BIOS.
#include <cstdlib>
#include <cstring>
#include <limits.h>
#include <cstdio>
#include <string>
#include <vector>
#include <strings.h>
#include <unistd.h>

#include "launcher/launcher_model.h"
#include "launcher/mod_listing.h"
#include "platform/atomic_file.h"

namespace {

// Either hook is enough to start a job from the disc.
bool has_job_source(const LauncherModel* m) { return m->generate_hook || m->prepare_disc_hook; }

bool disc_chosen(const LauncherModel* m) { return m->rom_chosen && m->rom_path[0]; }

// realpath also resolves links, but it needs the file to exist. Otherwise an absolute path is kept
// as it is, and "bios/a.bin" in the folder /home/x becomes "/home/x/bios/a.bin". If even the
// working folder is unknown, the path is returned unchanged.
std::string absolute_of(const char* path) {
    char buf[PATH_MAX];
    if (::realpath(path, buf)) return buf;
    if (path[0] == '/') return path;
    // A file that does not exist yet is anchored on the working folder.
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd)) return std::string(cwd) + "/" + path;
    return path;
}

void set_bios_path(LauncherModel* m, const char* path) {
    lm_copy(m->settings.bios_path, sizeof m->settings.bios_path, path);
}

// Forgets a BIOS on trial without touching settings.bios_path. Whoever wants the old path back
// must copy it out of bios_previous_path before calling this.
void clear_uncommitted(LauncherModel* m) {
    m->bios_uncommitted = false;
    m->bios_previous_path[0] = 0;
    m->bios_pending_path[0] = 0;
}

}  // namespace

bool launcher_model_bios_applies(const LauncherModel* m) { return m && m->bios_selectable; }
bool launcher_model_bios_missing(const LauncherModel* m) { return m && m->bios_selectable && !m->bios_ok; }

// Four outcomes: an empty path is taken at once; a file the check refuses leaves the setting alone
// and only shows a message; a usable one is set and saved; one that needs a build first is put on
// trial inside the wizard, or held for confirmation outside it.
void launcher_model_request_bios_path(LauncherModel* m, const char* path) {
    if (!m) return;
    std::string next;
    if (path && *path) {
        next = absolute_of(path);
        // Cut before the comparison and the check, so both see the same text that is stored later.
        if (next.size() > 511) next.resize(511);
    }
    // Choosing the current path again does nothing, not even a new check. The comparison ignores
    // case.
    if (strcasecmp(next.c_str(), m->settings.bios_path) == 0) return;

    RecompLauncherCBiosVerify v;
    std::memset(&v, 0, sizeof v);
    // Without a hook, or when it fails, the result is zeroed again, because the hook may have
    // filled part of it. A real path then counts as needing action rather than as refused.
    if (!m->bios_verify_hook || !m->bios_verify_hook(next.c_str(), &v)) {
        std::memset(&v, 0, sizeof v);
        v.needs_action = next.empty() ? 0 : 1;
        lm_copy(v.message, sizeof v.message, "BIOS verification failed.");
    }
    // The hook wrote this text, so its end is enforced before it is used as a string.
    v.message[sizeof v.message - 1] = 0;

    if (next.empty()) {
        set_bios_path(m, "");
    } else if (!v.ok && !v.needs_action) {
        lm_copy(m->bios_message, sizeof m->bios_message, v.message[0] ? v.message : "That file is not a usable BIOS.");
        m->bios_unusable = true;
        return;
    } else if (!v.needs_action) {
        set_bios_path(m, next.c_str());
    } else {
        lm_copy(m->bios_pending_path, sizeof m->bios_pending_path, next.c_str());
        const char* msg = v.message[0] ? v.message
                                       : "This retail BIOS is not compiled into the current build. Generate & rebuild "
                                         "to add it (or Use ZazeRAZI).";
        lm_copy(m->bios_message, sizeof m->bios_message, msg);
        if (m->setup_open) {
            // Saved for the first trial only. With A in use, trying B and then C leaves A here, so
            // a revert goes back to A and not to B.
            if (!m->bios_uncommitted) lm_copy(m->bios_previous_path, sizeof m->bios_previous_path, m->settings.bios_path);
            set_bios_path(m, next.c_str());
            m->bios_uncommitted = true;
            // The refresh may empty the message; the reason for the needed build is then put back,
            // while a newer message stands.
            const std::string keep = m->bios_message;
            launcher_model_refresh_bios_status(m);
            if (!m->bios_message[0]) lm_copy(m->bios_message, sizeof m->bios_message, keep.c_str());
        } else {
            // Outside the wizard the setting stays as it was until the user confirms; only
            // bios_pending_path holds the choice.
            m->bios_confirm_open = true;
        }
        return;
    }
    // Only an accepted or empty path gets here. It ends any earlier trial, and the path files are
    // written last, from the settled state.
    clear_uncommitted(m);
    launcher_model_refresh_bios_status(m);
    lm_persist_setup_sidecars(m);
}

// Turns the pending choice into a trial and starts its build. The path in use is saved before it
// is overwritten, so that lm_bios_revert_uncommitted can bring it back.
void launcher_model_bios_confirm_accept(LauncherModel* m) {
    if (!m || m->job_running) return;
    m->bios_confirm_open = false;
    lm_copy(m->bios_previous_path, sizeof m->bios_previous_path, m->settings.bios_path);
    set_bios_path(m, m->bios_pending_path);
    m->bios_pending_path[0] = 0;
    m->bios_uncommitted = true;
    launcher_model_refresh_bios_status(m);
    lm_bios_kick_generate(m);
}

// The setting was never changed for a pending choice, so there is nothing to revert. A wizard that
// was waiting for a job is opened again.
void launcher_model_bios_confirm_cancel(LauncherModel* m) {
    if (!m) return;
    m->bios_confirm_open = false;
    m->bios_pending_path[0] = 0;
    if (m->setup_resume_after_job) {
        m->setup_resume_after_job = false;
        m->setup_open = true;
    }
    launcher_model_refresh_bios_status(m);
}

void lm_bios_revert_uncommitted(LauncherModel* m) {
    if (!m || !m->bios_uncommitted) return;
    // Comes before clear_uncommitted, which empties bios_previous_path.
    set_bios_path(m, m->bios_previous_path);
    clear_uncommitted(m);
    launcher_model_refresh_bios_status(m);
    lm_persist_setup_sidecars(m);
}

// Makes the trial final: the current path stays, the way back is dropped, and only now do the path
// files learn of the new BIOS.
void lm_bios_commit_uncommitted(LauncherModel* m) {
    if (!m || !m->bios_uncommitted) return;
    clear_uncommitted(m);
    lm_persist_setup_sidecars(m);
}

// Closes all dialogs, then takes the first way that is open: the BIOS prepare hook, which needs
// neither toolchain nor disc; then the toolchain check; then a job from the chosen disc; and
// failing all that, the wizard.
void lm_bios_kick_generate(LauncherModel* m) {
    if (!m || m->job_running) return;
    m->setup_open = m->bios_confirm_open = m->bios_play_prompt_open = false;
    if (m->bios_prepare_hook && m->settings.bios_path[0]) {
        launcher_model_begin_bios_prepare(m);
        return;
    }
    if (m->toolchain_step) {
        // Asked again on each call, as the toolchain may have been installed meanwhile. The hook
        // can only raise the flag, never lower it.
        if (m->toolchain_ready_hook && m->toolchain_ready_hook()) m->toolchain_ready = true;
        if (!m->toolchain_ready) {
            // When the wizard is to come back, it opens at step 0 and the trial is kept. Otherwise
            // nobody is left to finish the build, so the old BIOS returns.
            if (m->setup_resume_after_job || m->setup_required) {
                m->setup_open = true;
                m->setup_step = 0;
                m->setup_resume_after_job = false;
            } else {
                m->setup_resume_after_job = false;
                lm_bios_revert_uncommitted(m);
            }
            return;
        }
    }
    if (disc_chosen(m) && has_job_source(m)) {
        // (The job start writes the path files.)
        const std::string disc = m->rom_path;
        // Passes a copy, so the argument stays intact even if the start rewrites m->rom_path.
        launcher_model_start_prepare_disc(m, disc.c_str());
        return;
    }
    // No disc or no hook to build with: the trial is undone, and the wizard opens at step 1.
    lm_bios_revert_uncommitted(m);
    m->setup_open = true;
    m->setup_step = 1;
    m->setup_resume_after_job = false;
}

// True when the disc is fine and the BIOS alone stands in the way. An empty path never blocks. A
// BIOS that is ok but still needs a build does block, although launcher_model_can_launch allows
// it, so that check alone does not cover this case.
bool launcher_model_bios_blocks_play(const LauncherModel* m) {
    return m && m->bios_selectable && !m->job_running && m->rom_chosen && std::strcmp(m->rom_size_text, "--") != 0 &&
           (m->disc_verdict == 1 || m->disc_verdict == 2) && m->settings.bios_path[0] &&
           (m->bios_needs_regen || !m->bios_ok);
}

void launcher_model_bios_play_prompt(LauncherModel* m) {
    if (m) m->bios_play_prompt_open = true;
}
void launcher_model_bios_play_cancel(LauncherModel* m) {
    if (m) m->bios_play_prompt_open = false;
}
// The empty path stands for this choice, and the request accepts it whatever the check says.
void launcher_model_bios_play_use_zazerazi(LauncherModel* m) {
    if (!m) return;
    m->bios_play_prompt_open = false;
    launcher_model_request_bios_path(m, "");
}
void launcher_model_bios_play_generate(LauncherModel* m) {
    if (!m || m->job_running) return;
    m->bios_play_prompt_open = false;
    lm_bios_kick_generate(m);
}

bool launcher_model_setup_media_confirm_only(const LauncherModel* m) {
    return m && m->codegen_setup && !m->setup_required && has_job_source(m);
}

bool launcher_model_setup_needs_bios_regen(const LauncherModel* m) {
    return m && m->codegen_setup && m->bios_selectable && m->settings.bios_path[0] && m->bios_needs_regen;
}

// A null result means either that no build is needed or that nothing blocks it, so the caller has
// to ask launcher_model_setup_needs_bios_regen as well.
const char* launcher_model_setup_bios_regen_blocker(const LauncherModel* m) {
    if (!launcher_model_setup_needs_bios_regen(m)) return nullptr;
    if (m->job_running) return "Wait for the current job to finish";
    // The prepare hook works without a disc, so the disc checks below do not apply to it.
    if (m->bios_prepare_hook) return nullptr;
    if (!has_job_source(m)) return "Generate is unavailable (project/SDK not found)";
    if (!disc_chosen(m) || std::strcmp(m->rom_size_text, "--") == 0) return "Select a disc image first";
    if (m->disc_count >= 2 && launcher_model_discs_ready_count(m) < m->disc_count)
        return "Locate every disc of the set first";
    if (m->disc_verdict == 0 || m->disc_verdict == 3) return "Disc image not accepted";
    return nullptr;
}

void launcher_model_setup_start_bios_regen(LauncherModel* m) {
    if (!launcher_model_setup_needs_bios_regen(m) || launcher_model_setup_bios_regen_blocker(m)) return;
    // Must be noted before the kick, which closes the wizard and would lose the fact that it was
    // open.
    if (m->setup_open) m->setup_resume_after_job = true;
    lm_bios_kick_generate(m);
}

bool launcher_model_bios_prepare_available(const LauncherModel* m) {
    return m && m->codegen_setup && m->bios_prepare_hook;
}
const char* launcher_model_bios_prepare_title(const LauncherModel* m) {
    return m && m->bios_prepare_title && *m->bios_prepare_title ? m->bios_prepare_title : "Prepare this BIOS";
}
const char* launcher_model_bios_prepare_note(const LauncherModel* m) {
    return m && m->bios_prepare_note && *m->bios_prepare_note
               ? m->bios_prepare_note
               : "This BIOS is not part of the build yet. Preparing it compiles a backend from your own image on this "
                 "machine, once; no disc or rebuild is needed. Or switch back to ZazeRAZI to play now.";
}
const char* launcher_model_bios_prepare_button(const LauncherModel* m) {
    return m && m->bios_prepare_button && *m->bios_prepare_button ? m->bios_prepare_button : "Prepare BIOS";
}

// Each gate of the set-up's finish with the words the greyed button's
// tooltip gives for it: the same checks decide and explain.
const char* launcher_model_setup_finish_blocker(const LauncherModel* m) {
    // An empty text is not null, so a missing model still counts as blocked.
    if (!m) return "";
    // Shared by all calls: the next one may overwrite the text, so a caller that keeps it needs a
    // copy.
    static char text[160];
    const char* word = m->media_word && *m->media_word ? m->media_word : "ROM";
    // The checks run in the order the user can resolve them, and only the first obstacle is
    // reported.
    if (!disc_chosen(m)) {
        std::snprintf(text, sizeof text, launcher_i18n_text("Select a %s first"), word);
        return text;
    }
    if (m->job_running) return launcher_i18n_text("Wait for the current job to finish");
    if (m->bios_selectable && m->bios_needs_regen)
        return launcher_i18n_text(launcher_model_bios_prepare_available(m)
                                      ? "Prepare this BIOS first, or switch to ZazeRAZI"
                                      : "Generate & rebuild with this BIOS first, or switch to ZazeRAZI");
    if (m->bios_selectable && !m->bios_ok) return launcher_i18n_text("BIOS check required");
    // For a set of three with two found, this reads "(2 of 3 located)". A single disc skips the
    // check.
    if (m->disc_count >= 2 && launcher_model_discs_ready_count(m) < m->disc_count) {
        std::snprintf(text, sizeof text, launcher_i18n_text("Locate every disc of the set first (%d of %d located)"),
                      launcher_model_discs_ready_count(m), m->disc_count);
        return text;
    }
    if (m->disc_verdict == 3) {
        std::snprintf(text, sizeof text, launcher_i18n_text("This %s is not the game's: choose the game's own"), word);
        return text;
    }
    // Verdict 3 has been dealt with above, so this catches the rest, such as 0; only 1 and 2 pass.
    if (m->disc_verdict != 1 && m->disc_verdict != 2) {
        std::snprintf(text, sizeof text, launcher_i18n_text("This %s could not be checked: choose another"), word);
        return text;
    }
    if (m->setup_required && !m->codegen_done) {
        std::snprintf(text, sizeof text, launcher_i18n_text("Build the game from your %s first (%s above)"), word,
                      m->prepare_button_label && *m->prepare_button_label
                          ? m->prepare_button_label
                          : launcher_i18n_text("Generate & rebuild\xE2\x80\xA6"));
        return text;
    }
    return nullptr;
}

bool launcher_model_can_finish_setup(const LauncherModel* m) { return m && !launcher_model_setup_finish_blocker(m); }

// The paths are saved before the wizard closes, and old job messages are cleared so that they do
// not show up again.
void launcher_model_finish_setup(LauncherModel* m) {
    if (!launcher_model_can_finish_setup(m)) return;
    lm_persist_setup_sidecars(m);
    m->setup_open = false;
    m->job_status[0] = m->job_error[0] = 0;
}

bool launcher_model_can_launch(const LauncherModel* m) {
    return m && m->rom_chosen && std::strcmp(m->rom_size_text, "--") != 0 &&
           (m->disc_verdict == 1 || m->disc_verdict == 2) && (!m->bios_selectable || m->bios_ok) && !m->job_running;
}

// Stricter than launching: disc verdict 2 is enough to play, but mods need verdict 1.
bool launcher_model_can_open_mods(const LauncherModel* m) {
    return m && !m->regional_handoff && !m->job_running && disc_chosen(m) && m->disc_verdict == 1;
}

namespace {

// The program's folder only, and the relaunch target's: the working folder
// may be anywhere (a desktop, a home folder), and path files there would be
// read back by unrelated runs.
std::vector<std::string> sidecar_folders(const LauncherModel* m) {
    std::vector<std::string> out;
    if (const char* folder = lm_program_folder(); folder && *folder && std::strlen(folder) < 1024) out.push_back(folder);
    if (m->relaunch_path[0]) {
        std::string dir = m->relaunch_path;
        // "/opt/game/run" gives "/opt/game". A bare file name has no folder and adds none, and
        // "/run" leaves an empty one, which is dropped. Both entries may name the same folder; its
        // files are then simply written twice with the same text.
        const size_t cut = dir.find_last_of("/\\");
        if (cut != std::string::npos) {
            dir.resize(cut);
            if (!dir.empty() && dir.size() < 1024) out.push_back(dir);
        }
    }
    return out;
}

// The path files as they stood before a job that may refuse the disc, to
// put back when it does: its "Nothing was changed" then holds for them too.
std::vector<psx::KeptFile> s_sidecars_before;
// Separate from the list, which can be empty while the host's hook still has something to put
// back.
bool s_sidecars_kept = false;

}  // namespace

// Replaces any earlier snapshot. When the host persists the setup itself, nothing is kept and a
// later restore does nothing.
void lm_keep_setup_sidecars(LauncherModel* m) {
    s_sidecars_before.clear();
    s_sidecars_kept = m && !m->host_persists_setup;
    if (!s_sidecars_kept) return;
    if (m->keep_setup_hook) m->keep_setup_hook(m->setup_hook_context);
    for (const std::string& dir : sidecar_folders(m))
        for (const char* name : {"rom.cfg", "disc.cfg", "bios.cfg"})
            s_sidecars_before.push_back(psx::keep_file(dir + "/" + name));
}

void lm_restore_setup_sidecars(LauncherModel* m) {
    if (!m || !s_sidecars_kept) return;
    // Lowered first, so each snapshot is restored at most once.
    s_sidecars_kept = false;
    for (const psx::KeptFile& f : s_sidecars_before) psx::put_back(f);
    s_sidecars_before.clear();
    // The host keeps its own copies (in folders of its own too) and what it
    // was told of the disc and BIOS: it puts back what it kept, exactly.
    if (m->restore_setup_hook) m->restore_setup_hook(m->setup_hook_context);
}

// Writes the current disc and BIOS to the path files and tells the host. rom.cfg gets the single
// disc path, while disc.cfg can hold a whole set, one path per line.
void lm_persist_setup_sidecars(LauncherModel* m) {
    if (!m) return;
    const std::string disc = m->rom_path;
    const std::string bios = m->bios_selectable && m->settings.bios_path[0] ? m->settings.bios_path : "";
    std::string disc_text = disc;
    std::string paths[kLauncherMaxDiscs];
    int path_count = 0;
    if (m->disc_count >= 2) {
        std::string joined;
        bool fits = true, any_open = false;
        for (int i = 0; i < m->disc_count && i < kLauncherMaxDiscs; ++i) {
            const std::string p = launcher_model_disc_path(m, i);
            paths[path_count++] = p;
            // The joined list may reach 4159 characters, with 2 spare per path: after 4000, a path
            // of 157 still fits and one of 158 does not. disc.cfg then falls back to the single
            // path, but paths is still filled for the hook.
            if (joined.size() + p.size() + 2 > 4159) fits = false;
            // The i > 0 part keeps a line for an empty first path: "" and "b" give "\nb", so a
            // line's position still tells the disc's number.
            if (!joined.empty() || i > 0) joined += '\n';
            joined += p;
            any_open = any_open || lm_file_readable(p.c_str());
        }
        // A set with no readable disc is not written as a list either.
        if (fits && any_open) disc_text = joined;
    }
    if (!m->host_persists_setup)
        for (const std::string& dir : sidecar_folders(m)) {
            lm_write_sidecar_in_dir(dir.c_str(), "rom.cfg", disc.c_str());
            lm_write_sidecar_in_dir(dir.c_str(), "disc.cfg", disc_text.c_str());
            lm_write_sidecar_in_dir(dir.c_str(), "bios.cfg", bios.c_str());
        }
    // The hooks run even when the host persists the setup and no files were written here. A set
    // goes to the single-disc hook if there is no hook for sets.
    if (m->disc_count >= 2 && m->persist_setup_discs_hook) {
        const char* list[kLauncherMaxDiscs];
        // These pointers refer to the local strings and are valid only during the hook's call.
        for (int i = 0; i < path_count; ++i) list[i] = paths[i].c_str();
        m->persist_setup_discs_hook(m->setup_hook_context, list, path_count, bios.c_str());
    } else if (m->persist_setup_hook) {
        m->persist_setup_hook(m->setup_hook_context, disc.c_str(), bios.c_str());
    }
}
