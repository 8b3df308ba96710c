// The frame loop's side of netplay. These programs carry no netplay
// library: no session is ever active, and every function takes its
// no-session path.
#pragma once
#include <string>

struct GpuDisplayInfo;

extern std::string g_netplay_exit_reason_text;
extern unsigned char g_netplay_from_lobby;

void netplay_barrier_admit(int forced_buttons);
[[noreturn]] void netplay_soft_exit(const char* origin);
void psx_frontend_netplay_force_sw_gpu();
bool netplay_game_local_view(const GpuDisplayInfo& info);
int netplay_local_viewport_slot();
int crop_present_to_netplay_local_viewport(unsigned* pixels, int* width, int height);
void netplay_note_present();
