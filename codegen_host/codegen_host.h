// The code generation host: finds the project, checks the generated sources,
// answers the launcher's set-up hooks, runs the generator on the player's
// disc, compiles the result into a game module with the system toolchain and
// relaunches. One set of process-wide values, used by one thread at a time
// (the main thread, or the launcher's prepare thread while a job runs).
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "psx_menu_provider.h"

// Fourteen texts naming the game's project folders, files and set-up texts;
// an empty field takes its default. Fields 9 and 10 are required.
struct CodegenHostConfig {
    const char* fields[14];
};
extern const CodegenHostConfig kCodegenConfig;

enum CodegenField {
    kCfgDisplayName = 0,
    kCfgRootVar = 1,
    kCfgBuildVar = 2,
    kCfgForceVar = 3,
    kCfgGenerator = 4,
    kCfgRootMarker = 5,
    kCfgGameToml = 6,
    kCfgGameDispatch = 7,
    kCfgBuildDirName = 8,
    kCfgTarget = 9,
    kCfgExeBase = 10,
    kCfgHelpInPlace = 11,
    kCfgHelpHelper = 12,
    kCfgHelpNoBuild = 13,
};

namespace codegen_host {

constexpr int kMaxDiscs = 8;

struct HostState {
    const CodegenHostConfig* cfg = nullptr;
    bool ready = false;
    bool relaunch_is_helper = false;
    std::string project_root, cli_path, game_toml, compiler, cmake, build_dir, exe_path, helper_path;
    // The running program's own folder, where its settings and path files
    // live (never the working folder, which may be anything).
    std::string self_dir;
    std::string toolchain_bin, cli_toolchain_bin;
    std::string display = "Game", cmake_target, exe_basename;
    std::vector<std::string> disc_paths;  // from the game configuration
    RecompLauncherCDisc disc_roster[kMaxDiscs] = {};
    int disc_roster_count = 0;
    std::vector<std::string> wizard_discs;
    std::string wizard_bios;
    bool wizard_bios_explicit = false;
    std::string loop_breaker_note;
    std::string tc_repair_note;
    // The helper the relaunch starts: the program's own path and its
    // arguments (the rebuild job fills them).
    std::vector<std::string> helper_argv;
    // The game configuration the program runs with (and translates the
    // game from) and its code-generation hash; why the game module built
    // before is out of date, when it is (empty: it is not).
    std::string active_game_toml;
    uint32_t config_hash = 0;
    std::string module_out_of_date;
    // Variables the host's children get on top of the program's own
    // environment ("NAME=value"), and that the host's own searches read
    // first. The program's environment itself is never changed: other
    // threads read it while the launcher's jobs run.
    std::map<std::string, std::string> env;
};
HostState& state();
// Back to a fresh start (tests).
void reset_state();

// A configuration field, or its default ("" when it has none).
const char* cfg_field(const CodegenHostConfig* cfg, int field);
bool cfg_usable(const CodegenHostConfig* cfg);

// Paths: "/" between folder and name unless the folder is empty or already
// ends with a separator; false when the result would reach `size` characters.
bool join_path(std::string& out, size_t size, const std::string& folder, const std::string& name);
bool is_file(const std::string& p);
bool is_dir(const std::string& p);
// Anything at the path, a dangling link included.
bool path_exists(const std::string& p);
// The folder part of a path ("." when there is none).
std::string parent_of(const std::string& p);
std::string last_name(const std::string& p);

bool resolve_cli_path(const std::string& root, std::string& out);
bool looks_like_project_root(const std::string& folder);
// The project of the program's own install: its folder, or the releases
// layout it ships in (see discover_project_root).
bool install_project_root(const std::string& program_folder);
bool resolve_host_exe_dir(std::string& out);
bool discover_project_root();

// A JSON string: every character that JSON requires escaped is escaped.
std::string json_str(const std::string& text);
// Logs "kestrune-codegen: <text>" on standard error.
void log_line(const std::string& text);
// Copies text into a caller's buffer, cut to its capacity.
void put_text(char* buf, size_t cap, const std::string& text);
// A job's progress report, when the launcher gave a callback.
void report(RecompLauncherProgressFn progress, void* user, float fraction, const char* text);

// The host's view of the environment: its own values first, then the
// program's. host_setenv records a value for the host and its children.
const char* host_getenv(const char* name);
void host_setenv(const char* name, const std::string& value);
// "NAME=value" entries for a child's environment.
std::vector<std::string> host_child_env();

// Generated sources.
bool sources_missing(const CodegenHostConfig* cfg);
bool bios_backends_missing();
bool game_dispatch_missing();

// Set-up persistence (disc.cfg, bios.cfg).
bool write_line_file(const std::string& path, const std::string& text);
void write_sidecar_near_exe(const std::string& program_path, const std::string& file_name, const std::string& value);
bool absolutize_existing_file(std::string& out, const std::string& name);
std::string first_line_of(const std::string& path, size_t max_chars);
int host_persist_setup(void* context, const char* disc_path, const char* bios_path);
int host_persist_setup_discs(void* context, const char* const* disc_paths, int count, const char* bios_path);
// Before a job that may refuse the disc: the path files in every folder the
// set-up writes them and the disc and BIOS it holds, put back exactly (a
// file that was not there removed) when the job refuses.
void host_keep_setup(void* context);
void host_restore_setup(void* context);
void read_disc_list();
void resolve_build_and_product();

// Tools: trusted absolute programs only.
bool tool_path_trusted(const std::string& path);
bool find_program_on_path(const std::string& name, std::string& out);
bool activate_toolchain_path();

// Generate.
int host_prepare_generate(const char* disc_path, char* result, size_t result_cap, char* message, size_t message_cap,
                          RecompLauncherProgressFn progress, void* user);
bool resolve_bios_arg(std::string& out);
// Records the wizard's disc set (two or more discs) in the game
// configuration through the generator; a failure only reports progress.
void host_update_disc_set(RecompLauncherProgressFn progress, void* user);
// <generator folder>/tables/<stem>.tables: the reference tables every
// translation of the game is checked against ("" when it does not fit).
std::string reference_tables_path();
struct FailureNotes {
    std::string last, last_error;
};
void handle_progress_line(const std::string& line, RecompLauncherProgressFn progress, void* user);
// The wizard's progress line for one step of the player's translation (read
// the disc, translate, build), with the share of the overall job done.
std::string step_text(int step, const char* what, float share);
void cli_tail_note(FailureNotes& notes, const std::string& line);
const char* host_loop_breaker_note();
void host_clear_generate_stamp();
// Reads a member of a JSON progress line the generator writes: text members
// with their escapes undone, numbers as a double (-1 when absent).
bool progress_member_text(const std::string& line, const char* name, std::string& out, size_t limit);
double progress_member_number(const std::string& line, const char* name);

// Rebuild.
int host_rebuild_game(const char* disc_path, char* result, size_t result_cap, char* message, size_t message_cap,
                      RecompLauncherProgressFn progress, void* user);
int host_pgo_optimize(const char* disc_path, char* result, size_t result_cap, char* message, size_t message_cap,
                      RecompLauncherProgressFn progress, void* user);
int host_rebuild_game_ex(const char* disc_path, bool pgo, char* result, size_t result_cap, char* message,
                         size_t message_cap, RecompLauncherProgressFn progress, void* user);
bool mkdir_p(const std::string& path, unsigned mode = 0755);
bool find_cmake();
bool host_portable_cmake_ready();

// Toolchain location and health. A pack is a folder whose bin/ holds a C++
// compiler (c++, g++ or clang++), with a corvane-toolchain.json naming its
// version; without a pack the system's compiler on PATH is the toolchain.
bool resolve_toolchain_bin(std::string& out);
bool resolve_toolchain_bin_under(const std::string& folder, std::string& out);
// The copy of a path under the local data folder that a sandboxed Python
// writes into (LOCALAPPDATA/Packages/PythonSoftwareFoundation.Python.*/
// LocalCache/Local/...), when one exists.
bool store_python_localcache_mirror(const std::string& path, std::string& out);
bool resolve_existing_dir(const std::string& path, std::string& out);
// The cache bases packs are installed under, in order.
std::vector<std::string> collect_toolchain_cache_bases();
bool toolchain_bin_is_healthy(const std::string& bin);
bool toolchain_is_pack(const std::string& pack_root);
bool pack_meets_min_version(const std::string& pack_root);
// The minimum pack version, when one is in force.
bool min_version_in_force(std::string* minimum);
bool read_pack_version(const std::string& pack_root, std::string& out);
// <0, 0 or >0 as version is below, at or above other (numbers split at ".").
int compare_versions(const std::string& version, const std::string& other);
bool version_meets(const std::string& version, const std::string& minimum);
// Runs argv[0] (an absolute path) and waits; false when it did not start.
// stdout_path: "" discards standard output, else the file receiving it.
bool run_cmdline_wait(const std::vector<std::string>& argv, int* exit_code, const std::string& stdout_path = "",
                      const std::string& path_front = "");

// Toolchain repair, readiness and update (the launcher's hooks).
constexpr char kPackMarker[] = ".kestrune-pack";  // in every pack folder the host installed
bool pack_marked(const std::string& folder);
// Removes a link, or a folder tree that carries the pack marker; true when
// nothing is at the path afterwards.
bool remove_installed(const std::string& path);
bool pack_root_has_compiler_direct(const std::string& folder);
bool unwrap_toolchain_pack_root(const std::string& folder, std::string& out);
bool path_is_toolchain_latest_leaf(const std::string& path);
bool shared_toolchain_latest_dir(std::string& out);
// A link at `link` to the folder `target` (kept when it already holds a pack).
bool junction_dir(const std::string& link, const std::string& target);
void write_project_toolchain_stamp(const std::string& bin);
void clear_toolchain_choice();
bool activate_installed_pack_root(const std::string& folder);
void migrate_legacy_kestrune_toolchain();
void heal_broken_toolchain_pointers();
int harvest_store_python_toolchain(bool link);
int host_toolchain_is_ready();
int host_ensure_toolchain_with_progress(int mode, const char* archive, char* message, size_t message_cap,
                                        RecompLauncherProgressFn progress, void* user);
int host_toolchain_update_available(char* installed, size_t installed_cap, char* latest, size_t latest_cap);
const char* host_toolchain_repair_note();
// The tag of the latest release the release service names
// (CORVANE_TOOLCHAIN_RELEASES=http://HOST[:PORT]/OWNER/REPOSITORY).
bool latest_toolchain_release(std::string& tag);

// The C++ compiler of the system toolchain in the bin folder.
bool toolchain_compiler(const std::string& bin, std::string& out);

// Installing a pack archive (a ZIP) into the shared toolchain cache.
int host_install_toolchain_from_zip(const char* archive, RecompLauncherProgressFn progress, void* user, char* message,
                                    size_t message_cap);
// Downloads are made only against an address and SHA-256 compiled into the
// program; Linux builds carry none (the system toolchain is used).
bool host_toolchain_pinned_download_available();
int host_download_and_install_toolchain(RecompLauncherProgressFn progress, void* user, char* message, size_t message_cap);
// The same with the address and digest given (http:// only; tests).
int host_download_and_install_toolchain_from(const std::string& url, const std::string& sha256_hex,
                                             RecompLauncherProgressFn progress, void* user, char* message,
                                             size_t message_cap);
// Unpacks a ZIP archive into an empty folder: stored and deflated entries;
// absolute names, ".." and links are refused, nothing is written outside.
bool unzip_into(const std::string& archive, const std::string& dest, std::string& error);

}  // namespace codegen_host

// The start-up entry points (the PAL program only).
void psx_game_codegen_forward_if_built(int argc, char** argv);
void psx_game_codegen_setup_apply(RecompLauncherCGameInfo* game_info);
[[noreturn]] void psx_game_codegen_relaunch_or_exit(const char* disc_path);
void kestrune_codegen_host_forward_if_built(const CodegenHostConfig* config, int argc, char** argv);
void kestrune_codegen_host_apply(RecompLauncherCGameInfo* game_info, const CodegenHostConfig* config);
[[noreturn]] void kestrune_codegen_host_relaunch_or_exit(const char* disc_path);
// The game configuration the program runs with and its code-generation
// hash: the game module must have been translated from the same, and the
// player's generate translates from it.
void psx_game_codegen_set_config(const char* game_toml, uint32_t config_hash);
// Loads the game module from the build folder's private cache and installs
// its tables; 1 when loaded. A module translated from another configuration
// or entry list is not loaded: the player is told the game's code is out of
// date, and the set-up offers the rebuild.
int psx_game_codegen_load_module();
// The helper modes the relaunch starts the program in; returns only when
// argv asks for none.
void kestrune_codegen_host_run_helper_if_asked(int argc, char** argv);
