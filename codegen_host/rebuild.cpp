// The deferred rebuild: the running program cannot replace what it has
// loaded, so the rebuild job only records a helper run of the program itself
// ("--codegen-rebuild-helper" with an argument vector; no shell, no script),
// which the relaunch starts. The helper waits for the old process to end
// (pidfd), checks the toolchain, compiles the game module (optionally with
// profile-guided optimisation) and starts the program again with
// "--launcher".
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <csignal>
#include <filesystem>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "codegen_host/codegen_host.h"
#include "codegen_host/game_module.h"
#include "platform/child_process.h"
#include "platform/host_paths.h"
#include "platform/library_files.h"

namespace codegen_host {

namespace {

// Blocks until the process ends. A parent that is already gone (the helper
// was re-parented) needs no wait, and its id may belong to someone else now.
void wait_for_parent(pid_t pid) {
    // The descriptor is opened before the getppid() test on purpose. If the id still names our
    // parent afterwards, the parent was alive when the descriptor was taken, so it cannot refer to
    // a later process that reuses the id. Testing first would leave a gap between the two calls. A
    // failed open means there is nothing to wait on, and the helper goes straight on.
    const int fd = int(::syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) return;
    if (::getppid() == pid) {
        pollfd p{fd, POLLIN, 0};
        // A pidfd becomes readable when its process ends. The wait has no time limit, and a signal
        // that interrupts poll() only restarts it.
        while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
        }
    }
    ::close(fd);
}

}  // namespace

// Creates each missing folder from the top down: for "/a/b" the loop makes "/a", then the call
// after it makes "/a/b". The mkdir results are ignored because a folder that exists also reports
// an error; the closing is_dir() decides instead. `mode` reaches new folders only, so one already
// there keeps its permissions.
bool mkdir_p(const std::string& path, unsigned mode) {
    if (path.empty() || path.size() >= 1400) return false;
    for (size_t i = 1; i < path.size(); ++i)
        if (path[i] == '/') ::mkdir(path.substr(0, i).c_str(), mode);
    ::mkdir(path.c_str(), mode);
    return is_dir(path);
}

// Builds nothing itself. It checks what the helper will need, then stores the helper's argument
// vector in the host state. Returns 1 once the helper is recorded; on 0 the reason goes to
// `message`.
int host_rebuild_game_ex(const char* disc_path, bool pgo, char* result, size_t result_cap, char* message,
                         size_t message_cap, RecompLauncherProgressFn progress, void* user) {
    HostState& s = state();
    // Dropped first, so that a request failing below does not leave an earlier helper run armed
    // for the relaunch.
    s.relaunch_is_helper = false;
    auto fail = [&](const std::string& m) {
        put_text(message, message_cap, m);
        return 0;
    };
    if (!s.ready || s.build_dir.empty()) return fail("CMake build environment is not available.");
    if (pgo) {
        // The optimised build needs translated code to compile and a disc for its training run.
        // Both are tested here, while the launcher can still show the message; in the helper a
        // failure reaches only the log.
        if (sources_missing(s.cfg))
            return fail("The game's translated code is missing — finish \"Generate & rebuild\" in the set-up first.");
        if (!disc_path || !*disc_path || !is_file(disc_path))
            return fail("Select a playable disc image before optimizing FMV.");
    }
    // This call gets the message buffer itself, so the failure returns directly instead of going
    // through fail(), which would overwrite the text.
    if (!host_ensure_toolchain_with_progress(1, "", message, message_cap, progress, user)) return 0;
    report(progress, user, 0.4f, pgo ? "Scheduling PGO optimize after exit…" : "Scheduling rebuild after exit…");
    if (!mkdir_p(s.build_dir)) return fail("Failed to create build dir: " + s.build_dir);
    const std::string self = psx::self_exe_path().string();
    if (self.empty()) return fail("Failed to form helper path.");
    // The program to start afterwards: the product in the build folder when
    // it is there, else this program.
    const std::string relaunch = tool_path_trusted(s.exe_path) ? s.exe_path : self;
    // After the program and the mode flag come strict name and value pairs, which is how the
    // helper's parser steps through them. The parent id is this process, so the helper has to be
    // started as its direct child: wait_for_parent() compares the id with getppid().
    s.helper_argv = {self,          "--codegen-rebuild-helper", "--parent-pid",   std::to_string(::getpid()),
                     "--project-root", s.project_root,          "--build-dir",    s.build_dir,
                     "--relaunch",  relaunch};
    // The presence of this pair is what selects the profile-guided path in the helper; without it
    // the helper does one plain build.
    if (pgo) {
        s.helper_argv.push_back("--pgo-disc");
        s.helper_argv.push_back(disc_path);
    }
    s.helper_path = self;
    // Set only after every check has passed and the argument vector is complete.
    s.relaunch_is_helper = true;
    put_text(result, result_cap, self);
    report(progress, user, 1.0f, pgo ? "Exiting so the PGO train + rebuild can run…" : "Exiting so the game module can be built…");
    return 1;
}

// The disc path is passed on but not read, since the shared function looks at it only for a
// profile-guided build.
int host_rebuild_game(const char* disc_path, char* result, size_t result_cap, char* message, size_t message_cap,
                      RecompLauncherProgressFn progress, void* user) {
    return host_rebuild_game_ex(disc_path, false, result, result_cap, message, message_cap, progress, user);
}

int host_pgo_optimize(const char* disc_path, char* result, size_t result_cap, char* message, size_t message_cap,
                      RecompLauncherProgressFn progress, void* user) {
    return host_rebuild_game_ex(disc_path, true, result, result_cap, message, message_cap, progress, user);
}

}  // namespace codegen_host

using namespace codegen_host;

namespace {

// Ends the helper with status 1 without starting the program again, so the log line is the only
// trace of the reason.
[[noreturn]] void helper_fail(const std::string& m) {
    log_line(m);
    std::exit(1);
}

}  // namespace

// Returns only when the first argument is not the helper flag. Otherwise the process ends here,
// either by becoming the relaunched program through execv() or through helper_fail().
void kestrune_codegen_host_run_helper_if_asked(int argc, char** argv) {
    if (argc < 2 || std::strcmp(argv[1], "--codegen-rebuild-helper") != 0) return;
    HostState& s = state();
    s.cfg = &kCodegenConfig;
    pid_t parent = -1;
    std::string relaunch, pgo_disc;
    // The plain vector has 10 elements, so i takes 2, 4, 6 and 8; the training disc makes it 12
    // and adds i = 10. A trailing name without a value is not read, and the completeness test
    // below catches it if it was a required one.
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string k = argv[i], v = argv[i + 1];
        // Text that is not a number gives 0, and the wait is then skipped because it needs an id
        // above 0.
        if (k == "--parent-pid") parent = pid_t(std::atol(v.c_str()));
        else if (k == "--project-root") s.project_root = v;
        else if (k == "--build-dir") s.build_dir = v;
        else if (k == "--relaunch") relaunch = v;
        else if (k == "--pgo-disc") pgo_disc = v;
        else helper_fail("unknown helper argument " + k);
    }
    if (s.project_root.empty() || s.build_dir.empty() || relaunch.empty()) helper_fail("helper arguments incomplete");
    log_line("waiting for the game to exit…");
    if (parent > 0) wait_for_parent(parent);
    log_line("checking the toolchain…");
    if (!host_toolchain_is_ready()) helper_fail("Toolchain missing: " + s.tc_repair_note);
    std::string message;
    std::vector<std::string> flags;
    if (!pgo_disc.empty()) {
        // Profile-guided: an instrumented module, one training run of the
        // program on the disc, then the optimised module.
        std::string prof;
        // Both builds name this folder in -fprofile-dir, so the second one looks for the counts
        // where the instrumented module wrote them.
        join_path(prof, 1400, s.build_dir, "cache/pgo");
        mkdir_p(prof, 0700);
        log_line("PGO: building the instrumented module…");
        // Atomic counter updates keep counts from being lost when several threads run the same
        // code during training.
        if (!game_module_build(s.project_root, s.build_dir, s.compiler, {"-fprofile-generate", "-fprofile-update=atomic",
                                                                          "-fprofile-dir=" + prof},
                               message))
            helper_fail("Build failed: " + message);
        // The training run plays the disc headless for a minute; SIGTERM ends
        // it through exit(), which writes the profile.
        log_line("PGO: training run…");
        // The training result is not a condition for going on: neither a failed start nor the exit
        // code stops the helper. The second build uses whatever counts exist, and
        // -Wno-missing-profile silences the warnings for files without any.
        psx::ChildProcess child;
        std::string err;
        psx::SpawnOptions training;
        training.extra_env = host_child_env();
        if (psx::spawn_process({relaunch, "--headless", "--disc", pgo_disc, "--no-launcher"}, training, child, &err)) {
            int code = 0;
            // The limits are in milliseconds: 60 seconds of play, then SIGTERM and up to 10
            // seconds to write the profile, and only then is the whole process group killed.
            if (!psx::wait_process(child, 60000, &code)) {
                ::kill(child.pid, SIGTERM);
                if (!psx::wait_process(child, 10000, &code)) psx::kill_process_group(child);
            }
        }
        // Partial training tells the compiler that code the run never reached is not to be treated
        // as cold, so parts of the game beyond the first minute are still optimised for speed.
        flags = {"-fprofile-use", "-fprofile-partial-training", "-Wno-missing-profile", "-fprofile-dir=" + prof};
    }
    log_line("building the game module…");
    if (!game_module_build(s.project_root, s.build_dir, s.compiler, flags, message)) helper_fail("Build failed: " + message);
    // sources_missing() is also true when only the BIOS code is absent. The second test limits
    // this stop to absent game code.
    if (sources_missing(&kCodegenConfig) && game_dispatch_missing())
        helper_fail("Build finished but the generated game code is missing; launching now would reopen setup in a loop.");
    if (!tool_path_trusted(relaunch)) helper_fail("Build finished but the game program is missing: " + relaunch);
    log_line("starting " + relaunch);
    // execv() replaces the process image without flushing stdio, so buffered log text would be
    // lost.
    std::fflush(nullptr);
    if (::chdir(s.project_root.c_str()) != 0) helper_fail("cannot enter " + s.project_root);
    char* args[] = {relaunch.data(), const_cast<char*>("--launcher"), nullptr};
    // Done just before execv() because the new program inherits this process's environment.
    psx::give_back_home();
    ::execv(relaunch.c_str(), args);
    // Reached only when execv() fails, since a successful call does not return.
    helper_fail("could not start " + relaunch + ": " + std::strerror(errno));
}

// Either call may end the process. The helper mode is tested first, so a helper run never gets as
// far as the self-check.
void psx_game_codegen_forward_if_built(int argc, char** argv) {
    kestrune_codegen_host_run_helper_if_asked(argc, argv);
    kestrune_codegen_host_forward_if_built(&kCodegenConfig, argc, argv);
}

void psx_game_codegen_setup_apply(RecompLauncherCGameInfo* game_info) { kestrune_codegen_host_apply(game_info, &kCodegenConfig); }

void psx_game_codegen_relaunch_or_exit(const char* disc_path) { kestrune_codegen_host_relaunch_or_exit(disc_path); }

void psx_game_codegen_set_config(const char* game_toml, uint32_t config_hash) {
    HostState& s = state();
    // Absolute: the generator runs in the project folder.
    std::error_code ec;
    // A null or empty path gives an empty result and leaves `ec` clear, so the line below builds a
    // string from `game_toml` only when it is a real path that could not be made absolute. That
    // path is then kept as given.
    const std::filesystem::path p = game_toml && *game_toml ? std::filesystem::absolute(game_toml, ec) : "";
    s.active_game_toml = ec ? std::string(game_toml) : p.string();
    s.config_hash = config_hash;
}

// Returns 1 with the module's tables installed, or 0 when the game has to run without them. It can
// run before the launcher hooks are set up, so it fills in whatever project and build paths are
// still empty.
int psx_game_codegen_load_module() {
    HostState& s = state();
    s.cfg = &kCodegenConfig;
    s.module_out_of_date.clear();
    if (s.project_root.empty() && !discover_project_root()) return 0;
    // resolve_build_and_product() reads the target and the program name from the state, so both
    // must be filled before the call.
    if (s.build_dir.empty()) {
        if (s.cmake_target.empty()) s.cmake_target = kCodegenConfig.fields[kCfgTarget];
        if (s.exe_basename.empty()) s.exe_basename = kCodegenConfig.fields[kCfgExeBase];
        resolve_build_and_product();
    }
    std::string cache_root, module, reason;
    // A module that was never built is an ordinary case and returns without a log line; only a
    // module that is present but refused is logged.
    if (s.build_dir.empty() || !game_module_paths(s.build_dir, cache_root, module) || !is_file(module)) return 0;
    if (s.cli_path.empty() && !resolve_cli_path(s.project_root, s.cli_path)) s.cli_path.clear();
    const PsxGameModuleLayout* layout = nullptr;
    const char* stale = nullptr;
    const PsxGameTables* t = game_module_load(module, cache_root, game_module_inputs(), reason, &layout, &stale);
    if (!t && stale) {
        // The game runs in the interpreter until the player rebuilds; the
        // set-up offers the rebuild with this reason.
        const std::string what = std::strcmp(stale, "entry list") == 0
                                     ? "game's entry list (" + reference_tables_path() + ")"
                                     : "game configuration " +
                                           (s.active_game_toml.empty() ? std::string("game.toml") : s.active_game_toml) +
                                           " (its widescreen sites or other settings that shape the code)";
        // Kept in the state because kestrune_codegen_host_apply() reads it later to open the
        // wizard with this reason. The load therefore has to come before the apply.
        s.module_out_of_date = "The " + what +
                               " changed since the game's code was translated, so that code is not used. Generate & "
                               "rebuild translates it again from your disc; until then the game runs without it.";
        log_line("The game's code is out of date: the " + what +
                 " changed since it was translated, so it is not used. Generate & rebuild translates it again from "
                 "your disc; until then the game runs without it.");
    }
    if (!t) {
        log_line("game module " + module + " refused: " + reason);
        return 0;
    }
    psx_game_tables_install(t);
    log_line("game module loaded: " + module + " (" + std::to_string(t->row_count) + " rows)");
    if (layout) {
        // Where each unit and the tail begin, as the generator laid them out.
        char b[64];
        std::string units;
        for (uint32_t k = 0; k < layout->unit_count && k < PSX_GAME_MODULE_MAX_UNITS; ++k) {
            // Units are numbered from 1 and separated from the second on: starts of 0x80010000 and
            // 0x80040000 give "unit 1 at 0x80010000, unit 2 at 0x80040000".
            std::snprintf(b, sizeof b, "%sunit %u at 0x%08X", k ? ", " : "", k + 1, layout->unit_start[k]);
            units += b;
        }
        // Equal bounds mean an empty tail. The buffer is reused here, which works because the unit
        // texts have already been copied into `units`.
        if (layout->tail_end > layout->tail_start)
            std::snprintf(b, sizeof b, "tail 0x%08X-0x%08X", layout->tail_start, layout->tail_end);
        else
            std::snprintf(b, sizeof b, "no tail");
        log_line("game module units: " + (units.empty() ? std::string("one unit") : units) + "; " + b);
    }
    return 1;
}
