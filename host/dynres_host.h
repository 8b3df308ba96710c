// The host's side of dynamic resolution: the floor and ceiling levels for
// the current settings, the controllers fed once per VBlank, forcing and
// applying a level, the step bookkeeping and the status report. Without a
// live OpenGL context nothing here is enabled.
#pragma once
#include <cstdint>
#include <cstdio>

#include "dynres/dynres_controller.h"

struct HostDynres {
    uint8_t enabled;
    int floor, ceiling, level, forced;
    uint64_t step_ticks_total;
    int step_from, step_to;
    double step_ms;
    uint8_t step_pending;
    std::FILE* trace;
    double trace_start_s;
    uint64_t last_counter;
    uint64_t pacer_wait_ticks, level_change_ticks;
    int window_w, window_h;
    uint8_t game_started_seen;
    double pending_load_hold;
    const char* last_reason;
    DynresController load;  // while the renderer runs on the emulation thread
    DynrtController rt;     // while the render thread runs
    uint64_t prev_ledger[6];
    uint64_t prev_pacer_wait;
    uint8_t rt_active_seen;
    double last_interval_ms;
    uint64_t last_logged_window;
    uint64_t prev_rt_costs[6];
    uint64_t prev_bp_ns;  // render-thread waits of the emulation thread at the last sample
    uint64_t prev_fg[3];
    double fg_avg_cost_s, fg_extra_s;
    double cpu_ms_acc, gpu_ms_acc;
    uint64_t cpu_frames, gpu_frames;
    uint8_t rt_header_written;
    double last_cpu_ms, last_gpu_ms;
    uint64_t steps;
};
extern HostDynres g_dynres;
extern int32_t g_video_dynres_min_env;

// The floor level: the lines asked for as the floor (-1/-2: the display's
// height), over the reference lines, within 1..ceiling.
int dynres_floor_level(int floor_request, int ir_request, int display_lines, int ref_lines, int ceiling);
void dynres_setup();
void dynres_apply_level(int level);
int psx_dynres_force(int level);
void psx_dynres_summary(int* enabled, int* level, int* floor, int* ceiling);
int psx_dynres_status_json(char* buf, int size);
// One sample per guest VBlank (dynamic resolution on and OpenGL active).
void dynres_vblank_sample();
