// The mod runtime: the process's one record of installed mods, brought up at
// start-up, turned into the plan the running game follows by a commit, and
// read by the host (effective disc, save-state scope, fingerprints).
// Operations return false and put one sentence into the optional err.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "mods/mod_resolution.h"
#include "psx_lobby_match.h"
#include "platform/notice_text.h"

struct RecompLauncherCModProvider;

namespace KestruneV4 {

bool mod_runtime_initialize(const std::filesystem::path& mods_root, const std::string& game_id, uint32_t trigger_pc,
                            const std::filesystem::path& exe_path, std::string* err);
void mod_runtime_set_progress_hook(void (*hook)());
// Told, in a player's words, of a package that did not apply.
void mod_runtime_set_notice_hook(void (*hook)(const psx::NoticeText& notice));
void mod_runtime_set_mounted_disc_resolver(const char* (*mounted_path)(), int (*mounted_index)());
void reset_live_option_overrides();
std::filesystem::path mod_runtime_effective_disc_path();
// Whether the player has chosen any mod package (what a failed commit is
// about when it is said).
bool mod_runtime_has_selections();
std::string mod_runtime_session_plan_fp();
void mod_runtime_set_session_plan_fp(const std::string& fp);

// Fingerprints and the save-state scope.
std::string mod_runtime_fingerprint();
std::string mod_runtime_plan_fingerprint_portable();
bool mod_runtime_verify_session_plan_fp(std::string* err);
bool mod_runtime_savestate_scope(std::string& scope, std::string* err);

// Commits.
using ModPrepareProgress = std::function<bool(float fraction, const char* text)>;
bool mod_runtime_commit(const std::filesystem::path& disc, std::string* err, bool local);
bool mod_runtime_prepare_resources(const std::filesystem::path& disc, std::string* err);
bool mod_runtime_prepare_for_launcher(const std::filesystem::path& disc, std::string* err,
                                      const ModPrepareProgress& progress);

// Plugins of the committed plan: activation after a commit, the VBlank
// service, and the last activation failure.
void mod_runtime_activate_plugins();
std::string mod_runtime_activation_error();
void mod_runtime_note_vsync_forced_off();

// Netplay: the content switch, the vanilla reset and the end of a session.
void mod_runtime_set_netplay_content_negotiation(bool enabled);
bool mod_runtime_netplay_content_negotiation();
bool mod_runtime_clear_for_netplay(std::string* err);
void mod_runtime_end_netplay();
// The commit of a match: under a title netplay profile, of this player's own
// view, of the host's mod plan (lobby) and of each machine's own plan (LAN).
bool mod_runtime_commit_netplay(const std::filesystem::path& disc, std::string* err);
bool mod_runtime_netplay_settings_fingerprint(const PsxLobbyMatchCaps& offer, std::string& fingerprint,
                                              std::string* err);
bool mod_runtime_commit_netplay_view(const std::filesystem::path& disc, std::string* err);
bool mod_runtime_commit_for_netplay(const std::filesystem::path& disc, std::string* err);
bool mod_runtime_commit_for_direct_netplay(const std::filesystem::path& disc, std::string* err);
// Features that only change this player's own picture, input or output: the
// keys "package/feature" of a plan, in byte order.
std::vector<std::string> mod_runtime_netplay_view_features(const ModResolution& plan);
bool mod_runtime_feature_host_only(const std::string& package_id, const std::string& feature_id);
bool mod_runtime_netplay_input_active();
bool mod_runtime_netplay_view_active();


// The launcher's mod provider table (lives for the process) and its flag
// that hides features marked hidden.
const RecompLauncherCModProvider* mod_runtime_launcher_provider();
void mod_runtime_set_hide_hidden_features(bool hide);

}  // namespace KestruneV4

extern "C" {
void mod_runtime_enable_disc_patches(void);
// The dispatcher's call for every guest function it is about to run.
void mod_runtime_on_dispatch(uint32_t pc);
// After the host restored a save state: the RAM plan checked and re-applied.
void mod_runtime_on_savestate_loaded(void);
void mod_runtime_on_vblank(void);
// Once per presented frame: the disc-change provider's answer, or 0.
int mod_runtime_disc_request(int* out_disc);
}
