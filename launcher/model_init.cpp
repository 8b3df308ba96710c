// A launcher run starts from a model filled from the host's records, with
// every offered option forced into the values the views can show, and hands
// the edited settings back on Play.
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/launcher_model.h"
#include "launcher/launcher_notices.h"
#include "platform/notice_text.h"
#include "platform/file_removal.h"
#include "platform/written_file.h"

namespace {

// Told in the launcher's game panel.
const psx::Notice kLauncherFolderUnwritable("launcher_folder_unwritable", {"Folder"});

const char* text_or(const char* s, const char* fallback) { return s ? s : fallback; }

// The settings, bindings and path files go to the program's folder: one that
// takes no file (a read-only install) keeps nothing chosen here, and the
// player is told before choosing.
void note_unwritable_folder() {
    const char* folder = lm_program_folder();
    if (!folder || !*folder) return;
    // The process id in the name keeps two launchers started together from probing with the same
    // file, and CreateNew asks for a file that did not exist, so no file of the player's is
    // written over.
    const std::string probe = std::string(folder) + "/.launcher-write-check-" + std::to_string(long(::getpid()));
    std::string why;
    if (psx::open_for_writing(probe, psx::WriteMode::CreateNew, &why, 0600)) {
        psx::remove_file(probe);
        return;
    }
    // The cause first and the folder last, as every notice says it.
    launcher_notice_tell(psx::notice_text(kLauncherFolderUnwritable,
                                          "Nothing chosen here is kept: the program's folder cannot be written (" + why + ")",
                                          {folder}));
}

template <typename T>
T clamp(T v, T lo, T hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

// Only the pointers are copied, so the host's texts must stay in place as long as the model uses
// them. The three checks at the top are taken from every host; the rest needs a host that can
// generate code.
void copy_hooks(LauncherModel* m, const RecompLauncherCGameInfo* gi) {
    m->disc_verify_hook = gi->disc_verify;
    m->memcard_inspect_hook = gi->memcard_inspect;
    m->bios_verify_hook = gi->bios_verify;
    // Leaving here keeps codegen_setup false and the remaining hooks null from the memset in
    // launcher_model_init, which then skips its whole setup section.
    if (!gi->codegen_host_present) return;
    m->codegen_setup = true;
    m->persist_setup_hook = gi->persist_setup;
    m->persist_setup_discs_hook = gi->persist_setup_discs;
    m->setup_hook_context = gi->persist_setup_context;
    m->keep_setup_hook = gi->keep_setup;
    m->restore_setup_hook = gi->restore_setup;
    m->prepare_disc_hook = gi->prepare_disc;
    m->generate_hook = gi->generate_hook;
    m->bios_prepare_hook = gi->bios_prepare;
    m->bios_prepare_title = gi->bios_prepare_title;
    m->bios_prepare_note = gi->bios_prepare_note;
    m->bios_prepare_button = gi->bios_prepare_button;
    m->bios_prepare_job_text = gi->bios_prepare_job_text;
    m->bios_prepare_done_text = gi->bios_prepare_done_text;
    m->rebuild_hook = gi->rebuild_hook;
    m->pgo_hook = gi->pgo_hook;
    m->generate_job_text = gi->generate_progress_text;
    m->generate_done_text = gi->generate_done_text;
    m->rebuild_job_text = gi->rebuild_start_text;
    m->rebuild_done_text = gi->rebuild_done_text;
    m->pgo_job_text = gi->pgo_start_text;
    m->pgo_done_text = gi->pgo_done_text;
    m->generate_available = gi->generate_available != 0;
    m->prepare_step_title = gi->generate_step_title;
    m->prepare_step_text = gi->generate_hook ? gi->generate_action_help : gi->prepare_disc_help;
    m->setup_reason_title = gi->setup_reason_title;
    m->setup_reason_text = gi->setup_reason_text;
    m->prepare_button_label = gi->generate_hook ? gi->generate_action_label : gi->prepare_disc_label;
    m->rebuild_after_generate = gi->rebuild_after_generate != 0;
    m->restart_after_build = gi->relaunch_after_rebuild != 0;
    m->setup_required = gi->generate_required != 0 || gi->setup_wizard_forced != 0;
    m->toolchain_step = gi->toolchain_step != 0;
    m->toolchain_ready_hook = gi->toolchain_ready;
    m->toolchain_ensure_hook = gi->toolchain_ensure;
    m->toolchain_update_check_hook = gi->toolchain_update_available;
}

}  // namespace

// Works in layers: zero the model, take what the host offers, copy the settings, then repair them
// against that offer. The disc, memory cards and BIOS come after this, and the setup step is
// picked once the disc and BIOS are known. A null m does nothing.
void launcher_model_init(LauncherModel* m, const RecompLauncherCSettings* settings, const RecompLauncherCGameInfo* gi,
                         const char* start_media) {
    if (!m) return;
    // Every hook, count and flag not set below relies on this zero. renderer_ids, for one, is null
    // when the renderer settings are applied further down.
    std::memset(m, 0, sizeof *m);
    static const RecompLauncherCGameInfo kEmpty{};
    if (!gi) gi = &kEmpty;
    m->title = text_or(gi->title, "Unknown Game");
    m->subtitle = text_or(gi->region_label, "");
    m->console_label = text_or(gi->console_label, "");
    m->rom_cfg_name = "rom.cfg";
    m->media_word = gi->media_label && *gi->media_label ? gi->media_label : "ROM";
    copy_hooks(m, gi);
    // The list and its count are taken together or not at all, so a positive renderer_count means
    // that renderer_labels can be indexed. The languages follow the same rule.
    if (gi->renderer_labels && gi->renderer_count > 0) {
        m->renderer_labels = gi->renderer_labels;
        m->renderer_count = gi->renderer_count;
        m->renderer_vsync_notes = gi->renderer_vsync_notes;
    }
    if (gi->languages && gi->language_count > 0) {
        m->languages = gi->languages;
        m->language_count = gi->language_count;
    }
    if (gi->shortcut_labels && gi->shortcut_count > 0) m->assist_labels = gi->shortcut_labels;
    m->mod_provider = gi->mod_provider;
    m->controller_panel_hidden = gi->input_device_locked != 0;
    m->pad_mode_per_player = gi->offers_controller_mode != 0;
    m->pad_mode_editable = gi->controller_mode_selectable != 0;
    m->fixed_pad_mode = clamp(gi->controller_mode, 0, 2);
    m->offer_window_size = gi->offers_window_width != 0;
    m->offer_renderer = gi->offers_renderer != 0 || m->renderer_labels;
    m->bios_selectable = gi->bios_selectable != 0;
    m->offer_deadzone = gi->offers_deadzone != 0;
    m->offer_vsync = gi->offers_vsync != 0;
    m->offer_assist = gi->shortcut_count > 0;
    m->offer_render_pipeline = gi->offers_render_pipeline != 0;
    m->netplay_available = false;  // this host hands the launcher no netplay callbacks
    m->netplay_server_count = 0;
    m->player_count = gi->players == 0 ? 2 : clamp(gi->players, 1, 8);
    m->assist_count = gi->shortcut_labels ? clamp(gi->shortcut_count, 0, 8) : 0;
    // The index is checked against assist_count before the host's array is read, so that array
    // needs no more than assist_count entries. Only 0 to 17 is accepted: two shortcuts holding 5
    // and 30 give 5 followed by seven times -1.
    for (int i = 0; i < 8; ++i)
        m->assist_hotkey[i] = gi->shortcut_hotkeys && i < m->assist_count && gi->shortcut_hotkeys[i] >= 0 &&
                                      gi->shortcut_hotkeys[i] < 18
                                  ? gi->shortcut_hotkeys[i]
                                  : -1;
    // The host counts from 1 and the model from 0: number 3 of 4 shortcuts becomes 2. Zero or a
    // number past the last becomes -1, no shortcut.
    m->assist_capture_index =
        gi->direct_shortcut_number >= 1 && gi->direct_shortcut_number <= m->assist_count ? gi->direct_shortcut_number - 1 : -1;
    m->fast_forward_min = gi->option_range_min > 0 ? gi->option_range_min : 2;
    // The maximum cannot fall below the minimum: a minimum of 4 with a maximum of 3 gives 4 to 4.
    // The clamp of the saved speed depends on this.
    m->fast_forward_max = gi->option_range_max > m->fast_forward_min ? gi->option_range_max : m->fast_forward_min;
    m->fast_forward_step = gi->option_step >= 1 && gi->option_step <= 1000 ? gi->option_step : 1;

    if (settings) m->settings = *settings;
    // A reference, so each repair below lands in the model's own settings, which
    // launcher_model_commit hands back. Null settings start from zeros and pass through the same
    // repairs.
    RecompLauncherCSettings& s = m->settings;
    if (s.lobby_server_index < 0 || s.lobby_server_index >= m->netplay_server_count) s.lobby_server_index = 0;
    m->disc_list = gi->disc_roster;
    m->disc_count = gi->disc_roster ? clamp(gi->disc_roster_count, 0, kLauncherMaxDiscs) : 0;
    // disc_number counts from 1. With three discs, 2 selects index 1, 9 selects index 2, and 0 or
    // less selects the first.
    if (m->disc_count > 0)
        m->disc_selected = s.disc_number > 0 ? (s.disc_number < m->disc_count ? s.disc_number : m->disc_count) - 1 : 0;
    else
        m->disc_selected = -1;
    if (s.rewind_depth != 50 && s.rewind_depth != 100 && s.rewind_depth != 150 && s.rewind_depth != 200)
        s.rewind_depth = 50;
    if (s.rewind_interval != 1 && s.rewind_interval != 4 && s.rewind_interval != 8 && s.rewind_interval != 12 &&
        s.rewind_interval != 15)
        s.rewind_interval = 15;
    s.assist_enabled = s.assist_enabled ? 1 : 0;
    if (s.fast_forward_speed <= 0) s.fast_forward_speed = m->fast_forward_min;
    s.fast_forward_speed = clamp(s.fast_forward_speed, m->fast_forward_min, m->fast_forward_max);
    // Both tables must be there. Each memcpy reads as many bytes as the model's array holds, so
    // the host's tables must be at least that long, whatever shortcut_count says.
    if (gi->shortcut_key_defaults && gi->shortcut_pad_defaults) {
        std::memcpy(m->assist_key_defaults, gi->shortcut_key_defaults, sizeof m->assist_key_defaults);
        std::memcpy(m->assist_pad_defaults, gi->shortcut_pad_defaults, sizeof m->assist_pad_defaults);
        for (int i = 0; i < m->assist_count; ++i) {
            if (!s.assist_key_binds[i]) s.assist_key_binds[i] = m->assist_key_defaults[i];
            if (!s.assist_pad_binds[i]) s.assist_pad_binds[i] = m->assist_pad_defaults[i];
        }
    } else {
        std::memcpy(m->assist_key_defaults, s.assist_key_binds, sizeof m->assist_key_defaults);
        std::memcpy(m->assist_pad_defaults, s.assist_pad_binds, sizeof m->assist_pad_defaults);
    }
    std::memset(&s.netplay_launch, 0, sizeof s.netplay_launch);

    lm_copy(m->lobby_player_name, sizeof m->lobby_player_name, s.player_name);
    if (m->lobby_player_name[0]) {
        char room[96];
        std::snprintf(room, sizeof room, "%s's Lobby", m->lobby_player_name);
        lm_copy(m->lobby_room_name, sizeof m->lobby_room_name, room);
    }
    lm_copy(m->lobby_host_port, sizeof m->lobby_host_port, "7777");
    lm_copy(m->lobby_host_address, sizeof m->lobby_host_address, "Detecting...");
    lm_copy(m->lobby_join_address, sizeof m->lobby_join_address, "127.0.0.1");
    lm_copy(m->lobby_join_port, sizeof m->lobby_join_port, "7777");
    m->lobby_selected = -1;

    // Zero counts as inserted and only a negative value as removed, so zeroed settings start with
    // both cards in.
    for (int i = 0; i < 2; ++i) s.memcard_inserted[i] = s.memcard_inserted[i] >= 0 ? 1 : 0;
    m->profile = (m->console_label && strcasecmp(m->console_label, "PLAYSTATION") == 0) ? &kSystemProfilePsx
                                                                                        : &kSystemProfilePsx;
    m->player_count = clamp(m->player_count, 1, m->profile->max_players);
    m->lobby_seats = m->player_count < 3 ? 2 : clamp(m->player_count, 2, 8);
    if (m->pad_mode_per_player) {
        for (int p = 0; p < 8; ++p) {
            if (m->pad_mode_editable) {
                // The mode the game will give the player, the keyboard's
                // too (its stick keys move an analog pad's sticks).
                if (s.pad_mode[p] == 0) s.pad_mode[p] = 1;
            } else {
                s.pad_mode[p] = m->fixed_pad_mode;
            }
        }
    }
    // A width the settings reader takes stays as the player wrote it, even
    // one the size row does not step through.
    if (m->offer_window_size && (s.window_width < 640 || s.window_width > 7680)) s.window_width = 960;
    // Needs offer_renderer, the labels and their count from above. With labels, a saved index out
    // of range goes to the first one containing "OpenGL", or else to 0: with "Vulkan" and
    // "OpenGL", 7 becomes 1.
    launcher_model_apply_renderer_settings(m);
    if (m->offer_vsync && (s.vsync_mode < 1 || s.vsync_mode > 3)) s.vsync_mode = 1;
    if (m->language_count > 0) s.language = clamp(s.language, 0, m->language_count - 1);
    if (m->offer_deadzone) {
        // Integer division drops to a multiple of 5 before the limits apply: 23 becomes 20, and 73
        // becomes 70 and then 50. Both entries take the first one's value.
        const int dz = clamp(s.deadzone[0] / 5 * 5, 0, 50);
        s.deadzone[0] = s.deadzone[1] = dz;
    }

    m->disc_selection_locked = false;
    char cached[1024] = {0};
    const char* start = start_media ? start_media : "";
    // start may point into cached, so the buffer has to live until launcher_model_set_rom has
    // returned. When the host locks the disc selection, the cached path is not looked up.
    if (!gi->disc_selection_locked && lm_load_cached_rom_path(gi, start, cached)) start = cached;
    launcher_model_set_rom(m, start);
    // Set after launcher_model_set_rom, so that the model is still unlocked while the starting
    // disc is put in.
    m->disc_selection_locked = gi->disc_selection_locked != 0;
    m->artwork_folder = gi->artwork_dir;
    m->quick_controls = gi->quick_controls != 0;

    lm_inspect_memcard(m, 0);
    lm_inspect_memcard(m, 1);

    m->view = 0;
    m->config_player = 0;
    m->setup_open = false;
    m->setup_step = 1;
    m->job_progress = 0;
    m->toolchain_download_allowed = true;
    // copy_hooks took these hooks for any code-generating host; without the toolchain step they
    // go, and the branch below then reports the toolchain as ready.
    if (!gi->toolchain_step) {
        m->toolchain_ready_hook = nullptr;
        m->toolchain_ensure_hook = nullptr;
        m->toolchain_update_check_hook = nullptr;
    }
    launcher_model_refresh_bios_status(m);

    if (m->codegen_setup) {
        // Setup opens when the host asks for it, when no disc is chosen or its size text is "--",
        // or when a selectable BIOS is neither accepted nor marked as needing regeneration.
        m->setup_open = m->setup_required || !m->rom_chosen || std::strcmp(m->rom_size_text, "--") == 0 ||
                        (m->bios_selectable && !m->bios_ok && !m->bios_needs_regen);
        if (!m->toolchain_ready_hook && !m->toolchain_ensure_hook) {
            m->toolchain_ready = true;
        } else {
            m->toolchain_ready = m->toolchain_ready_hook && m->toolchain_ready_hook();
            if (!m->toolchain_ready && gi->toolchain_repair_note)
                lm_copy(m->toolchain_repair_note, sizeof m->toolchain_repair_note, gi->toolchain_repair_note());
            if (m->toolchain_ready && m->toolchain_update_check_hook) {
                char a[64] = {0}, b[64] = {0};
                const int avail = m->toolchain_update_check_hook(a, sizeof a, b, sizeof b);
                m->toolchain_update_available = avail != 0;
                lm_copy(m->toolchain_update_version, sizeof m->toolchain_update_version, a);
                lm_copy(m->toolchain_update_note, sizeof m->toolchain_update_note, b);
            }
        }
        // Step 0, the toolchain, comes first only while setup is open and the toolchain is not
        // ready or has an update.
        m->setup_step = m->setup_open && (!m->toolchain_ready || m->toolchain_update_available) ? 0 : 1;
    }

    // Player 1's first twelve keys get the default names, since kP1Defaults holds just twelve; the
    // other labels start unbound. The 24 limits the loop whatever the profile says.
    for (int b = 0; b < m->profile->pad_button_count && b < 24; ++b) {
        lm_copy(m->key_labels[0][b], 32, b < 12 ? kP1Defaults[b] : "(unbound)");
        lm_copy(m->key_labels[1][b], 32, "(unbound)");
        lm_copy(m->pad_labels[0][b], 32, "(unbound)");
        lm_copy(m->pad_labels[1][b], 32, "(unbound)");
    }
    for (auto& l : m->hotkey_labels) l[0] = 0;
    note_unwritable_folder();
}

// Hands back the repaired settings whole: a rewind depth that came in as 120 goes out as 50 even
// if the player changed nothing. With either pointer null nothing is copied.
void launcher_model_commit(const LauncherModel* m, RecompLauncherCSettings* out) {
    if (m && out) *out = m->settings;
}
