/*
 * Plays a JogCon's motor commands on a real wheel as two haptic effects, a constant push and a
 * spring. jogcon_ffb_command computes the two levels, and ffb_play sends them to the effects
 * created when the handle was opened. The backend carries that handle as its user pointer, so the
 * handle must outlive it. The player's switch stops a running effect through the handle kept in
 * g_players[0].
 */
#include "host/input/jogcon_ffb.h"

#include <cstdio>

int g_jogcon_ffb = 0;
int g_jogcon_ffb_invert = 0;

namespace {
constexpr uint32_t kEffectMs = 120;
}

void psx_jogcon_ffb_set_player_enabled(int on) {
    const int next = on != 0;
    const int was = g_jogcon_ffb;
    g_jogcon_ffb = next;
    PlayerInput& p = g_players[0];
    // Only the change from on to off stops the motor and clears the remembered levels; the device
    // stays open.
    if (was && !next) {
        if (p.ffb_active) ffb_stop(&p.jogcon);
        p.ffb_constant = p.ffb_spring = 0;
        p.ffb_active = 0;
    }
    if (was != next)
        std::printf("kestrune: EXPERIMENTAL JogCon wheel force feedback %s (player setting)\n", next ? "on" : "off");
}

// Succeeds only if at least one effect was created. The handle is overwritten at once, so an open
// one must be closed first.
int psx_jogcon_haptic_open(PsxJogconHaptic* h, HostGamepad* gp) {
    if (!h) return 0;
    *h = {};
    if (!gp) return 0;
    HostHaptic* dev = host_haptic_open(gp);
    if (!dev) return 0;
    const unsigned f = host_haptic_features(dev);
    if (f & HOST_HAPTIC_CONSTANT) h->constant_id = host_haptic_new_constant(dev, 0, kEffectMs);
    if (f & HOST_HAPTIC_SPRING) h->spring_id = host_haptic_new_spring(dev, 0, kEffectMs);
    if (h->constant_id < 0) h->constant_id = -1;
    if (h->spring_id < 0) h->spring_id = -1;
    if (h->constant_id < 0 && h->spring_id < 0) {
        host_haptic_close(dev);
        return 0;
    }
    h->device = dev;
    return 1;
}

void psx_jogcon_haptic_close(PsxJogconHaptic* h) {
    if (!h) return;
    if (h->device) {
        host_haptic_stop_all(h->device);
        host_haptic_close(h->device);
    }
    *h = {};
}

void psx_jogcon_haptic_backend(PsxJogconFfbBackend* out, PsxJogconHaptic* h) {
    if (out) *out = {h, ffb_play, ffb_stop};
}

void ffb_play(void* user, const PsxJogconFfb* cmd, unsigned duration_ms) {
    auto* h = static_cast<PsxJogconHaptic*>(user);
    if (!h || !h->device || !cmd) return;
    // SDL errors here are not worth more than a missed effect.
    if (h->constant_id >= 0) {
        host_haptic_update_constant(h->device, h->constant_id, cmd->constant, duration_ms);
        if (cmd->constant) host_haptic_run(h->device, h->constant_id);
        else host_haptic_stop(h->device, h->constant_id);
    }
    if (h->spring_id >= 0) {
        host_haptic_update_spring(h->device, h->spring_id, cmd->spring, duration_ms);
        if (cmd->spring) host_haptic_run(h->device, h->spring_id);
        else host_haptic_stop(h->device, h->spring_id);
    }
}

void ffb_stop(void* user) {
    auto* h = static_cast<PsxJogconHaptic*>(user);
    if (h && h->device) host_haptic_stop_all(h->device);
}

// Commands 1 and 2 push in opposite directions; 3 to 15 set the spring, which invert leaves alone.
// Strength 8 gives 8 * 32767 / 15 = 17475; 15 gives 32767, whose negative still fits int16_t.
PsxJogconFfb jogcon_ffb_command(unsigned command, unsigned strength, bool invert) {
    command &= 0xF;
    strength &= 0xF;
    if (!command || !strength) return {0, 0};
    const int level = int(strength) * 32767 / 15;
    if (command > 2) return {0, int16_t(level)};
    int constant = command == 1 ? level : -level;
    if (invert) constant = -constant;
    return {int16_t(constant), 0};
}
