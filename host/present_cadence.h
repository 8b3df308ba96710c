// Who owns the present cadence (driver vsync or the wall-clock pacer), the
// swap interval the outputs get, the panel probe that may pace to the
// display's refresh, the fast-forward speed and the slow-present rule.
#pragma once
#include <cstddef>
#include <cstdint>

#include "present/frame_pacer.h"

extern double g_host_refresh_hz, g_host_refresh_max_hz;
extern int g_host_refresh_display_idx;
extern uint32_t g_host_refresh_last_probe_ms;
extern uint8_t g_present_vsync_disabled, g_netplay_vsync_forced_off;
extern double g_fast_forward_preference;
extern uint8_t g_fast_forward_toggle_mode;
extern FramePacer s_frame_pacer;

// The facts the cadence decision weighs.
struct PresentCadenceInputs {
    int vsync_requested;  // 1 on, 0 off, 2 variable refresh, -1 adaptive
    bool vsync_disabled;  // the slow-present rule turned vsync off
    bool distrust_driver_vsync;
    double pacer_period_ms;
    bool frame_interpolation;
    bool netplay;  // forced off by netplay or a session active
    double host_refresh_hz;
    double guest_period_ms;
};
bool present_vsync_owns_cadence_of(const PresentCadenceInputs& in);
int present_swap_interval_of(const PresentCadenceInputs& in);
// The pacer period for a panel: the panel's own period when its refresh is
// within 2 % of the guest rate, else the guest period.
double present_panel_period_ms(double panel_hz, double guest_period_ms);
// The fast-forward speed from PSX_FAST_FORWARD_SPEED (may be null) and the
// preference: -1 unlimited, else 1..16 rounded to a tenth.
double fast_forward_multiplier_of(const char* env, double preference);

// Slow-present rule: three presents over 250 ms switch vsync off; it comes
// back after a streak of fast presents, each relapse doubling the streak
// it needs (up to 64 times), so a passing stall does not cost vsync for good.
struct SlowVsyncState {
    int slow = 0;
    int fast_streak = 0;
    int needed = 300;
    bool disabled = false;
};
enum class SlowVsyncAction { None, Disable, Enable };
SlowVsyncAction slow_vsync_note(SlowVsyncState* st, double present_ms);

// The live state as the frame loop sees it.
int present_vsync_owns_cadence();
extern "C" int psx_present_vsync_owns_cadence();
int present_effective_swap_interval();
void apply_present_cadence();
void log_present_cadence();
void refresh_host_display_cadence(int force, int force_probe);
double manual_fast_forward_multiplier();
int psx_display_timing_json(char* buf, int size);
