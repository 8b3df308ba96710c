// The game program's side of the launcher: the game information with its
// callbacks (disc, BIOS and memory-card checks, BIOS preparation), the
// settings handed in, and what comes back after the window closes.
#pragma once
#include <cstddef>
#include <string>

#include "psx_menu_provider.h"

struct HostSession;

void ae_rui_set_sidecar_paths(const char* argv0);
const char* ae_fill_psx_launcher_game_info(RecompLauncherCGameInfo* gi, const char* game_name, const char* region_label,
                                           int players, bool lock_mode, bool lock_device,
                                           int controller_mode, const char* const* languages, int language_count);
int ae_disc_verify(const char* path, RecompLauncherCDiscVerify* out);
int ae_bios_verify(const char* path, RecompLauncherCBiosVerify* out);
int ae_memcard_inspect(const char* path, RecompLauncherCMemcard* out);
// The disc-preparation hook (runs on the launcher's prepare thread).
int ae_prepare_disc(const char* source, char* out, size_t out_size, char* msg, size_t msg_size);
int ae_bios_prepare(const char* path, char* msg, size_t msg_size, void (*progress)(void*, float, const char*),
                    void* user);

namespace KestruneV4 {
std::string normalize_launcher_device(const std::string& text);
int launcher_source_from_device(const std::string& text);
}  // namespace KestruneV4

// Runs the launcher step of start-up; -1 to go on with the session, else the
// program's exit code.
int host_launcher_step(HostSession& s);
// Game mode (a console-like session: gamescope, Steam's gamepad UI): whether
// the launcher is skipped and the game goes fullscreen.
struct GameModeOutcome {
    bool skip;
    bool fullscreen;
    const char* outcome;
};
GameModeOutcome host_game_mode_decide(bool cli_disc, bool launcher_requested, bool skipped, bool settings_disc,
                                      bool settings_disc_exists);
// Weighs game mode before the launcher's skip decision; logs the outcome.
void host_launcher_game_mode(HostSession& s);
// --launcher-disc-check: prints the verdict; 0 when the disc is this game.
int host_launcher_disc_check(HostSession& s);
