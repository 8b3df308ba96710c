// Frame diagnostics that cost nothing unless switched on: the start-up
// receipt, the periodic frame report, runtime perf diagnostics with their
// bench window, the FPS readout, the stack profile and the load-transition
// ring. All run on the emulation thread.
#pragma once
#include <cstdint>

// The overlay loader's and the capture's counters, as the perf lines
// report their differences.
struct OverlayFigures {
    uint64_t native, interp, stale, shadow_calls, divergences, last_dispatch_delta;
    uint64_t load_total_us, load_max_us, load_last_us;
    uint32_t loads, invalidations, unregistered, revalidations, first_divergence, captures;
    int32_t triggers;
};
OverlayFigures overlay_figures();

struct RuntimePerf {
    uint8_t initialized, enabled;
    uint32_t interval_ms;
    uint64_t freq;
    uint64_t frame_end;
    uint64_t guest_work, pacer, autocapture, provider_poll;
    uint8_t bench_on, bench_started, bench_done;
    uint64_t bench_start, bench_end;
    uint64_t snap_counter, snap_frame, snap_guest_work, snap_pacer, snap_autocapture, snap_provider_poll, snap_dirty_insns,
        snap_dirty_dispatches;
    OverlayFigures snap_overlay;
};
extern RuntimePerf g_runtime_perf;
extern uint64_t g_openxr_ready_execution_generation;
// The FPS readout's switch: -1 until PSX_FPS_TELEMETRY is read.
extern int s_fps_telemetry_enabled;

struct LoadTransition {
    uint32_t frame;
    uint32_t tick_ms;
    uint16_t run;
    uint8_t cd_read, loading, turbo;
};

// Parses PSX_BENCH_WINDOW ("start:end", start >= 1, end > start).
bool bench_window_parse(const char* text, uint64_t* start, uint64_t* end);
// Parses PSX_RUNTIME_PERF_DIAG_MS: a whole number limited to 250..600000.
bool perf_interval_parse(const char* text, uint32_t* ms);

void openxr_ready_report_tick(uint64_t frame);
void openxr_ready_record_load_request(int slot, const char* error);
void frame_report_tick(uint64_t frame);
void runtime_perf_diag_frame(uint64_t frame);
void fps_readout_tick(uint64_t frame);
void fps_readout_reset();
void fps_readout_toggle();
void stack_profile_sample(uint64_t frame, const void* locals);
int stack_profile_json(char* buf, int size);
void load_transition_note(uint64_t frame, bool cd_read, bool loading, bool turbo, int run);
uint64_t load_transition_total();
int load_transition_get(uint64_t seq, LoadTransition* out);

struct RuntimePerfFrameScope {
    ~RuntimePerfFrameScope();
};
