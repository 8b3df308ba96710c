// Force feedback on a steering wheel that the console sees as a JogCon: a
// constant force for the motor's push and a spring for its resistance.
#pragma once
#include <cstdint>

#include "host/input/input_config.h"

struct PsxJogconFfb {
    int16_t constant;  // signed push; 0 = stop
    int16_t spring;    // coefficient; 0 = stop
};

struct PsxJogconFfbBackend {
    void* user;
    void (*play)(void* user, const PsxJogconFfb* cmd, unsigned duration_ms);
    void (*stop)(void* user);
};

void psx_jogcon_ffb_set_player_enabled(int on);
int psx_jogcon_haptic_open(PsxJogconHaptic* h, HostGamepad* gp);
void psx_jogcon_haptic_close(PsxJogconHaptic* h);
void psx_jogcon_haptic_backend(PsxJogconFfbBackend* out, PsxJogconHaptic* h);
void ffb_play(void* user, const PsxJogconFfb* cmd, unsigned duration_ms);
void ffb_stop(void* user);
// The effect the game's motor command asks for (command and strength use
// their low four bits); {0, 0} when none.
PsxJogconFfb jogcon_ffb_command(unsigned command, unsigned strength, bool invert);
