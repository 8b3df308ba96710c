// The launcher hooks the host stores in the game-information record, the
// game configuration's disc list, and the build folder and product program.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "codegen_host/codegen_host.h"
#include "config/config_values.h"
#include "platform/host_paths.h"
#include "platform/regular_file.h"
#include "platform/text_lines.h"

namespace codegen_host {

namespace {


// "discs/a.cue" is relative; "/a.cue", "\a.cue" and "C:\a.cue" are not, so paths with a drive
// letter are left unjoined. An empty path also counts as not relative.
bool path_is_relative(const std::string& p) {
    return !(p.empty() || p[0] == '/' || p[0] == '\\' || (p.size() >= 2 && std::isalpha((unsigned char)p[0]) && p[1] == ':'));
}

// An empty variable is treated like an unset one, and `out` is then left untouched. Longer values
// are cut to `limit` characters.
bool env_set(const char* name, std::string& out, size_t limit) {
    const char* v = std::getenv(name);
    if (!v || !*v) return false;
    out.assign(v, strnlen(v, limit));
    return true;
}

}  // namespace

// Fills the disc roster from the `discs` array of the [game] table. A list with fewer than two
// discs leaves both the paths and the roster count empty.
void read_disc_list() {
    HostState& s = state();
    s.disc_paths.clear();
    s.disc_roster_count = 0;
    // The game configuration is read whole (it is small) through the door:
    // what cannot be read holds no disc list, as before.
    std::string text;
    if (psx::read_regular_file(s.game_toml, text, KestruneV4::cfg::kMaxTomlFileBytes)) {
        bool in_game = false, in_value = false, done = false;
        const std::vector<std::string> lines = psx::split_lines(text);
        for (size_t at = 0; !done && at < lines.size(); ++at) {
            std::string line = lines[at];
            if (line.size() > 1599) line.resize(1599);
            size_t i = 0;
            // Once the array has begun, later lines skip the key search and are read from their
            // first character, so the list may span several lines.
            if (!in_value) {
                i = line.find_first_not_of(" \t");
                if (i == std::string::npos || line[i] == '#') continue;
                if (line[i] == '[') {
                    // Any other header, "[game.extra]" included, ends the table, so a `discs` key
                    // under it is ignored.
                    in_game = line.compare(i, 6, "[game]") == 0;
                    continue;
                }
                if (!in_game || line.compare(i, 5, "discs") != 0) continue;
                size_t j = i + 5;
                while (j < line.size() && (line[j] == ' ' || line[j] == '\t')) ++j;
                // Requiring '=' here rejects longer keys that merely begin with "discs".
                if (j >= line.size() || line[j] != '=') continue;
                in_value = true;
                i = j + 1;
            }
            // The opening bracket, commas and blanks match no branch and are simply stepped over.
            for (; i < line.size(); ++i) {
                const char c = line[i];
                if (c == '"') {
                    const size_t close = line.find('"', i + 1);
                    if (close == std::string::npos) break;  // not closed on its line: dropped
                    const std::string v = line.substr(i + 1, close - i - 1);
                    if (s.disc_paths.size() < size_t(kMaxDiscs) && v.size() < 1024) s.disc_paths.push_back(v);
                    // Jumping to the closing quote keeps a '#' or ']' inside a file name from
                    // being taken for a comment or the end of the list.
                    i = close;
                } else if (c == '#') {
                    break;
                } else if (c == ']') {
                    done = true;
                    break;
                }
            }
        }
    }
    for (std::string& p : s.disc_paths) {
        std::string abs;
        // If the joined path would be too long, the entry stays as written.
        if (path_is_relative(p) && join_path(abs, 1024, s.project_root, p)) p = abs;
    }
    if (s.disc_paths.size() < 2) {
        s.disc_paths.clear();
        return;
    }
    // The roster holds pointers into the strings of `disc_paths`, so it is filled only after the
    // paths are final. Changing that vector later would leave the pointers dangling. Discs are
    // numbered from 1.
    for (size_t i = 0; i < s.disc_paths.size(); ++i)
        s.disc_roster[i] = RecompLauncherCDisc{int(i + 1), nullptr, s.disc_paths[i].c_str()};
    s.disc_roster_count = int(s.disc_paths.size());
}

// Chooses the build folder and the program path in it. Neither has to exist yet:
// host_rebuild_game_ex() creates the folder, and it tests the program before choosing it for the
// relaunch.
void resolve_build_and_product() {
    HostState& s = state();
    s.build_dir.clear();
    s.exe_path.clear();
    const char* name = s.cfg->fields[kCfgBuildDirName] && *s.cfg->fields[kCfgBuildDirName] ? s.cfg->fields[kCfgBuildDirName]
                                                                                          : nullptr;
    // A folder from the environment wins and is taken without a look at the disk. Otherwise the
    // first candidate that exists is used: with no configured name that means "build" before
    // "build-release", while a configured name comes ahead of both.
    if (!env_set(cfg_field(s.cfg, kCfgBuildVar), s.build_dir, 1099)) {
        for (const char* cand : {name ? name : "build", "build-release", "build", "build-ci"}) {
            std::string p;
            if (join_path(p, 1100, s.project_root, cand) && is_dir(p)) {
                s.build_dir = p;
                break;
            }
        }
        // Nothing exists yet, so a folder still to be created is named: the configured one, or
        // "build-release".
        if (s.build_dir.empty() && !join_path(s.build_dir, 1100, s.project_root, name ? name : "build-release")) return;
    }
    std::string base = s.exe_basename;
    std::string name_file;
    // The first line of this file in the build folder, when there is one, replaces the configured
    // program name.
    if (join_path(name_file, 1100, s.build_dir, "kestrune_exe_name-" + s.cmake_target + ".txt")) {
        std::string line = first_line_of(name_file, 255);
        if (!line.empty()) base = line;
    }
    std::string exe;
    if (join_path(exe, 1100, s.build_dir, base)) s.exe_path = exe;
}

}  // namespace codegen_host

using namespace codegen_host;

// Fills the launcher's record step by step and returns early when something is missing, so hooks
// appear only when what they depend on was found. A null record or an unusable configuration
// changes nothing.
void kestrune_codegen_host_apply(RecompLauncherCGameInfo* gi, const CodegenHostConfig* cfg) {
    if (!gi || !cfg_usable(cfg)) return;
    HostState& s = state();
    s.cfg = cfg;
    s.ready = false;
    s.relaunch_is_helper = false;
    // Everything found by an earlier call is looked up anew. `module_out_of_date` is not in this
    // list, because the module load has set it beforehand and it is needed below.
    for (std::string* p : {&s.project_root, &s.cli_path, &s.game_toml, &s.compiler, &s.cmake, &s.build_dir, &s.exe_path,
                           &s.helper_path, &s.toolchain_bin, &s.cli_toolchain_bin})
        p->clear();
    s.self_dir = exe_dir_from_argv(nullptr).string();
    s.display.assign(cfg_field(cfg, kCfgDisplayName), 0, 127);
    s.cmake_target.assign(cfg->fields[kCfgTarget], 0, 255);
    s.exe_basename.assign(cfg->fields[kCfgExeBase], 0, 255);
    const char* fv = std::getenv(cfg_field(cfg, kCfgForceVar));
    // A value such as "1" or "yes" forces the wizard; an unset or empty variable, or one starting
    // with '0', does not.
    const bool forced = fv && fv[0] && fv[0] != '0';
    gi->codegen_host_present = 1;
    auto force_wizard = [&] {
        gi->setup_wizard_forced = 1;
        gi->generate_required = 1;
    };
    if (!discover_project_root()) {
        if (forced) force_wizard();
        return;
    }
    if (!resolve_cli_path(s.project_root, s.cli_path)) {
        s.cli_path.clear();
        if (sources_missing(cfg) || forced) force_wizard();
        return;
    }
    // Without the game configuration `ready` stays false, so no generate or rebuild hook is
    // offered and host_rebuild_game_ex() refuses. The wizard is not opened here even when forced.
    if (!join_path(s.game_toml, 1100, s.project_root, cfg_field(cfg, kCfgGameToml)) || !is_file(s.game_toml)) {
        s.game_toml.clear();
        return;
    }
    s.ready = true;
    activate_toolchain_path();
    gi->persist_setup = host_persist_setup;
    gi->persist_setup_context = nullptr;
    gi->keep_setup = host_keep_setup;
    gi->restore_setup = host_restore_setup;
    read_disc_list();
    if (s.disc_roster_count >= 2) {
        // The record points at the array in the host state, so the state must not be reset while
        // the launcher uses it.
        gi->disc_roster = s.disc_roster;
        gi->disc_roster_count = s.disc_roster_count;
        gi->persist_setup_discs = host_persist_setup_discs;
    }
    gi->generate_available = 1;
    gi->generate_hook = host_prepare_generate;
    gi->generate_step_title = "Build the game from your disc";
    gi->generate_progress_text = "Step 1 of 3: reading the game's code from your disc…";
    gi->generate_done_text = "Step 2 of 3 done: the game's code is translated.";
    resolve_build_and_product();
    // A non-empty path means only that a product path could be formed, not that the program
    // exists. It decides between the full chain of generate, rebuild and relaunch, and translation
    // alone with a build by hand.
    if (!s.exe_path.empty()) {
        gi->generate_action_label = "Generate & rebuild…";
        gi->generate_action_help = cfg_field(cfg, kCfgHelpHelper);
        gi->rebuild_hook = host_rebuild_game;
        gi->rebuild_after_generate = 1;
        gi->relaunch_after_rebuild = 1;
        gi->rebuild_start_text = "Step 3 of 3: building the game…";
        gi->rebuild_done_text = "Step 3 of 3: building the game. The launcher closes now and opens again by itself "
                                "when the build is done (several minutes).";
        gi->toolchain_step = 1;
        gi->toolchain_ready = host_toolchain_is_ready;
        gi->toolchain_ensure = host_ensure_toolchain_with_progress;
        gi->toolchain_update_available = host_toolchain_update_available;
        gi->toolchain_repair_note = host_toolchain_repair_note;
        // The optimisation rebuilds the translated code it finds: offered
        // only once a generate has made it.
        if (!sources_missing(cfg)) {
            gi->pgo_hook = host_pgo_optimize;
            gi->pgo_start_text = "Scheduling FMV PGO optimize…";
            gi->pgo_done_text = "Exiting for PGO train + rebuild…";
        }
    } else {
        gi->generate_action_label = "Translate the game…";
        gi->generate_action_help = cfg_field(cfg, kCfgHelpNoBuild);
        // Replaces the text set above, which promises a third step that does not take place on
        // this path.
        gi->generate_done_text = "The game's code is translated. Build the game, then start it again.";
    }
    gi->persist_setup = host_persist_setup;
    gi->persist_setup_context = nullptr;
    // A game module translated from other inputs: the wizard offers the
    // rebuild and says why.
    if (!s.module_out_of_date.empty() && gi->rebuild_hook) {
        gi->setup_reason_title = "The game's code is out of date";
        gi->setup_reason_text = s.module_out_of_date.c_str();
        force_wizard();
        return;
    }
    // Everything is in place and nothing forces the set-up, so the generate stamp is cleared and
    // the wizard stays closed.
    if (!sources_missing(cfg) && !forced) {
        host_clear_generate_stamp();
        return;
    }
    force_wizard();
    // A forced wizard keeps the normal help text; otherwise a note, when there is one, takes its
    // place.
    if (!forced)
        if (const char* note = host_loop_breaker_note()) gi->generate_action_help = note;
}
