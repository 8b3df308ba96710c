// The state behind psx_debug_overrides.h, written by the command families.
#pragma once
#include <cstdint>

// Holds debug state that the start-up switches and commands change in place through the
// reference-returning accessors. The defaults stand for nothing forced and nothing armed, so
// assigning a fresh object disarms and empties a block in one step. Start-up does this for the
// cycle watch and the probes before it fills them in.
struct DebugRouteStep {
    uint32_t frames;
    uint16_t buttons;
};

struct DebugInputState {
    // An int rather than 16 bits, so that -1 (no override) stays distinct from a forced button
    // word of 0xFFFF.
    int input_override = -1;
    int input_frames = 0;
    int input_override_p2 = -1;
    int input_frames_p2 = 0;
    int pad_type_override = -1;
    int pad_connected_override[2] = {-1, -1};
    int axis_override = 0;
    uint8_t axis[4] = {0x80, 0x80, 0x80, 0x80};
    int trigger_override = 0;
    int trigger_lt = 0, trigger_rt = 0;
    int host_layer = 0;
    uint16_t host_buttons = 0xFFFF;
    uint8_t host_axes[4] = {0x80, 0x80, 0x80, 0x80};
    uint8_t host_lt = 0, host_rt = 0;
    DebugRouteStep route[4096] = {};
    uint32_t route_count = 0;
    uint32_t route_index = 0;
    uint32_t route_remaining = 0;
    bool route_active = false;
    uint64_t route_start_frame = 0;
};

struct DebugCycWatchHit {
    uint32_t seq, pc;
    uint64_t cycles;
};

struct DebugCycWatch {
    bool armed = false;
    uint32_t anchor_raw = 0, anchor_phys = 0, end_raw = 0, end_phys = 0;
    bool in_region = false;
    uint64_t region_start = 0;
    // Start-up clamps max_hits to 1..1024, the length of ring: 0 becomes 1 and 5000 becomes 1024.
    uint32_t max_hits = 16, hits = 0;
    // Masked addresses end at 0x1FFFFFFF, so this start value equals none of them.
    uint32_t last_phys = 0xFFFFFFFFu;
    uint64_t last_cycle = ~0ull;
    DebugCycWatchHit ring[1024] = {};
};

struct DebugDirtyBreak {
    bool active = false;
    uint32_t lo = 0, hi = 0;
    uint64_t hits = 0;
    uint32_t target = 0, ra = 0, a0 = 0, a1 = 0, a2 = 0, a3 = 0, sp = 0, frame = 0;
};

struct DebugPcProbe {
    uint32_t pc;
    uint64_t count;
    uint32_t last_t0, last_fp, last_v0, last_mode, last_depth, last_ot_base, last_ot_index, last_frame, t0_zero,
        t0_nonzero;
};

struct DebugProbes {
    DebugPcProbe slots[16] = {};
    int count = 0;
    bool armed = false;
    uint32_t sample_max = 32;
};

DebugInputState& debug_input_state();
DebugCycWatch& debug_cyc_watch();
DebugDirtyBreak& debug_dirty_break();
DebugProbes& debug_probes();
int& debug_turbo_flag();
// Port 1 back to no override (the route stops; its steps are kept).
void debug_input_clear_port1();
void debug_input_clear_port2();
