// The host's work at every guest VBlank: the callback the GPU calls and the
// frame body it runs (events, menus and pauses, pad sampling, rumble,
// loading acceleration and audio, pacing and the present).
#pragma once
#include <cstddef>
#include <cstdint>

struct FrameBodyResult {
    int32_t netplay;
    int32_t no_pace;
    int32_t barrier_frame;
};

void sdl_vblank_present();
// A new session tries to start the render thread again at its first VBlank.
void vblank_session_reset();
void sdl_vblank_present_body(FrameBodyResult* result);
int present_should_wall_pace();
// Local input is live: every field of the input-liveness context is clear.
int local_mouse_live();
void env_pad_hold_apply();
// Parses PSX_HOLD_PADS ("%x,%x"): the number of words read, 0..2.
int env_pad_hold_parse(const char* text, uint16_t* first, uint16_t* second);

// Per-frame hooks of plugins, called once each per frame in order.
typedef void (*PsxFrameHook)(void);
extern "C" void mod_register_frame_hook(PsxFrameHook hook);
// Drops the frame hooks plugins registered for the previous mod selection;
// gives the number of hooks left (the program's own).
size_t mod_frame_hooks_reset();

// Manual fast forward of one frame: whether it is active, the present
// divider (4 for unlimited, else ceil(speed)) and whether this frame is
// skipped. The counter advances only while active.
struct ManualFastForward {
    bool active;
    int divider;
    bool skip;
};
ManualFastForward manual_fast_forward_step(bool latched, bool toggle_mode, bool held, double multiplier, int* counter);
