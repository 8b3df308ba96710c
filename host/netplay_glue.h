// The frame loop's side of netplay. These programs carry no netplay
// library: no session is ever active, and every function takes its
// no-session path.
#pragma once
#include <filesystem>
#include <string>

#include "psx_netplay_config.h"

struct GpuDisplayInfo;

extern std::string g_netplay_exit_reason_text;
extern unsigned char g_netplay_from_lobby;
// The TOC fingerprint of the disc a netplay session checked at its start.
extern std::string g_session_disc_fp;

void netplay_barrier_admit(int forced_buttons);
// Ends a session. A session the lobby started returns here with the return
// to the lobby requested; any other ends the program with code 0.
void netplay_soft_exit(const char* origin);
// The mods of a netplay launch: with a title netplay profile, its session
// aspect (the lobby's matched aspect, else the display's) and the profile's
// commit; without one, the own-view plan when content is not negotiated,
// else the lobby's or the direct negotiation. False with the reason in err.
bool netplay_commit_mods(const std::filesystem::path& disc, int display_w, int display_h, std::string* err);
// Logs a failed start and returns the player's text for it.
std::string netplay_start_failure(int code, const PsxNetplayConfig& cfg);
void psx_frontend_netplay_force_sw_gpu();
