// Per-frame policies on how fast the guest may run and what the player
// hears: turbo loading, skipping full-motion video, and the audio gate.
#pragma once
#include <cstdint>

extern int g_turbo_loads_enabled, g_turbo_load_release_frames;
extern double g_turbo_load_wall_multiplier;
extern int g_turbo_audio_sink_active;
extern uint64_t g_turbo_loads_frames;
extern int s_turbo_present_skip, s_fmv_skip_present_skip;

// Turbo loading: a load is noticed on its fourth consecutive loading frame
// and keeps turbo for the release period after it ends.
struct TurboLoadState {
    int load_run = 0;
    int release_run = 0;
};
// Returns whether this frame runs in turbo; *run receives the load run
// length capped at 0xFFFF.
bool turbo_load_step(TurboLoadState* st, bool enabled, bool loading, int release_frames, int* run);

// FMV skip: each MDEC progress (with XA audio, or without when allowed)
// arms a hold; while it lasts the movie is skipped.
struct FmvSkipState {
    uint32_t last_mdec = 0;
    int hold = 0;
};
enum class FmvSkipAction { None, Skip };
FmvSkipAction fmv_skip_step(FmvSkipState* st, uint32_t mdec_count, bool xa, bool no_xa, int no_xa_hold);

struct LoadAccelResult {
    bool turbo;
    bool fast;
    bool audio_live;
};
// The frame body's step: turbo loading, the load-transition note, FMV skip.
LoadAccelResult loading_and_fmv_step(uint64_t frame);
// The audio step that follows it.
void sdl_audio_update(uint64_t frame, bool turbo, bool audio_live);
// Back to a fresh start (presentation reset).
void load_accel_reset();
