// The host pause stack: reasons pushed by whatever wants the game to stand
// still (the in-game menu pushes "overlay"). While the stack is not empty
// the frame body stays in host_pause_loop and the guest does not run.
#pragma once

int psx_host_pause_push(const char* reason);
void psx_host_pause_pop();
int psx_host_pause_depth();
void psx_host_pause_set_refuse_probe(int (*probe)());
// Refuses pushes while a netplay session is active (installed by main).
int host_pause_refuse_netplay();

// Waits up to ms milliseconds, or less when the stack changes meanwhile.
void host_pause_wait(int ms);

// The blocking loops of the emulation thread and the service of the menu
// host's post box (once per frame and once per pause-loop iteration).
void host_pause_loop();
void runtime_menu_host_loop();
void host_pause_service();
// What the loops show: the last image re-presented.
void rewind_pause_present();
