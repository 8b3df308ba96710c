/* Overlay start-up: where captures go (environment, .env files), the
 * loader on the shard cache beside the program, the native block list, the
 * compiler backend and the autocompile command. Runs once, on a worker
 * thread the host joins before the guest runs. */
#ifndef PSX_OVERLAY_STARTUP_H
#define PSX_OVERLAY_STARTUP_H

#include <cstdint>
#include <string>
#include <vector>

struct OverlayStartupInputs {
    std::string program;    // the program file (its folder holds cache/ and overlay_toolchain/)
    std::string game_root;  // first folder of the .env search; the compile's working folder
    std::string game_id;
    uint32_t config_hash = 0;
    std::vector<uint32_t> native_block;
    std::string backend;     // "gcc", "tcc", "auto-no-gcc", "auto" or empty
    std::string game_toml;   // may be empty
    bool has_cmd_gcc = false, has_cmd_tcc = false;
    std::vector<std::string> cmd_gcc, cmd_tcc;  // configured commands of the tiers
    bool capture_history = false;  // durable capture history (the addendum)
    std::string capture_persist_dir;  // its folder of immutable copies (may be empty)
};

struct OverlayStartupResult {
    std::string captures;  // the capture file
    std::string cache_root;
    int backend = 0;  // 1 gcc, 3 tcc
    std::vector<std::string> command;  // the autocompile command (empty: none)
    bool autocompile = false;
};

/* Backend values: 1 gcc, 2 "auto", 3 tcc, 4 auto-no-gcc. */
int overlay_backend_resolve(const char* choice, int gcc_available);
const char* overlay_backend_name(int value);

/* A configured path: absolute as it is, else under `base`. */
std::string resolve_overlay_capture_path(const std::string& base, const std::string& path);

/* The .env search: ".kestrune.env" and ".env" in the game root, then
 * ".kestrune.env" in the program folder and up to seven folders above it.
 * The first file that sets PSX_OVERLAY_CAPTURES or PSX_OVERLAY_CAPTURE_ROOT
 * ends it; `base` becomes that file's folder. A file outside the program's
 * folder counts only when it and its folders down to the program's belong
 * to the player or root and no one else may write them (left aside, said,
 * otherwise). */
bool overlay_env_search(const std::string& game_root, const std::string& program_dir, std::string* captures,
                        std::string* capture_root, std::string* base);

/* A configured command as an argument vector: words split at blanks;
 * single quotes keep everything, double quotes keep everything but \" and
 * \\, a backslash outside quotes takes the next character as it is. */
std::vector<std::string> overlay_split_command(const std::string& line);

/* The start-up task. Lines go to stdout with the "kestrune: " prefix. */
OverlayStartupResult overlay_startup_run(const OverlayStartupInputs& in);

#endif
