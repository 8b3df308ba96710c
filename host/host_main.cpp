// main's phases, in order: regional hand-off, output, plugin audit, code
// generation self-check, handlers, command line, game configuration,
// settings, launcher step, session bring-up, run and shutdown.
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <system_error>

#include "codegen_host/codegen_host.h"
#include "host/bios_launch.h"
#include "launcher/boot_timing.h"
#include "host/host_session.h"
#include "host/launcher_host.h"
#include "host/launcher_info.h"
#include "host/menu/osd.h"
#include "host/netplay_start.h"
#include "host/renderer_choice.h"
#include "mods/launch_timing.h"
#include "mods/mod_registry.h"
#include "host/regional.h"
#include "platform/atomic_file.h"
#include "platform/display_hold.h"
#include "platform/display_loss.h"
#include "platform/file_wait_watch.h"
#include "platform/temporary_registry.h"
#include "platform/host_paths.h"
#include "platform/library_files.h"
#include "platform/message_box.h"
#include "platform/move_aside.h"
#include "platform/notice_text.h"
#include "platform/terminal_text.h"
#include "diag/program_log_notice.h"
#include "platform/start_file.h"
#include "config/config_values.h"
#include "psx_checksum.h"
#include "psx_fatal.h"
#include "psx_overlay_session.h"
#include "psx_program_log.h"
#include "psx_report_file.h"
#include "psx_stop_request.h"

namespace fs = std::filesystem;

namespace {

const psx::Notice kStateFolderRefused("state_folder_refused", {"Folder", "Kept in"});

}  // namespace

int g_main_argc = 0;
char** g_main_argv = nullptr;
const char* g_active_config_path = nullptr;
const char* g_program_config_name = "game.toml";
RecompLauncherCGameInfo g_launcher_game_info{};

namespace {

// The reports of the state folder: "psx_<name>.json".
bool written_report(std::string_view name) {
    return name.size() > 9 && name.substr(0, 4) == "psx_" && name.substr(name.size() - 5) == ".json";
}

// The files the programs write beside themselves (the reports too, when the
// state folder is the program's).
bool written_beside_program(std::string_view name) {
    for (std::string_view own : {"settings.toml", "settings_usa.toml", "game.toml", "game_usa.toml", "game_options.toml",
                                 "keybinds.ini", "config.ini", "input.ini", "launcher-window.ini", "disc.cfg", "bios.cfg",
                                 "rom.cfg", "europe-selection.toml"})
        if (name == own) return true;
    return written_report(name);
}

std::string s_active_config_path;

// The build's identity: the version and build time, hashed once.
const char* build_identity() {
    static char hex[65];
    if (!hex[0]) {
        uint8_t digest[32];
        const char* build = psx_build_string();
        psx_sha256_compute(build, std::strlen(build), digest);
        psx_sha256_hex(digest, hex);
    }
    return hex;
}

int plugin_audit(int argc, char** argv) {
    int at = -1;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--audit-mod-plugins") == 0) {
            at = i;
            break;
        }
    if (at < 0) return -1;
    std::vector<fs::path> folders;
    for (int i = at + 1; i < argc && std::strncmp(argv[i], "--", 2) != 0; ++i) folders.push_back(fs::u8path(argv[i]));
    if (folders.empty()) {
        // Nothing to check is no verdict on the built-in plugins.
        std::fprintf(stderr,
                     "mod plugin audit: no folder given: name the folders of mod packages to check "
                     "(--audit-mod-plugins FOLDER...)\n");
        return 1;
    }
    KestruneV4::ModPluginAudit audit = KestruneV4::mod_audit_registered_plugins(folders);
    const std::vector<std::string> ids = KestruneV4::mod_registered_plugin_ids();
    // The built-in plugins are declared by the packages shipped beside the
    // program: a modder's folder need not declare them again.
    const fs::path shipped = exe_dir_from_argv(argv[0]) / "mods" / "bundled";
    std::error_code ec;
    if (fs::is_directory(shipped, ec)) {
        const KestruneV4::ModPluginAudit own = KestruneV4::mod_audit_registered_plugins({shipped});
        std::erase_if(audit.undeclared, [&](const std::string& id) {
            return std::find(own.declared.begin(), own.declared.end(), id) != own.declared.end();
        });
    }
    std::printf("mod plugin audit: %zu manifest(s), %zu declared id(s), %zu registered id(s)\n", size_t(audit.manifests),
                audit.declared.size(), ids.size());
    for (const auto& e : audit.errors) std::printf("  manifest error: %s\n", e.c_str());
    for (const auto& u : audit.undeclared) std::printf("  UNDECLARED (can never run): %s\n", u.c_str());
    const bool pass = audit.errors.empty() && audit.undeclared.empty();
    std::printf("mod plugin audit: %s\n", pass ? "PASS" : "FAIL");
    return psx_answer_end("kestrune", pass ? 0 : 1);
}

// How a game configuration that cannot be used comes back: the one the
// program ships beside itself (or a regional program's own) through the
// set-up (told by its name and folder, whatever stands there); one the
// player named with --game, or one found above the program, is the
// player's to mend.
std::string game_config_way_back(const HostSession& s, const std::string& config) {
    const fs::path file = fs::u8path(config);
    const bool shipped = psx::is_shipped_place(file, s.program_dir / s.variant.config_name) ||
                         (!KestruneV4::regional::profiles.empty() &&
                          psx::is_shipped_place(file, KestruneV4::regional::self.parent_path() / "game.toml"));
    if (shipped) return psx::kShippedFilesWayBack;
    if (s.cli.game)
        return "It is the file named with --game, not one the program ships: mend it, or name another with --game "
               "(./tools/setup.sh puts back only the files the program ships, beside it).";
    return std::string("It is not the one the program ships beside itself: mend it or move it away, and run "
                       "./tools/setup.sh in the game's source folder, which puts the shipped ") +
           s.variant.config_name + " beside the program, where it is read first.";
}

// A file set aside or left unread at start: the log has it already; a
// window's player also gets the box.
void tell_player_about_file(const char* title, const char* text) {
    if (!g_headless && !g_hidden_window) psx_show_message_box(PSX_MESSAGE_WARNING, title, text);
}

}  // namespace

std::string host_game_config_path(const HostCommandLine& cli, const HostVariant& variant, const char* argv0) {
    if (cli.game) {
        std::string config = *cli.game;
        if (!KestruneV4::host_path_is_absolute(fs::u8path(config))) {
            const fs::path hit = resolve_existing_runtime_path(config.c_str(), argv0);
            if (!hit.empty()) config = hit.string();
        }
        return config;
    }
    if (!KestruneV4::regional::profiles.empty())
        return (KestruneV4::regional::self.parent_path() / "game.toml").string();
    const fs::path hit = resolve_existing_runtime_path(variant.config_name, argv0);
    return hit.empty() ? std::string() : hit.string();
}

int host_main(int argc, char** argv, const HostVariant& variant) {
    // Before any library reads its files from the player's home, and before
    // any thread starts (the environment changes); said once the log is open.
    const std::vector<std::string> kept_away = psx::keep_libraries_from_unusable_files();
    // Everything the program writes on the terminal and into its log goes
    // through these streams: text from files, packages, discs and peers
    // reaches either only as text.
    psx_terminal_streams_start();
    // A file no look above knew of, that a library opened by name and that
    // holds this thread for ever (a FIFO nobody writes), is said and ends
    // the program, as a stop that never comes to an end does.
    psx::watch_for_file_waits([](const psx::FileWait&, const std::string&) {
        psx_crash_trace_set_exit_origin("file_wait");
        psx_crash_trace_dump("file_wait", nullptr);
        psx_temporaries_remove_all();
        ::_exit(1);
    });
    // Only a program with the code generation host can build a BIOS module.
    g_bios_preparation_offered = variant.codegen_host;
    g_main_argc = argc;
    g_main_argv = argv;
    if (host_print_help_if_asked(argc, argv, variant)) return psx_answer_end("kestrune", 0);

    const int regional = KestruneV4::regional::startup(argc, argv);
    if (regional >= 0) return regional;

    // A tool run that only prints its answer keeps no log.
    if (const int audit = plugin_audit(argc, argv); audit >= 0) return audit;
    // Said on screen too: a player started from the desktop sees no terminal.
    char refused[4096];
    if (psx_program_log_start() != 0 && psx::program_log_notice()) {
        const psx::NoticeText text = *psx::program_log_notice();
        std::fprintf(stderr, "kestrune: %s\n", text.c_str());
        host_osd_notice(text);
    } else if (const int why = psx_report_state_folder_refused(refused, sizeof refused)) {
        char kept[4096];
        if (psx_report_path("x", kept, sizeof kept) == 0)
            host_osd_notice(psx::notice_text(kStateFolderRefused,
                                             std::string("The state folder cannot be made (") + std::strerror(why) +
                                                 "); the log and reports are kept beside the program",
                                             {refused, fs::path(kept).parent_path().string()}));
    }
    for (const std::string& line : kept_away) std::fprintf(stderr, "kestrune: %s\n", line.c_str());
    std::fprintf(stderr, "kestrune: main() entered\n");
    std::fprintf(stderr, "kestrune: execution=%s identity=%s\n", "ENHANCED", build_identity());
    std::fflush(stderr);
    launcher_boot_timing_mark("host:main_enter");

    if (variant.codegen_host) psx_game_codegen_forward_if_built(argc, argv);

    psx_crash_trace_install_handlers();
    // A stop signal closes a message box that is open, so the stop goes on;
    // one that closed a box of the start (or a display lost under it) ends
    // the program there.
    psx_message_box_set_stop_check(psx_stop_pending);
    psx_message_box_set_stop_taker(psx_stop_poll);
    // A display that goes away under the program ends it as a stop signal.
    psx_display_loss_set_handler(psx_stop_display_lost);
    // One that comes inside the driver on this thread ends the program there.
    psx_display_loss_set_end_here(psx_stop_poll);
    launcher_boot_timing_mark("host:crash_handlers");

    // Lives for the process (large, and the emulation thread may end the
    // process while main still holds it); kept in a static so leak checks
    // see it as reachable.
    static HostSession* session = new HostSession();
    HostSession& s = *session;
    s.variant = variant;
    g_program_config_name = variant.config_name;
    s.argc = argc;
    s.argv = argv;
    s.program_dir = exe_dir_from_argv(argv[0]);
    // Writes that a killed run left half done (settings and path files
    // beside the program, reports in the state folder) go first.
    psx::remove_dead_temporaries(s.program_dir, written_beside_program);
    if (char report[4096]; psx_report_path("x", report, sizeof report) == 0) {
        const fs::path state = fs::path(report).parent_path();
        std::error_code ec;
        if (!fs::equivalent(state, s.program_dir, ec)) psx::remove_dead_temporaries(state, written_report);
    }
    s.window_title = variant.default_title;
    host_parse_command_line(argc, argv, s.cli, variant.codegen_host);
    // Before the first box or window (the OpenGL probe's): the display stays
    // connected while the program's windows come and go, and one that goes
    // before any of them opens is a lost display, not one never found.
    if (!g_headless) psx_display_hold_open();
    psx::set_unusable_file_reporter(tell_player_about_file);
    KestruneV4::regional::report_start_problems();
    if (host_netplay_values_refused(s)) return 1;
    if (!s.cli.disc && !KestruneV4::regional::selected_disc.empty()) s.cli.disc = KestruneV4::regional::selected_disc;

    // The game configuration: --game, the regional backend's own, or the
    // nearest one next to or above the program.
    std::string config = host_game_config_path(s.cli, variant, argv[0]);
    if (!s.cli.game && !KestruneV4::regional::profiles.empty()) {
        const fs::path p = fs::u8path(config);
        std::error_code ec;
        if (!fs::is_regular_file(p, ec)) {
            std::fprintf(stderr, "Missing regional backend game.toml\n");
            psx::tell_player("Game Configuration Missing",
                             "game.toml, the game configuration of this program of the regional package, is "
                             "missing.\n\nIt belongs in the folder:\n" + p.parent_path().string() +
                                 "\n\nThe program ends. Put the package's game.toml back in that folder.");
            return 1;
        }
    }
    s_active_config_path = config;
    g_active_config_path = config.empty() ? nullptr : s_active_config_path.c_str();
    s.config_path = config;
    if (!config.empty()) {
        try {
            host_apply_game_config(s);
        } catch (const std::exception& e) {
            // A game configuration that cannot be read or applied ends the
            // program, whichever found it: named where the player looks
            // (the box first, in a window), and left as it is.
            const auto* unreadable = dynamic_cast<const KestruneV4::cfg::TomlFileUnreadable*>(&e);
            const std::string why = psx::unusable_file_reason(
                config, unreadable ? unreadable->why : KestruneV4::cfg::toml_error_for(e.what(), config));
            // Named by the way it was found: --game only when the player gave it.
            std::fprintf(stderr, "kestrune: failed to load %s %s: %s\n", s.cli.game ? "--game" : "the game configuration",
                         config.c_str(), why.c_str());
            psx::report_unusable_shipped_file(config, "Game Configuration Not Usable", why, "the program ends",
                                              game_config_way_back(s, config));
            psx_crash_trace_set_exit_origin("game_config_unusable");
            return 1;
        }
    }
    launcher_boot_timing_mark("host:game_config_done");

    if (const int rc = host_apply_settings(s); rc >= 0) return rc;
    launcher_boot_timing_mark("host:pre_overlay_worker");
    // The overlay loader's start-up runs beside the rest of ours (and the
    // launcher); the guest waits for it.
    if (s.overlay_cache) overlay_session_start(s.overlay);

    // The game module translated from the player's disc, when one was built:
    // loaded (and reported) before the launcher, which may start another
    // generate.
    if (variant.codegen_host) {
        psx_game_codegen_set_config(s.config_path.c_str(), s.codegen_config_hash);
        psx_game_codegen_load_module();
    }

    // The probe verifies the disc as the launcher would, and ends.
    if (s.cli.launcher_disc_check) return host_launcher_disc_check(s);
    // The launcher before play, unless it is skipped (--launcher shows it
    // whatever else says so). A session that returns to the launcher shows
    // it again, however the first one started, and the player plays on from
    // there in this process.
    host_launcher_game_mode(s);
    host_recommend_renderer(s);
    // PSX_NO_LAUNCHER skips it with any value but 0 (even an empty one).
    const char* no_launcher = std::getenv("PSX_NO_LAUNCHER");
    const bool skip = s.cli.skip_launcher || s.skip_launcher_setting || (no_launcher && std::strcmp(no_launcher, "0") != 0);
    bool launcher = s.cli.launcher_requested || !skip;
    for (;;) {
        if (launcher) {
            if (const int rc = host_launcher_step(s); rc >= 0) return rc;
        }
        // The overlay start-up task ends before anything of the session
        // touches the loader or guest memory.
        if (s.overlay_cache) {
            std::string error;
            bool ok = false;
            {
                KestruneV4::HostLaunchTimingScope scope(HOST_LAUNCH_OVERLAY_JOIN);
                ok = overlay_session_join(&error);
                scope.set_ok(ok);
            }
            launcher_boot_timing_mark("host:overlay_worker_joined");
            if (!ok) {
                std::fprintf(stderr, "kestrune: overlay cache init failed: %s\n", error.c_str());
                return 1;
            }
        }
        if (const int rc = host_bring_up(s); rc >= 0) return rc;
        if (const int rc = host_run_and_shutdown(s); rc >= 0) return rc;
        launcher = true;
    }
}
